// The sim machine's local console: the screen model for tests to read, a
// transcript of every byte written, and scripted keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/screen_model.h"

namespace kw::platform::sim {

class SimConsole final : public Console {
 public:
  SimConsole() = default;

  // Scripted keys, read in the order pushed.
  void PushKeys(std::string_view bytes);
  void PushKey(uint8_t key);
  // An extended key: 0, then the scan code.
  void PushExtendedKey(uint8_t scanCode);
  size_t keysLeft() const { return keys_.size(); }

  const ScreenModel& screen() const { return screen_; }
  // Every byte given to Write, in order, control bytes included.
  const std::string& written() const { return written_; }
  void ClearWritten() { written_.clear(); }

  void Write(std::string_view text) override;
  void SetTextColour(uint8_t colour) override { screen_.SetTextColour(colour); }
  void SetBackground(uint8_t colour) override { screen_.SetBackground(colour); }
  void SetWindow(int top, int bottom) override { screen_.SetWindow(top, bottom); }
  void ClearWindow() override { screen_.ClearWindow(); }
  void ClearToEndOfLine() override { screen_.ClearToEndOfLine(); }
  void MoveCursor(int column, int row) override { screen_.MoveCursor(column, row); }
  int CursorColumn() const override { return screen_.cursorColumn(); }
  int CursorRow() const override { return screen_.cursorRow(); }
  void SetCursorShape(uint8_t start, uint8_t end) override { screen_.SetCursorShape(start, end); }

  bool KeyWaiting() override { return !keys_.empty(); }
  // The next scripted key. With none left the local input has ended, and the
  // program ends: throws ProgramEnd{1}.
  uint8_t ReadKey() override;

 private:
  ScreenModel screen_;
  std::string written_;
  std::deque<uint8_t> keys_;
};

}  // namespace kw::platform::sim
