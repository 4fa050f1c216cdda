// The chunked search of a name-key index (USERS.IDX beside USERS.DAT, KW.IDX
// beside KW.USR): key k belongs to record k of the record file. The index is
// read 10000 keys at a time, one read per chunk into a single 20000-byte
// buffer. The records whose keys equal the search key are read after their
// chunk, those lying close together in one read (see kMatchGapBytes), so a
// key many users share costs a read or two per chunk instead of one a user.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "common/counted_string.h"
#include "common/name_key.h"
#include "common/text.h"
#include "door/core/door_error.h"
#include "door/store/door_file.h"
#include "door/store/record_file.h"

namespace kw {

inline constexpr size_t kIndexChunkKeys = 10000;
inline constexpr size_t kIndexKeyLength = 2;
inline constexpr size_t kIndexBufferLength = kIndexChunkKeys * kIndexKeyLength;
static_assert(kIndexBufferLength == 20000);

// Two matching records are read in one read when no more than this many
// bytes lie between them (reading them costs less than another read call),
// and one read takes no more than kMatchReadBytes.
inline constexpr size_t kMatchGapBytes = 64 * 1024;
inline constexpr size_t kMatchReadBytes = 1024 * 1024;

// Which files one search uses, and the error exit of each failure.
struct NameIndexFiles {
  DoorFile index;
  DoorFile records;
  DoorError indexError;        // the index cannot be opened or read
  DoorError recordsOpenError;  // the record file cannot be opened
};

// The name as every search of both user files looks for it: cut to 30
// characters and folded (FoldChar), into `out`; returns the view of it.
inline constexpr size_t kSearchNameLength = 30;
using SearchNameBuffer = std::array<char, kSearchNameLength>;
// Inline: UPGRADE folds every door user's name with it. Into `out`, room for
// kSearchNameLength characters.
inline std::string_view FoldSearchName(std::string_view name, char* out) {
  const size_t length = std::min(name.size(), kSearchNameLength);
  FoldChars(reinterpret_cast<const uint8_t*>(name.data()), length, out);
  return {out, length};
}
inline std::string_view FoldSearchName(std::string_view name, SearchNameBuffer& out) {
  return FoldSearchName(name, out.data());
}
// The same as a text of its own.
Text SearchName(std::string_view name);

// Decides whether record `recordNumber` of the open record file, whose bytes
// are `record`, is the one looked for. `record` is empty when the record
// could not be read whole: it lies past the end of the file, or the read
// failed. The matcher tells the two apart if it must, and may end the run
// (ErrorExit).
using RecordMatcher =
    std::function<bool(RecordFile& records, int32_t recordNumber, std::span<const uint8_t> record)>;

// Whether the counted string at `offset` of `record`, its length byte read
// as DecodeCountedString reads it with `capacity`, folds (FoldText) to
// `wanted`: how a matcher compares a stored name without making a text.
bool FoldsTo(std::span<const uint8_t> record, size_t offset, size_t capacity,
             std::string_view wanted);

// Opens the index for reading (failure: files.indexError), checks for a free
// block of 20000 bytes (failure: ErrorExit 8), opens the record file for
// reading (failure: files.recordsOpenError), and scans the index chunk by
// chunk, asking `matches` about every key equal to `key`. Within a chunk a
// later match replaces an earlier one; the chunks after one with a match are
// not read. Both files are closed before it returns. Result: the record
// number of the match, or -1.
int32_t FindInNameIndex(DoorFiles& files, const NameIndexFiles& which, NameKey key,
                        const RecordMatcher& matches);

// The scan of FindInNameIndex on files the caller already holds open (as a
// create does, holding both exclusively), from the index's first key. An
// index read that fails: ErrorExit `indexError`. Neither file is closed.
int32_t SearchNameIndex(RecordFile& index, RecordFile& records, NameKey key,
                        const RecordMatcher& matches, DoorError indexError);

}  // namespace kw
