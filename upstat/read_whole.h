// Reading a whole span of a file, however the reads come back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/dos.h"

namespace kw::upstat {

// Reads into `buffer` from the file position until it is full or the file
// ends: the number of bytes read, or nullopt when a read fails.
inline std::optional<size_t> ReadUpTo(platform::Dos& dos, platform::FileHandle file,
                                      std::span<uint8_t> buffer) {
  size_t filled = 0;
  while (filled < buffer.size()) {
    auto read = dos.Read(file, buffer.subspan(filled));
    if (!read.ok()) return std::nullopt;
    if (read.value == 0) break;
    filled += read.value;
  }
  return filled;
}

// Fills `buffer` from the file position; false when a read fails or the file
// ends first.
inline bool ReadWhole(platform::Dos& dos, platform::FileHandle file, std::span<uint8_t> buffer) {
  const std::optional<size_t> read = ReadUpTo(dos, file, buffer);
  return read && *read == buffer.size();
}

}  // namespace kw::upstat
