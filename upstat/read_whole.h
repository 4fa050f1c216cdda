// Reading a whole span of a file, however the reads come back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/dos.h"

namespace kw::upstat {

// Fills `buffer` from the file position; false when a read fails or the file
// ends first.
inline bool ReadWhole(platform::Dos& dos, platform::FileHandle file, std::span<uint8_t> buffer) {
  size_t filled = 0;
  while (filled < buffer.size()) {
    auto read = dos.Read(file, buffer.subspan(filled));
    if (!read.ok() || read.value == 0) return false;
    filled += read.value;
  }
  return true;
}

}  // namespace kw::upstat
