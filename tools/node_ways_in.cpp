/*
 * Turns three sources of callers into WayIn records, a descriptor with a printable address:
 * sockets bound here, listening sockets passed through the environment, and one connection on
 * standard input. All three refuse an address outside this machine unless reachableBeyondLoopback
 * is set. Failures come back as text in `error`, which has to be empty on entry, since the loops
 * in Listen and PassedListeners run only while it is. When it is set, no way in is returned.
 */
#include "tools/node_ways_in.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kw::tools {
namespace {

constexpr int kFirstPassedDescriptor = 3;  // SD_LISTEN_FDS_START

std::string BeyondLoopback(const std::string& name) {
  return name +
         " can be reached beyond this machine, and every caller there would run the door as the "
         "user the command line names: give --public to allow it";
}

// A passed socket arrives with whatever flags its opener chose. The front end accepts until
// EAGAIN, so a blocking listener would stall its whole loop; close-on-exec keeps the listener out
// of programs started later. On false, errno still tells why.
bool NonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 &&
         fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

// Unset, empty, negative or partly numeric text all count as no number: "3" gives 3, while "3x"
// and "-1" give nothing.
std::optional<long> EnvironmentNumber(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < 0) return std::nullopt;
  return value;
}

}  // namespace

std::string NumericAddress(const sockaddr* address, socklen_t length) {
  if (address->sa_family == AF_UNIX) {
    const auto* local = reinterpret_cast<const sockaddr_un*>(address);
    // An unnamed socket's address ends before sun_path, so this byte is the zero the storage was
    // filled with beforehand; callers must pass zeroed storage. An abstract name begins with a
    // zero byte too.
    return local->sun_path[0] != '\0' ? std::string(local->sun_path) : "local socket";
  }
  // These placeholders are what gets printed if getnameinfo fails.
  char host[NI_MAXHOST] = "?";
  char service[NI_MAXSERV] = "0";
  getnameinfo(address, length, host, sizeof host, service, sizeof service,
              NI_NUMERICHOST | NI_NUMERICSERV);
  return FormatListenAddress(
      ListenAddress{host, static_cast<uint16_t>(std::strtoul(service, nullptr, 10))});
}

// Leaves out the port, which differs between two calls from one address: the per-address limit
// compares these strings. Callers on local sockets all share the one name "local".
std::string NumericHost(const sockaddr* address, socklen_t length) {
  if (address->sa_family == AF_UNIX) return "local";
  char host[NI_MAXHOST] = "?";
  getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
  return host;
}

