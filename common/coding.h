// Little-endian encoding of the integers in stored records: records are
// never read by casting structs. Writes shift each byte out; reads on a
// little-endian host copy the bytes into the integer (one load, where the
// shifts cost seven instructions and a pass over a board reads a dozen
// counters a record), and shift them together elsewhere.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace kw {

// The caller must leave two bytes from offset on; neither this nor the other functions here check
// the range.
inline void EncodeFixed16(std::span<uint8_t> out, size_t offset, uint16_t value) {
  out[offset] = static_cast<uint8_t>(value);
  out[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// Byte i takes bits 8i to 8i + 7: 0x01020304 is stored as 04 03 02 01.
inline void EncodeFixed32(std::span<uint8_t> out, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The cast to unsigned works modulo 65536, so -2 becomes 0xFFFE and the shifts never meet a
// negative number.
inline void EncodeSigned16(std::span<uint8_t> out, size_t offset, int16_t value) {
  EncodeFixed16(out, offset, static_cast<uint16_t>(value));
}

inline void EncodeSigned32(std::span<uint8_t> out, size_t offset, int32_t value) {
  EncodeFixed32(out, offset, static_cast<uint32_t>(value));
}

inline uint16_t DecodeFixed16(std::span<const uint8_t> in, size_t offset) {
  uint16_t value = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&value, in.subspan(offset, sizeof value).data(), sizeof value);
  } else {
    value = static_cast<uint16_t>(in[offset] | (in[offset + 1] << 8));
  }
  return value;
}

inline uint32_t DecodeFixed32(std::span<const uint8_t> in, size_t offset) {
  uint32_t value = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&value, in.subspan(offset, sizeof value).data(), sizeof value);
  } else {
    for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(in[offset + i]) << (8 * i);
  }
  return value;
}

inline int16_t DecodeSigned16(std::span<const uint8_t> in, size_t offset) {
  // The same bits read as two's complement: 0xFFFE gives -2.
  return static_cast<int16_t>(DecodeFixed16(in, offset));
}

inline int32_t DecodeSigned32(std::span<const uint8_t> in, size_t offset) {
  return static_cast<int32_t>(DecodeFixed32(in, offset));
}

}  // namespace kw
