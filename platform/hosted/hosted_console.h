// The local console on Linux: the screen model drawn on the SysOp's terminal
// (or written as plain text when the output is a pipe or a file), and the
// keyboard read from a terminal in raw mode, a pipe or a file.
//
// Output is drawn at the key waits (KeyWaiting, ReadKey), when 50 ms have
// passed since the last drawing, on Flush and at the end; never per byte.
//
// The terminal is put back on every end: the destructor finishes the console
// as the program unwinds from a ProgramEnd (the keys ran out, or an end
// signal noticed at a key wait or time slice, see end_signals.h) or returns;
// the end signals' last resort puts it back when nothing can unwind. While
// it lives the console holds the end signals' handlers. SIGPIPE is ignored
// and a failed write is dropped, so a closed stdout kills nothing.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/hosted/key_decoder.h"
#include "platform/hosted/screen_renderer.h"
#include "platform/screen_model.h"

namespace kw::platform::hosted {

// What the locale environment says of the character set: the first set of
// LC_ALL, LC_CTYPE and LANG names UTF-8 ("UTF-8" or "utf8", any case).
bool LocaleNamesUtf8(const char* lcAll, const char* lcCtype, const char* lang);
// The same for this process's environment.
bool LocaleIsUtf8();

class HostedConsole final : public Console {
 public:
  // An ESC not followed by more bytes within this time is the Esc key.
  static constexpr std::chrono::milliseconds kEscapeTimeout{30};

  // Keys from `inputFd`, the screen to `outputFd`; neither is owned. When
  // `inputFd` is a terminal it is switched to raw mode (no echo, no line
  // editing, Ctrl-C a key, no XON/XOFF); when `outputFd` is a terminal the
  // screen is drawn on it with ANSI sequences, else it gets plain text.
  // `utf8` chooses UTF-8 or raw CP865 bytes for both directions.
  HostedConsole(int inputFd, int outputFd, bool utf8 = LocaleIsUtf8(),
                std::chrono::milliseconds escapeTimeout = kEscapeTimeout);
  ~HostedConsole() override;

  void Write(std::string_view text) override;
  void SetTextColour(uint8_t colour) override;
  void SetBackground(uint8_t colour) override;
  void SetWindow(int top, int bottom) override;
  void ClearWindow() override;
  void ClearToEndOfLine() override;
  void MoveCursor(int column, int row) override;
  int CursorColumn() const override { return screen_.cursorColumn(); }
  int CursorRow() const override { return screen_.cursorRow(); }
  void SetCursorShape(uint8_t start, uint8_t end) override;

  // Never waits. Raises ProgramEnd when an end signal has come.
  bool KeyWaiting() override;
  // Waits (in poll) for a key. When the input has ended (end of file, or a
  // hung-up terminal) and no key is left, the program ends: throws
  // ProgramEnd{1}. An end signal raises its ProgramEnd here too, keys typed
  // ahead or not.
  uint8_t ReadKey() override;

  // The descriptor the time-slice release may poll() beside the lines; -1
  // once the input has ended, so nothing spins on a dead descriptor.
  int KeyboardDescriptor() const { return inputEnded_ ? -1 : inputFd_; }
  // Reads what has arrived on the keyboard without waiting.
  void PollKeyboard();
  // Milliseconds until a lone ESC read last becomes the Esc key, which the
  // next PollKeyboard then gives; -1 when none is pending.
  int EscapeWaitMs() const;

  // Keys typed elsewhere (a viewer of the node's screen, spy_server.h), as
  // BIOS keys: they join the keys read ahead and are taken in turn, an
  // extended key's two keys together. Typed keys are not bounded here:
  // HasKeyRoom tells a typist to wait.
  void TypeKeys(std::string_view keys);
  bool HasKeyRoom() const;

  // Sets one cell of the screen as it is given (ScreenModel::PutCell); it
  // is drawn at the next flush.
  void PutCell(int column, int row, ScreenCell cell) { screen_.PutCell(column, row, cell); }
  // Called after every Flush, with what was drawn in screen(); none: {}.
  void SetDrawnWatch(std::function<void()> drawn) { drawn_ = std::move(drawn); }

  // Draws what changed (terminal) or writes the pending text (plain).
  void Flush();
  // Flushes, leaves the terminal's cursor below the drawing and restores its
  // settings, and gives up the end signals. Called by the destructor; later
  // calls do nothing, and nothing is drawn after it.
  void Finish();

  bool drawsOnTerminal() const { return terminalOutput_; }
  const ScreenModel& screen() const { return screen_; }

 private:
  static constexpr std::chrono::milliseconds kDrawInterval{50};
  static constexpr int kChangesPerClockRead = 32;

  void Changed();
  void TakeInput();
  void EndInput();
  void FlushQuietEscape();
  // Moves what the decoder has made of the input behind the keys queued.
  void TakeDecodedKeys();
  void Send(std::string_view bytes);

  int inputFd_;
  int outputFd_;
  bool utf8_;
  std::chrono::milliseconds escapeTimeout_;
  bool terminalOutput_ = false;
  bool rawInput_ = false;
  termios savedInput_{};
  bool inputEnded_ = false;
  bool outputBroken_ = false;
  bool finished_ = false;

  ScreenModel screen_;
  ScreenRenderer renderer_;
  KeyDecoder decoder_;
  std::deque<uint8_t> keys_;  // decoded or typed, not yet taken
  std::function<void()> drawn_;
  std::string pendingText_;  // plain output not yet written
  std::chrono::steady_clock::time_point lastInput_;
  std::chrono::steady_clock::time_point lastDrawn_;
  int changesSinceClockRead_ = 0;
};

}  // namespace kw::platform::hosted
