/*
 * Checks the description parser from outside, by feeding texts to ParseBbsDescription and looking
 * at the board or the error it gives back. Texts that should parse go through Parsed, or through
 * OnlyUser when a single user is wanted. Faulty texts are kept in one table with the line and a
 * piece of the message expected for them. The expected values rest partly on CallerDefaults and on
 * the starting values of a file entry, so a change to those defaults can fail tests here.
 */
#include "tools/mbbs/bbs_description.h"

#include <gtest/gtest.h>

#include <string>

namespace kw::mbbs {
namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. The streamed
// message is evaluated only when the check fails, that is when there is an error to read from.
BbsDescription Parsed(std::string_view text) {
  DescriptionParse parse = ParseBbsDescription(text);
  EXPECT_FALSE(parse.error.has_value())
      << "line " << parse.error->line << ": " << parse.error->message;
  return parse.description;
}

BbsUser OnlyUser(std::string_view line) {
  const BbsDescription d = Parsed(line);
  EXPECT_EQ(d.users.size(), 1u);
  // The size check above does not stop the function, so an empty list has to be caught before
  // users[0] is read.
  return d.users.empty() ? BbsUser() : d.users[0];
}

TEST(BbsDescription, ReadsUsersAndFilesInOrder) {
  const BbsDescription d = Parsed(
      "# The demo board\n"
      "\n"
      "user \"Sysop\"            flags=sysop ansi=1 logins=500   # record 0\n"
      "user \"Ola Nordmann\"     logins=12 uploaded-files=3 uploaded-bytes=250000 "
      "messages-written=4\n"
      "file uploader=1 size=120000 name=GAME.ZIP\n"
      "file uploader=1 size=5000 killed\n");
  // ASSERT ends the test here on a wrong count, before the indexing below could run past the end.
  ASSERT_EQ(d.users.size(), 2u);
  EXPECT_EQ(d.users[0].userName(), "Sysop");
  EXPECT_EQ(d.users[0].accessFlags(), afSysop);
  EXPECT_EQ(d.users[0].logins(), 500);
  EXPECT_EQ(d.users[1].userName(), "Ola Nordmann");
  EXPECT_EQ(d.users[1].filesUploaded(), 3);
  EXPECT_EQ(d.users[1].bytesUploaded(), 250000);
  EXPECT_EQ(d.users[1].messagesWritten(), 4);
  EXPECT_EQ(d.users[1].minutesUsed(), CallerDefaults::minutesUsed);  // untouched default
  ASSERT_EQ(d.files.size(), 2u);
  EXPECT_EQ(d.files[0].label, "GAME.ZIP");
  EXPECT_EQ(d.files[0].entry.uploaderNumber, 1);
  EXPECT_EQ(d.files[0].entry.fileSize, 120000);
  // The first file line has no word about its state, so this checks that an entry is counted by
  // default.
  EXPECT_TRUE(d.files[0].entry.ToRecord().IsCounted());
  EXPECT_EQ(d.files[1].entry.entryMark, 0);
  EXPECT_EQ(d.FildirEntries().size(), 2u);
}

// The nine counters get the values 1 to 9 in the order of the parser's table, so two swapped
// setters would show. record=0 passes because this is the first user line.
TEST(BbsDescription, EveryUserKeySetsItsField) {
  const BbsUser u = OnlyUser(
      "user \"Kari\" record=0 address-length=2 call-date1=96.6.15 call-date2=96.7.1 resume=0 "
      "bbs-time=-5 file-time=45 logins=1 uploaded-files=2 uploaded-bytes=3 downloaded-files=4 "
      "downloaded-bytes=5 messages-written=6 messages-read=7 messages-dumped=8 minutes-used=9 "
      "ansi=0 language=E flags=download,open,128");
  EXPECT_EQ(u.addressLength(), 2);
  EXPECT_EQ(u.callDate1(), (std::array<uint8_t, 3>{96, 6, 15}));
  EXPECT_EQ(u.callDate2(), (std::array<uint8_t, 3>{96, 7, 1}));
  EXPECT_EQ(u.resumeFlag(), 0);
  // Negative limits are legal, since the field is a signed 16-bit number.
  EXPECT_EQ(u.bbsTimeLimit(), -5);
  EXPECT_EQ(u.fileTimeLimit(), 45);
  EXPECT_EQ(u.logins(), 1);
  EXPECT_EQ(u.filesUploaded(), 2);
  EXPECT_EQ(u.bytesUploaded(), 3);
  EXPECT_EQ(u.filesDownloaded(), 4);
  EXPECT_EQ(u.bytesDownloaded(), 5);
  EXPECT_EQ(u.messagesWritten(), 6);
  EXPECT_EQ(u.messagesRead(), 7);
  EXPECT_EQ(u.messagesDumped(), 8);
  EXPECT_EQ(u.minutesUsed(), 9);
  EXPECT_EQ(u.ansiEnabled(), 0);
  EXPECT_EQ(u.languageCode(), 'E');
  // Names and plain bit values may be mixed in one list; 128 is 0x80 and is joined to the two
  // named flags.
  EXPECT_EQ(u.accessFlags(), afDownload | afOpen | 0x80);
}

TEST(BbsDescription, FirstDayMakesBothCallDatesTheSame) {
  // The bare word has to act like first-day=1, and the date given in the same line is the one
  // copied.
  const BbsUser bare = OnlyUser("user \"New\" call-date1=96.6.15 first-day");
  EXPECT_EQ(bare.callDate2(), (std::array<uint8_t, 3>{96, 6, 15}));
  // No date is written here, so the default first date is what gets copied into the second.
  EXPECT_EQ(OnlyUser("user \"New\" first-day=1").callDate2(), CallerDefaults::callDate1);
  // first-day=0 changes no date. It is accepted only because the default dates differ, and this
  // line depends on that.
  EXPECT_NE(OnlyUser("user \"Old\" first-day=0").callDate2(), CallerDefaults::callDate1);
}

TEST(BbsDescription, NamesAreStoredInCodePage865) {
  const BbsUser u = OnlyUser("user \"Bjørn Ås \\\"Q\\\" \\\\\"");
  // ø and Å shrink from two UTF-8 bytes to the single bytes 9B and 8F. A hex escape takes in any
  // hex digits that follow, so a letter from a to f right after one would need a split string.
  EXPECT_EQ(u.userName(), "Bj\x9Brn \x8Fs \"Q\" \\");
  // An empty name in quotes is accepted; only a missing name is an error.
  EXPECT_EQ(OnlyUser("user \"\"").userName(), "");
}

// The same words in different combinations show that fields are overwritten one at a time, from
// left to right.
TEST(BbsDescription, FileWordsApplyInOrder) {
  const BbsDescription d = Parsed(
      "file uploader=0 size=1 private\n"
      "file uploader=0 size=2 killed private\n"
      "file uploader=0 size=3 killed counted\n"
      "file uploader=-1 size=-4 entry-mark=7 exclude-word=65535 include-word=-2\n"
      "file uploader=5 size=2147483647 private include-word=0\n");
  ASSERT_EQ(d.files.size(), 5u);
  const auto& f = d.files;
  EXPECT_EQ(f[0].entry.excludeWord, 1);
  EXPECT_EQ(f[0].entry.includeWord, -1);
  // private did not touch the mark, so the entry is still live.
  EXPECT_EQ(f[0].entry.entryMark, 1);
  EXPECT_EQ(f[1].entry.entryMark, 0);
  EXPECT_EQ(f[1].entry.excludeWord, 1);
  // counted resets all three fields and so undoes the killed before it.
  EXPECT_TRUE(f[2].entry.ToRecord().IsCounted());
  // The fourth line avoids the words and sets the raw fields, with negative values where the
  // fields are signed and 65535 for exclude-word.
  EXPECT_EQ(f[3].entry.uploaderNumber, -1);
  EXPECT_EQ(f[3].entry.fileSize, -4);
  EXPECT_EQ(f[3].entry.entryMark, 7);
  EXPECT_EQ(f[3].entry.excludeWord, 65535);
  EXPECT_EQ(f[3].entry.includeWord, -2);
  EXPECT_TRUE(f[4].entry.ToRecord().IsCounted());  // excluded, but include-word 0 wins
  EXPECT_EQ(f[4].entry.uploaderNumber, 5);         // beyond the users: left as written
}

// The first file stands above the users it refers to, so its name can be resolved only at the end.
// Two lines end in \r\n, which must not leak into a name or a number.
TEST(BbsDescription, AnUploaderMayBeNamed) {
  const BbsDescription d = Parsed(
      "file uploader=\"kari nordmann\" size=10 name=\"MY FILE.TXT\"\n"
      "user \"Sysop\"\n"
      "user \"Kari Nordmann\"\r\n"
      "file uploader=\"SYSOP\" size=20\r\n");
  ASSERT_EQ(d.files.size(), 2u);
  // "kari nordmann" matches without regard to case and becomes record 1, the second user line.
  EXPECT_EQ(d.files[0].entry.uploaderNumber, 1);
  EXPECT_EQ(d.files[0].label, "MY FILE.TXT");
  EXPECT_EQ(d.files[1].entry.uploaderNumber, 0);
}

// Covers spaces and a tab as indentation, and a comment and a blank line in the middle of a
// statement. minutes-used after that gap must still reach the same user.
TEST(BbsDescription, IndentedLinesContinueTheLineAbove) {
  const BbsDescription d = Parsed(
      "user \"Sysop\"  flags=sysop\n"
      "               logins=500   # still the SysOp\n"
      "# a comment between does not end it\n"
      "\n"
      "\tminutes-used=7\n"
      "file uploader=0\n"
      "     size=42 killed\n");
  ASSERT_EQ(d.users.size(), 1u);
  EXPECT_EQ(d.users[0].logins(), 500);
  EXPECT_EQ(d.users[0].minutesUsed(), 7);
  ASSERT_EQ(d.files.size(), 1u);
  EXPECT_EQ(d.files[0].entry.fileSize, 42);
  EXPECT_EQ(d.files[0].entry.entryMark, 0);
}

TEST(BbsDescription, ErrorsNameTheirLine) {
  struct Case {
    const char* text;
    size_t line;
    // A piece of the message, so the wording around it may change without breaking the test.
    const char* says;
  };
  // Several rows sit just past a limit: 2147483648 is one more than int32_t holds, and the long
  // name has 31 characters where 30 are allowed. Rows with several lines check which line is
  // blamed: a missing size belongs to the file line even when a later line is broken too, while a
  // repeated key belongs to the line that repeats it. Blank and comment lines count in the
  // numbering.
  const Case cases[] = {
      {"usr \"A\"", 1, "starts with user or file"},
      {"\n# fine\nuser A", 3, "name in quotes"},
      {"user \"A", 1, "no closing"},
      {"user \"A\"x", 1, "no space after"},
      {"user \"A\" logons=3", 1, "unknown key \"logons\""},
      {"user \"A\" logins=12x", 1, "not a number"},
      {"user \"A\" logins=", 1, "not a number"},
      {"user \"A\" logins", 1, "needs a value"},
      {"user \"A\" logins=2147483648", 1, "outside"},
      {"user \"A\" ansi=256", 1, "outside"},
      {"user \"A\" bbs-time=40000", 1, "outside"},
      {"user \"A\" resume=-1", 1, "outside"},
      {"user \"A\" call-date1=96.6", 1, "three numbers"},
      {"user \"A\" call-date1=96.6.1.2", 1, "three numbers"},
      {"user \"A\" call-date2=96.300.1", 1, "outside"},
      {"user \"A\" first-day=2", 1, "outside"},
      {"user \"A\" call-date1=1.2.3 call-date2=1.2.3 first-day=0", 1, "the same"},
      {"user \"A\" language=NO", 1, "not one character"},
      {"user \"A\" flags=sysop,admin", 1, "\"admin\""},
      {"user \"A\" logins=1 logins=2", 1, "given twice"},
      {"user \"A\" \"B\"", 1, "needs a key"},
      {"user \"A\"\nuser \"B\" record=0", 2, "record=0"},
      {"user \"ABCDEFGHIJKLMNOPQRSTUVWXYZ12345\"", 1, "longer than 30"},
      {"user \"A€\"", 1, "code page 865"},
      {"user \"A\" =3", 1, "no key"},
      {"file size=3", 1, "needs uploader"},
      {"file uploader=1", 1, "needs size"},
      {"file uploader=1 size=1 killed=1", 1, "takes no value"},
      {"file uploader=40000 size=1", 1, "outside"},
      {"file uploader=1 size=1 colour=red", 1, "unknown key \"colour\" for a file"},
      {"user \"A\"\nfile uploader=\"B\" size=1\nuser \"C\"", 2, "no user line is called \"B\""},
      {"user \"A\"\nuser \"a\"\n\nfile uploader=\"A\" size=1", 4, "more than one"},
      {"  logins=3", 1, "none is above it"},
      {"user \"A\"\n  logins=3\n  logins=4", 3, "given twice"},
      {"user \"A\"\n  messages=3", 2, "unknown key \"messages\""},
      {"file uploader=1\n  name=X\nuser \"B\"", 1, "needs size"},
      {"file uploader=1\nuser \"B", 1, "needs size"},
      {"user \"A\"\n  name=\"B", 2, "no closing"},
  };
  for (const Case& c : cases) {
    // Adds the faulty text to a failure message, since the rows share the same checks.
    SCOPED_TRACE(c.text);
    const DescriptionParse parse = ParseBbsDescription(c.text);
    // Must be ASSERT, as the next lines read through the optional. A failure here also ends the
    // loop, so later rows are not tried.
    ASSERT_TRUE(parse.error.has_value());
    EXPECT_EQ(parse.error->line, c.line);
    EXPECT_NE(parse.error->message.find(c.says), std::string::npos) << parse.error->message;
    // Some rows have valid users before the fault, and those must be gone as well.
    EXPECT_TRUE(parse.description.users.empty());
  }
}

TEST(BbsDescription, AnEmptyTextDescribesAnEmptyBoard) {
  // The second line holds only spaces. It has no tokens, so it is skipped and not refused as a
  // continuation with nothing above it.
  const BbsDescription d = Parsed("# nothing yet\n   \n");
  EXPECT_TRUE(d.users.empty());
  EXPECT_TRUE(d.files.empty());
}

}  // namespace
}  // namespace kw::mbbs
