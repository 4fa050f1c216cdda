/*
 * Runs a terminal device as a serial line: it saves the device's settings, switches it to raw
 * mode, and puts the settings back in the destructor. Open only obtains a descriptor and passes it
 * to Adopt, which does the rest and returns either a line or a reason. Bytes travel through io_,
 * while carrier, CTS, DSR and speed are asked of the device itself at each call. Whether the
 * device has modem lines is probed once in Adopt, and that answer steers the status methods from
 * then on.
 */
#include "platform/hosted/tty_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <utility>

#include "platform/hosted/terminal_restore.h"

namespace kw::platform::hosted {

namespace {

// A termios constant need not equal its speed (on Linux B9600 is 13), so both are kept side by
// side and searched in either direction.
struct SpeedEntry {
  speed_t constant;
  uint32_t bitsPerSecond;
};

constexpr std::array kSpeeds{
    SpeedEntry{B0, 0},           SpeedEntry{B50, 50},         SpeedEntry{B75, 75},
    SpeedEntry{B110, 110},       SpeedEntry{B134, 134},       SpeedEntry{B150, 150},
    SpeedEntry{B200, 200},       SpeedEntry{B300, 300},       SpeedEntry{B600, 600},
    SpeedEntry{B1200, 1200},     SpeedEntry{B1800, 1800},     SpeedEntry{B2400, 2400},
    SpeedEntry{B4800, 4800},     SpeedEntry{B9600, 9600},     SpeedEntry{B19200, 19200},
    SpeedEntry{B38400, 38400},   SpeedEntry{B57600, 57600},   SpeedEntry{B115200, 115200},
    SpeedEntry{B230400, 230400}, SpeedEntry{B460800, 460800}, SpeedEntry{B921600, 921600},
};

// The settings the line runs with: raw bytes, the carrier read rather than
// obeyed, no flow control in the kernel, no hang-up on close.
termios LineSettings(termios settings) {
  cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  settings.c_cflag &= ~static_cast<tcflag_t>(HUPCL | CRTSCTS);
  // cfmakeraw clears IXON but not IXOFF or IXANY, so all three are named here.
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // A read is satisfied by a single byte and no timer runs between bytes.
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return settings;
}

}  // namespace

// Zero is in the table and yields B0, so a caller that must not hang up has to rule out zero
// itself.
std::optional<uint32_t> SpeedConstant(uint32_t bitsPerSecond) {
  for (const SpeedEntry& entry : kSpeeds) {
    if (entry.bitsPerSecond == bitsPerSecond) return static_cast<uint32_t>(entry.constant);
  }
  return std::nullopt;
}

uint32_t SpeedOfConstant(uint32_t constant) {
  for (const SpeedEntry& entry : kSpeeds) {
    if (static_cast<uint32_t>(entry.constant) == constant) return entry.bitsPerSecond;
  }
  // An unlisted constant gives the same 0 as B0.
  return 0;
}

struct TtyLine::SavedSettings {
  termios settings;
  int restoreSlot = -1;  // the record an end that cannot unwind puts back
};

TtyLine::Opened TtyLine::Open(const std::string& path) {
  int descriptor = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return {nullptr, path + ": " + HostErrorText(LastHostError())};
  Opened opened = Adopt(descriptor, doOwned);
  // Adopt knows only a descriptor, so the path is put in front here, as in "/dev/ttyS0: not a
  // terminal device (...)".
  if (!opened.line) opened.reason = path + ": " + opened.reason;
  return opened;
}

TtyLine::Opened TtyLine::Adopt(int descriptor, DescriptorOwnership ownership) {
  auto saved = std::make_unique<SavedSettings>();
  if (tcgetattr(descriptor, &saved->settings) != 0) {
    // The error text is fetched before close, which could overwrite the error code.
    std::string reason = HostErrorText(LastHostError());
    if (ownership == doOwned) close(descriptor);
    return {nullptr, "not a terminal device (" + reason + ")"};
  }
  termios settings = LineSettings(saved->settings);
  if (tcsetattr(descriptor, TCSANOW, &settings) != 0) {
    std::string reason = HostErrorText(LastHostError());
    if (ownership == doOwned) close(descriptor);
    return {nullptr, "cannot set raw mode (" + reason + ")"};
  }
  // The settings as found are recorded, not the raw ones now in force. With all slots taken this
  // is -1, which DisarmLineRestore ignores.
  saved->restoreSlot = ArmLineRestore(descriptor, saved->settings);
  int bits = 0;
  // A pty refuses this request, and that is how it is told from a port with modem lines.
  bool hasModemLines = ioctl(descriptor, TIOCMGET, &bits) == 0;
  return {
      std::unique_ptr<TtyLine>(new TtyLine(descriptor, ownership, std::move(saved), hasModemLines)),
      {}};
}

TtyLine::TtyLine(int descriptor, DescriptorOwnership ownership,
                 std::unique_ptr<SavedSettings> saved, bool hasModemLines)
    : io_(descriptor, /*isSocket=*/false),
      ownership_(ownership),
      saved_(std::move(saved)),
      hasModemLines_(hasModemLines) {}

TtyLine::~TtyLine() {
  io_.FinishSending();  // in the line's own settings, before they are put back
  int descriptor = io_.descriptor();
  RestoreLineSettings(descriptor, saved_->settings);
  // Disarmed only after the settings are back, so an end by signal in between still finds the
  // record, and before the close, so a handler cannot act on a descriptor number that has been
  // reused.
  DisarmLineRestore(saved_->restoreSlot);
  if (ownership_ == doOwned) close(descriptor);
}

std::optional<int> TtyLine::ModemLines() const {
  int bits = 0;
  if (ioctl(io_.descriptor(), TIOCMGET, &bits) != 0) return std::nullopt;
  return bits;
}

bool TtyLine::CarrierDetect() {
  if (!hasModemLines_) return io_.PeerConnected();
  if (io_.hungUp()) return false;
  std::optional<int> bits = ModemLines();
  // Modem lines that cannot be read count as no carrier.
  return bits && (*bits & TIOCM_CAR) != 0;
}

bool TtyLine::ClearToSend() {
  if (!hasModemLines_) return true;
  std::optional<int> bits = ModemLines();
  const bool on = bits && (*bits & TIOCM_CTS) != 0;
  // Remembered for WatchIntervalMs: once CTS is read as off, the next look comes after 15 ms
  // instead of 100. A failed read counts as off.
  ctsOff_ = !on;
  return on;
}

bool TtyLine::DataSetReady() {
  if (!hasModemLines_) return true;
  std::optional<int> bits = ModemLines();
  const bool on = bits && (*bits & TIOCM_DSR) != 0;
  dsrOff_ = !on;
  return on;
}

int TtyLine::WatchIntervalMs() const {
  // -1 asks for no timed look: a pty has no modem lines to watch, and a line that hung up has
  // nothing more to report.
  if (!hasModemLines_ || io_.hungUp()) return -1;
  return ctsOff_ || dsrOff_ ? kFlowWatchMs : kCarrierWatchMs;
}

uint32_t TtyLine::Speed() {
  termios settings{};
  if (tcgetattr(io_.descriptor(), &settings) != 0) return 0;
  return SpeedOfConstant(static_cast<uint32_t>(cfgetospeed(&settings)));
}

void TtyLine::SetSpeed(uint32_t bitsPerSecond) {
  std::optional<uint32_t> constant = SpeedConstant(bitsPerSecond);
  if (!constant || bitsPerSecond == 0) return;  // B0 would hang the caller up
  termios settings{};
  // The settings in force are read and only the speeds replaced, so raw mode and CLOCAL survive
  // the change.
  if (tcgetattr(io_.descriptor(), &settings) != 0) return;
  cfsetispeed(&settings, static_cast<speed_t>(*constant));
  cfsetospeed(&settings, static_cast<speed_t>(*constant));
  // TCSADRAIN lets bytes already written leave at the old speed before the new one applies.
  tcsetattr(io_.descriptor(), TCSADRAIN, &settings);
}

void TtyLine::RaiseDtrRts() {
  if (!hasModemLines_) return;
  int bits = TIOCM_DTR | TIOCM_RTS;
  // TIOCMBIS sets the named bits and leaves the other modem lines as they are.
  ioctl(io_.descriptor(), TIOCMBIS, &bits);
}

}  // namespace kw::platform::hosted
