// How a DOS path reads, the same for the hosted and the in-memory DOS: an
// optional drive prefix "X:", then components separated by "\" or "/".
// There is one current directory, not one per drive, so a path with a drive
// always starts at that drive's root ("C:FOO" is "C:\FOO"); without one it
// starts at the root when it begins with a separator, else at the current
// directory. Empty components are dropped; "." and ".." are kept for the
// file system to step through.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace kw::platform {

struct DosPathSyntax {
  std::optional<char> drive;  // the letter, upper case
  bool fromRoot = false;      // a separator first, or a drive
  std::vector<std::string_view> components;
};

DosPathSyntax ParseDosPath(std::string_view path);

// Names are matched without regard to ASCII case; bytes above 127 must be
// the same, since the host's names and the programs' CP865 texts need not
// share a coding.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace kw::platform
