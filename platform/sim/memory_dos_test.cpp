/*
 * Checks the in-memory DOS from both its sides: tests lay out a tree with the throwing test-side
 * calls, act on it through the Dos calls, and compare error codes, handle numbers and what the
 * files then hold. Two suites run tables of cases, one for which pairs of opens may stand together
 * and one for paths with something missing. In the longer tests later steps rest on the tree,
 * handles and positions left by earlier ones, so their order matters. One test puts a SimDos
 * around the fixture's DOS to inject faults.
 */
#include "platform/sim/memory_dos.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_dos.h"

// The answers it shares with the hosted DOS are compared call by call in
// platform/hosted/dos_parity_test.cpp; here are sharing, missing paths, names
// and the test's side of it.
namespace kw::platform::sim {
namespace {

// Negative, so that neither can be taken for a mode byte (0 to 255) in the same int field.
constexpr int kCreate = -1;        // in place of a mode byte: Create instead of Open
constexpr int kOpenOrCreate = -2;  // OpenOrCreate instead of Open

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

DosResult<FileHandle> OpenBy(Dos& dos, const std::string& path, int mode) {
  if (mode == kOpenOrCreate) return dos.OpenOrCreate(path);
  return mode == kCreate ? dos.Create(path) : dos.Open(path, static_cast<uint8_t>(mode));
}

class MemoryDosTest : public ::testing::Test {
 protected:
  // What `path` holds, read through the DOS; "error N" when it cannot be
  // opened.
  std::string ContentsOf(const std::string& path) {
    // This open is subject to sharing like any other, so a file held by a deny-all handle gives
    // "error 5" here; ReadFile is the way past the locks.
    const DosResult<FileHandle> file = dos_.Open(path, omReadDenyNone);
    if (!file.ok()) return "error " + std::to_string(int{file.error});
    // At most 64 bytes are read, so a longer file would come back cut short. The count from Read
    // trims the rest: "users" gives 5 and the 59 unused bytes are left out.
    std::vector<uint8_t> buffer(64);
    const DosResult<size_t> got = dos_.Read(file.value, buffer);
    EXPECT_EQ(dos_.Close(file.value), deOk);
    return std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got.value));
  }

  // GoogleTest builds a new fixture for each test and each table row, so every one starts with an
  // empty tree, no handles and "/" as the current directory.
  MemoryDos dos_;
};

// The title becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores. There is no field for the result after the first handle closes,
// since that must be deOk in every row.
struct SharingCase {
  const char* title;
  int heldWith;    // the first handle's mode byte, or kCreate / kOpenOrCreate
  int openedWith;  // the second's
  DosError whileHeld;
};

class MemoryDosSharingTest : public MemoryDosTest,
                             public ::testing::WithParamInterface<SharingCase> {};

// The hosted DOS's locks judge this process's own opens as another's: so
// does the memory DOS, which has no other process.
TEST_P(MemoryDosSharingTest, TheOtherHandleDecidesUntilItCloses) {
  const SharingCase& c = GetParam();
  dos_.WriteFile("/BBS/USERS.DAT", "record bytes");
  const DosResult<FileHandle> held = OpenBy(dos_, "/BBS/USERS.DAT", c.heldWith);
  ASSERT_EQ(held.error, deOk);
  // Taken after the first open, not before: a first handle made by Create has already emptied the
  // file, and "record bytes" would then be the wrong thing to compare with.
  const std::string before = dos_.ReadFile("/BBS/USERS.DAT");

  DosResult<FileHandle> opened = OpenBy(dos_, "/BBS/USERS.DAT", c.openedWith);
  EXPECT_EQ(opened.error, c.whileHeld);
  if (opened.ok()) {
    EXPECT_EQ(dos_.Close(opened.value), deOk);
  } else {
    // This matters for the rows that open with Create: emptying the file before judging the other
    // handles would lose its 12 bytes although the call is refused.
    EXPECT_EQ(dos_.ReadFile("/BBS/USERS.DAT"), before) << "a refused open must change nothing";
  }

  EXPECT_EQ(dos_.Close(held.value), deOk);
  // The same open must now succeed, which shows that the refusal came from the held handle alone
  // and that neither Close nor the refused open left a hold on the file.
  opened = OpenBy(dos_, "/BBS/USERS.DAT", c.openedWith);
  EXPECT_EQ(opened.error, deOk) << "once the other handle has closed";
  if (opened.ok()) {
    EXPECT_EQ(dos_.Close(opened.value), deOk);
  }
  EXPECT_EQ(dos_.openFiles(), 0u);
}

