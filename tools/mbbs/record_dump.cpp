/*
 * Turns the bytes of a record file into lines of text. DumpRecords cuts the bytes into pieces of
 * RecordLength(kind) and hands each to the dump function for that kind, which appends to one
 * output string. The dump functions take the piece's size on trust, so the length table and the
 * dispatch switch have to agree. No state is kept between calls.
 */
#include "tools/mbbs/record_dump.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>

#include "common/bbs_user.h"
#include "common/coding.h"
#include "common/cp865.h"
#include "common/fildir_record.h"
#include "common/name_key.h"
#include "common/text.h"

namespace kw::mbbs {

namespace {

constexpr size_t kKeyLength = 2;
constexpr int kFieldWidth = 18;

// `digits` is a minimum, not a limit: the star passes it as the zero-padded width, so 1 with 4
// digits gives $0001.
std::string Hex(unsigned value, int digits) {
  std::array<char, 16> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "$%0*X", digits, value);
  return buffer.data();
}

std::string Date(std::array<uint8_t, 3> d) {
  return std::to_string(d[0]) + "." + std::to_string(d[1]) + "." + std::to_string(d[2]);
}

std::string Character(uint8_t c) {
  const std::string code = std::to_string(c);
  // Space is left out of the quoted range, so it shows as plain 32, while 78 gives 'N' (78). Bytes
  // from 0x7F up stay numbers, as a lone high byte is not valid UTF-8.
  if (c > 0x20 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "' (" + code + ")";
  return code;
}

std::string Flags(uint8_t flags) {
  std::string text = Hex(flags, 2);
  struct Named {
    AccessFlag flag;
    const char* name;
  };
  constexpr Named kNamed[] = {{afDownload, "download"}, {afSysop, "sysop"}, {afOpen, "open"}};
  for (const Named& n : kNamed) {
    if ((flags & n.flag) != 0) text += std::string(" ") + n.name;
  }
  // Bits without a name are still reported: $E1 with sysop and open taken out leaves other $81.
  const unsigned other = flags & ~static_cast<unsigned>(afDownload | afSysop | afOpen);
  if (other != 0) text += " other " + Hex(other, 2);
  return text;
}

void Field(std::string& out, std::string_view name, const std::string& value) {
  out += "  " + PadRight(name, kFieldWidth) + value + "\n";
}

// The three letters a key was made from: _ for a space or past the end, ?
// for anything not a letter.
std::string KeyLetters(NameKey key) {
  std::string letters;
  // Five bits a letter, the first letter highest: $2A6D splits into 10, 19 and 13, which is JSM.
  // The three shifts cover bits 0 to 14, so DumpKey reports bit 15 itself.
  for (int shift : {10, 5, 0}) {
    const unsigned code = (static_cast<unsigned>(key) >> shift) & 0x1Fu;
    letters += code == 0 ? '_' : code <= 26 ? static_cast<char>('A' + code - 1) : '?';
  }
  return letters;
}

void DumpUser(std::string& out, size_t number, std::span<const uint8_t> record) {
  BbsUser user;
  // The copy has no bound of its own; the record must be no longer than the user's buffer, which
  // DumpRecords ensures by cutting at BbsUser::kRecordLength.
  std::copy(record.begin(), record.end(), user.bytes().begin());
  out += "record " + std::to_string(number) + "\n";
  const Text name = user.userName();
  // The length is the byte stored in the record, not a count of the UTF-8 text, which takes more
  // bytes when a character is not ASCII.
  Field(
      out, "userName",
      "\"" + Cp865ToUtf8(name) + "\" (length " + std::to_string(record[BbsUser::kUserName]) + ")");
  // Computed from the name rather than read from the record, in the same number form DumpKey
  // prints, so the two dumps can be compared.
  Field(out, "nameKey", std::to_string(ComputeNameKey(name)));
  Field(out, "addressLength", std::to_string(user.addressLength()));
  Field(out, "callDate1", Date(user.callDate1()));
  Field(
      out, "callDate2",
      Date(user.callDate2()) + (user.callDate1() == user.callDate2() ? " (same: first day)" : ""));
  Field(out, "resumeFlag", std::to_string(user.resumeFlag()));
  Field(out, "bbsTimeLimit", std::to_string(user.bbsTimeLimit()));
  Field(out, "fileTimeLimit", std::to_string(user.fileTimeLimit()));
  Field(out, "logins", std::to_string(user.logins()));
  Field(out, "filesUploaded", std::to_string(user.filesUploaded()));
  Field(out, "filesDownloaded", std::to_string(user.filesDownloaded()));
  Field(out, "messagesWritten", std::to_string(user.messagesWritten()));
  Field(out, "messagesRead", std::to_string(user.messagesRead()));
  Field(out, "messagesDumped", std::to_string(user.messagesDumped()));
  Field(out, "minutesUsed", std::to_string(user.minutesUsed()));
  Field(out, "bytesDownloaded", std::to_string(user.bytesDownloaded()));
  Field(out, "bytesUploaded", std::to_string(user.bytesUploaded()));
  Field(out, "ansiEnabled", std::to_string(user.ansiEnabled()));
  Field(out, "languageCode", Character(user.languageCode()));
  Field(out, "accessFlags", Flags(user.accessFlags()));
}

void DumpKey(std::string& out, size_t number, std::span<const uint8_t> record) {
  // The low byte comes first: 6D 2A is $2A6D.
  const NameKey key = DecodeFixed16(record, 0);
  out += "key " + std::to_string(number) + ": " + std::to_string(key) + " (" + Hex(key, 4) + ") " +
         KeyLetters(key) + ((key & 0x8000u) != 0 ? " bit 15 set" : "") + "\n";
}

void DumpFildir(std::string& out, size_t number, std::span<const uint8_t> bytes) {
  // first<N>() requires at least N bytes and does not check, so the caller must pass a whole
  // record.
  const FildirRecord record(bytes.first<FildirRecord::kRecordLength>());
  out += "record " + std::to_string(number) + ": entryMark " + std::to_string(record.entryMark()) +
         ", fileSize " + std::to_string(record.fileSize()) + ", uploaderNumber " +
         std::to_string(record.uploaderNumber()) + ", excludeWord " +
         std::to_string(record.excludeWord()) + ", includeWord " +
         std::to_string(record.includeWord()) + ": " +
         (record.IsCounted() ? "counted" : "killed/private") + "\n";
}

}  // namespace

std::optional<RecordFileKind> RecordFileKindNamed(std::string_view name) {
  // The folded name is compared with the upper-case names whole, so a path in front of the name
  // gives no match.
  const Text folded = FoldText(name);
  for (RecordFileKind kind : {rkUsersDat, rkUsersIdx, rkFildir}) {
    if (folded == RecordFileName(kind)) return kind;
  }
  return std::nullopt;
}

std::string_view RecordFileName(RecordFileKind kind) {
  switch (kind) {
    case rkUsersDat:
      return "USERS.DAT";
    case rkUsersIdx:
      return "USERS.IDX";
    case rkFildir:
      return "FILDIR";
  }
  return "";
}

size_t RecordLength(RecordFileKind kind) {
  switch (kind) {
    case rkUsersDat:
      return BbsUser::kRecordLength;
    case rkUsersIdx:
      return kKeyLength;
    case rkFildir:
      return FildirRecord::kRecordLength;
  }
  // Not 0, because DumpRecords divides by the result.
  return 1;
}

std::string DumpRecords(RecordFileKind kind, std::string_view bytes, std::optional<size_t> only) {
  const size_t length = RecordLength(kind);
  const size_t count = bytes.size() / length;
  // Three bytes of USERS.IDX give one record and one trailing byte.
  const size_t trailing = bytes.size() % length;
  std::string out = std::string(RecordFileName(kind)) + ": " + std::to_string(count) +
                    (count == 1 ? " record" : " records") + " of " + std::to_string(length) +
                    " bytes\n";
  const std::span<const uint8_t> all(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  for (size_t n = 0; n < count; ++n) {
    if (only && *only != n) continue;
    const auto record = all.subspan(n * length, length);
    switch (kind) {
      case rkUsersDat:
        DumpUser(out, n, record);
        break;
      case rkUsersIdx:
        DumpKey(out, n, record);
        break;
      case rkFildir:
        DumpFildir(out, n, record);
        break;
    }
  }
  // The count in the heading stays that of the whole file even with `only`; record 0 of an empty
  // file ends here too.
  if (only && *only >= count) out += "no record " + std::to_string(*only) + "\n";
  if (trailing != 0) {
    out +=
        std::to_string(trailing) + " trailing bytes after the last record (not a whole record)\n";
  }
  return out;
}

}  // namespace kw::mbbs
