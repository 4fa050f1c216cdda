// How one DOS open mode byte is honoured, the same by the hosted and the
// in-memory DOS: the access it grants, and whether it holds the file
// exclusively or shares it with other deny-none openers.
#pragma once

#include <cstdint>
#include <optional>

namespace kw::platform {

enum class FileAccess { faRead, faWrite, faReadWrite };

struct OpenModeRule {
  FileAccess access = FileAccess::faRead;
  bool exclusive = false;
};

// Access bits 0-2: 0 read, 1 write, 2 read/write. Sharing bits 4-6: 4 (deny
// none) shares; 0 (compatibility), 1 (deny all), 2 (deny write) and 3 (deny
// read) are all held exclusively, which refuses some opens DOS would allow
// (two deny-write readers) but never allows one it would refuse. nullopt for
// access 3-7 or sharing 5-7.
std::optional<OpenModeRule> DecodeOpenMode(uint8_t mode);

}  // namespace kw::platform
