#include "platform/hosted/held_file_wait.h"

#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/hosted/end_signals.h"

namespace kw::platform::hosted {

namespace {

// After its deadline the timer fires again this often until the wait has
// seen it: an expiry that came just before the flock began would otherwise
// leave the flock to block on past its time.
constexpr long kRefireNanoseconds = 5'000'000;

// A real-time signal of the waits' own; nothing else in the programs uses it.
int TimerSignal() { return SIGRTMIN + 1; }

extern "C" void OnWaitTimer(int) {}

// Installed once and left in place: an expiry that arrives as a wait ends
// must still find it (the default action of a real-time signal ends the
// process). No SA_RESTART, so the blocked flock returns EINTR.
bool InstallTimerHandler() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_handler = OnWaitTimer;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    if (sigaction(TimerSignal(), &action, nullptr) != 0) return false;
    sigset_t timer;
    sigemptyset(&timer);
    sigaddset(&timer, TimerSignal());
    return pthread_sigmask(SIG_UNBLOCK, &timer, nullptr) == 0;
  }();
  return installed;
}

int64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// A one-shot timer for the wait's deadline, deleted when the wait ends.
class DeadlineTimer {
 public:
  explicit DeadlineTimer(int64_t nanoseconds) : deadline_(MonotonicNanoseconds() + nanoseconds) {
    sigevent event{};
    // To the waiting thread itself, whatever other threads a process has.
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = TimerSignal();
    event._sigev_un._tid = gettid();
    if (timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) return;
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
    when.it_value.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
    when.it_interval.tv_nsec = kRefireNanoseconds;
    if (timer_settime(timer_, 0, &when, nullptr) != 0) {
      timer_delete(timer_);
      return;
    }
    armed_ = true;
  }
  DeadlineTimer(const DeadlineTimer&) = delete;
  DeadlineTimer& operator=(const DeadlineTimer&) = delete;
  ~DeadlineTimer() {
    if (armed_) timer_delete(timer_);
  }

  bool armed() const { return armed_; }
  bool Passed() const { return MonotonicNanoseconds() >= deadline_; }

 private:
  int64_t deadline_;
  timer_t timer_{};
  bool armed_ = false;
};

int LockAtOnce(int descriptor, int operation) {
  int result;
  do {
    result = flock(descriptor, operation | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

bool NamesSameFile(int descriptor, const std::string& hostPath) {
  struct stat held {};
  struct stat named {};
  if (fstat(descriptor, &held) != 0 || stat(hostPath.c_str(), &named) != 0) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

int TakeFileLock(int descriptor, bool exclusive, int32_t waitHundredths,
                 const std::string& hostPath, const std::function<void()>& beforeWaiting) {
  const int operation = exclusive ? LOCK_EX : LOCK_SH;
  const int atOnce = LockAtOnce(descriptor, operation);
  if (atOnce != EWOULDBLOCK || waitHundredths <= 0) return atOnce;
  // A wait that no timer could end would block for as long as the holder
  // holds: without one, the answer is the look's.
  if (!InstallTimerHandler()) return EWOULDBLOCK;
  if (beforeWaiting) beforeWaiting();
  {
    const DeadlineTimer timer(int64_t{waitHundredths} * 10'000'000);
    if (!timer.armed()) return EWOULDBLOCK;
    while (flock(descriptor, operation) != 0) {
      const int error = errno;
      if (error != EINTR) return error;
      NoticeEndRequest();
      if (timer.Passed()) return EWOULDBLOCK;
    }
  }
  if (!NamesSameFile(descriptor, hostPath)) {
    flock(descriptor, LOCK_UN);
    return EWOULDBLOCK;
  }
  return 0;
}

}  // namespace kw::platform::hosted
