/*
 * Pins the wording of the record dump by building records in memory, turning them into file bytes
 * and comparing the text DumpRecords returns. Most comparisons take the whole output, so a change
 * in field order, padding or number format fails here. The two Bytes overloads stand in for
 * reading a file, and joining their results makes a file of several records.
 */
#include "tools/mbbs/record_dump.h"

#include <gtest/gtest.h>

#include <string>

#include "tools/mbbs/mbbs_files.h"

namespace kw::mbbs {
namespace {

// Built from iterators, so zero bytes inside the record are kept and the length is the full
// record.
std::string Bytes(const BbsUser& user) {
  return std::string(user.bytes().begin(), user.bytes().end());
}

std::string Bytes(const FildirEntry& entry) {
  const FildirRecord record = entry.ToRecord();
  return std::string(record.bytes().begin(), record.bytes().end());
}

TEST(RecordFileKind, NamedByTheFileNameInAnyCase) {
  EXPECT_EQ(RecordFileKindNamed("USERS.DAT"), rkUsersDat);
  EXPECT_EQ(RecordFileKindNamed("users.idx"), rkUsersIdx);
  EXPECT_EQ(RecordFileKindNamed("Fildir"), rkFildir);
  EXPECT_EQ(RecordFileKindNamed("KW.USR"), std::nullopt);
  EXPECT_EQ(RecordFileKindNamed(""), std::nullopt);
  EXPECT_EQ(RecordLength(rkUsersDat), 1024u);
  EXPECT_EQ(RecordLength(rkUsersIdx), 2u);
  EXPECT_EQ(RecordLength(rkFildir), 256u);
}

TEST(DumpRecords, AUserShowsEveryNamedField) {
  // CP865 ø, and an ESC that must be drawn, not sent.
  BbsUser user = MakeBbsUser("Bj\x9Brn \x1BX");
  // Equal dates bring out the "(same: first day)" note.
  user.setCallDate2(user.callDate1());
  // A negative count must come out signed, not as a large unsigned number.
  user.setLogins(-3);
  user.setFilesUploaded(1);
  user.setFilesDownloaded(2);
  user.setMessagesWritten(3);
  user.setMessagesRead(4);
  user.setMessagesDumped(5);
  user.setBytesDownloaded(6);
  user.setBytesUploaded(2147483647);
  // 0x81 lies outside the three named flags, so it must come back as "other $81" after the names.
  user.setAccessFlags(afSysop | afOpen | 0x81);
  // Fields not set above, such as addressLength and the time limits, come from MakeBbsUser, so a
  // change to its defaults alters this text. The nameKey 3064 is 2 * 1024 + 31 * 32 + 24.
  EXPECT_EQ(DumpRecords(rkUsersDat, Bytes(user)),
            "USERS.DAT: 1 record of 1024 bytes\n"
            "record 0\n"
            "  userName          \"Bjørn ←X\" (length 8)\n"
            "  nameKey           3064\n"
            "  addressLength     24\n"
            "  callDate1         96.5.2\n"
            "  callDate2         96.5.2 (same: first day)\n"
            "  resumeFlag        1\n"
            "  bbsTimeLimit      60\n"
            "  fileTimeLimit     30\n"
            "  logins            -3\n"
            "  filesUploaded     1\n"
            "  filesDownloaded   2\n"
            "  messagesWritten   3\n"
            "  messagesRead      4\n"
            "  messagesDumped    5\n"
            "  minutesUsed       120\n"
            "  bytesDownloaded   6\n"
            "  bytesUploaded     2147483647\n"
            "  ansiEnabled       1\n"
            "  languageCode      'N' (78)\n"
            "  accessFlags       $E1 sysop open other $81\n");
}

TEST(DumpRecords, KeysShowTheLettersTheyWereMadeFrom) {
  // The explicit length 2 matters for the second key, whose first byte is zero and would otherwise
  // end the string. $4C00 has 19 in its top letter and zeros below, hence S__; $FFFF has 31 in all
  // three, which is no letter.
  const std::string idx =
      std::string("\x6D\x2A", 2) + std::string("\x00\x4C", 2) + std::string("\xFF\xFF", 2);
  EXPECT_EQ(DumpRecords(rkUsersIdx, idx),
            "USERS.IDX: 3 records of 2 bytes\n"
            "key 0: 10861 ($2A6D) JSM\n"
            "key 1: 19456 ($4C00) S__\n"
            "key 2: 65535 ($FFFF) ??? bit 15 set\n");
}

TEST(DumpRecords, FildirEntriesSayWhetherTheyCount) {
  // The private entry has entryMark 1 like the counted one, so the mark alone does not decide the
  // verdict.
  const std::string fildir =
      Bytes(CountedFile(1, 120000)) + Bytes(KilledFile(2, 5000)) + Bytes(PrivateFile(-1, 7));
  EXPECT_EQ(DumpRecords(rkFildir, fildir),
            "FILDIR: 3 records of 256 bytes\n"
            "record 0: entryMark 1, fileSize 120000, uploaderNumber 1, excludeWord 0, "
            "includeWord 0: counted\n"
            "record 1: entryMark 0, fileSize 5000, uploaderNumber 2, excludeWord 0, "
            "includeWord 0: killed/private\n"
            "record 2: entryMark 1, fileSize 7, uploaderNumber -1, excludeWord 1, "
            "includeWord -1: killed/private\n");
}

TEST(DumpRecords, OneRecordOnly) {
  const std::string fildir = Bytes(CountedFile(1, 10)) + Bytes(CountedFile(2, 20));
  // Records are numbered from 0, so 1 picks the second; 2 below is the first number past the end.
  const std::string second = DumpRecords(rkFildir, fildir, 1);
  EXPECT_EQ(second.find("record 0"), std::string::npos);
  EXPECT_NE(second.find("record 1: entryMark 1, fileSize 20"), std::string::npos);
  EXPECT_NE(DumpRecords(rkFildir, fildir, 2).find("no record 2\n"), std::string::npos);
}

TEST(DumpRecords, ShortAndRaggedFiles) {
  EXPECT_EQ(DumpRecords(rkUsersDat, ""), "USERS.DAT: 0 records of 1024 bytes\n");
  // Three bytes are one key and one byte over: 01 00 is key 1, with only the last letter set.
  EXPECT_EQ(DumpRecords(rkUsersIdx, std::string("\x01\x00\x02", 3)),
            "USERS.IDX: 1 record of 2 bytes\n"
            "key 0: 1 ($0001) __A\n"
            "1 trailing bytes after the last record (not a whole record)\n");
  // Less than one record gives no dump at all, just the count and the remainder.
  EXPECT_EQ(DumpRecords(rkFildir, std::string(100, '\0')),
            "FILDIR: 0 records of 256 bytes\n"
            "100 trailing bytes after the last record (not a whole record)\n");
}

}  // namespace
}  // namespace kw::mbbs
