/*
 * Checks the spy frames byte for byte, then by round trips through encoder, reader and decoder,
 * and last with damaged input. BusyScreen supplies a screen with unusual cells and cursor, and
 * FrameOf passes encoded bytes through a real SpyFrameReader, so most decoder tests exercise the
 * framing as well. Tests of refused input also check that the viewer's screen has not moved.
 */
#include "platform/hosted/spy_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kw::platform::hosted {
namespace {

// Expects `bytes` to be exactly one frame with nothing left over. On failure the test goes on with
// an empty frame of type 0, which no decoder accepts.
SpyFrame FrameOf(const std::string& bytes) {
  SpyFrameReader reader;
  reader.Feed(bytes);
  std::optional<SpyFrame> frame = reader.Next();
  EXPECT_TRUE(frame.has_value());
  EXPECT_EQ(reader.pending(), 0u);
  return frame.value_or(SpyFrame{});
}

// A screen that uses every part of a cell and the cursor: the status line in
// yellow on blue, a row of control glyphs and high CP865 bytes, the cursor
// moved and hidden.
ScreenModel BusyScreen() {
  ScreenModel screen;
  screen.SetTextColour(pcYellow);
  screen.SetBackground(pcBlue);
  screen.Write("\xDD Kestrowan \xB3 Node #1");
  screen.SetTextColour(pcLightGrey);
  screen.SetBackground(pcBlack);
  screen.MoveCursor(1, 25);
  // Five bytes from column 1 on, so 0xFF lands in column 5 of row 25, where a later test looks for
  // it.
  screen.Write(std::string("\x1B\x01\x7F\x9B\xFF", 5));
  screen.MoveCursor(7, 12);
  screen.SetCursorShape(0x20, 0);
  return screen;
}

TEST(SpyProtocolTest, FramesHaveATypeAndALittleEndianLength) {
  // Expected bytes with zeros in them need an explicit length; without it the string would end at
  // the first zero. The node's lowest byte comes first.
  EXPECT_EQ(EncodeWelcome(0x01020304), std::string("W\x05\x00\x01\x04\x03\x02\x01", 8));
  EXPECT_EQ(EncodeEnd(), std::string("E\x00\x00", 3));
  EXPECT_EQ(EncodeDetach(), std::string("D\x00\x00", 3));
  EXPECT_EQ(EncodeBusy(4), std::string("B\x01\x00\x04", 4));
  // The literal is split because 'a' is a hex digit and would otherwise be read as part of the
  // \x00 before it.
  EXPECT_EQ(EncodeKeys(std::string("a\x00\x4B", 3)), std::string("K\x03\x00"
                                                                 "a\x00\x4B",
                                                                 6));
  const std::string screen = EncodeScreen(SpyScreen{});
  ASSERT_EQ(screen.size(), kSpyHeaderSize + kSpyScreenSize);
  // 0x0FA4 is 4004, the screen payload's size. The four bytes behind it are the default cursor:
  // column 1, row 1, shape 6 to 7.
  EXPECT_EQ(screen.substr(0, 7), std::string("S\xA4\x0F\x01\x01\x06\x07", 7));
  // A blank cell: a space in light grey on black.
  EXPECT_EQ(screen.substr(7, 2), std::string(" \x07", 2));
}

TEST(SpyProtocolTest, WelcomeNamesTheNodeOfThisVersionOnly) {
  EXPECT_EQ(DecodeWelcome(FrameOf(EncodeWelcome(17))), 17);
  EXPECT_EQ(DecodeWelcome(FrameOf(EncodeWelcome(0))), 0);
  SpyFrame newer = FrameOf(EncodeWelcome(17));
  // Only the version byte changes, so type and size still pass and the version alone must cause
  // the refusal.
  newer.payload[0] = kSpyVersion + 1;
  EXPECT_EQ(DecodeWelcome(newer), std::nullopt);
  // The right version, but four bytes short of a node.
  EXPECT_EQ(DecodeWelcome(SpyFrame{sfWelcome, "\x01"}), std::nullopt);
  EXPECT_EQ(DecodeWelcome(FrameOf(EncodeEnd())), std::nullopt);
}

TEST(SpyProtocolTest, AScreenComesBackAsItWas) {
  const ScreenModel model = BusyScreen();
  const SpyScreen sent = SnapshotOf(model);
  EXPECT_EQ(sent.Cell(1, 1), (ScreenCell{0xDD, pcYellow, pcBlue}));
  EXPECT_EQ(sent.Cell(5, 25), (ScreenCell{0xFF, pcLightGrey, pcBlack}));
  EXPECT_EQ(sent.cursorColumn, 7);
  EXPECT_EQ(sent.cursorRow, 12);
  EXPECT_EQ(sent.cursorStart, 0x20);

  SpyScreen received;
  ASSERT_TRUE(ApplyScreen(FrameOf(EncodeScreen(sent)), received));
  EXPECT_EQ(received, sent);
}

TEST(SpyProtocolTest, ChangesCarryOnlyTheChangedRowsAndBringTheScreenUpToDate) {
  ScreenModel model = BusyScreen();
  const SpyScreen before = SnapshotOf(model);
  model.MoveCursor(1, 3);
  model.Write("third row");
  model.MoveCursor(80, 24);
  model.Write("x");  // wraps to row 25, column 1, which is not changed
  const SpyScreen now = SnapshotOf(model);

  const std::string frame = EncodeChanges(before, now, 2);
  // Rows 3 and 24 only: 3 + 5 + 2 * 161 = 330 bytes.
  EXPECT_EQ(frame.size(), kSpyHeaderSize + kSpyChangesHead + 2 * kSpyChangedRowSize);
  // The viewer must hold the screen the changes were compared with, or the rows left out would be
  // wrong.
  SpyScreen viewer = before;
  EXPECT_EQ(ApplyChanges(FrameOf(frame), viewer), 2);
  EXPECT_EQ(viewer, now);

  // Nothing changed but the cursor: no rows.
  model.MoveCursor(40, 10);
  const SpyScreen moved = SnapshotOf(model);
  const std::string cursorOnly = EncodeChanges(now, moved, 0);
  EXPECT_EQ(cursorOnly.size(), kSpyHeaderSize + kSpyChangesHead);
  EXPECT_EQ(ApplyChanges(FrameOf(cursorOnly), viewer), 0);
  EXPECT_EQ(viewer, moved);
  // Bells are counted up to one byte's worth.
  EXPECT_EQ(ApplyChanges(FrameOf(EncodeChanges(moved, moved, 1000)), viewer), 255);
}

TEST(SpyProtocolTest, MalformedScreensAndChangesLeaveTheScreenAsItWas) {
  const SpyScreen shown = SnapshotOf(BusyScreen());
  const SpyFrame screen = FrameOf(EncodeScreen(SpyScreen{}));
  // A blank screen against `shown` differs in rows 1 and 25, so the byte at kSpyChangesHead is a
  // row number the cases can spoil.
  const SpyFrame changes = FrameOf(EncodeChanges(SpyScreen{}, shown, 0));
  struct Case {
    const char* what;
    SpyFrame frame;
    size_t at;  // the byte set to `value`; npos: one byte cut off
    uint8_t value;
  };
  // In both kinds of frame bytes 0 and 1 are the cursor's column and row. Each value lies just
  // outside its range, such as 81 for a column or 26 for a row.
  const std::vector<Case> cases = {
      {"screen cut short", screen, std::string::npos, 0},
      {"screen cursor column 0", screen, 0, 0},
      {"screen cursor column 81", screen, 0, 81},
      {"screen cursor row 26", screen, 1, 26},
      {"changes cut short", changes, std::string::npos, 0},
      {"changes cursor row 0", changes, 1, 0},
      {"changes row 0", changes, kSpyChangesHead, 0},
      {"changes row 26", changes, kSpyChangesHead, 26},
  };
  for (const Case& c : cases) {
    SpyFrame frame = c.frame;
    if (c.at == std::string::npos) {
      frame.payload.pop_back();
    } else {
      frame.payload[c.at] = static_cast<char>(c.value);
    }
    // Starts from a screen unlike the blank one in the screen frames, so a frame applied in part
    // would show.
    SpyScreen viewer = shown;
    if (frame.type == sfScreen) {
      EXPECT_FALSE(ApplyScreen(frame, viewer)) << c.what;
    } else {
      EXPECT_EQ(ApplyChanges(frame, viewer), std::nullopt) << c.what;
    }
    EXPECT_EQ(viewer, shown) << c.what;
  }
  // A frame of the other kind is neither.
  SpyScreen viewer = shown;
  EXPECT_FALSE(ApplyScreen(changes, viewer));
  EXPECT_EQ(ApplyChanges(screen, viewer), std::nullopt);
  EXPECT_EQ(viewer, shown);
}

TEST(SpyProtocolTest, KeysKeepExtendedKeysWholeAndDropOneCutOff) {
  struct Case {
    std::string payload;
    std::string keys;
  };
  // Where a payload holds a zero its length is given, so the zero reaches the decoder. The pair 1D
  // 03 has no prefix and passes as two plain keys.
  const std::vector<Case> cases = {
      {"abc\r", "abc\r"},
      {std::string("\x00\x4B"
                   "x\x00\x53",
                   5),
       std::string("\x00\x4B"
                   "x\x00\x53",
                   5)},
      {std::string("x\x00", 2), "x"},
      {std::string("\x00\x00", 2), std::string("\x00\x00", 2)},  // scan code 0 is still one
      {std::string("\x1D\x03", 2), std::string("\x1D\x03", 2)},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeKeys(FrameOf(EncodeKeys(c.payload))), c.keys) << c.payload.size();
  }
  // The payload would decode well; the type alone makes the result empty.
  EXPECT_EQ(DecodeKeys(SpyFrame{sfDetach, "ab"}), "");
}

