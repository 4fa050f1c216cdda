// For tests that need another node: a second process with its own
// HostedDos, whose file locks are real. Test use only.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/hosted/hosted_dos.h"

namespace kw::platform::hosted {

inline constexpr int kNoReport = -100;

inline int ReadInt(int descriptor) {
  int value = kNoReport;
  return read(descriptor, &value, sizeof value) == sizeof value ? value : kNoReport;
}

// A second process with its own HostedDos. It runs `work` at once, reports
// the int it returns over one pipe, and exits when told to over another (or
// when this object goes), so that whatever it holds is held until Release().
class OtherProcess {
 public:
  template <typename Work>
  explicit OtherProcess(Work work) {
    int report[2];
    int release[2];
    if (pipe2(report, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0) std::abort();
    pid_ = fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) {
      close(report[0]);
      close(release[1]);
      HostedDos dos(nullptr);
      const int result = work(dos);
      if (write(report[1], &result, sizeof result) != sizeof result) _exit(2);
      char ignored;
      if (read(release[0], &ignored, 1) < 0) _exit(3);
      _exit(0);  // never back into the test framework in the child
    }
    close(report[1]);
    close(release[0]);
    reportRead_ = report[0];
    releaseWrite_ = release[1];
    result_ = ReadInt(reportRead_);
  }
  OtherProcess(const OtherProcess&) = delete;
  OtherProcess& operator=(const OtherProcess&) = delete;
  ~OtherProcess() { Release(); }

  int result() const { return result_; }

  // Lets the process close what it holds and waits until it has exited.
  void Release() {
    if (pid_ <= 0) return;
    close(releaseWrite_);
    close(reportRead_);
    int status = 0;
    EXPECT_EQ(waitpid(pid_, &status, 0), pid_);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int reportRead_ = -1;
  int releaseWrite_ = -1;
  int result_ = kNoReport;
};

}  // namespace kw::platform::hosted
