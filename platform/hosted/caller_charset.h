// The caller's character set on a hosted line (KESTROWA_CHARSET). The door
// writes and reads CP865 bytes; a caller on a UTF-8 terminal gets them
// translated at this edge, both ways:
//   cp865  the default: every byte passes as it is, as a PC ANSI terminal
//          (SyncTERM, NetRunner, a DOS terminal program) wants it
//   utf8   each byte 0x80-0xFF goes out as its CP865 character in UTF-8;
//          control bytes and escape sequences (all below 0x80) pass; UTF-8
//          typed by the caller comes in as CP865
//   auto   the terminal is asked (terminal_probe.h), then one of the two
// Typed UTF-8 may come split across reads anywhere. A character CP865 lacks
// is dropped, as is each ill-formed sequence (its longest well-formed
// beginning); neither ever reaches the door as a stray byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/utf8_decoder.h"

namespace kw::platform::hosted {

inline constexpr std::string_view kCharsetVariable = "KESTROWA_CHARSET";

enum CallerCharset : uint8_t { ccCp865, ccUtf8, ccAuto };

// "cp865", "utf8" or "auto", in any case; "utf-8" too. nullopt otherwise.
std::optional<CallerCharset> ParseCallerCharset(std::string_view text);
std::string_view CallerCharsetName(CallerCharset charset);

// Appends what the caller's terminal is sent for the door's byte `byte`.
void AppendForUtf8Caller(std::string& out, uint8_t byte);

// A UTF-8 caller's keys, one received byte at a time, as CP865 bytes.
class Utf8Keys {
 public:
  // Each key the bytes so far complete, appended to `keys` (nothing while a
  // character is begun, or for one CP865 lacks).
  void Feed(uint8_t byte, std::string& keys);
  // A character is begun and not yet ended.
  bool pending() const { return decoder_.pending(); }

 private:
  void Take(std::string& keys);

  Utf8Decoder decoder_;
};

}  // namespace kw::platform::hosted
