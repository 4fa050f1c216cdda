/*
 * Keeps one process-wide set of records saying which terminals to put back and which socket file
 * to remove, for a signal handler that cannot reach their owners. The arm functions fill a record
 * and the disarm functions empty it, with signals blocked during the change. RestoreArmedNow then
 * works through the lines, the socket and the console in that order. RestoreLineSettings and
 * RemoveSocketFile take all they need as arguments and read no record, so an ordinary shutdown can
 * call them as well.
 */
#include "platform/hosted/terminal_restore.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace kw::platform::hosted {

namespace {

// Where the drawing stood is unknown to the last resort: reset the colours,
// show the cursor and start a fresh line.
constexpr char kTerminalReset[] = "\x1b[0m\x1b[?25h\r\n";

struct LineRecord {
  bool armed = false;
  int descriptor = -1;
  termios found{};
};

struct SocketRecord {
  bool armed = false;
  // A fixed array instead of a std::string, so recording a path allocates nothing and a handler
  // reads plain memory.
  std::array<char, sizeof(sockaddr_un::sun_path)> path{};
  dev_t device = 0;
  ino_t inode = 0;
};

// The records the last resort reads (see the header).
struct Records {
  bool consoleArmed = false;
  ConsoleTerminal console;
  std::array<LineRecord, kMaxArmedLines> lines{};
  SocketRecord socket;
};
Records gRecords;

}  // namespace

HeldSignals::HeldSignals() {
  sigset_t all;
  sigfillset(&all);
  // SIGKILL and SIGSTOP cannot be blocked and are left out by the system. Keeping the former mask
  // lets uses nest: an inner one gives back the still blocked mask of the outer.
  sigprocmask(SIG_BLOCK, &all, &previous_);
}

HeldSignals::~HeldSignals() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

void ArmConsoleRestore(const ConsoleTerminal& terminal) {
  HeldSignals held;
  gRecords.console = terminal;
  gRecords.consoleArmed = true;
}

void DisarmConsoleRestore(const HostedConsole* console) {
  HeldSignals held;
  // A console that a later one has replaced must not wipe the newer record.
  if (!gRecords.consoleArmed || gRecords.console.console != console) return;
  gRecords.consoleArmed = false;
  gRecords.console = ConsoleTerminal{};
}

int ArmLineRestore(int descriptor, const termios& found) {
  HeldSignals held;
  for (size_t slot = 0; slot < gRecords.lines.size(); ++slot) {
    LineRecord& record = gRecords.lines[slot];
    // The first free slot is taken, and its index is the only key by which the owner can free it
    // again.
    if (record.armed) continue;
    record = LineRecord{true, descriptor, found};
    return static_cast<int>(slot);
  }
  return -1;
}

void DisarmLineRestore(int slot) {
  // Also takes the -1 of a failed ArmLineRestore, so an owner can pass on what it was given
  // without a check.
  if (slot < 0 || slot >= kMaxArmedLines) return;
  HeldSignals held;
  gRecords.lines[static_cast<size_t>(slot)] = LineRecord{};
}

void ArmSocketRemoval(const std::string& path, dev_t device, ino_t inode) {
  HeldSignals held;
  SocketRecord& record = gRecords.socket;
  // Emptied before the length check, so a path that is too long leaves nothing armed rather than
  // the previous socket.
  record = SocketRecord{};
  // The terminating NUL needs a place too: in an array of 108, a path of 107 characters fits and
  // one of 108 does not.
  if (path.size() >= record.path.size()) return;
  std::memcpy(record.path.data(), path.c_str(), path.size() + 1);
  record.device = device;
  record.inode = inode;
  record.armed = true;
}

void DisarmSocketRemoval() {
  HeldSignals held;
  gRecords.socket = SocketRecord{};
}

void RemoveSocketFile(const char* path, dev_t device, ino_t inode) {
  struct stat found {};
  // lstat does not follow a symbolic link, so a link at this path is judged as a link and left
  // alone.
  if (lstat(path, &found) == 0 && S_ISSOCK(found.st_mode) && found.st_dev == device &&
      found.st_ino == inode) {
    unlink(path);
  }
}

void RestoreLineSettings(int descriptor, const termios& found) {
  termios restored = found;
  restored.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  termios current{};
  // If the current speed cannot be read, the one in the found settings is used.
  if (tcgetattr(descriptor, &current) == 0) {
    cfsetispeed(&restored, cfgetispeed(&current));
    cfsetospeed(&restored, cfgetospeed(&current));
  }
  // TCSANOW does not wait for output to drain, which could hold up a dying process on a stalled
  // line.
  tcsetattr(descriptor, TCSANOW, &restored);
}

void RestoreArmedNow() {
  for (const LineRecord& record : gRecords.lines) {
    if (record.armed) RestoreLineSettings(record.descriptor, record.found);
  }
  const SocketRecord& socket = gRecords.socket;
  if (socket.armed) RemoveSocketFile(socket.path.data(), socket.device, socket.inode);
  if (!gRecords.consoleArmed) return;
  const ConsoleTerminal& console = gRecords.console;
  if (console.inputFd >= 0) tcsetattr(console.inputFd, TCSANOW, &console.savedInput);
  if (console.outputFd >= 0) {
    // One less than the array's size, to leave out the terminating NUL.
    const ssize_t written = write(console.outputFd, kTerminalReset, sizeof kTerminalReset - 1);
    static_cast<void>(written);  // nothing more can be done here
  }
}

}  // namespace kw::platform::hosted
