// MBBS's record files in readable form, for people: every named field of
// each record of USERS.DAT, USERS.IDX or FILDIR, one record after another.
// Names are shown as UTF-8 with control bytes drawn as their code page 865
// glyphs, so a stored name cannot drive the terminal it is shown on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kw::mbbs {

enum RecordFileKind : uint8_t {
  rkUsersDat,
  rkUsersIdx,
  rkFildir,
};

// The kind a file name stands for: USERS.DAT, USERS.IDX or FILDIR, in any case.
std::optional<RecordFileKind> RecordFileKindNamed(std::string_view name);
std::string_view RecordFileName(RecordFileKind kind);
size_t RecordLength(RecordFileKind kind);

// The records of a file's `bytes`, or only record `only` when given. A
// heading gives the count; bytes past the last whole record are reported, not
// dumped.
std::string DumpRecords(RecordFileKind kind, std::string_view bytes,
                        std::optional<size_t> only = std::nullopt);

}  // namespace kw::mbbs
