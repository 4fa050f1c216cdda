/*
 * Feeds terminal bytes to KeyDecoder and compares the keys it queues with those expected. The
 * table's cases each run through a fresh decoder, cut into pieces of several sizes, then flushed
 * and drained, so state carried from one Feed to the next is tested along with the decoding
 * itself. The tests after the table drive one decoder step by step, to check what is pending or
 * waiting between calls, which a comparison of the final keys cannot show.
 */
#include "platform/hosted/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/key_codes.h"

namespace kw::platform::hosted {
namespace {

using Keys = std::vector<uint8_t>;

// An extended key takes two places in the queue, the 0 first, so a test that expects one must list
// both bytes.
Keys Extended(uint8_t scanCode) { return {0, scanCode}; }

// The loop ends on an empty optional, not on a key of value 0, so the 0 that leads an extended key
// does not stop it. The decoder's queue is empty afterwards.
Keys Drain(KeyDecoder& decoder) {
  Keys keys;
  while (const std::optional<uint8_t> key = decoder.TakeKey()) keys.push_back(*key);
  return keys;
}

// Feeds `input` in pieces of `piece` bytes (0: all at once), then, when
// `flush`, tells the decoder that the input went quiet.
Keys Decode(const std::string& input, bool utf8, size_t piece, bool flush) {
  KeyDecoder decoder(utf8);
  if (piece == 0) {
    // Size 0 needs its own branch, as the loop below would never advance with it.
    decoder.Feed(input);
  } else {
    // ESC [ D in pieces of 2 arrives as ESC [ and then D; substr cuts the last piece short at the
    // end of the input.
    for (size_t at = 0; at < input.size(); at += piece) decoder.Feed(input.substr(at, piece));
  }
  if (flush) decoder.Flush();
  return Drain(decoder);
}

struct KeyCase {
  const char* name;
  // A std::string, so that a case can hold a NUL; it must then give its length, as NulIsDropped
  // does, or the text would end at the NUL.
  std::string input;
  bool utf8;
  Keys keys;  // after the input went quiet
};

class KeyDecoderTest : public testing::TestWithParam<KeyCase> {};

// Every case must decode the same whole, byte by byte and in pairs: the
// console's reads split sequences anywhere.
TEST_P(KeyDecoderTest, DecodesWholeAndSplit) {
  const KeyCase& c = GetParam();
  for (const size_t piece : {size_t{0}, size_t{1}, size_t{2}}) {
    EXPECT_EQ(Decode(c.input, c.utf8, piece, true), c.keys) << "in pieces of " << piece;
  }
}

// A hex escape takes in every hex digit after it, so an ESC directly before a digit or a letter A
// to F needs its literal split in two. Cases for dropped input mostly end in a plain character,
// which shows that the decoder is back at rest. LongParametersDropped sends 17 parameter bytes
// where 8 are kept, so the sequence is marked overlong and its final D yields no Left. In
// EscBeforeSequence the second ESC releases the first as key 27 and then opens the sequence
// itself.
const KeyCase kKeyCases[] = {
    // Plain bytes.
    {"Letters", "aZ1 ", false, {'a', 'Z', '1', ' '}},
    {"CtrlCIsAKey", "\x03", false, {3}},
    {"EnterIsCr", "\r", false, {13}},
    {"LfStaysLf", "\n", false, {10}},
    {"DelIsBackspace", "\x7f", false, {8}},
    {"BsIsBackspace", "\b", false, {8}},
    {"CtrlYIsAKey", "\x19", false, {25}},
    {"NulIsDropped", std::string("a\0K", 3), false, {'a', 'K'}},
    // Home and End in all their forms.
    {"HomeCsiH", "\x1b[H", false, Extended(scHome)},
    {"HomeCsi1Tilde", "\x1b[1~", false, Extended(scHome)},
    {"HomeCsi7Tilde", "\x1b[7~", false, Extended(scHome)},
    {"HomeSs3H", "\x1bOH", false, Extended(scHome)},
    {"EndCsiF", "\x1b[F", false, Extended(scEnd)},
    {"EndCsi4Tilde", "\x1b[4~", false, Extended(scEnd)},
    {"EndCsi8Tilde", "\x1b[8~", false, Extended(scEnd)},
    {"EndSs3F", "\x1bOF", false, Extended(scEnd)},
    // Arrows, Delete, Ctrl-arrows.
    {"LeftCsi", "\x1b[D", false, Extended(scLeft)},
    {"LeftSs3", "\x1bOD", false, Extended(scLeft)},
    {"RightCsi", "\x1b[C", false, Extended(scRight)},
    {"RightSs3", "\x1bOC", false, Extended(scRight)},
    {"Delete", "\x1b[3~", false, Extended(scDelete)},
    {"CtrlLeftXterm", "\x1b[1;5D", false, Extended(scCtrlLeft)},
    {"CtrlLeftOld", "\x1b[5D", false, Extended(scCtrlLeft)},
    {"CtrlLeftRxvt", "\x1bOd", false, Extended(scCtrlLeft)},
    {"CtrlRightXterm", "\x1b[1;5C", false, Extended(scCtrlRight)},
    {"CtrlRightOld", "\x1b[5C", false, Extended(scCtrlRight)},
    {"CtrlRightRxvt", "\x1bOc", false, Extended(scCtrlRight)},
    // Unknown sequences vanish whole, and what follows is intact.
    {"UpDropped", "\x1b[Ax", false, {'x'}},
    {"PageUpDropped", "\x1b[5~x", false, {'x'}},
    {"F5Dropped", "\x1b[15~x", false, {'x'}},
    {"ShiftLeftDropped", "\x1b[1;2Dx", false, {'x'}},
    {"F1Ss3Dropped", "\x1bOPx", false, {'x'}},
    {"LinuxF1Dropped", "\x1b[[Ax", false, {'x'}},
    {"LongParametersDropped", "\x1b[1;2;3;4;5;6;7;8;9Dx", false, {'x'}},
    {"IntermediateDropped", "\x1b[ Dx", false, {'x'}},
    {"BrokenSequenceDroppedByteKept", "\x1b[1\rx", false, {13, 'x'}},
    {"BackToBack", "\x1b[D\x1b[C", false, {0, scLeft, 0, scRight}},
    // Esc itself.
    {"LoneEscOnceQuiet", "\x1b", false, {27}},
    {"EscThenLetter", "\x1bx", false, {27, 'x'}},
    {"EscEscThenQuiet", "\x1b\x1b", false, {27, 27}},
    {"EscBeforeSequence", "\x1b\x1b[D", false, {27, 0, scLeft}},
    {"UnfinishedSequenceDroppedWhenQuiet", "\x1b[1;", false, {}},
    // UTF-8 input.
    {"Utf8OSlash", "\xc3\xb8", true, {0x9B}},
    {"Utf8AeAndAring", "\xc3\xa6\xc3\x85", true, {0x91, 0x8F}},
    {"Utf8Square", "\xe2\x96\xa0", true, {0xFE}},
    {"Utf8NotInCp865Dropped", "\xe2\x82\xac!", true, {'!'}},    // €
    {"Utf8ControlGlyphDropped", "\xe2\x98\xba!", true, {'!'}},  // ☺ would be Ctrl-A
    {"Utf8IllFormedDropped", "\xc3(\xff\x80!", true, {'(', '!'}},
    {"Utf8OverlongDropped", "\xe0\x80\xaf!", true, {'!'}},
    {"Utf8UnfinishedDroppedWhenQuiet", "\xc3", true, {}},
    {"RawBytesWithoutUtf8", "\x9b\xc3", false, {0x9B, 0xC3}},
};

// The prefix names this suite KeyDecoder/KeyDecoderTest, which keeps it apart from the plain
// KeyDecoderTest suite of the tests below.
INSTANTIATE_TEST_SUITE_P(KeyDecoder, KeyDecoderTest, testing::ValuesIn(kKeyCases),
                         [](const testing::TestParamInfo<KeyCase>& param) {
                           // GoogleTest takes only letters, digits and underscores here, and no
                           // name twice, so the names in the table must keep to that.
                           return std::string(param.param.name);
                         });

// After ESC alone the decoder cannot tell the Esc key from the start of a sequence, so it queues
// nothing. The [ settles that it is a sequence, and D completes it as Left with no 27 before it.
// The second ESC gets no further bytes, and Flush turns it into the Esc key.
TEST(KeyDecoderTest, LoneEscWaitsForQuiet) {
  KeyDecoder decoder(false);
  decoder.Feed("\x1b");
  EXPECT_TRUE(decoder.pending());
  EXPECT_FALSE(decoder.KeyWaiting());
  decoder.Feed("[");
  EXPECT_TRUE(decoder.pending());
  decoder.Feed("D");
  EXPECT_FALSE(decoder.pending());
  EXPECT_EQ(Drain(decoder), Extended(scLeft));
  decoder.Feed("\x1b");
  decoder.Flush();
  EXPECT_FALSE(decoder.pending());
  EXPECT_EQ(Drain(decoder), Keys{27});
}

// Flush resets only the unfinished sequence or character, so keys already decoded stay queued in
// order. On an empty, resting decoder it must not invent an Esc.
TEST(KeyDecoderTest, FlushWithNothingPendingChangesNothing) {
  KeyDecoder decoder(true);
  decoder.Feed("ab");
  decoder.Flush();
  EXPECT_EQ(Drain(decoder), (Keys{'a', 'b'}));
  decoder.Flush();
  EXPECT_FALSE(decoder.KeyWaiting());
}

}  // namespace
}  // namespace kw::platform::hosted