bool StaysOnThisMachine(const sockaddr* address) {
  switch (address->sa_family) {
    case AF_UNIX:
      return true;
    case AF_INET: {
      const auto* in = reinterpret_cast<const sockaddr_in*>(address);
      return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    case AF_INET6: {
      const in6_addr& in6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
      if (IN6_IS_ADDR_LOOPBACK(&in6)) return true;
      return IN6_IS_ADDR_V4MAPPED(&in6) && in6.s6_addr[12] == 127;
    }
    default:
      // An unknown family counts as reachable from outside, so it takes --public to use it.
      return false;
  }
}

std::vector<WayIn> Listen(const ListenAddress& where, bool reachableBeyondLoopback,
                          std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(where.port);
  const std::string named = FormatListenAddress(where);
  if (const int lookup = getaddrinfo(where.host.c_str(), port.c_str(), &hints, &found);
      lookup != 0) {
    error = "cannot listen on " + named + ": " + gai_strerror(lookup);
    return {};
  }
  std::vector<WayIn> result;
  // Holds the latest errno, reported only if not one address could be bound.
  int failure = 0;
  // The walk goes on after a socket is bound, so that the remaining addresses are still checked:
  // if a name gives a loopback address first and an outside one second, the second sets the error
  // and the socket already bound is closed below.
  for (addrinfo* entry = found; entry != nullptr && error.empty(); entry = entry->ai_next) {
    if (!reachableBeyondLoopback && !StaysOnThisMachine(entry->ai_addr)) {
      error = BeyondLoopback(named);
      break;
    }
    // A name may stand for several addresses, and the same one twice.
    if (!result.empty()) continue;
    const int fd = socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                          entry->ai_protocol);
    if (fd < 0) {
      failure = errno;
      continue;
    }
    const int on = 1;
    // Lets a restarted front end bind its port while connections of the previous run linger in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // [::] beside 0.0.0.0 on one port: each its own family.
    if (entry->ai_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // The name is read back from the bound socket, so if port 0 was asked for, it shows the port
    // the kernel chose.
    if (bind(fd, entry->ai_addr, entry->ai_addrlen) == 0 && listen(fd, SOMAXCONN) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
      result.push_back({fd, NumericAddress(reinterpret_cast<sockaddr*>(&bound), length)});
    } else {
      // Saved before close, which may change errno.
      failure = errno;
      close(fd);
    }
  }
  freeaddrinfo(found);
  if (error.empty() && result.empty()) {
    error = "cannot listen on " + named + ": " + std::strerror(failure);
  }
  if (!error.empty()) {
    for (const WayIn& way : result) close(way.fd);
    result.clear();
  }
  return result;
}

std::vector<WayIn> PassedListeners(bool reachableBeyondLoopback, std::string& error) {
  const std::optional<long> forProcess = EnvironmentNumber("LISTEN_PID");
  const std::optional<long> count = EnvironmentNumber("LISTEN_FDS");
  // The variables can be inherited from a parent they were meant for, so the count holds only if
  // LISTEN_PID is this very process. They are removed either way, and programs started later don't
  // see them.
  const bool ours = forProcess && count && *forProcess == getpid();
  unsetenv("LISTEN_PID");
  unsetenv("LISTEN_FDS");
  unsetenv("LISTEN_FDNAMES");
  std::vector<WayIn> result;
  if (!ours) return result;
  for (long at = 0; at < *count && error.empty(); ++at) {
    // Passed descriptors are consecutive: a count of 2 means 3 and 4.
    const int fd = kFirstPassedDescriptor + static_cast<int>(at);
    int type = 0;
    int listening = 0;
    socklen_t size = sizeof type;
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // getsockopt writes to size, so it is set again for the second query. A connected socket, as
    // Accept=yes passes, is a stream too; only SO_ACCEPTCONN tells it from a listener.
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM ||
        getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &(size = sizeof listening)) != 0 ||
        listening == 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
      error = "passed descriptor " + std::to_string(fd) +
              " is not a listening stream socket (a socket unit with Accept=yes wants --inetd)";
      break;
    }
    const std::string name = NumericAddress(reinterpret_cast<sockaddr*>(&bound), length);
    if (!reachableBeyondLoopback && !StaysOnThisMachine(reinterpret_cast<sockaddr*>(&bound))) {
      error = BeyondLoopback(name);
    } else if (!NonBlocking(fd)) {
      error = "cannot use passed socket " + name + ": " + std::strerror(errno);
    } else {
      result.push_back({fd, name});
    }
  }
  // One unusable descriptor voids the whole set.
  if (!error.empty()) result.clear();
  return result;
}

// The local end decides whether the call is allowed, as it is the address the caller reached; the
// peer's address becomes the name for the log. The record still holds descriptor 0, which main
// replaces with the one TakeInetdCaller returns.
std::optional<WayIn> InetdCaller(bool reachableBeyondLoopback, std::string& error) {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  sockaddr_storage peer{};
  socklen_t peerLength = sizeof peer;
  int type = 0;
  socklen_t size = sizeof type;
  if (getsockopt(STDIN_FILENO, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM ||
      getsockname(STDIN_FILENO, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
      getpeername(STDIN_FILENO, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) {
    error = "--inetd: standard input is not a connected stream socket";
    return std::nullopt;
  }
  if (!reachableBeyondLoopback && !StaysOnThisMachine(reinterpret_cast<sockaddr*>(&local))) {
    error = BeyondLoopback(NumericAddress(reinterpret_cast<sockaddr*>(&local), length));
    return std::nullopt;
  }
  return WayIn{STDIN_FILENO, NumericAddress(reinterpret_cast<sockaddr*>(&peer), peerLength)};
}

}  // namespace kw::tools
