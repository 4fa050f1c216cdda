// Terminal keyboard bytes to BIOS keys, fed byte by byte and never touching a
// descriptor: the console reads, the decoder turns what was read into keys.
//
// - Plain bytes are keys as they are: Ctrl-C is 3, Enter in raw mode is CR
//   13 (LF stays 10). The terminal's Backspace, DEL 127 or BS 8, is 8.
//   NUL is dropped: as a key it would read as the start of an extended key.
// - Escape sequences of xterm, rxvt and the Linux console for the keys the
//   programs know become the extended key, 0 then the scan code:
//     Home   ESC[H ESC[1~ ESC[7~ ESCOH     End    ESC[F ESC[4~ ESC[8~ ESCOF
//     Left   ESC[D ESCOD                   Right  ESC[C ESCOC
//     Delete ESC[3~
//     Ctrl-Left  ESC[1;5D ESC[5D ESCOd     Ctrl-Right ESC[1;5C ESC[5C ESCOc
//   Every other sequence (arrows up and down, function keys, modified keys)
//   is dropped whole. A sequence broken by a byte that cannot belong to it
//   is dropped, and that byte is read afresh.
// - ESC followed by anything else is the Esc key, 27, and the byte is read
//   afresh (Alt-x arrives as ESC x). A lone ESC stays pending until more
//   bytes come or the console calls Flush() because the input went quiet.
// - With UTF-8 input each character becomes its CP865 byte (ø is 0x9B)
//   when CP865 has it as a printable character; others are dropped, and so
//   are ill-formed sequences. Without UTF-8, bytes 128-255 pass as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "common/utf8_decoder.h"

namespace kw::platform::hosted {

class KeyDecoder {
 public:
  explicit KeyDecoder(bool utf8Input) : utf8Input_(utf8Input) {}

  void Feed(std::string_view bytes);
  void Feed(uint8_t byte);
  // The input went quiet (or ended): a lone pending ESC becomes the Esc key;
  // any other unfinished sequence or character is dropped.
  void Flush();
  // An escape sequence or UTF-8 character is unfinished.
  bool pending() const { return state_ != dsGround; }

  bool KeyWaiting() const { return !keys_.empty(); }
  size_t keyCount() const { return keys_.size(); }
  // The next decoded key, if any.
  std::optional<uint8_t> TakeKey();

 private:
  enum DecoderState : uint8_t {
    dsGround,
    dsEscape,     // ESC seen
    dsCsi,        // ESC [ and parameters
    dsLinuxFKey,  // ESC [ [ (Linux console F1-F5): one more byte
    dsSs3,        // ESC O and parameters
    dsUtf8,       // inside a multi-byte character
  };

  void Ground(uint8_t byte);
  void Utf8(uint8_t byte);
  void Sequence(uint8_t byte);
  void Finish(char introducer, uint8_t finalByte);
  void Extended(uint8_t scanCode);
  void Reset();

  bool utf8Input_;
  DecoderState state_ = dsGround;
  std::string parameters_;  // of the sequence being read
  bool overlong_ = false;   // more parameters than any known key has
  Utf8Decoder utf8_;
  std::deque<uint8_t> keys_;
};

}  // namespace kw::platform::hosted
