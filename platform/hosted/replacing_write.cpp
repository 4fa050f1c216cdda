#include "platform/hosted/replacing_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kw::platform::hosted {

namespace {

// As many links as the kernel follows in one path before it gives up.
constexpr int kLinksFollowed = 40;

std::string Reason(int errorNumber) { return std::strerror(errorNumber); }

std::string WriteAll(int file, std::string_view text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t wrote = write(file, text.data() + done, text.size() - done);
    if (wrote < 0 && errno != EINTR) return Reason(errno);
    if (wrote > 0) done += static_cast<size_t>(wrote);
  }
  return {};
}

// The path of the file `path` leads to, through every link on the way,
// also one whose file is not there yet; "" with `failure` set when the
// links go round.
std::string FileBehind(const std::string& path, std::string& failure) {
  std::filesystem::path at = path;
  for (int links = 0; links < kLinksFollowed; ++links) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(at, error))) {
      return at.string();
    }
    const std::filesystem::path target = std::filesystem::read_symlink(at, error);
    if (error) {
      failure = error.message();
      return {};
    }
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  failure = Reason(ELOOP);
  return {};
}

}  // namespace

std::string WriteReplacing(const std::string& path, std::string_view text) {
  struct stat existing {};
  const bool exists = stat(path.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) return Reason(EISDIR);
  if (exists && !S_ISREG(existing.st_mode)) {
    const int file = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (file < 0) return Reason(errno);
    std::string failure = WriteAll(file, text);
    if (close(file) != 0 && failure.empty()) failure = Reason(errno);
    return failure;
  }

  std::string failure;
  const std::string replaced = FileBehind(path, failure);
  if (replaced.empty()) return failure;
  std::string temporary = replaced + ".XXXXXX";
  const int file = mkstemp(temporary.data());
  if (file < 0) return Reason(errno);
  failure = WriteAll(file, text);
  mode_t mode = 0;
  if (exists) {
    mode = existing.st_mode & 07777;
    // Only root may give a file away; another user's replaced file becomes
    // this user's.
    if ((existing.st_uid != geteuid() || existing.st_gid != getegid()) &&
        fchown(file, existing.st_uid, existing.st_gid) != 0) {
      mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    }
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (failure.empty() && fchmod(file, mode) != 0) failure = Reason(errno);
  if (close(file) != 0 && failure.empty()) failure = Reason(errno);
  if (failure.empty() && rename(temporary.c_str(), replaced.c_str()) != 0) failure = Reason(errno);
  if (!failure.empty()) unlink(temporary.c_str());
  return failure;
}

}  // namespace kw::platform::hosted
