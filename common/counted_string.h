// Counted strings in their record form: one length byte, then `capacity`
// character bytes. Texts in memory are std::string of CP865 bytes, at most
// kMaxTextLength long.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kw {

using Text = std::string;
inline constexpr size_t kMaxTextLength = 255;

// The text stored at `offset`; a length byte above `capacity` reads as
// `capacity` (a damaged record never reads past its field).
Text DecodeCountedString(std::span<const uint8_t> record, size_t offset, size_t capacity);
// The same text seen in place, no copy: valid while `record` is. Inline: a
// pass over a whole file reads every record's name with it.
inline std::string_view CountedStringIn(std::span<const uint8_t> record, size_t offset,
                                        size_t capacity) {
  if (offset >= record.size()) return {};
  // Neither a damaged length byte nor a short buffer may take the read past
  // the field or the record.
  const size_t room = record.size() - offset - 1;
  const size_t length = std::min({static_cast<size_t>(record[offset]), capacity, room});
  // CP865 bytes seen as the characters they are.
  return {reinterpret_cast<const char*>(record.data() + offset + 1), length};
}

// Stores `text`, cut to `capacity`, at `offset`; bytes past its length are
// written as zero.
void EncodeCountedString(std::span<uint8_t> record, size_t offset, size_t capacity,
                         std::string_view text);

// `text` cut to at most `length` characters.
Text Cut(std::string_view text, size_t length);

}  // namespace kw
