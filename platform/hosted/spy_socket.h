// A node's spy socket, KW.SPY.<node>, in the file system: the run's
// listening end, placed so that no other user can reach or replace it, and
// the way a viewer (or a run checking for a live one) reaches it.
//
// The run's end, OfferSpySocket:
// - the directory must be a directory owned by the run's user or by root
//   that neither its group nor others may write to, under directories of
//   the same kind (sticky ones, as /tmp, may be writable by all): else
//   another user could put a socket of their own in its place;
// - the socket is bound under a umask that makes it mode 0600 from its first
//   moment: only the run's user may connect (and the run checks each viewer's
//   user again, spy_server.h);
// - a socket already there by that name is one a run left when it died, and
//   is replaced, only when nothing answers on it; one that answers belongs
//   to a live run on the node and is kept; a file of any other kind is left
//   alone;
// - it is removed when the SpyListener goes, if it is still the socket that
//   was bound, and by the end signals' last resort (terminal_restore.h).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kw::platform::hosted {

struct SpyOffer;

class SpyListener {
 public:
  SpyListener() = default;
  ~SpyListener() { Close(); }
  SpyListener(SpyListener&& other) noexcept { *this = std::move(other); }
  SpyListener& operator=(SpyListener&& other) noexcept;
  SpyListener(const SpyListener&) = delete;
  SpyListener& operator=(const SpyListener&) = delete;

  // The listening socket (non-blocking, close-on-exec), or -1 for none.
  int descriptor() const { return descriptor_; }
  const std::string& path() const { return path_; }
  // Closes the socket and removes its file.
  void Close();

 private:
  friend SpyOffer OfferSpySocket(const std::string& directory, int32_t node);

  int descriptor_ = -1;
  std::string path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

struct SpyOffer {
  SpyListener listener;  // listening, when the socket could be offered
  std::string refusal;   // else why not, in words for the SysOp
};

// The most connections waiting to be taken; the run takes them at its next
// time slice.
inline constexpr int kSpyBacklog = 4;

// Listens on `directory`/KW.SPY.<node> as above. A relative directory is
// taken from the working directory; the socket's path is made absolute, so
// it is removed at the end whatever the working directory is then.
SpyOffer OfferSpySocket(const std::string& directory, int32_t node);

// `directory` joined with the socket's name for `node`.
std::string SpySocketPath(const std::string& directory, int32_t node);

// Where a run offers its socket: the directory KESTROWA_SPY_DIR names
// (`configured`; a relative one taken from the door's directory), else, when
// that is unset or empty, the door's own directory.
inline constexpr std::string_view kSpyDirectoryVariable = "KESTROWA_SPY_DIR";
std::string SpyDirectory(const std::optional<std::string>& configured,
                         const std::string& doorDirectory);

enum SpyReach {
  srConnected,  // a run answered
  srBusy,       // a run is there but takes no more connections now
  srNoSocket,   // nothing of that name
  srNobody,     // a socket (or another file) nobody listens on: no run
  srDenied,     // the socket or its directory is not the viewer's to use
  srFailed,     // anything else; `error` says what
};

struct SpyConnection {
  SpyReach reach = srFailed;
  int descriptor = -1;     // srConnected: connected, blocking, close-on-exec
  int error = 0;           // the errno behind the reach
  uid_t listenerUser = 0;  // srConnected: the user whose process listens
};

// Connects to the socket at `path` without waiting for a run that is slow
// to take connections (that is srBusy). Who listens is read from the
// kernel (SO_PEERCRED), not from the socket file, which anyone who may
// write its directory could have put there; when it cannot be read the
// connection is closed and srFailed.
SpyConnection ConnectSpySocket(const std::string& path);

// The nodes whose sockets in `directory` answer now, in increasing order.
// Fails (false, `error` set) only when the directory cannot be read.
bool FindNodesWithARun(const std::string& directory, std::vector<int32_t>& nodes, int& error);

}  // namespace kw::platform::hosted
