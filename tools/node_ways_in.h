// The ways callers reach kestrowa-node: listening sockets of its own (IPv4
// and IPv6), listening sockets systemd passes (LISTEN_FDS, LISTEN_PID,
// without Accept), and the one connected caller inetd or a systemd socket
// with Accept=yes hands over on standard input. A way in reachable beyond
// loopback is refused unless `reachableBeyondLoopback` (--public) says it
// may be; every failure comes back as a text naming the address and why.
#pragma once

#include <sys/socket.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/node_front_end.h"

namespace kw::tools {

struct WayIn {
  int fd = -1;       // non-blocking, close-on-exec
  std::string name;  // "127.0.0.1:2323", as bound
};

// A numeric "host:port" ("[::1]:23" for IPv6, the path for a local socket).
std::string NumericAddress(const sockaddr* address, socklen_t length);
// The host part alone, the key of the per-address limit.
std::string NumericHost(const sockaddr* address, socklen_t length);

// Loopback (127.0.0.0/8, ::1, IPv4-mapped loopback) and local sockets.
bool StaysOnThisMachine(const sockaddr* address);

// Every address `where` names, listened on; empty after setting `error`.
std::vector<WayIn> Listen(const ListenAddress& where, bool reachableBeyondLoopback,
                          std::string& error);

// The sockets systemd passed this process, taken out of the environment
// (so the door never sees them); empty and `error` empty when none were.
std::vector<WayIn> PassedListeners(bool reachableBeyondLoopback, std::string& error);

// Standard input as one caller's connected socket; nullopt after setting
// `error` when it is none, or comes in beyond loopback without leave.
std::optional<WayIn> InetdCaller(bool reachableBeyondLoopback, std::string& error);

}  // namespace kw::tools