TEST(SpyProtocolTest, FramesComeOutWholeHoweverTheStreamIsSplit) {
  ScreenModel model = BusyScreen();
  const SpyScreen first = SnapshotOf(model);
  model.Write("more");
  const SpyScreen second = SnapshotOf(model);
  // The '?' frame is of an unknown type. The reader must still hand it out whole, or the frames
  // behind it would be misread.
  const std::string stream = EncodeWelcome(3) + EncodeScreen(first) +
                             EncodeChanges(first, second, 1) + std::string("?\x02\x00zz", 5) +
                             EncodeKeys("q") + EncodeEnd();
  const std::vector<uint8_t> types = {sfWelcome, sfScreen, sfChanges, '?', sfKeys, sfEnd};
  // Covers cuts inside headers and payloads, and both ends, where one of the two parts is empty.
  for (size_t split = 0; split <= stream.size(); ++split) {
    SpyFrameReader reader;
    std::vector<SpyFrame> frames;
    for (const std::string& part : {stream.substr(0, split), stream.substr(split)}) {
      // The reader is emptied after each part, so it gets asked for a frame while one is still
      // incomplete and must keep those bytes for the next part.
      reader.Feed(part);
      while (std::optional<SpyFrame> frame = reader.Next()) frames.push_back(*frame);
    }
    // Ends the test on a wrong count, since the checks below index into `frames`.
    ASSERT_EQ(frames.size(), types.size()) << "split at " << split;
    for (size_t i = 0; i < types.size(); ++i) EXPECT_EQ(frames[i].type, types[i]) << split;
    SpyScreen viewer;
    ASSERT_TRUE(ApplyScreen(frames[1], viewer)) << split;
    EXPECT_EQ(ApplyChanges(frames[2], viewer), 1) << split;
    EXPECT_EQ(viewer, second) << split;
    EXPECT_EQ(frames[3].payload, "zz");
    EXPECT_FALSE(reader.broken());
    EXPECT_EQ(reader.pending(), 0u);
  }
}

