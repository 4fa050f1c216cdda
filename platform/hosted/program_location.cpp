/*
 * Turns argv[0] into the absolute path the program was started by, with links left unresolved. A
 * name holding a slash is taken against the working directory alone; a bare one is tried in the
 * PATH entries from left to right, and the first candidate that passes the executable test wins.
 */
#include "platform/hosted/program_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

namespace kw::platform::hosted {

namespace {

bool IsExecutableFile(const std::string& path) {
  // stat() follows links, so a link to a program passes; S_ISREG is needed because directories
  // usually carry the execute bit too.
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string Absolute(const std::string& path, const std::string& workingDirectory) {
  std::filesystem::path result(path);
  if (result.is_relative()) result = std::filesystem::path(workingDirectory) / result;
  return result.lexically_normal().string();
}

}  // namespace

std::string StartedProgramPath(std::string_view argv0, const std::string& workingDirectory,
                               const EnvironmentLookup& environment) {
  if (argv0.empty()) return std::string();
  const std::string name(argv0);
  if (name.find('/') != std::string::npos) {
    const std::string path = Absolute(name, workingDirectory);
    return IsExecutableFile(path) ? path : std::string();
  }
  const std::optional<std::string> searchPath = environment("PATH");
  if (!searchPath) return std::string();
  size_t start = 0;
  for (;;) {
    const size_t end = searchPath->find(':', start);
    // With no colon left, `end` is npos and substr takes the rest; "a::b" yields an empty middle
    // entry.
    std::string directory = searchPath->substr(start, end == std::string::npos ? end : end - start);
    if (directory.empty()) directory = ".";
    const std::string path = Absolute(directory + "/" + name, workingDirectory);
    if (IsExecutableFile(path)) return path;
    if (end == std::string::npos) return std::string();
    start = end + 1;
  }
}

}  // namespace kw::platform::hosted
