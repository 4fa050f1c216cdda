// What must be put back however a run ends: the SysOp's terminal (the
// keyboard's settings from before raw mode, the drawing's colours and
// cursor), every tty line's settings as the door found them, and no spy
// socket left behind. Their owners
// put them back as the program unwinds (HostedConsole::Finish, ~TtyLine);
// this module keeps a copy for the one end that cannot unwind, the last
// resort of the end signals (end_signals.h), and holds the line restore that
// both paths share.
//
// With end_signals it holds the programs' only mutable process-wide state.
// Records change with every signal held, so a handler never reads half of one.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <termios.h>

#include <string>

namespace kw::platform::hosted {

class HostedConsole;

// Holds every signal for its lifetime; the earlier mask comes back after.
class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t previous_;
};

struct ConsoleTerminal {
  const HostedConsole* console = nullptr;  // whose record this is
  int inputFd = -1;                        // a terminal in raw mode, or -1
  termios savedInput{};                    // its settings before raw mode
  int outputFd = -1;                       // a terminal drawn on, or -1
};

// Records the console's terminal; one console at a time (the latest).
void ArmConsoleRestore(const ConsoleTerminal& terminal);
// Forgets the record if it is `console`'s.
void DisarmConsoleRestore(const HostedConsole* console);

// Lines armed at once at the most (a door drives one; a UART per COM port
// is nine); a line beyond them is put back by its owner only.
constexpr int kMaxArmedLines = 16;
// Records a tty line's settings as found. Returns the slot for
// DisarmLineRestore, or -1 when every slot is taken.
int ArmLineRestore(int descriptor, const termios& found);
void DisarmLineRestore(int slot);

// Records the spy socket (spy_socket.h) for the last resort to remove; one
// at a time. A path longer than a socket's can be is not recorded.
void ArmSocketRemoval(const std::string& path, dev_t device, ino_t inode);
void DisarmSocketRemoval();
// Removes the file at `path` if it is still the socket `device`/`inode`
// (not one a later run has put there). Async-signal-safe.
void RemoveSocketFile(const char* path, dev_t device, ino_t inode);

// Puts a tty line's settings back as `found`, with HUPCL still cleared and
// the speed the door left (a B0 there would hang the caller up): DTR and RTS
// are never lowered. Async-signal-safe.
void RestoreLineSettings(int descriptor, const termios& found);

// The last resort: every armed line gets its settings back, the console's
// keyboard its settings from before raw mode, a terminal drawn on gets its
// colours reset, the cursor shown and a fresh line, and the spy socket is
// removed. Async-signal-safe.
void RestoreArmedNow();

}  // namespace kw::platform::hosted
