// For tests of waits on a held file: a second process that holds a file
// until this process stands queued for it in the kernel (/proc/locks), then
// acts (lets go, replaces the file, signals) and exits. So a test knows its
// wait had begun before the holder went, with no clock involved. Test use
// only; fails the test through the holder's exit code.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace kw::testsupport {

// Whether /proc/locks shows a process queued for a flock on inode `file`
// ("... -> FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> 0 EOF").
inline bool Queued(ino_t file) {
  std::ifstream locks("/proc/locks");
  const std::string inode = ":" + std::to_string(file) + " ";
  std::string line;
  while (std::getline(locks, line)) {
    if (line.find("-> FLOCK") != std::string::npos && line.find(inode) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// A second process that takes `path` (exclusively or shared) and, once some
// process (this one, or a program it started) stands queued for it in the
// kernel, runs `then` and exits, which lets go of the file. The exit code
// says whether the waiter was seen (0) or the holder gave up looking after
// ten seconds (1).
class HolderUntilQueued {
 public:
  HolderUntilQueued(const std::string& path, bool exclusive, std::function<void()> then) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) std::abort();
    pid_ = fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) {
      close(ready[0]);
      const int file = open(path.c_str(), O_RDWR | O_CLOEXEC);
      struct stat status {};
      if (file < 0 || flock(file, exclusive ? LOCK_EX : LOCK_SH) != 0 ||
          fstat(file, &status) != 0) {
        _exit(2);
      }
      if (write(ready[1], "!", 1) != 1) _exit(2);
      for (int look = 0; look < 10000; ++look) {
        if (Queued(status.st_ino)) {
          then();
          _exit(0);
        }
        usleep(1000);
      }
      _exit(1);
    }
    close(ready[1]);
    char held = 0;
    held_ = read(ready[0], &held, 1) == 1;
    close(ready[0]);
  }
  HolderUntilQueued(const HolderUntilQueued&) = delete;
  HolderUntilQueued& operator=(const HolderUntilQueued&) = delete;
  ~HolderUntilQueued() { Finish(); }

  bool held() const { return held_; }
  // Waits for the holder to end; its exit code.
  int Finish() {
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      pid_ = -1;
    }
    return exitCode_;
  }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
  int exitCode_ = -1;
};

}  // namespace kw::testsupport