// In a DOS mode byte the low three bits are the access and bits 4 to 6 the sharing: 0x42 is
// read/write with deny-none, 0x20 read-only with deny-write. The two deOk rows are those where
// both handles are deny-none. A deny-write reader shuts out a second reader too, and handles from
// Create and OpenOrCreate hold the file as a deny-all open does.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryDosSharingTest,
    ::testing::Values(
        SharingCase{"TwoReaders", omReadDenyNone, omReadDenyNone, deOk},
        SharingCase{"WriterWhileRead", omReadDenyNone, omReadWriteDenyAll, deAccessDenied},
        SharingCase{"ReaderWhileWritten", omReadWriteDenyAll, omReadDenyNone, deAccessDenied},
        SharingCase{"TwoWriters", omReadWriteDenyAll, omReadWriteDenyAll, deAccessDenied},
        SharingCase{"ReaderWhileCompatibility", omCompatibility, omReadDenyNone, deAccessDenied},
        SharingCase{"CompatibilityWhileRead", omReadDenyNone, omCompatibility, deAccessDenied},
        SharingCase{"ReaderBesideDenyNoneWriter", 0x42, omReadDenyNone, deOk},
        SharingCase{"ReaderWhileDenyWrite", 0x20, omReadDenyNone, deAccessDenied},
        SharingCase{"ReaderWhileCreated", kCreate, omReadDenyNone, deAccessDenied},
        SharingCase{"CreateWhileRead", omReadDenyNone, kCreate, deAccessDenied},
        SharingCase{"CreateWhileWritten", omReadWriteDenyAll, kCreate, deAccessDenied},
        SharingCase{"OpenOrCreateWhileRead", omReadDenyNone, kOpenOrCreate, deAccessDenied},
        SharingCase{"ReaderWhileOpenOrCreate", kOpenOrCreate, omReadDenyNone, deAccessDenied}),
    [](const ::testing::TestParamInfo<SharingCase>& param) { return param.param.title; });

// The expected code also selects the branch in the test: deFileNotFound means the directory is
// there and only the file is missing, so Create can make it; dePathNotFound means all three ways
// of opening fail alike.
struct MissingCase {
  const char* path;  // the tree holds /DOOR/FILE
  DosError expected;
};

class MemoryDosMissingTest : public MemoryDosTest,
                             public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MemoryDosMissingTest, OpenAndCreateTellFileFromDirectory) {
  dos_.WriteFile("/DOOR/FILE", "");
  const std::string path = GetParam().path;
  EXPECT_EQ(dos_.Open(path, omReadDenyNone).error, GetParam().expected);
  // Has to come before the Create below, which makes the file in the deFileNotFound row.
  EXPECT_FALSE(dos_.Exists(path)) << "Open never creates";
  const DosResult<FileHandle> created = dos_.Create(path);
  if (GetParam().expected == deFileNotFound) {
    EXPECT_EQ(created.error, deOk);
    EXPECT_EQ(dos_.OpenOrCreate(path).error, deAccessDenied) << "still held by the Create";
    EXPECT_EQ(dos_.Close(created.value), deOk);
    EXPECT_EQ(dos_.ReadFile(path), "");
  } else {
    EXPECT_EQ(created.error, GetParam().expected);
    EXPECT_EQ(dos_.OpenOrCreate(path).error, GetParam().expected);
  }
}

