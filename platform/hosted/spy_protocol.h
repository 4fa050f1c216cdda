// What a node's run and a viewer (kestrowa-spy) say to each other on the
// node's spy socket, KW.SPY.<node>: a byte stream of frames, each
//
//   offset 0  type     one byte, below
//   offset 1  length   16-bit little-endian: the payload's length
//   offset 3  payload
//
// From the run:
//   'W' welcome  the protocol version (1), then the node (32-bit LE); the
//                first frame on every connection, the whole screen next
//   'S' screen   the cursor (column 1-80, row 1-25, shape start and end),
//                then 25 rows of 80 cells, each its CP865 character and its
//                attribute (text colour | background << 4), row 1 first
//   'C' changes  the cursor as in 'S', the bells rung since the frame before
//                (one byte, at most 255), then for each row that changed its
//                number (1-25) and its 80 cells
//   'B' busy     the viewers the run has already (one byte); then it closes
//   'E' end      no payload: the run has ended; then it closes
// From a viewer:
//   'K' keys     BIOS keys as the local keyboard gives them: a byte, or 0 and
//                the scan code of an extended key, never split across frames
//   'D' detach   no payload: the viewer leaves; the run goes on
//
// Either side skips a frame of a type it does not know, so either may be the
// newer; a known frame of the wrong size ends the connection.
//
// Everything here is bytes in, bytes out: no descriptor is touched.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/screen_model.h"

namespace kw::platform::hosted {

inline constexpr uint8_t kSpyVersion = 1;

enum SpyFrameType : uint8_t {
  sfWelcome = 'W',
  sfScreen = 'S',
  sfChanges = 'C',
  sfBusy = 'B',
  sfEnd = 'E',
  sfKeys = 'K',
  sfDetach = 'D',
};

inline constexpr size_t kSpyHeaderSize = 3;
inline constexpr size_t kSpyWelcomeSize = 5;
inline constexpr size_t kSpyCursorSize = 4;
inline constexpr size_t kSpyRowSize = 2 * kScreenColumns;
inline constexpr size_t kSpyScreenSize = kSpyCursorSize + kScreenRows * kSpyRowSize;
// The cursor and the bells, before the rows.
inline constexpr size_t kSpyChangesHead = kSpyCursorSize + 1;
inline constexpr size_t kSpyChangedRowSize = 1 + kSpyRowSize;
// No frame of this protocol is longer; a longer one is not this protocol.
inline constexpr size_t kSpyMaxPayload = 4096;
static_assert(kSpyScreenSize == 4004);
static_assert(kSpyChangesHead + kScreenRows * kSpyChangedRowSize <= kSpyMaxPayload);

struct SpyFrame {
  uint8_t type = 0;
  std::string payload;

  friend bool operator==(const SpyFrame&, const SpyFrame&) = default;
};

// The node's screen as a viewer is shown it.
struct SpyScreen {
  static constexpr size_t kCellCount = static_cast<size_t>(kScreenColumns * kScreenRows);

  std::array<ScreenCell, kCellCount> cells{};
  uint8_t cursorColumn = 1;
  uint8_t cursorRow = 1;
  uint8_t cursorStart = ScreenModel::kDefaultCursorStart;
  uint8_t cursorEnd = ScreenModel::kDefaultCursorEnd;

  // 1-based, on the screen.
  const ScreenCell& Cell(int column, int row) const {
    return cells[static_cast<size_t>((row - 1) * kScreenColumns + column - 1)];
  }
  ScreenCell& Cell(int column, int row) {
    return cells[static_cast<size_t>((row - 1) * kScreenColumns + column - 1)];
  }

  friend bool operator==(const SpyScreen&, const SpyScreen&) = default;
};

SpyScreen SnapshotOf(const ScreenModel& screen);

// The socket's file name for `node`: "KW.SPY.<node>".
std::string SpySocketName(int32_t node);
// The node of such a name ("KW.SPY." and the node's decimal digits, no
// leading zero); nullopt for any other name.
std::optional<int32_t> NodeOfSpySocketName(std::string_view name);

// Whole frames, ready to send.
std::string EncodeWelcome(int32_t node);
std::string EncodeScreen(const SpyScreen& screen);
// The rows of `now` that differ from `before`, `now`'s cursor and `bells`
// (cut to 255).
std::string EncodeChanges(const SpyScreen& before, const SpyScreen& now, int bells);
std::string EncodeBusy(int viewers);
std::string EncodeEnd();
// REQUIRES: `keys` of at most kSpyMaxPayload bytes, no extended key cut off.
std::string EncodeKeys(std::string_view keys);
std::string EncodeDetach();

// The node a welcome names; nullopt when the frame is no welcome of this
// version.
std::optional<int32_t> DecodeWelcome(const SpyFrame& frame);
// Replaces `screen` with the one a screen frame holds. False, leaving
// `screen` as it was, when the frame is no well-formed screen frame.
bool ApplyScreen(const SpyFrame& frame, SpyScreen& screen);
// Brings `screen` up to a changes frame; returns the bells it rang, or
// nullopt, leaving `screen` as it was, when the frame is malformed.
std::optional<int> ApplyChanges(const SpyFrame& frame, SpyScreen& screen);
// The keys of a keys frame, a 0 at its end (an extended key cut off) left
// out.
std::string DecodeKeys(const SpyFrame& frame);

// Frames out of a byte stream that arrives in any pieces.
class SpyFrameReader {
 public:
  void Feed(std::string_view bytes) { buffer_.append(bytes); }
  // The next whole frame, or nullopt while it has not all arrived, or once
  // the stream is broken.
  std::optional<SpyFrame> Next();
  // A frame longer than kSpyMaxPayload was announced: the peer does not
  // speak this protocol.
  bool broken() const { return broken_; }
  // Bytes received that no whole frame has taken yet.
  size_t pending() const { return buffer_.size() - used_; }

 private:
  std::string buffer_;
  size_t used_ = 0;  // bytes of buffer_ already taken as frames
  bool broken_ = false;
};

}  // namespace kw::platform::hosted
