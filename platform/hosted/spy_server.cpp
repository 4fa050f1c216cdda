/*
 * Shows one node's screen to several viewers and passes their keys to the node, without ever
 * waiting on a socket. Refresh compares the screen with shown_, the state the queued frames lead
 * up to, and queues the difference for every viewer; Send writes out what a socket will take. A
 * viewer that falls too far behind loses its queue and gets a whole screen instead. Around each
 * poll, AddDescriptors says what to watch and Handle acts on the result. Failures only mark a
 * viewer closed; RemoveClosed then takes it out.
 */
#include "platform/hosted/spy_server.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

namespace kw::platform::hosted {

namespace {

constexpr size_t kReadSize = 4096;
// MSG_DONTWAIT keeps a slow viewer from holding up the run. MSG_NOSIGNAL turns a write to a
// vanished viewer into an EPIPE error, where SIGPIPE would by default end the process.
constexpr int kSendFlags = MSG_DONTWAIT | MSG_NOSIGNAL;

bool WouldWait(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

SpyServer::SpyServer(int32_t node, SpyListener listener, const ScreenModel& screen,
                     SpyKeyboard keyboard, uid_t viewerUser)
    : node_(node),
      listener_(std::move(listener)),
      screen_(screen),
      keyboard_(std::move(keyboard)),
      viewerUser_(viewerUser),
      shown_(SnapshotOf(screen)),
      seenChanges_(screen.changeCount()),
      seenBells_(screen.bellCount()) {}

SpyServer::~SpyServer() {
  Refresh();
  listener_.Close();
  for (Viewer& viewer : viewers_) {
    Send(viewer);
    // Pushed directly, since Queue would discard it for a viewer that is due a redraw.
    viewer.out.push_back(EncodeEnd());
    Send(viewer);
    close(viewer.descriptor);
  }
}

void SpyServer::ScreenDrawn() {
  // Without viewers nothing is compared; the next to come brings shown_ up.
  if (viewers_.empty()) return;
  Refresh();
  for (Viewer& viewer : viewers_) Send(viewer);
  // Send only sets `closed`, so viewers can be taken out here, after the loop over them.
  RemoveClosed();
}

// Takes over `descriptor`: it is either closed here or kept by a new viewer until that one is
// removed.
void SpyServer::Attach(int descriptor) {
  ucred peer{};
  socklen_t length = sizeof peer;
  // The kernel reports the peer's user, so nothing the peer sends can change it. If it can't be
  // read, the connection is refused too.
  if (getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
      peer.uid != viewerUser_) {
    close(descriptor);
    return;
  }
  if (viewers_.size() >= kMaxViewers) {
    const std::string busy = EncodeBusy(static_cast<int>(viewers_.size()));
    const ssize_t sent = send(descriptor, busy.data(), busy.size(), kSendFlags);
    static_cast<void>(sent);  // a viewer that cannot take four bytes learns by the close
    close(descriptor);
    return;
  }
  // The viewers there already get the screen up to now first, so the new one
  // starts where they stand.
  Refresh();
  for (Viewer& other : viewers_) Send(other);
  Viewer& viewer = viewers_.emplace_back();
  viewer.descriptor = descriptor;
  Queue(viewer, EncodeWelcome(node_));
  // Sends shown_ and not a new snapshot, because the next changes frame is compared with shown_.
  Queue(viewer, EncodeScreen(shown_));
  Send(viewer);
}

void SpyServer::Refresh() {
  // Two counters spare the full snapshot when nothing has happened.
  if (screen_.changeCount() == seenChanges_ && screen_.bellCount() == seenBells_) return;
  // Must come before seenBells_ is overwritten: 7 rung and 5 seen gives 2.
  const int bells = screen_.bellCount() - seenBells_;
  seenChanges_ = screen_.changeCount();
  seenBells_ = screen_.bellCount();
  const SpyScreen now = SnapshotOf(screen_);
  // Something may have been drawn that left every cell and the cursor as they were; that needs no
  // frame.
  if (now == shown_ && bells == 0) return;
  if (!viewers_.empty()) {
    const std::string frame = EncodeChanges(shown_, now, bells);
    for (Viewer& viewer : viewers_) Queue(viewer, frame);
  }
  shown_ = now;
}

void SpyServer::Queue(Viewer& viewer, std::string frame) {
  if (viewer.redraw) return;  // the whole screen will bring this too
  // `unsent` counts bytes, not frames. The frame that would pass the limit is dropped along with
  // the queue, as the redraw replaces both.
  if (viewer.unsent + frame.size() > kViewerBacklog) {
    DropToRedraw(viewer);
    return;
  }
  viewer.unsent += frame.size();
  viewer.out.push_back(std::move(frame));
}

void SpyServer::DropToRedraw(Viewer& viewer) {
  // The rest of a frame partly sent still goes: the viewer reads frames whole.
  std::string rest;
  // With 1000 bytes of a 4007-byte frame sent, the remaining 3007 become the new front, counted
  // from its own start.
  if (viewer.sentOfFront > 0) rest = viewer.out.front().substr(viewer.sentOfFront);
  viewer.out.clear();
  viewer.sentOfFront = 0;
  viewer.unsent = rest.size();
  if (!rest.empty()) viewer.out.push_back(std::move(rest));
  viewer.redraw = true;
}

void SpyServer::Send(Viewer& viewer) {
  while (!viewer.closed) {
    if (viewer.out.empty()) {
      if (!viewer.redraw) return;
      // Cleared first, or Queue would turn the screen away. It is encoded only now, so the viewer
      // gets the latest shown_ and not the one from when it fell behind.
      viewer.redraw = false;
      Queue(viewer, EncodeScreen(shown_));
    }
    const std::string& front = viewer.out.front();
    const ssize_t sent = send(viewer.descriptor, front.data() + viewer.sentOfFront,
                              front.size() - viewer.sentOfFront, kSendFlags);
    if (sent < 0) {
      if (errno == EINTR) continue;
      // A full socket is no failure: the position in the front frame stays, and POLLOUT brings the
      // next call.
      if (!WouldWait(errno)) viewer.closed = true;
      return;
    }
    // send may take just part of a frame, so the place is kept across calls and the frame goes
    // once its last byte is out.
    viewer.sentOfFront += static_cast<size_t>(sent);
    viewer.unsent -= static_cast<size_t>(sent);
    if (viewer.sentOfFront == front.size()) {
      viewer.out.pop_front();
      viewer.sentOfFront = 0;
    }
  }
}

void SpyServer::Receive(Viewer& viewer) {
  std::array<char, kReadSize> buffer;
  const ssize_t got = recv(viewer.descriptor, buffer.data(), buffer.size(), MSG_DONTWAIT);
  // Zero bytes means the viewer has closed its end.
  if (got == 0 || (got < 0 && errno != EINTR && !WouldWait(errno))) {
    viewer.closed = true;
    return;
  }
  if (got < 0) return;
  viewer.in.Feed(std::string_view(buffer.data(), static_cast<size_t>(got)));
  while (std::optional<SpyFrame> frame = viewer.in.Next()) {
    if (frame->type == sfDetach) {
      viewer.closed = true;
      // Whatever follows a detach in the same read is ignored.
      return;
    }
    if (frame->type == sfKeys) {
      const std::string keys = DecodeKeys(*frame);
      if (!keys.empty() && keyboard_.type) keyboard_.type(keys);
    }
    // Other types are a newer viewer's: skipped.
  }
  if (viewer.in.broken()) viewer.closed = true;
}

void SpyServer::AcceptWaiting() {
  for (;;) {
    const int descriptor =
        accept4(listener_.descriptor(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (descriptor >= 0) {
      Attach(descriptor);
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    // Out of descriptors or memory: the connection stays waiting, and the
    // listener would wake every slice.
    if (!WouldWait(errno)) acceptRestsUntil_ = std::chrono::steady_clock::now() + kAcceptRest;
    return;
  }
}

void SpyServer::AddDescriptors(std::vector<pollfd>& watched) {
  if (listener_.descriptor() >= 0 && std::chrono::steady_clock::now() >= acceptRestsUntil_) {
    watched.push_back(pollfd{listener_.descriptor(), POLLIN, 0});
  }
  // Without room for keys POLLIN is left out, and they wait in the socket until there is. A
  // keyboard with no hasRoom counts as having room.
  const bool keys = !keyboard_.hasRoom || keyboard_.hasRoom();
  for (const Viewer& viewer : viewers_) {
    short events = keys ? POLLIN : 0;
    // Asked for only with something to send, since a socket with free space would otherwise end
    // every poll at once.
    if (!viewer.out.empty()) events |= POLLOUT;
    // Even with no events a hang-up or an error is reported.
    watched.push_back(pollfd{viewer.descriptor, events, 0});
  }
}

void SpyServer::Handle(std::span<const pollfd> polled) {
  for (const pollfd& entry : polled) {
    if (entry.revents == 0) continue;
    if (entry.fd == listener_.descriptor()) {
      AcceptWaiting();
      continue;
    }
    // Found by descriptor, not position, as AcceptWaiting may have added viewers since the poll.
    const auto found = std::find_if(viewers_.begin(), viewers_.end(), [&](const Viewer& viewer) {
      return viewer.descriptor == entry.fd && !viewer.closed;
    });
    if (found == viewers_.end()) continue;
    Viewer& viewer = *found;
    if ((entry.revents & POLLNVAL) != 0) viewer.closed = true;
    if ((entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0) Receive(viewer);
    if ((entry.revents & POLLOUT) != 0) Send(viewer);
  }
  // Closing waits for the end of the loop: accept4 could reuse a number freed earlier, and an old
  // entry would then match the new viewer.
  RemoveClosed();
}

void SpyServer::RemoveClosed() {
  std::erase_if(viewers_, [](const Viewer& viewer) {
    if (viewer.closed) close(viewer.descriptor);
    return viewer.closed;
  });
}

}  // namespace kw::platform::hosted