// The last row steps through /DOOR/FILE, which exists but is a file; on the way to another name
// that counts as a missing directory.
INSTANTIATE_TEST_SUITE_P(Cases, MemoryDosMissingTest,
                         ::testing::Values(MissingCase{"/DOOR/KW.USR", deFileNotFound},
                                           MissingCase{"/DOOR/NODIR/KW.USR", dePathNotFound},
                                           MissingCase{"/NODIR/SUB/KW.USR", dePathNotFound},
                                           MissingCase{"/DOOR/FILE/KW.USR", dePathNotFound}));

TEST_F(MemoryDosTest, DirectoriesAndUndefinedModesAreRefused) {
  dos_.MakeDirectory("/DOOR/SUB");
  // The root, a drive alone and a path ending in ".." have no last name to look up, yet must be
  // refused as directories just as the named ones are.
  for (const char* path : {"/DOOR", "/DOOR/SUB", "/", "C:", "/DOOR/SUB/.."}) {
    EXPECT_EQ(dos_.Open(path, omReadDenyNone).error, deAccessDenied) << path;
    EXPECT_EQ(dos_.Open(path, omReadWriteDenyAll).error, deAccessDenied) << path;
    EXPECT_EQ(dos_.Create(path).error, deAccessDenied) << path;
    EXPECT_EQ(dos_.OpenOrCreate(path).error, deAccessDenied) << path;
  }
  dos_.WriteFile("/DOOR/KW.CFG", "");
  // The first two have an undefined access, 3 and 7, where 0 to 2 are defined. The last two have
  // an undefined sharing in bits 4 to 6: 5 in 0x50 and 7 in 0x72, where 0 to 4 are defined.
  for (const uint8_t mode : std::vector<uint8_t>{0x03, 0x07, 0x50, 0x72}) {
    EXPECT_EQ(dos_.Open("/DOOR/KW.CFG", mode).error, deInvalidAccess) << int{mode};
    EXPECT_EQ(dos_.Open("/DOOR/MISSING", mode).error, deInvalidAccess) << "the mode comes first";
  }
  // An empty path does not stand for the current directory: if it did, Open and Create would
  // answer deAccessDenied as they do for "/", and ChangeDirectory would succeed.
  EXPECT_EQ(dos_.Open("", omReadDenyNone).error, deFileNotFound) << "as open(\"\") on the host";
  EXPECT_EQ(dos_.Create("").error, deFileNotFound);
  EXPECT_EQ(dos_.ChangeDirectory(""), dePathNotFound);
  EXPECT_EQ(dos_.openFiles(), 0u);
}

TEST_F(MemoryDosTest, HandlesStartAboveTheDevicesAndTheLowestFreeIsReused) {
  dos_.WriteFile("/KW.USR", "");
  const DosResult<FileHandle> first = dos_.Open("/KW.USR", omReadDenyNone);
  const DosResult<FileHandle> second = dos_.Open("/KW.USR", omReadDenyNone);
  EXPECT_EQ(first.value, 5) << "0 to 4 are DOS's devices";
  EXPECT_EQ(second.value, 6);
  EXPECT_EQ(dos_.Close(first.value), deOk);
  // The second Close must come before the next Open, which hands out 5 again and would make the
  // stale number valid.
  EXPECT_EQ(dos_.Close(first.value), deInvalidHandle);
  EXPECT_EQ(dos_.Open("/KW.USR", omReadDenyNone).value, 5);
  EXPECT_EQ(dos_.openFiles(), 2u);
}

