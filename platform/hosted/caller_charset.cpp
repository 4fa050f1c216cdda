/*
 * Translates between the door's CP865 bytes and a caller's UTF-8, and reads and writes the names
 * of the character sets. Going out, each byte is a whole character, so no state is kept. Coming
 * in, a decoder inside Utf8Keys gathers bytes across calls, and Take turns each finished character
 * into a key or drops it.
 */
#include "platform/hosted/caller_charset.h"

#include <cctype>

#include "common/cp865.h"

namespace kw::platform::hosted {

namespace {

// Only `text` is folded to lower case, so `word` must be given in lower case or nothing matches.
bool SameWord(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<CallerCharset> ParseCallerCharset(std::string_view text) {
  if (SameWord(text, "cp865")) return ccCp865;
  if (SameWord(text, "utf8") || SameWord(text, "utf-8")) return ccUtf8;
  if (SameWord(text, "auto")) return ccAuto;
  return std::nullopt;
}

std::string_view CallerCharsetName(CallerCharset charset) {
  switch (charset) {
    case ccCp865:
      return "cp865";
    case ccUtf8:
      return "utf8";
    case ccAuto:
      return "auto";
  }
  return "cp865";
}

void AppendForUtf8Caller(std::string& out, uint8_t byte) {
  if (byte < 0x80) {
    out.push_back(static_cast<char>(byte));
    return;
  }
  const char c = static_cast<char>(byte);
  AppendCp865AsUtf8(out, std::string_view(&c, 1));
}

void Utf8Keys::Take(std::string& keys) {
  const char32_t character = decoder_.character();
  const std::optional<uint8_t> key = UnicodeToCp865(character);
  // Above ASCII only the upper half counts: a typed ☺ must not become the
  // control byte whose glyph it is.
  if (key && (character < 0x80 || *key >= 0x80)) keys.push_back(static_cast<char>(*key));
}

void Utf8Keys::Feed(uint8_t byte, std::string& keys) {
  switch (decoder_.Feed(byte)) {
    case urCharacter:
      Take(keys);
      return;
    case urMore:
    case urIllFormed:
      return;
    // With C3 and then 'a', the first Feed reports the break and the second yields 'a', so the
    // letter is not lost.
    case urBroken:
      // The character begun is dropped; the byte starts afresh.
      if (decoder_.Feed(byte) == urCharacter) Take(keys);
      return;
  }
}

}  // namespace kw::platform::hosted
