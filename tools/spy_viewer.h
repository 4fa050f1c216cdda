// kestrowa-spy's side of a node's spy socket (platform/hosted/spy_protocol.h):
// the node's screen as the run tells it, drawn on the SysOp's console with
// the local console's own renderer, and the SysOp's keys, decoded by the
// console's key decoder, sent to the run as keys of the node's own keyboard.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/hosted/hosted_console.h"
#include "platform/hosted/spy_protocol.h"

namespace kw::tools {

// Why the viewer of user `viewer` refuses what listens for node `node` at
// `path` as user `listener`, in words for the SysOp; "" when it may watch:
// a run of the viewer's own user or of root. Anyone else's may be a socket
// put in the run's place, and would be shown every key typed; a run of
// another user would turn the viewer away unheard in any case.
std::string RefusedListener(uid_t listener, uid_t viewer, int32_t node, const std::string& path);

// Ctrl-], as telnet has it: the SysOp leaves, the run goes on.
inline constexpr uint8_t kDetachKey = 0x1D;

// What one frame from the run means to the viewer.
enum ViewEvent {
  veNothing,  // nothing to show: the welcome, or a frame of a newer run
  veScreen,   // the screen changed: show it
  veEnded,    // the run has ended
  veBusy,     // the run has all the viewers it takes
  veForeign,  // not a run of this node speaking this protocol
};

class SpyViewer {
 public:
  explicit SpyViewer(int32_t node) : node_(node) {}

  ViewEvent Take(const platform::hosted::SpyFrame& frame);

  const platform::hosted::SpyScreen& screen() const { return screen_; }
  // Bells the last changes rang.
  int bells() const { return bells_; }
  // The viewers the run had when it said it was busy.
  int busyViewers() const { return busyViewers_; }

 private:
  int32_t node_;
  bool welcomed_ = false;
  platform::hosted::SpyScreen screen_;
  int bells_ = 0;
  int busyViewers_ = 0;
};

// The SysOp's keys on their way to the run.
class SpyKeys {
 public:
  // Takes one key as the console gives it; false when it is the detach key
  // (not when it is the scan code of an extended key), which is not sent.
  bool Take(uint8_t key);
  // A keys frame of what was taken since the last call; "" for none.
  std::string TakeFrame();

 private:
  bool scanCodeNext_ = false;
  std::string keys_;
};

// Copies the node's screen into the SysOp's console, with one bell when any
// rang; the console draws it at its next flush.
void ShowOnConsole(const platform::hosted::SpyScreen& screen, int bells,
                   platform::hosted::HostedConsole& console);

// The node's screen as plain text: each row without its trailing blanks,
// the rows below the last with text left out, each character as a terminal
// is shown it (TerminalGlyph: never a control byte).
std::string ScreenText(const platform::hosted::SpyScreen& screen, bool utf8);

enum WatchEnd {
  weDetached,  // the SysOp detached (or the snapshot was taken)
  weRunEnded,  // the run ended, or the connection with it
  weBusy,
  weForeign,
};

// Follows the run on `socket` (connected, not owned) on `console` until the
// SysOp detaches or the run ends. An end signal raises ProgramEnd. `viewer`
// says afterwards what was seen.
WatchEnd Watch(int socket, platform::hosted::HostedConsole& console, SpyViewer& viewer);

// Waits for the run's screen on `socket`, then detaches; `viewer` holds the
// screen when weDetached is returned.
WatchEnd Snapshot(int socket, SpyViewer& viewer);

}  // namespace kw::tools
