// A node's local screen and keyboard offered to viewers (kestrowa-spy) on
// the node's spy socket (spy_socket.h, spy_protocol.h), inside the program's
// one thread. Nothing here waits:
// - the time slice's poll() watches the listening socket and the viewers
//   (PollWatch); connections are taken, keys read and output sent there;
// - after every drawing of the console (ScreenDrawn) the rows that changed
//   go to every viewer.
// A viewer gets the welcome and the whole screen first, then the changes; its
// keys are typed on the console's keyboard, as if at the node's own.
//
// A slow or stuck viewer never slows the run: sends never wait, and each
// viewer's unsent output is bounded. An update that would overflow it is
// dropped with those still unsent, and once the viewer has taken what was
// already on its way it gets the whole screen afresh.
//
// At most kMaxViewers at once; one more is told the run is busy. A viewer of
// another user than the run's is closed unheard (SO_PEERCRED), whatever the
// socket's mode.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hosted/poll_watch.h"
#include "platform/hosted/spy_protocol.h"
#include "platform/hosted/spy_socket.h"
#include "platform/screen_model.h"

namespace kw::platform::hosted {

// The console's keyboard as viewers type on it.
struct SpyKeyboard {
  // Whether more keys may be typed now; while not, viewers are not read.
  std::function<bool()> hasRoom;
  // Types BIOS keys (spy_protocol.h: 'K').
  std::function<void(std::string_view)> type;
};

class SpyServer final : public PollWatch {
 public:
  static constexpr size_t kMaxViewers = 4;
  // Unsent output per viewer, beyond what its socket holds.
  static constexpr size_t kViewerBacklog = 32 * 1024;
  // After accept has failed for want of descriptors or memory, the listener
  // rests this long rather than wake every slice.
  static constexpr std::chrono::seconds kAcceptRest{1};

  // Shows `screen` (which must outlive the server) to the viewers of `node`
  // that `listener` takes (none: viewers come by Attach only), of the user
  // `viewerUser` only.
  SpyServer(int32_t node, SpyListener listener, const ScreenModel& screen, SpyKeyboard keyboard,
            uid_t viewerUser = geteuid());
  // Sends the screen as it stands and the end to every viewer as far as each
  // takes them without waiting, closes them, and removes the socket.
  ~SpyServer() override;

  // The console has drawn: the changes since the last drawing go out.
  void ScreenDrawn();
  // Takes a connected viewer (owning the descriptor): one of another user
  // is closed, one too many is told busy and closed; else it gets the
  // welcome and the whole screen.
  void Attach(int descriptor);

  void AddDescriptors(std::vector<pollfd>& watched) override;
  void Handle(std::span<const pollfd> polled) override;

  size_t viewerCount() const { return viewers_.size(); }
  const SpyListener& listener() const { return listener_; }

 private:
  struct Viewer {
    int descriptor = -1;
    std::deque<std::string> out;  // frames not yet sent, the front maybe partly
    size_t sentOfFront = 0;
    size_t unsent = 0;
    bool redraw = false;  // updates were dropped: the whole screen once out is empty
    bool closed = false;
    SpyFrameReader in;
  };

  // Brings shown_ up to the screen, queueing the changes for every viewer.
  void Refresh();
  void Queue(Viewer& viewer, std::string frame);
  void DropToRedraw(Viewer& viewer);
  void Send(Viewer& viewer);
  void Receive(Viewer& viewer);
  void AcceptWaiting();
  void RemoveClosed();

  int32_t node_;
  SpyListener listener_;
  const ScreenModel& screen_;
  SpyKeyboard keyboard_;
  uid_t viewerUser_;
  std::chrono::steady_clock::time_point acceptRestsUntil_{};
  // What every viewer without a pending redraw has been sent, or will be by
  // the frames queued for it.
  SpyScreen shown_;
  uint64_t seenChanges_ = 0;
  int seenBells_ = 0;
  std::vector<Viewer> viewers_;
};

}  // namespace kw::platform::hosted
