#include "platform/hosted/hosted_console.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "platform/hosted/end_signals.h"
#include "platform/hosted/terminal_restore.h"
#include "platform/program_end.h"

namespace kw::platform::hosted {

namespace {

using Clock = std::chrono::steady_clock;

// Plain text is written in pieces of about this size at the latest.
constexpr size_t kPlainChunk = 4096;
// A blocked output (a non-blocking descriptor that is full) gets this long
// per piece; then the piece is dropped rather than the program hanging.
constexpr int kOutputStallMs = 1000;
// Keys read ahead and not yet taken. Beyond this a program that only asks
// whether a key waits (keys from a large file) reads no further.
constexpr size_t kMaxQueuedKeys = 1024;

bool NamesUtf8(std::string_view name) {
  std::string folded;
  for (const char c : name) {
    if (c != '-') folded.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return folded.find("utf8") != std::string::npos;
}

}  // namespace

bool LocaleNamesUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
  for (const char* name : {lcAll, lcCtype, lang}) {
    if (name != nullptr && *name != '\0') return NamesUtf8(name);
  }
  return false;
}

bool LocaleIsUtf8() {
  return LocaleNamesUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

HostedConsole::HostedConsole(int inputFd, int outputFd, bool utf8,
                             std::chrono::milliseconds escapeTimeout)
    : inputFd_(inputFd),
      outputFd_(outputFd),
      utf8_(utf8),
      escapeTimeout_(escapeTimeout),
      renderer_(utf8),
      decoder_(utf8),
      lastInput_(Clock::now()),
      lastDrawn_(Clock::now()) {
  IgnoreBrokenPipe();
  terminalOutput_ = isatty(outputFd_) == 1;
  if (isatty(inputFd_) == 1 && tcgetattr(inputFd_, &savedInput_) == 0) {
    termios raw = savedInput_;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    rawInput_ = tcsetattr(inputFd_, TCSANOW, &raw) == 0;
  }
  ConsoleTerminal terminal;
  terminal.console = this;
  if (rawInput_) {
    terminal.inputFd = inputFd_;
    terminal.savedInput = savedInput_;
  }
  if (terminalOutput_) terminal.outputFd = outputFd_;
  ArmConsoleRestore(terminal);
  InstallEndSignals(this);
}

HostedConsole::~HostedConsole() { Finish(); }

void HostedConsole::Write(std::string_view text) {
  screen_.Write(text);
  if (!terminalOutput_) AppendPlainText(pendingText_, text, utf8_);
  Changed();
}

void HostedConsole::SetTextColour(uint8_t colour) { screen_.SetTextColour(colour); }

void HostedConsole::SetBackground(uint8_t colour) { screen_.SetBackground(colour); }

void HostedConsole::SetWindow(int top, int bottom) {
  screen_.SetWindow(top, bottom);
  Changed();
}

void HostedConsole::ClearWindow() {
  screen_.ClearWindow();
  Changed();
}

void HostedConsole::ClearToEndOfLine() {
  screen_.ClearToEndOfLine();
  Changed();
}

void HostedConsole::MoveCursor(int column, int row) {
  screen_.MoveCursor(column, row);
  Changed();
}

void HostedConsole::SetCursorShape(uint8_t start, uint8_t end) {
  screen_.SetCursorShape(start, end);
  Changed();
}

void HostedConsole::Changed() {
  // Long runs without a key wait (a batch, a counter) still show progress.
  // The clock is read every so many changes only: UPSTAT's counter changes
  // the screen tens of thousands of times a run.
  if (pendingText_.size() >= kPlainChunk) {
    Flush();
    return;
  }
  if (++changesSinceClockRead_ < kChangesPerClockRead) return;
  changesSinceClockRead_ = 0;
  if (Clock::now() - lastDrawn_ >= kDrawInterval) Flush();
}

void HostedConsole::Flush() {
  if (finished_) return;
  lastDrawn_ = Clock::now();
  if (terminalOutput_) {
    Send(renderer_.Render(screen_));
  } else {
    Send(pendingText_);
    pendingText_.clear();
  }
  if (drawn_) drawn_();
}

void HostedConsole::Finish() {
  if (finished_) return;
  Flush();
  finished_ = true;
  if (terminalOutput_) Send(renderer_.Leave(screen_));
  if (rawInput_) tcsetattr(inputFd_, TCSANOW, &savedInput_);
  rawInput_ = false;
  RemoveEndSignals(this);
  DisarmConsoleRestore(this);
}

void HostedConsole::Send(std::string_view bytes) {
  while (!bytes.empty() && !outputBroken_) {
    const ssize_t n = write(outputFd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd out{outputFd_, POLLOUT, 0};
      if (poll(&out, 1, kOutputStallMs) <= 0) return;
    } else {
      // A closed or failed stdout (EPIPE, EIO): the programs go on unseen.
      outputBroken_ = true;
    }
  }
}

bool HostedConsole::KeyWaiting() {
  NoticeEndRequest();
  Flush();
  PollKeyboard();
  return !keys_.empty();
}

uint8_t HostedConsole::ReadKey() {
  Flush();
  for (;;) {
    NoticeEndRequest();
    PollKeyboard();
    if (!keys_.empty()) {
      const uint8_t key = keys_.front();
      keys_.pop_front();
      return key;
    }
    // Nothing more will ever come: waiting would hang the run for ever.
    if (inputEnded_) throw ProgramEnd{1};
    std::array<pollfd, 2> waits{pollfd{inputFd_, POLLIN, 0},
                                pollfd{EndRequestDescriptor(), POLLIN, 0}};
    poll(waits.data(), waits.size(), EscapeWaitMs());
  }
}

int HostedConsole::EscapeWaitMs() const {
  if (!decoder_.pending()) return -1;
  const auto left = escapeTimeout_ - std::chrono::duration_cast<std::chrono::milliseconds>(
                                         Clock::now() - lastInput_);
  return left.count() > 0 ? static_cast<int>(left.count()) + 1 : 0;
}

void HostedConsole::TypeKeys(std::string_view keys) {
  for (const char key : keys) keys_.push_back(static_cast<uint8_t>(key));
}

bool HostedConsole::HasKeyRoom() const { return keys_.size() < kMaxQueuedKeys; }

void HostedConsole::TakeDecodedKeys() {
  while (const std::optional<uint8_t> key = decoder_.TakeKey()) keys_.push_back(*key);
}

void HostedConsole::PollKeyboard() {
  if (!inputEnded_ && HasKeyRoom()) {
    pollfd in{inputFd_, POLLIN, 0};
    const int ready = poll(&in, 1, 0);
    if (ready < 0 && errno != EINTR) {
      EndInput();
    } else if (ready > 0) {
      if ((in.revents & POLLNVAL) != 0) {
        EndInput();
      } else if ((in.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        TakeInput();
      }
    }
  }
  FlushQuietEscape();
}

void HostedConsole::TakeInput() {
  std::array<char, 512> buffer;
  const ssize_t n = read(inputFd_, buffer.data(), buffer.size());
  if (n > 0) {
    decoder_.Feed(std::string_view(buffer.data(), static_cast<size_t>(n)));
    TakeDecodedKeys();
    lastInput_ = Clock::now();
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
    // End of file, or EIO from a terminal that hung up.
    EndInput();
  }
}

void HostedConsole::EndInput() {
  inputEnded_ = true;
  decoder_.Flush();
  TakeDecodedKeys();
}

void HostedConsole::FlushQuietEscape() {
  if (decoder_.pending() && Clock::now() - lastInput_ >= escapeTimeout_) {
    decoder_.Flush();
    TakeDecodedKeys();
  }
}

}  // namespace kw::platform::hosted
