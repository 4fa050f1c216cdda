#include "common/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>

namespace kw {

namespace {

constexpr size_t kNumberWindow = 20;
constexpr size_t kTrimmedWindow = 80;
constexpr size_t kPadWindow = 80;

// One past the largest magnitude a 32-bit signed number can have: digits are
// accumulated as a magnitude and the sign applied at the end, so -2147483648
// reads without overflow.
constexpr int64_t kMagnitudeLimit = int64_t{1} << 31;

int DigitValue(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (base == 16 && c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  } else if (base == 16 && c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  }
  return value;
}

// The whole of `text` as a number, or NotANumber.
int32_t ParseNumber(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  int base = 10;
  if (pos < text.size() && text[pos] == '$') {
    base = 16;
    ++pos;
  }
  if (pos == text.size()) return NotANumber;  // empty, a lone sign or a lone "$"
  int64_t magnitude = 0;
  for (; pos < text.size(); ++pos) {
    const int digit = DigitValue(text[pos], base);
    if (digit < 0) return NotANumber;
    magnitude = magnitude * base + digit;
    if (magnitude > kMagnitudeLimit) return NotANumber;
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX) return NotANumber;
  return static_cast<int32_t>(value);
}

constexpr uint8_t FoldOne(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - ('a' - 'A'));
  switch (c) {
    case 0x81:
      return 0x9A;  // ü Ü
    case 0x82:
      return 0x90;  // é É
    case 0x84:
      return 0x8E;  // ä Ä
    case 0x86:
      return 0x8F;  // å Å
    case 0x87:
      return 0x80;  // ç Ç
    case 0x91:
      return 0x92;  // æ Æ
    case 0x94:
      return 0x99;  // ö Ö
    case 0x9B:
      return 0x9D;  // ø Ø
    default:
      return c;
  }
}

constexpr std::array<uint8_t, 256> BuildCharFoldTable() {
  std::array<uint8_t, 256> table{};
  for (size_t c = 0; c < table.size(); ++c) table[c] = FoldOne(static_cast<uint8_t>(c));
  return table;
}

}  // namespace

constinit const std::array<uint8_t, 256> CharFoldTable = BuildCharFoldTable();

Text FoldText(std::string_view text) {
  Text folded(text.size(), '\0');
  FoldChars(reinterpret_cast<const uint8_t*>(text.data()), text.size(), folded.data());
  return folded;
}

Text NumToText(int64_t value) {
  // A sign and 19 digits: any 64-bit value.
  std::array<char, 20> digits{};
  const std::to_chars_result end = std::to_chars(digits.begin(), digits.end(), value);
  return Text(digits.data(), end.ptr);
}

int32_t TextToNum(std::string_view text) {
  // Characters past the window would be part of the number or follow it; a
  // number is never read from a cut-off text.
  if (text.size() > kNumberWindow) return NotANumber;
  return ParseNumber(text);
}

int32_t TrimmedTextToNum(std::string_view text) {
  std::string_view window = text.substr(0, std::min(text.size(), kTrimmedWindow));
  const size_t first = window.find_first_not_of(' ');
  if (first == std::string_view::npos) return NotANumber;
  const size_t last = window.find_last_not_of(' ');
  return ParseNumber(window.substr(first, last - first + 1));
}

Text FormatYymmdd(int year, int month, int day) {
  Text out;
  for (const int part : {year, month, day}) {
    const int twoDigits = ((part % 100) + 100) % 100;
    out.push_back(static_cast<char>('0' + twoDigits / 10));
    out.push_back(static_cast<char>('0' + twoDigits % 10));
  }
  return out;
}

namespace {

// The text cut to the pad window and then to `width`, and the number of
// spaces that fill it up to `width`.
struct PadParts {
  std::string_view text;
  size_t fill;
};

PadParts SplitForPad(std::string_view text, int width) {
  const size_t w = static_cast<size_t>(std::clamp(width, 0, static_cast<int>(kPadWindow)));
  std::string_view cut = text.substr(0, std::min({text.size(), kPadWindow, w}));
  return {cut, w - cut.size()};
}

}  // namespace

Text PadRight(std::string_view text, int width) {
  const PadParts parts = SplitForPad(text, width);
  Text out(parts.text);
  out.append(parts.fill, ' ');
  return out;
}

Text PadLeft(std::string_view text, int width) {
  const PadParts parts = SplitForPad(text, width);
  Text out(parts.fill, ' ');
  out.append(parts.text);
  return out;
}

}  // namespace kw
