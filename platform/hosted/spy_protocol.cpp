/*
 * Turns screens, keys and notices into frames of the spy stream and back. Each encoder builds a
 * payload and hands it to Frame for its header; on the other side SpyFrameReader cuts the received
 * bytes into frames, which the decoders check before use. SnapshotOf supplies the screens that
 * EncodeScreen sends whole and EncodeChanges compares. A changes frame only makes sense on top of
 * the screen it was compared with, so a viewer needs a screen frame first and then each changes
 * frame in order.
 */
#include "platform/hosted/spy_protocol.h"

#include <algorithm>
#include <charconv>
#include <span>

#include "common/coding.h"
#include "common/key_codes.h"

namespace kw::platform::hosted {

namespace {

constexpr std::string_view kSocketPrefix = "KW.SPY.";
constexpr int kMaxBells = 255;

// Text colour goes in bits 0-3 and background in bits 4-6, so colour 14 on background 1 gives
// 0x1E. Bit 7 stays clear.
uint8_t Attribute(const ScreenCell& cell) {
  return static_cast<uint8_t>((cell.colour & 0x0F) | ((cell.background & 0x07) << 4));
}

// The inverse of Attribute. Bit 7 is ignored: 0x9E reads as colour 14 on background 1, just as
// 0x1E does.
ScreenCell CellOf(uint8_t character, uint8_t attribute) {
  return ScreenCell{character, static_cast<uint8_t>(attribute & 0x0F),
                    static_cast<uint8_t>((attribute >> 4) & 0x07)};
}

// A view, not a copy: it holds only as long as the text does. Reading through uint8_t keeps bytes
// from 0x80 up positive where char is signed.
std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// REQUIRES: a payload whose size fits the 16-bit length field. A screen's 4004 bytes give the
// length bytes A4 0F.
std::string Frame(uint8_t type, std::string_view payload) {
  std::array<uint8_t, kSpyHeaderSize> header{type};
  EncodeFixed16(header, 1, static_cast<uint16_t>(payload.size()));
  std::string frame(reinterpret_cast<const char*>(header.data()), header.size());
  frame.append(payload);
  return frame;
}

void AppendCursor(std::string& out, const SpyScreen& screen) {
  for (uint8_t value :
       {screen.cursorColumn, screen.cursorRow, screen.cursorStart, screen.cursorEnd}) {
    out.push_back(static_cast<char>(value));
  }
}

void AppendRow(std::string& out, const SpyScreen& screen, int row) {
  for (int column = 1; column <= kScreenColumns; ++column) {
    const ScreenCell& cell = screen.Cell(column, row);
    out.push_back(static_cast<char>(cell.character));
    out.push_back(static_cast<char>(Attribute(cell)));
  }
}

bool RowsDiffer(const SpyScreen& a, const SpyScreen& b, int row) {
  // Rows count from 1 and cells from 0: row 3 starts at index 160.
  const auto from = static_cast<std::ptrdiff_t>((row - 1) * kScreenColumns);
  return !std::equal(a.cells.begin() + from, a.cells.begin() + from + kScreenColumns,
                     b.cells.begin() + from);
}

// The cursor at the start of `payload` into `screen`; false when it is off
// the screen.
bool ReadCursor(std::span<const uint8_t> payload, SpyScreen& screen) {
  // Reads four bytes unasked, so callers check the payload's size first. Nothing is written until
  // both positions pass; the shape bytes are taken as they come.
  if (payload[0] < 1 || payload[0] > kScreenColumns || payload[1] < 1 || payload[1] > kScreenRows) {
    return false;
  }
  screen.cursorColumn = payload[0];
  screen.cursorRow = payload[1];
  screen.cursorStart = payload[2];
  screen.cursorEnd = payload[3];
  return true;
}

// `cells` may run on past the row, since just its first 160 bytes are read: column 1 from bytes 0
// and 1, column 80 from 158 and 159.
void ReadRow(std::span<const uint8_t> cells, int row, SpyScreen& screen) {
  for (int column = 1; column <= kScreenColumns; ++column) {
    const size_t at = static_cast<size_t>(2 * (column - 1));
    screen.Cell(column, row) = CellOf(cells[at], cells[at + 1]);
  }
}

}  // namespace

SpyScreen SnapshotOf(const ScreenModel& screen) {
  SpyScreen snapshot;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      snapshot.Cell(column, row) = screen.Cell(column, row);
    }
  }
  snapshot.cursorColumn = static_cast<uint8_t>(screen.cursorColumn());
  snapshot.cursorRow = static_cast<uint8_t>(screen.cursorRow());
  snapshot.cursorStart = screen.cursorStart();
  snapshot.cursorEnd = screen.cursorEnd();
  return snapshot;
}

std::string SpySocketName(int32_t node) {
  return std::string(kSocketPrefix) + std::to_string(node);
}

std::optional<int32_t> NodeOfSpySocketName(std::string_view name) {
  if (!name.starts_with(kSocketPrefix)) return std::nullopt;
  const std::string_view digits = name.substr(kSocketPrefix.size());
  // One spelling for each node: "0" is a number, "01" is not.
  if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
  int32_t node = 0;
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, node);
  // from_chars stops without an error at the first character it can't use, so "1x" is caught by
  // `stop`. A number past 32 bits comes back as an error. It does accept a minus sign, hence the
  // last test.
  if (error != std::errc() || stop != end || digits[0] == '-') return std::nullopt;
  return node;
}

