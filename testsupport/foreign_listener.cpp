/*
 * Forks a child that takes on another user's number, binds a Unix socket and counts the bytes its
 * connections bring. Two pipes tie it to the test. Over the report pipe comes a ready byte or an
 * error text, and at the end the raw count; the stop pipe carries no bytes, its closing is the
 * order to end. Start waits for the first word, so true means the socket already listens, and Stop
 * closes the pipe, reads the count and then reaps the child.
 */
#include "testsupport/foreign_listener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kw::testsupport {

namespace {

constexpr char kReady = 'R';

// Writes all of `bytes`, or gives up quietly: the parent sees what came.
void Tell(int descriptor, const void* bytes, size_t size) {
  const char* at = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t written = write(descriptor, at, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    at += written;
    size -= static_cast<size_t>(written);
  }
}

// Start hands this text on as its error. _exit skips the exit handlers and stdio buffers the fork
// copied from the test program.
[[noreturn]] void Fail(int report, const std::string& what) {
  const std::string line = what + ": " + std::strerror(errno);
  Tell(report, line.data(), line.size());
  _exit(1);
}

// The child's whole life: become `user`, listen, count until told to stop.
[[noreturn]] void Listen(const std::string& path, uid_t user, int stop, int report) {
  // The group goes first: once setuid has given up root, the process may no longer change its
  // group.
  if (setgid(static_cast<gid_t>(user)) != 0 || setuid(user) != 0) Fail(report, "setuid");
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating NUL must fit as well, hence >=: a sun_path of 108 bytes takes a path of at
  // most 107.
  if (path.size() >= sizeof address.sun_path) Fail(report, path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // Connecting to a Unix socket needs write permission on its file, so bind must create it without
  // a mask for other users to reach it.
  umask(0);
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 4) != 0) {
    Fail(report, path);
  }
  Tell(report, &kReady, 1);
  long count = 0;
  std::vector<int> connections;
  // Everything that has come by now: the connections waiting, and what each
  // holds up to its end or what is there yet.
  const auto takeWhatCame = [&] {
    for (int connection; (connection = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) {
      connections.push_back(connection);
    }
    // True drops a connection that has ended or failed; what it sent before stays in the count.
    std::erase_if(connections, [&](int connection) {
      char buffer[512];
      for (;;) {
        const ssize_t got = read(connection, buffer, sizeof buffer);
        if (got > 0) {
          count += got;
          continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        close(connection);
        return true;
      }
    });
  };
  for (;;) {
    std::vector<pollfd> watched{{stop, POLLIN, 0}, {listener, POLLIN, 0}};
    for (int connection : connections) watched.push_back(pollfd{connection, POLLIN, 0});
    if (poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR) Fail(report, "poll");
    // Comes before the look at the stop pipe, so bytes that arrived ahead of the stop are still
    // counted.
    takeWhatCame();
    if (watched[0].revents != 0) break;
  }
  unlink(path.c_str());
  Tell(report, &count, sizeof count);
  _exit(0);
}

}  // namespace

bool ForeignListener::Start(const std::string& path, uid_t user, std::string& error) {
  Stop();
  int stop[2];
  int report[2];
  if (pipe2(stop, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  if (pipe2(report, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    close(stop[0]);
    close(stop[1]);
    return false;
  }
  child_ = fork();
  if (child_ == 0) {
    // While the child held its own copy of this end, the parent's close would never show as a
    // hang-up.
    close(stop[1]);
    close(report[0]);
    Listen(path, user, stop[0], report[1]);
  }
  close(stop[0]);
  // Without this close, a child that died silently would leave the read below waiting for ever.
  close(report[1]);
  stop_ = stop[1];
  report_ = report[0];
  if (child_ < 0) {
    error = std::string("fork: ") + std::strerror(errno);
    Stop();
    return false;
  }
  char word = 0;
  ssize_t got = 0;
  do {
    got = read(report_, &word, 1);
  } while (got < 0 && errno == EINTR);
  if (got == 1 && word == kReady) return true;
  char rest[256];
  const ssize_t more = read(report_, rest, sizeof rest);
  // The byte already read goes back in front: 's' and "etuid: ..." make "setuid: ...".
  error = std::string(got == 1 ? 1 : 0, word) +
          std::string(rest, more > 0 ? static_cast<size_t>(more) : 0);
  if (error.empty()) error = "the listener ended without a word";
  Stop();
  return false;
}

long ForeignListener::Stop() {
  if (child_ < 0) return -1;
  close(stop_);
  long count = -1;
  size_t have = 0;
  char* into = reinterpret_cast<char*>(&count);
  while (have < sizeof count) {
    const ssize_t got = read(report_, into + have, sizeof count - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += static_cast<size_t>(got);
  }
  // A partly read number means nothing, so it becomes -1 like no answer.
  if (have != sizeof count) count = -1;
  close(report_);
  int status = 0;
  while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
  }
  child_ = -1;
  stop_ = -1;
  report_ = -1;
  return count;
}

}  // namespace kw::testsupport
