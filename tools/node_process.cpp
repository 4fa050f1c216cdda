/*
 * Log and Fail write straight to descriptor 2 until TakeInetdCaller finds that the caller's own
 * socket sits there; from then on one process-wide flag sends both to syslog. KeepStandardStreams
 * has to run before the rest, which counts on descriptors 0 to 2 being taken.
 */
#include "tools/node_process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace kw::tools {
namespace {

bool gLogToSyslog = false;

// A short write goes on with the remainder and EINTR tries again; another failure drops what is
// left without telling the caller.
void WriteStandardError(const std::string& text) {
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t n = write(STDERR_FILENO, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    left -= static_cast<size_t>(n);
  }
}

// Two descriptors with equal device and inode refer to one socket; one that fstat rejects matches
// nothing.
bool SameFile(int one, int other) {
  struct stat a {};
  struct stat b {};
  return fstat(one, &a) == 0 && fstat(other, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

}  // namespace

void Log(const std::string& line) {
  if (gLogToSyslog) {
    syslog(LOG_INFO, "%s", line.c_str());
    return;
  }
  char stamp[16] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) != nullptr) std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
  WriteStandardError(std::string(stamp) + " " + line + "\n");
}

void Fail(const std::string& message) {
  if (gLogToSyslog) {
    syslog(LOG_ERR, "%s", message.c_str());
    return;
  }
  WriteStandardError("kestrowa-node: " + message + "\n");
}

bool LogGoesToSyslog() { return gLogToSyslog; }

void KeepStandardStreams() {
  for (;;) {
    // open takes the lowest free number: with only 1 closed, the first round fills it and keeps
    // it, the second gets 3 or more and ends the loop.
    const int fd = open("/dev/null", O_RDWR);
    if (fd < 0) return;
    if (fd > 2) {
      close(fd);
      return;
    }
  }
}

int WhyNotRunnable(const std::string& program) {
  if (program.find('/') != std::string::npos) {
    return access(program.c_str(), X_OK) == 0 ? 0 : errno;
  }
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t from = 0;
  for (;;) {
    const size_t colon = dirs.find(':', from);
    std::string dir = dirs.substr(from, colon == std::string::npos ? colon : colon - from);
    // An empty PATH entry means the current directory: "/bin::/usr/bin" tries /bin, then ".", then
    // /usr/bin.
    if (dir.empty()) dir = ".";
    if (access((dir + "/" + program).c_str(), X_OK) == 0) return 0;
    if (colon == std::string::npos) return ENOENT;
    from = colon + 1;
  }
}

int TakeInetdCaller() {
  if (SameFile(STDIN_FILENO, STDERR_FILENO)) {
    gLogToSyslog = true;
    openlog("kestrowa-node", LOG_PID, LOG_DAEMON);
  }
  // Copied before descriptor 0 is overwritten, or the connection would be lost.
  const int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    // Compared with the copy, because descriptor 0 may already be /dev/null here.
    if (SameFile(STDOUT_FILENO, fd)) dup2(null, STDOUT_FILENO);
    if (gLogToSyslog) dup2(null, STDERR_FILENO);
    close(null);
  }
  return fd;
}

}  // namespace kw::tools
