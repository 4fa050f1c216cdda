// Any keys at UPSTAT's line editor, with any maximum length and a default
// within it, edit after edit until the keys run out: every answer is at most
// the maximum length and holds only printable characters, the editing row
// shows the prompt and then exactly the answer up to its last character that
// is not a space, and the cursor is shown again at the end.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_require.h"
#include "platform/sim/sim_console.h"
#include "upstat/line_editor.h"

namespace {

constexpr std::string_view kPrompt = "Path: ";
constexpr int kRow = 10;

std::string WithoutTrailingSpaces(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The 80 characters of the editing row.
std::string EditingRow(const kw::platform::ScreenModel& screen) {
  std::string text = screen.RowText(kRow);
  text.resize(80, ' ');
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  // Short enough for the field to stay on its row, as UPSTAT's 50 does.
  const int maxLength = input.ConsumeIntegralInRange<int>(1, 70);
  std::string defaultText = input.ConsumeRandomLengthString(static_cast<size_t>(maxLength));
  for (char& c : defaultText) c = static_cast<char>(32 + static_cast<uint8_t>(c) % 95);
  const std::string keys = input.ConsumeRemainingBytesAsString();

  kw::platform::sim::SimConsole console;
  console.PushKeys(keys);
  // Two Enters: the last typed key may be the 0 of an extended key, which
  // takes the first as its scan code.
  console.PushKeys("\r\r");
  while (console.keysLeft() > 0) {
    console.MoveCursor(1, kRow);
    console.ClearToEndOfLine();
    const kw::Text answer = kw::upstat::EditLine(console, kPrompt, maxLength, defaultText);
    KW_FUZZ_REQUIRE(answer.size() <= static_cast<size_t>(maxLength));
    for (char c : answer)
      KW_FUZZ_REQUIRE(static_cast<uint8_t>(c) >= 32 && static_cast<uint8_t>(c) != 255);
    const std::string row = EditingRow(console.screen());
    KW_FUZZ_REQUIRE(row.substr(0, kPrompt.size()) == kPrompt);
    KW_FUZZ_REQUIRE(WithoutTrailingSpaces(row.substr(kPrompt.size())) ==
                    WithoutTrailingSpaces(answer));
    KW_FUZZ_REQUIRE(!console.screen().cursorHidden());
  }
  return 0;
}