std::string EncodeWelcome(int32_t node) {
  std::array<uint8_t, kSpyWelcomeSize> payload{kSpyVersion};
  EncodeSigned32(payload, 1, node);
  return Frame(sfWelcome,
               std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
}

std::string EncodeScreen(const SpyScreen& screen) {
  std::string payload;
  payload.reserve(kSpyScreenSize);
  AppendCursor(payload, screen);
  for (int row = 1; row <= kScreenRows; ++row) AppendRow(payload, screen, row);
  return Frame(sfScreen, payload);
}

std::string EncodeChanges(const SpyScreen& before, const SpyScreen& now, int bells) {
  std::string payload;
  AppendCursor(payload, now);
  // A negative count is sent as 0.
  payload.push_back(static_cast<char>(std::clamp(bells, 0, kMaxBells)));
  for (int row = 1; row <= kScreenRows; ++row) {
    // Unchanged rows cost nothing. With all 25 changed the payload is 5 + 25 * 161 = 4030 bytes,
    // still within kSpyMaxPayload.
    if (!RowsDiffer(before, now, row)) continue;
    payload.push_back(static_cast<char>(row));
    AppendRow(payload, now, row);
  }
  return Frame(sfChanges, payload);
}

std::string EncodeBusy(int viewers) {
  return Frame(sfBusy, std::string(1, static_cast<char>(std::clamp(viewers, 0, 255))));
}

std::string EncodeEnd() { return Frame(sfEnd, {}); }

std::string EncodeKeys(std::string_view keys) { return Frame(sfKeys, keys); }

std::string EncodeDetach() { return Frame(sfDetach, {}); }

std::optional<int32_t> DecodeWelcome(const SpyFrame& frame) {
  if (frame.type != sfWelcome || frame.payload.size() != kSpyWelcomeSize) return std::nullopt;
  const std::span<const uint8_t> payload = Bytes(frame.payload);
  // The version is checked before the node is read, because another version may lay out the rest
  // differently.
  if (payload[0] != kSpyVersion) return std::nullopt;
  return DecodeSigned32(payload, 1);
}

bool ApplyScreen(const SpyFrame& frame, SpyScreen& screen) {
  if (frame.type != sfScreen || frame.payload.size() != kSpyScreenSize) return false;
  const std::span<const uint8_t> payload = Bytes(frame.payload);
  // Decoded aside and copied over at the end, so a bad cursor leaves the caller's screen alone.
  SpyScreen read;
  if (!ReadCursor(payload, read)) return false;
  for (int row = 1; row <= kScreenRows; ++row) {
    ReadRow(payload.subspan(kSpyCursorSize + static_cast<size_t>(row - 1) * kSpyRowSize), row,
            read);
  }
  screen = read;
  return true;
}

std::optional<int> ApplyChanges(const SpyFrame& frame, SpyScreen& screen) {
  // The size test comes first because the subtraction is unsigned and would wrap on a short
  // payload. Two changed rows make 5 + 2 * 161 = 327 bytes; anything that leaves part of a row is
  // refused.
  if (frame.type != sfChanges || frame.payload.size() < kSpyChangesHead ||
      (frame.payload.size() - kSpyChangesHead) % kSpyChangedRowSize != 0) {
    return std::nullopt;
  }
  const std::span<const uint8_t> payload = Bytes(frame.payload);
  // Starts from the current screen, as rows missing from the frame keep their cells. A bad row
  // number halfway through discards the copy with the rows already read into it.
  SpyScreen read = screen;
  if (!ReadCursor(payload, read)) return std::nullopt;
  for (size_t at = kSpyChangesHead; at < payload.size(); at += kSpyChangedRowSize) {
    const int row = payload[at];
    if (row < 1 || row > kScreenRows) return std::nullopt;
    ReadRow(payload.subspan(at + 1), row, read);
  }
  screen = read;
  return payload[kSpyCursorSize];
}

std::string DecodeKeys(const SpyFrame& frame) {
  std::string keys;
  if (frame.type != sfKeys) return keys;
  const std::string& payload = frame.payload;
  for (size_t at = 0; at < payload.size(); ++at) {
    if (static_cast<uint8_t>(payload[at]) == kKeyExtended) {
      // A prefix with nothing after it is dropped. Otherwise both bytes are copied in one step, so
      // a second byte of 0 is not taken for another prefix.
      if (at + 1 == payload.size()) break;
      keys.push_back(payload[at]);
      ++at;
    }
    keys.push_back(payload[at]);
  }
  return keys;
}

std::optional<SpyFrame> SpyFrameReader::Next() {
  if (broken_ || pending() < kSpyHeaderSize) return std::nullopt;
  const std::span<const uint8_t> head = Bytes(std::string_view(buffer_).substr(used_));
  const size_t length = DecodeFixed16(head, 1);
  // Tested on the header alone, before waiting for a payload that would fill the buffer. There is
  // no way to find the next frame after this, so broken_ stays set.
  if (length > kSpyMaxPayload) {
    broken_ = true;
    return std::nullopt;
  }
  if (pending() < kSpyHeaderSize + length) return std::nullopt;
  SpyFrame frame{head[0], buffer_.substr(used_ + kSpyHeaderSize, length)};
  used_ += kSpyHeaderSize + length;
  // Taken bytes go once they are half the buffer: little copying, bounded size.
  if (used_ * 2 >= buffer_.size()) {
    // After an 8-byte welcome in a buffer of 4015 bytes nothing moves; once the 4007-byte screen
    // frame is taken too, the whole buffer goes. The frame holds its own copy by now, so erasing
    // can't touch it.
    buffer_.erase(0, used_);
    used_ = 0;
  }
  return frame;
}

}  // namespace kw::platform::hosted