TEST_F(MemoryDosTest, ASeekBeyondTheEndGrowsTheFileOnlyWhenWritten) {
  const DosResult<FileHandle> file = dos_.Create("/KW.IDX");
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(dos_.Write(file.value, Bytes("ab")), deOk);
  EXPECT_EQ(dos_.Seek(file.value, 4), deOk);
  std::vector<uint8_t> buffer(4);
  // The position is 4 and the file has 2 bytes, so the read succeeds with a count of 0, and the
  // seek alone has not changed the size.
  EXPECT_EQ(dos_.Read(file.value, buffer).value, 0u);
  EXPECT_EQ(dos_.Size(file.value).value, 2);
  EXPECT_EQ(dos_.Write(file.value, Bytes("XY")), deOk);
  // Writing at 4 fills bytes 2 and 3 with zeros and ends the file at 6. The length is given to the
  // string because the literal would otherwise stop at its first zero byte, after "ab".
  EXPECT_EQ(dos_.ReadFile("/KW.IDX"), std::string("ab\0\0XY", 6));
  // A seek to 2^40 is accepted, as only the write needs the room; when that write fails the file
  // must keep its 6 bytes.
  EXPECT_EQ(dos_.Seek(file.value, int64_t{1} << 40), deOk);
  EXPECT_EQ(dos_.Write(file.value, Bytes("z")), deWriteFault) << "no room that far out";
  EXPECT_EQ(dos_.Size(file.value).value, 6);
}

TEST_F(MemoryDosTest, DriveLettersAndCaseAreMapped) {
  dos_.WriteFile("/srv/dos/c/bbs/main/users.dat", "users");
  dos_.MapDrive('c', "/srv/dos/c");
  EXPECT_EQ(ContentsOf("C:\\BBS\\MAIN\\USERS.DAT"), "users");
  // With no separator after the colon the path still starts at the mapped directory, not at a
  // current directory.
  EXPECT_EQ(ContentsOf("C:BBS/Main/Users.Dat"), "users");
  EXPECT_EQ(ContentsOf("D:\\srv\\dos\\c\\bbs\\main\\users.dat"), "users")
      << "an unmapped drive stands for /";

  const DosResult<FileHandle> created = dos_.Create("C:\\BBS\\MAIN\\KW.USR");
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(dos_.Close(created.value), deOk);
  // This spelling differs from "users.dat" only in case, so Create empties the existing file
  // instead of adding a third name. The list below therefore has two names, "KW.USR" first because
  // 'K' sorts before 'u'.
  const DosResult<FileHandle> again = dos_.Create("c:/Bbs/Main/Users.Dat");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(dos_.Close(again.value), deOk);
  EXPECT_EQ(dos_.List("/srv/dos/c/bbs/main"), (std::vector<std::string>{"KW.USR", "users.dat"}));
  EXPECT_EQ(dos_.ReadFile("/srv/dos/c/bbs/main/users.dat"), "") << "Create emptied that file";
}

TEST_F(MemoryDosTest, AnExactNameWinsThenTheFirstInByteOrder) {
  dos_.WriteFile("/bbs/users.dat", "lower");
  dos_.WriteFile("/bbs/Users.Dat", "mixed");
  EXPECT_EQ(ContentsOf("/BBS/USERS.DAT"), "mixed") << "'U' sorts before 'u'";
  dos_.WriteFile("/bbs/USERS.DAT", "exact");
  EXPECT_EQ(ContentsOf("/BBS/USERS.DAT"), "exact");
  // This is the check that proves the exact match: "users.dat" is last of the three in byte order,
  // whereas "USERS.DAT" above would also have been found as the first.
  EXPECT_EQ(ContentsOf("/bbs/users.dat"), "lower");
  dos_.WriteFile("/bbs/\x9B.DAT", "o-slash");
  // The two bytes are the small and capital form of one letter in CP865, so folding beyond ASCII
  // would find the file.
  EXPECT_EQ(ContentsOf("/BBS/\x9D.DAT"), "error 2") << "CP865 letters are not folded";
}

