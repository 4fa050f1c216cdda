/*
 * Copies counted strings out of and into records, keeping within both field and record.
 */
#include "common/counted_string.h"

#include <algorithm>

namespace kw {

Text DecodeCountedString(std::span<const uint8_t> record, size_t offset, size_t capacity) {
  return Text(CountedStringIn(record, offset, capacity));
}

void EncodeCountedString(std::span<uint8_t> record, size_t offset, size_t capacity,
                         std::string_view text) {
  // Also keeps the subtraction below from wrapping around.
  if (offset >= record.size()) return;
  // At offset 1000 of a 1024-byte record, at most 23 characters fit after the length byte.
  capacity = std::min({capacity, kMaxTextLength, record.size() - offset - 1});
  const size_t length = std::min(text.size(), capacity);
  record[offset] = static_cast<uint8_t>(length);
  // Runs to capacity, not length, so no tail of a longer old text remains.
  for (size_t i = 0; i < capacity; ++i) {
    record[offset + 1 + i] = i < length ? static_cast<uint8_t>(text[i]) : uint8_t{0};
  }
}

Text Cut(std::string_view text, size_t length) {
  return Text(text.substr(0, std::min(text.size(), length)));
}

}  // namespace kw
