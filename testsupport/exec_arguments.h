// The argv/envp arrays that execve wants, pointing into texts the caller
// keeps alive until the exec. Shared by the test runners that start programs.
#pragma once

#include <string>
#include <vector>

namespace kw::testsupport {

inline std::vector<char*> NullTerminated(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace kw::testsupport