TEST_F(MemoryDosTest, DotsStepAndChangeDirectoryMovesRelativePaths) {
  dos_.WriteFile("/BBS/DOOR/KW.CFG", "door");
  dos_.WriteFile("/BBS/MAIN/USERS.DAT", "users");
  EXPECT_EQ(ContentsOf("KW.CFG"), "error 2") << "the current directory starts at /";
  EXPECT_EQ(dos_.ChangeDirectory("/BBS/DOOR/MISSING"), dePathNotFound);
  EXPECT_EQ(dos_.ChangeDirectory("/BBS/DOOR/KW.CFG"), dePathNotFound);
  // Drive C is not mapped here and stands for "/", so this moves to /BBS/DOOR, with both names
  // matched without regard to case.
  EXPECT_EQ(dos_.ChangeDirectory("c:\\bbs\\door"), deOk);
  EXPECT_EQ(ContentsOf("KW.CFG"), "door");
  EXPECT_EQ(ContentsOf(".\\kw.cfg"), "door");
  EXPECT_EQ(ContentsOf("..\\MAIN\\USERS.DAT"), "users");
  EXPECT_EQ(ContentsOf("\\..\\..\\BBS\\MAIN\\USERS.DAT"), "users") << "the root's .. is itself";
  // ".." is not cancelled against the name before it: the walk must first enter KW.CFG, which
  // fails with 3, although the shortened path would name a file that exists.
  EXPECT_EQ(ContentsOf("KW.CFG\\..\\KW.CFG"), "error 3") << "a file is no directory";
  EXPECT_EQ(dos_.ChangeDirectory(".."), deOk);
  EXPECT_EQ(ContentsOf("MAIN\\USERS.DAT"), "users");

  // The current directory is still /BBS at this point. Relative paths are walked from the root
  // through its name, so they fail with 3, and Create does not bring the directory back.
  dos_.Remove("/BBS");
  EXPECT_EQ(ContentsOf("MAIN\\USERS.DAT"), "error 3") << "the current directory is gone";
  EXPECT_EQ(dos_.Create("KW.CFG").error, dePathNotFound);
}

TEST_F(MemoryDosTest, NewFilesAreSpeltAsTheProgramSpellsThem) {
  dos_.MakeDirectory("/Door");
  const DosResult<FileHandle> file = dos_.Create("/DOOR/kw.Usr");
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(dos_.Close(file.value), deOk);
  const DosResult<FileHandle> log = dos_.OpenOrCreate("/DOOR/KW.LOG");
  ASSERT_TRUE(log.ok());
  EXPECT_EQ(dos_.Close(log.value), deOk);
  // A single entry shows that "/DOOR" was matched to "Door" and no second directory was made.
  EXPECT_EQ(dos_.List("/"), (std::vector<std::string>{"Door"}));
  EXPECT_EQ(dos_.List("/Door"), (std::vector<std::string>{"KW.LOG", "kw.Usr"}));
}

TEST_F(MemoryDosTest, WhatTheTestWritesAnOpenHandleReads) {
  dos_.WriteFile("/KW.USR", "first");
  const DosResult<FileHandle> file = dos_.Open("/KW.USR", omReadWriteDenyAll);
  ASSERT_TRUE(file.ok());
  dos_.WriteFile("/KW.USR", "second");
  std::vector<uint8_t> buffer(10);
  // The buffer is larger than the file, so 6 is the whole of "second". The handle was opened on
  // "first" and its position is still 0, as replacing the bytes does not move it.
  EXPECT_EQ(dos_.Read(file.value, buffer).value, 6u) << "the test's hand passes every lock";
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 6), "second");

  // Removed while open: the handle keeps its file, the name is free.
  EXPECT_TRUE(dos_.Remove("/KW.USR"));
  EXPECT_FALSE(dos_.Exists("/KW.USR"));
  EXPECT_FALSE(dos_.Remove("/KW.USR"));
  // The read left the position at 6, so the byte goes at the end of the removed file and makes it
  // 7 long.
  EXPECT_EQ(dos_.Write(file.value, Bytes("!")), deOk);
  EXPECT_EQ(dos_.Size(file.value).value, 7);
  const DosResult<FileHandle> fresh = dos_.Create("/KW.USR");
  EXPECT_EQ(fresh.error, deOk) << "a new file under the name is not held";
  EXPECT_EQ(dos_.Close(fresh.value), deOk);
  EXPECT_EQ(dos_.Close(file.value), deOk);
  // Empty, so the name leads to the new file and not to the 7 bytes written through the old
  // handle.
  EXPECT_EQ(dos_.ReadFile("/KW.USR"), "");
}

