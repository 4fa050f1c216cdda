/*
 * Carries a viewer's side of the talk with a node's run over a connected socket. What the run
 * sends goes through SpyFrameReader to SpyViewer::Take, which keeps the screen up to date and says
 * what each frame meant; TakeFromRun turns that into a call to show the screen or a reason to
 * stop. Keys go the other way, gathered by SpyKeys and sent as frames. Watch runs both directions
 * until one ends, while Snapshot waits for one screen and leaves. Neither checks who listens, so
 * RefusedListener has to be asked before them.
 */
#include "tools/spy_viewer.h"

#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <functional>
#include <optional>
#include <string>

#include "common/key_codes.h"
#include "platform/hosted/end_signals.h"
#include "platform/hosted/screen_renderer.h"

namespace kw::tools {

namespace {

using platform::ScreenCell;
using platform::hosted::ApplyChanges;
using platform::hosted::ApplyScreen;
using platform::hosted::DecodeWelcome;
using platform::hosted::EncodeDetach;
using platform::hosted::HostedConsole;
using platform::hosted::SpyFrame;
using platform::hosted::SpyFrameReader;
using platform::hosted::SpyScreen;

constexpr size_t kReadSize = 8192;

// Sends all of `bytes`; a run that has gone is seen by the reading.
void SendAll(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    // Without MSG_NOSIGNAL, sending to a run that has gone would raise SIGPIPE, which by default
    // ends the program before the console can put the terminal back.
    const ssize_t sent = send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
}

// Reads what the run has sent and hands each screen to `show`. An end, or
// nullopt while the run goes on.
std::optional<WatchEnd> TakeFromRun(int socket, SpyFrameReader& reader, SpyViewer& viewer,
                                    const std::function<void()>& show) {
  std::array<char, kReadSize> buffer;
  // Does not block even if poll woke for nothing, so Watch stays free for the keyboard. A frame
  // may be split over several reads; the caller's reader has to live as long as the connection.
  const ssize_t got = recv(socket, buffer.data(), buffer.size(), MSG_DONTWAIT);
  if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
  // 0 is the run closing its end; other errors count as the same.
  if (got <= 0) return weRunEnded;
  reader.Feed(std::string_view(buffer.data(), static_cast<size_t>(got)));
  // One read can hold several frames. They are taken in order, and the first that ends the watch
  // leaves the rest unread.
  while (std::optional<SpyFrame> frame = reader.Next()) {
    switch (viewer.Take(*frame)) {
      case veScreen:
        show();
        break;
      case veEnded:
        return weRunEnded;
      case veBusy:
        return weBusy;
      case veForeign:
        return weForeign;
      case veNothing:
        break;
    }
  }
  // Asked only after the whole frames are used up, so screens that came before the broken bytes
  // are still shown.
  if (reader.broken()) return weForeign;
  return std::nullopt;
}

// "kari (uid 1000)", or "uid 1000" for a user without a name.
std::string NameOfUser(uid_t user) {
  std::string named = "uid " + std::to_string(user);
  std::array<char, 4096> buffer;
  passwd entry{};
  passwd* found = nullptr;
  // The entry's name points into `buffer`, so it is copied before returning. An entry too big for
  // the buffer is an error here, and the bare uid is used.
  if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    named = std::string(found->pw_name) + " (" + named + ")";
  }
  return named;
}

}  // namespace

// Gives "" when the listener is accepted. Viewer 1000 accepts listeners 1000 and 0; viewer 0
// accepts only 0, so root too is refused a run of user 1000.
std::string RefusedListener(uid_t listener, uid_t viewer, int32_t node, const std::string& path) {
  if (listener == viewer || listener == 0) return "";
  const std::string who = NameOfUser(listener);
  if (viewer == 0) {
    return "refused: what answers for node " + std::to_string(node) + " at " + path + " runs as " +
           who + ", not as root; a run shows its screen to its own user only, so watch it as " +
           "that user";
  }
  return "refused: what answers for node " + std::to_string(node) + " at " + path + " runs as " +
         who + ", neither you (" + NameOfUser(viewer) + ") nor root, and may stand in for the " +
         "run to see your keys";
}

ViewEvent SpyViewer::Take(const SpyFrame& frame) {
  using namespace platform::hosted;
  // Bells belong to one frame: without this, a full screen after a change with bells would ring
  // them again.
  bells_ = 0;
  if (!welcomed_) {
    if (frame.type == sfBusy && frame.payload.size() == 1) {
      // Through uint8_t, as a count above 127 would turn negative where char is signed.
      busyViewers_ = static_cast<uint8_t>(frame.payload[0]);
      return veBusy;
    }
    // The first frame must be a welcome for the node asked for: a viewer of node 3 takes a welcome
    // from node 4 as foreign.
    welcomed_ = DecodeWelcome(frame) == node_;
    return welcomed_ ? veNothing : veForeign;
  }
  switch (frame.type) {
    case sfScreen:
      return ApplyScreen(frame, screen_) ? veScreen : veForeign;
    case sfChanges: {
      // Changes build on the screen kept from earlier frames, so no frame may be skipped or taken
      // out of order.
      const std::optional<int> bells = ApplyChanges(frame, screen_);
      if (!bells) return veForeign;
      bells_ = *bells;
      return veScreen;
    }
    case sfEnd:
      return veEnded;
    case sfWelcome:
    case sfBusy:
      return veForeign;  // only ever first
    default:
      return veNothing;
  }
}

