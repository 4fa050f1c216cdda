#include "platform/hosted/spy_socket.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/hosted/spy_protocol.h"
#include "platform/hosted/terminal_restore.h"

namespace kw::platform::hosted {

namespace {

// Whatever the process's umask, the socket is the user's alone: srw-------.
constexpr mode_t kPrivateUmask = 0177;

// Gives nothing for an empty path or one that leaves no room for the closing zero: with the 108
// bytes of Linux, 107 characters fit and 108 do not.
std::optional<sockaddr_un> AddressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// The mode comes from the umask in force during bind (0777 without 0177 is 0600); a chmod
// afterwards would leave a moment with a wider mode. The umask belongs to the whole process, so it
// is put back at once, and bind's errno is kept for the caller.
int BindPrivately(int descriptor, const sockaddr_un& address) {
  const mode_t previous = umask(kPrivateUmask);
  const int result = bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int error = errno;
  umask(previous);
  errno = error;
  return result;
}

std::string Why(const std::string& what, int error) { return what + ": " + std::strerror(error); }

SpyOffer Refused(std::string why) {
  SpyOffer offer;
  offer.refusal = std::move(why);
  return offer;
}

// Whether `found` may hold the socket or lead to it: owned by the run's
// user or by root, and writable by no one else. An ancestor may be
// writable by others when it is sticky (as /tmp), for then no one else may
// rename or remove what is in it.
std::string UnsafePlace(const std::string& place, const struct stat& found, bool ancestor) {
  if (found.st_uid != geteuid() && found.st_uid != 0) {
    return place + ": owned by uid " + std::to_string(found.st_uid) +
           ", neither this run's user nor root, so that user could take the socket's place";
  }
  const bool sticky = (found.st_mode & S_ISVTX) != 0;
  if ((found.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !(ancestor && sticky)) {
    return place +
           ": writable by its group or by others, so another user could take the "
           "socket's place";
  }
  return "";
}

// Why no directory from `from` up to the root may be renamed or replaced
// by another user; "" when none may.
std::string UnsafeAncestors(const std::filesystem::path& from) {
  struct stat found {};
  for (std::filesystem::path above = from;; above = above.parent_path()) {
    if (stat(above.c_str(), &found) != 0) return Why(above.string(), errno);
    if (std::string why = UnsafePlace(above.string(), found, true); !why.empty()) return why;
    if (above == above.root_path()) break;
  }
  return "";
}

// Why `directory` (absolute, normal) is no place for the socket; "" when
// it is one. The directories above it are checked too: whoever may rename
// one of them may put another directory in this one's place. Where the
// path goes through a symbolic link, both the directories above the link
// (whoever may write there may point the link elsewhere) and those above
// where it leads are.
std::string UnsafeDirectory(const std::string& directory) {
  struct stat found {};
  if (stat(directory.c_str(), &found) != 0) return Why(directory, errno);
  if (!S_ISDIR(found.st_mode)) return directory + ": not a directory";
  if (std::string why = UnsafePlace(directory, found, false); !why.empty()) return why;
  std::error_code failed;
  const std::filesystem::path real = std::filesystem::canonical(directory, failed);
  if (failed) return Why(directory, failed.value());
  if (std::string why = UnsafeAncestors(real.parent_path()); !why.empty()) return why;
  const std::filesystem::path spelt(directory);
  if (spelt == real) return "";
  return UnsafeAncestors(spelt.parent_path());
}

}  // namespace

SpyListener& SpyListener::operator=(SpyListener&& other) noexcept {
  if (this != &other) {
    // What this listener held is removed before it is overwritten. The other is left with -1, at
    // which Close returns before it looks at the path or the inode.
    Close();
    descriptor_ = std::exchange(other.descriptor_, -1);
    path_ = std::move(other.path_);
    device_ = other.device_;
    inode_ = other.inode_;
  }
  return *this;
}

void SpyListener::Close() {
  if (descriptor_ < 0) return;
  // Only a listener that was offered has a path, and the removal armed.
  if (!path_.empty()) {
    // Disarmed first, so the signal path no longer acts on this file. The file goes before the
    // descriptor, so the name never stands for a socket that has stopped listening.
    DisarmSocketRemoval();
    RemoveSocketFile(path_.c_str(), device_, inode_);
    path_.clear();
  }
  close(descriptor_);
  descriptor_ = -1;
}

std::string SpySocketPath(const std::string& directory, int32_t node) {
  std::string path = directory.empty() ? "." : directory;
  if (path.back() != '/') path.push_back('/');
  return path + SpySocketName(node);
}

std::string SpyDirectory(const std::optional<std::string>& configured,
                         const std::string& doorDirectory) {
  if (!configured || configured->empty()) return doorDirectory;
  // The path operator drops its left side when the right is absolute, so one expression serves
  // both kinds.
  return (std::filesystem::path(doorDirectory) / *configured).string();
}

SpyOffer OfferSpySocket(const std::string& directory, int32_t node) {
  std::error_code failed;
  const std::filesystem::path absolute = std::filesystem::absolute(directory, failed);
  if (failed) return Refused(Why(directory, failed.value()));
  const std::string place = absolute.lexically_normal().string();
  if (std::string why = UnsafeDirectory(place); !why.empty()) return Refused(why);
  const std::string path = SpySocketPath(place, node);
  const std::optional<sockaddr_un> address = AddressOf(path);
  if (!address) {
    return Refused(path + ": longer than a socket's path may be (" +
                   std::to_string(sizeof(sockaddr_un::sun_path) - 1) + " bytes)");
  }
  SpyOffer offer;
  SpyListener& listener = offer.listener;
  listener.descriptor_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // On this and the later refusals the local offer is destroyed, which closes the descriptor. Its
  // path is still empty, so the destructor touches no file and a live run's socket stays.
  if (listener.descriptor_ < 0) return Refused(Why("socket", errno));
  // One replacement at the most: a second socket in the way is a run that
  // started meanwhile.
  for (int attempt = 0;; ++attempt) {
    if (BindPrivately(listener.descriptor_, *address) == 0) break;
    if (errno != EADDRINUSE || attempt > 0) return Refused(Why(path, errno));
    struct stat found {};
    if (lstat(path.c_str(), &found) != 0) {
      if (errno == ENOENT) continue;
      return Refused(Why(path, errno));
    }
    if (!S_ISSOCK(found.st_mode)) return Refused(path + ": in the way, and not a socket");
    const SpyConnection probe = ConnectSpySocket(path);
    if (probe.descriptor >= 0) close(probe.descriptor);
    // A full queue also means that somebody listens.
    if (probe.reach == srConnected || probe.reach == srBusy) {
      return Refused(path + ": another run on node " + std::to_string(node) + " answers there");
    }
    if (probe.reach != srNobody && probe.reach != srNoSocket)
      return Refused(Why(path, probe.error));
    // A run that died left it: nothing listens.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return Refused(Why(path, errno));
  }
  struct stat bound {};
  if (listen(listener.descriptor_, kSpyBacklog) != 0 || lstat(path.c_str(), &bound) != 0) {
    // Saved before unlink can change it. The file has to be removed here, since the listener has
    // no path yet and would only close.
    const int error = errno;
    unlink(path.c_str());
    return Refused(Why(path, error));
  }
  listener.path_ = path;
  listener.device_ = bound.st_dev;
  listener.inode_ = bound.st_ino;
  ArmSocketRemoval(path, bound.st_dev, bound.st_ino);
  return offer;
}

SpyConnection ConnectSpySocket(const std::string& path) {
  SpyConnection connection;
  const std::optional<sockaddr_un> address = AddressOf(path);
  if (!address) {
    connection.error = ENAMETOOLONG;
    return connection;
  }
  const int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (descriptor < 0) {
    connection.error = errno;
    return connection;
  }
  if (connect(descriptor, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
    const int flags = fcntl(descriptor, F_GETFL);
    ucred listener{};
    socklen_t length = sizeof listener;
    if (flags >= 0 && fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0 &&
        getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &listener, &length) == 0) {
      connection.reach = srConnected;
      connection.listenerUser = listener.uid;
      connection.descriptor = descriptor;
      return connection;
    }
  }
  connection.error = errno;
  close(descriptor);
  switch (connection.error) {
    case EAGAIN:
      connection.reach = srBusy;
      break;
    case ENOENT:
      connection.reach = srNoSocket;
      break;
    case ECONNREFUSED:
      connection.reach = srNobody;
      break;
    case EACCES:
    case EPERM:
      connection.reach = srDenied;
      break;
    default:
      connection.reach = srFailed;
      break;
  }
  return connection;
}

bool FindNodesWithARun(const std::string& directory, std::vector<int32_t>& nodes, int& error) {
  nodes.clear();
  DIR* listing = opendir(directory.empty() ? "." : directory.c_str());
  if (listing == nullptr) {
    error = errno;
    return false;
  }
  while (const dirent* entry = readdir(listing)) {
    const std::optional<int32_t> node = NodeOfSpySocketName(entry->d_name);
    if (!node) continue;
    // A socket file alone proves nothing, so each one is tried; a live run sees a connection that
    // closes at once.
    const SpyConnection probe = ConnectSpySocket(SpySocketPath(directory, *node));
    if (probe.descriptor >= 0) close(probe.descriptor);
    if (probe.reach == srConnected || probe.reach == srBusy) nodes.push_back(*node);
  }
  closedir(listing);
  std::sort(nodes.begin(), nodes.end());
  return true;
}

}  // namespace kw::platform::hosted