TEST(SpyProtocolTest, AnAnnouncedFrameLongerThanAnyBreaksTheStream) {
  SpyFrameReader reader;
  // 0x1001 is one more than kSpyMaxPayload. No payload follows: the header has to be enough.
  reader.Feed(std::string("S\x01\x10", 3));  // 4097 bytes
  EXPECT_EQ(reader.Next(), std::nullopt);
  EXPECT_TRUE(reader.broken());
  // A good frame afterwards does not revive the stream.
  reader.Feed(EncodeEnd());
  EXPECT_EQ(reader.Next(), std::nullopt);
}

TEST(SpyProtocolTest, SocketNamesAndTheirNodes) {
  EXPECT_EQ(SpySocketName(1), "KW.SPY.1");
  EXPECT_EQ(SpySocketName(30), "KW.SPY.30");
  struct Case {
    const char* name;
    std::optional<int32_t> node;
  };
  // 2147483647 is the largest int32_t and one more is refused. The prefix must match in case and
  // stand at the very start.
  const std::vector<Case> cases = {
      {"KW.SPY.1", 1},   {"KW.SPY.0", 0},   {"KW.SPY.2147483647", 2147483647},
      {"KW.SPY.", {}},   {"KW.SPY.01", {}}, {"KW.SPY.-1", {}},
      {"KW.SPY.1x", {}}, {"KW.SPY.+1", {}}, {"KW.SPY.2147483648", {}},
      {"kw.spy.1", {}},  {"KW.LOG", {}},    {"XKW.SPY.1", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(NodeOfSpySocketName(c.name), c.node) << c.name;
}

}  // namespace
}  // namespace kw::platform::hosted