// An extended key is two bytes, kKeyExtended and a scan code. The byte after the first is stored
// unlooked at, so a scan code equal to kDetachKey does not leave. The detach key itself is not
// stored.
bool SpyKeys::Take(uint8_t key) {
  if (scanCodeNext_) {
    scanCodeNext_ = false;
  } else if (key == kDetachKey) {
    return false;
  } else {
    scanCodeNext_ = key == kKeyExtended;
  }
  keys_.push_back(static_cast<char>(key));
  return true;
}

std::string SpyKeys::TakeFrame() {
  // An extended key still waiting for its scan code goes with it next time.
  const size_t whole = scanCodeNext_ ? keys_.size() - 1 : keys_.size();
  if (whole == 0) return "";
  const std::string frame = platform::hosted::EncodeKeys(std::string_view(keys_).substr(0, whole));
  // With "a" and a lone kKeyExtended held, "a" is sent and the lead byte stays first in `keys_`,
  // while `scanCodeNext_` still waits for its partner.
  keys_.erase(0, whole);
  return frame;
}

void ShowOnConsole(const SpyScreen& screen, int bells, HostedConsole& console) {
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    for (int column = 1; column <= platform::kScreenColumns; ++column) {
      console.PutCell(column, row, screen.Cell(column, row));
    }
  }
  console.SetCursorShape(screen.cursorStart, screen.cursorEnd);
  console.MoveCursor(screen.cursorColumn, screen.cursorRow);
  // Several bells in one frame sound as one.
  if (bells > 0) console.Write("\a");
}

std::string ScreenText(const SpyScreen& screen, bool utf8) {
  std::string text;
  std::string blankRows;
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    int last = platform::kScreenColumns;
    while (last > 0 && screen.Cell(last, row).character == ' ') --last;
    // Blank rows are held back until a row with text follows: text in rows 1 and 4 gives
    // "A\n\n\nB\n", and the blank rows below are dropped. A wholly blank screen gives "".
    if (last == 0) {
      blankRows += "\n";
      continue;
    }
    text += blankRows;
    blankRows.clear();
    for (int column = 1; column <= last; ++column) {
      text += platform::hosted::TerminalGlyph(screen.Cell(column, row).character, utf8);
    }
    text += "\n";
  }
  return text;
}

WatchEnd Watch(int socket, HostedConsole& console, SpyViewer& viewer) {
  SpyFrameReader reader;
  SpyKeys keys;
  const auto show = [&] {
    ShowOnConsole(viewer.screen(), viewer.bells(), console);
    console.Flush();
  };
  for (;;) {
    // KeyWaiting also draws and notices an end signal.
    while (console.KeyWaiting()) {
      if (!keys.Take(console.ReadKey())) {
        // Keys typed before the detach key still reach the run, ahead of the detach.
        SendAll(socket, keys.TakeFrame() + EncodeDetach());
        return weDetached;
      }
    }
    SendAll(socket, keys.TakeFrame());
    std::array<pollfd, 3> waits{pollfd{socket, POLLIN, 0},
                                pollfd{console.KeyboardDescriptor(), POLLIN, 0},
                                pollfd{platform::hosted::EndRequestDescriptor(), POLLIN, 0}};
    // A timeout or a signal goes back to KeyWaiting, as does a wake by the keyboard or an end
    // request just below; the keys and end signals are dealt with there.
    if (poll(waits.data(), waits.size(), console.EscapeWaitMs()) <= 0) continue;
    if (waits[0].revents == 0) continue;
    if (const std::optional<WatchEnd> end = TakeFromRun(socket, reader, viewer, show)) {
      console.Flush();
      return *end;
    }
  }
}

WatchEnd Snapshot(int socket, SpyViewer& viewer) {
  SpyFrameReader reader;
  bool shown = false;
  while (!shown) {
    pollfd wait{socket, POLLIN, 0};
    if (poll(&wait, 1, -1) <= 0) continue;
    if (const std::optional<WatchEnd> end =
            TakeFromRun(socket, reader, viewer, [&] { shown = true; })) {
      // A single read can bring both the screen and the run's end; the screen then counts, and the
      // loop stops because `shown` is set.
      if (!shown) return *end;
    }
  }
  SendAll(socket, EncodeDetach());
  return weDetached;
}

}  // namespace kw::tools