TEST_F(MemoryDosTest, TheTestsSideThrowsWhereTheTreeDoesNotFit) {
  dos_.WriteFile("/BBS/USERS.DAT", "");
  EXPECT_THROW(dos_.ReadFile("/BBS/MISSING"), std::runtime_error);
  EXPECT_THROW(dos_.ReadFile("/BBS"), std::runtime_error);
  // A directory cannot be replaced by a file; the next two lines are the reverse, a file where a
  // directory is needed, on the way and at the end.
  EXPECT_THROW(dos_.WriteFile("/BBS", "x"), std::runtime_error);
  EXPECT_THROW(dos_.WriteFile("/BBS/USERS.DAT/X", "x"), std::runtime_error);
  EXPECT_THROW(dos_.MakeDirectory("/BBS/USERS.DAT"), std::runtime_error);
  EXPECT_THROW(dos_.List("/BBS/USERS.DAT"), std::runtime_error);
  EXPECT_TRUE(dos_.Exists("/BBS"));
  EXPECT_FALSE(dos_.Exists("/bbs")) << "the test's names are exact, as the host's";
  EXPECT_TRUE(dos_.Exists("/"));
  EXPECT_TRUE(dos_.Remove("/BBS"));
  EXPECT_TRUE(dos_.List("/").empty()) << "a directory goes with all it holds";
}

// Faults come from the SimDos wrapped around it (see sim_dos_test.cpp); a
// refused open or a failed call must leave no hold and no byte behind.
TEST_F(MemoryDosTest, FaultsInjectedAroundItLeaveTheFilesAsTheyWere) {
  SimClock clock;
  SimDos faulty(dos_, clock);
  dos_.WriteFile("/KW.USR", "12345678");
  // One refusal only, which the next line uses up; the open further down must succeed for the read
  // and write faults to be reached.
  faulty.RefuseOpens("KW.USR", 1);
  EXPECT_EQ(faulty.Open("/KW.USR", omReadWriteDenyAll).error, deAccessDenied);
  EXPECT_EQ(dos_.openFiles(), 0u) << "the refusal never reached the memory DOS";

  faulty.FailWriteNumber("KW.USR", 1);
  faulty.FailReadNumber("KW.USR", 1);
  const DosResult<FileHandle> file = faulty.Open("/KW.USR", omReadWriteDenyAll);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(faulty.Write(file.value, Bytes("AB")), deWriteFault);
  std::vector<uint8_t> buffer(2);
  EXPECT_EQ(faulty.Read(file.value, buffer).error, deReadFault);
  // The faults were for the first write and the first read, so this second read goes through. Had
  // the failed write of two bytes moved the position, it would return "34" instead of "12".
  EXPECT_EQ(faulty.Read(file.value, buffer).value, 2u);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "12") << "nothing moved the position";
  EXPECT_EQ(faulty.Close(file.value), deOk);
  EXPECT_EQ(dos_.ReadFile("/KW.USR"), "12345678");
  EXPECT_EQ(dos_.openFiles(), 0u);
}

TEST_F(MemoryDosTest, ProgramMemoryAndClockAreLeftToTheSimDos) {
  EXPECT_EQ(dos_.ProgramPath(), "");
  EXPECT_EQ(dos_.LargestFreeBlock(), 0xFFFFFFFFu);
  EXPECT_EQ(dos_.Now(), DateTime{});
}

}  // namespace
}  // namespace kw::platform::sim
