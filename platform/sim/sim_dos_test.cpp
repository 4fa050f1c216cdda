/*
 * Runs SimDos over a MemoryDos and checks what reaches the wrapped files, which call numbers fail,
 * which opens are refused and what is counted under a file name. The fixture writes two files of
 * eight bytes for each test. Reading them two bytes at a time makes the returned characters show
 * the file position.
 */
#include "platform/sim/sim_dos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/memory_dos.h"

namespace kw::platform::sim {
namespace {

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

class SimDosTest : public ::testing::Test {
 protected:
  // Where the test's files lie in the memory DOS: C:\BBS.
  static std::string Path(const std::string& name) { return "/BBS/" + name; }

  SimDosTest() {
    files_.WriteFile(Path("USERS.DAT"), "abcdefgh");
    files_.WriteFile(Path("KW.USR"), "12345678");
  }

  FileHandle OpenOk(const std::string& name, uint8_t mode = omReadDenyNone) {
    const DosResult<FileHandle> file = dos_.Open(Path(name), mode);
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void; after a failed
    // open the test goes on with the value it got.
    EXPECT_EQ(file.error, deOk) << name;
    return file.value;
  }

  // The DOS result of reading two bytes, and the bytes when they came.
  std::string ReadTwo(FileHandle file) {
    std::vector<uint8_t> buffer(2);
    const DosResult<size_t> got = dos_.Read(file, buffer);
    // Errors become text such as "error 30", so one string comparison covers both the bytes and
    // the failure.
    if (!got.ok()) return "error " + std::to_string(got.error);
    return std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got.value));
  }

  // dos_ is built on references to files_ and clock_, so both must be declared before it; they are
  // then also destroyed after it.
  MemoryDos files_;
  SimClock clock_;
  SimDos dos_{files_, clock_};
};

TEST_F(SimDosTest, FilesGoToTheWrappedDos) {
  const DosResult<FileHandle> file = dos_.Create(Path("KW.CMT"));
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(dos_.Write(file.value, Bytes("comment")), deOk);
  EXPECT_EQ(dos_.Seek(file.value, 3), deOk);
  // Offset 3 of "comment" is the second m, so two bytes from there are "me".
  EXPECT_EQ(ReadTwo(file.value), "me");
  EXPECT_EQ(dos_.Size(file.value).value, 7);
  EXPECT_EQ(dos_.Close(file.value), deOk);
  EXPECT_EQ(files_.ReadFile(Path("KW.CMT")), "comment");
  EXPECT_EQ(dos_.Open(Path("MISSING"), omReadDenyNone).error, deFileNotFound);
}

TEST_F(SimDosTest, NthReadFailsOnceAndTouchesNothing) {
  // The fault is planned before the file is opened: the name alone is enough to make the record.
  dos_.FailReadNumber("users.dat", 3);
  const FileHandle users = OpenOk("USERS.DAT");
  const FileHandle other = OpenOk("KW.USR");
  EXPECT_EQ(ReadTwo(users), "ab");
  EXPECT_EQ(ReadTwo(other), "12") << "reads of other files do not count";
  EXPECT_EQ(ReadTwo(users), "cd");
  EXPECT_EQ(ReadTwo(users), "error 30");
  // Two good reads left the position at 4. The failed third one did not move it, so the fourth
  // call starts at "e".
  EXPECT_EQ(ReadTwo(users), "ef") << "the failed read left the position";
  EXPECT_EQ(ReadTwo(users), "gh");
  EXPECT_EQ(dos_.ReadCount("USERS.DAT"), 5);
  EXPECT_EQ(dos_.ReadCount("KW.USR"), 1);
}

TEST_F(SimDosTest, CountingStartsAtTheCallAndGoesOnAcrossOpens) {
  FileHandle users = OpenOk("USERS.DAT");
  EXPECT_EQ(ReadTwo(users), "ab");
  // One read is already counted, so n = 2 means call 3: "cd" is call 2, and the first read after
  // reopening is call 3.
  dos_.FailReadNumber("USERS.DAT", 2);
  EXPECT_EQ(ReadTwo(users), "cd");
  EXPECT_EQ(dos_.Close(users), deOk);
  users = OpenOk("USERS.DAT");
  EXPECT_EQ(ReadTwo(users), "error 30");
  // The new handle starts at offset 0 and the failed read did not advance it.
  EXPECT_EQ(ReadTwo(users), "ab");
}

TEST_F(SimDosTest, NthWriteFailsAndWritesNothing) {
  dos_.FailWriteNumber("KW.USR", 2);
  const FileHandle file = OpenOk("kw.usr", omReadWriteDenyAll);
  EXPECT_EQ(dos_.Write(file, Bytes("AB")), deOk);
  EXPECT_EQ(dos_.Write(file, Bytes("CD")), deWriteFault);
  EXPECT_EQ(dos_.Write(file, Bytes("EF")), deOk);
  EXPECT_EQ(dos_.Close(file), deOk);
  // AB fills offsets 0 and 1, CD never reaches the file, and EF lands at 2 and 3, leaving 5678 as
  // it was.
  EXPECT_EQ(files_.ReadFile(Path("KW.USR")), "ABEF5678");
  EXPECT_EQ(dos_.WriteCount("KW.USR"), 3);
}

TEST_F(SimDosTest, FaultsFollowTheFileNotAReusedHandle) {
  const FileHandle first = OpenOk("USERS.DAT");
  EXPECT_EQ(dos_.Close(first), deOk);
  // The error comes from the wrapped DOS. Close has removed the handle's name, so the call is
  // counted nowhere.
  EXPECT_EQ(ReadTwo(first), "error 6");
  EXPECT_EQ(dos_.ReadCount("USERS.DAT"), 0) << "a closed handle belongs to no file";
  const FileHandle second = OpenOk("KW.USR");
  // Planned while only KW.USR is open: even if the second handle has the first one's number, the
  // fault must wait for a read of USERS.DAT.
  dos_.FailReadNumber("USERS.DAT", 1);
  EXPECT_EQ(ReadTwo(second), "12");
  EXPECT_EQ(dos_.ReadCount("USERS.DAT"), 0);
}

TEST_F(SimDosTest, RefusedOpensAndModesAreRecorded) {
  dos_.RefuseOpens("USERS.DAT", 2);
  const std::string dosStyle = "C:\\BBS\\Users.Dat";
  // A DOS path and a slash path in different case draw on the same two refusals, which shows that
  // the folded last component is the key.
  EXPECT_EQ(dos_.Open(dosStyle, omReadWriteDenyAll).error, deAccessDenied);
  EXPECT_EQ(dos_.Open(Path("USERS.DAT"), omReadDenyNone).error, deAccessDenied);
  const DosResult<FileHandle> third = dos_.Open(Path("USERS.DAT"), omReadWriteDenyAll);
  EXPECT_EQ(third.error, deOk);
  EXPECT_EQ(dos_.OpenCount("users.dat"), 3);
  EXPECT_EQ(dos_.OpenModes("USERS.DAT"),
            (std::vector<uint8_t>{omReadWriteDenyAll, omReadDenyNone, omReadWriteDenyAll}));
  EXPECT_EQ(dos_.Close(third.value), deOk);

  dos_.RefuseOpens("KW.USR", 1);
  // Create does not look at the refusals, so the one planned above is still unspent afterwards.
  const DosResult<FileHandle> created = dos_.Create(Path("KW.USR"));
  EXPECT_EQ(created.error, deOk) << "Create is not refused";
  EXPECT_EQ(dos_.Close(created.value), deOk);
  EXPECT_EQ(dos_.CreateCount("KW.USR"), 1);
  EXPECT_EQ(dos_.OpenCount("KW.USR"), 0);
  EXPECT_EQ(dos_.OpenCount("NEVER.OPENED"), 0);

  dos_.RefuseOpens("KW.LOG", 1);
  EXPECT_EQ(dos_.OpenOrCreate(Path("KW.LOG")).error, deAccessDenied);
  EXPECT_FALSE(files_.Exists(Path("KW.LOG"))) << "a refusal creates nothing";
  // The single refusal was used up by the call before, so this one reaches the wrapped DOS and
  // makes the file.
  const DosResult<FileHandle> log = dos_.OpenOrCreate(Path("KW.LOG"));
  EXPECT_EQ(log.error, deOk);
  EXPECT_EQ(dos_.Write(log.value, std::vector<uint8_t>{'x'}), deOk);
  EXPECT_EQ(dos_.Close(log.value), deOk);
  // Two entries: the refused call and the successful one, both recorded with the fixed mode of
  // OpenOrCreate.
  EXPECT_EQ(dos_.OpenModes("KW.LOG"),
            (std::vector<uint8_t>{omReadWriteDenyAll, omReadWriteDenyAll}));
  EXPECT_EQ(dos_.WriteCount("KW.LOG"), 1) << "its handle is the file's";
  EXPECT_EQ(dos_.CreateCount("KW.LOG"), 0);
  EXPECT_TRUE(dos_.OpenModes("NEVER.OPENED").empty());
}

TEST_F(SimDosTest, ClockMemoryAndProgramPathAreTheTestsToSet) {
  clock_.Set(DateTime{1996, 6, 15, 23, 59, 59, 95});
  clock_.Tick();
  // One step of 10 hundredths takes 95 to 105, which carries through second, minute and hour into
  // the next day and leaves 5.
  EXPECT_EQ(dos_.Now(), (DateTime{1996, 6, 16, 0, 0, 0, 5}));

  EXPECT_EQ(dos_.LargestFreeBlock(), 0xFFFFFFFFu);
  dos_.SetLargestFreeBlock(19999);
  EXPECT_EQ(dos_.LargestFreeBlock(), 19999u);

  EXPECT_EQ(dos_.ProgramPath(), "/kw/KESTROWA");
  dos_.SetProgramPath("C:\\BBS\\KW\\KESTROWA.EXE");
  EXPECT_EQ(dos_.ProgramPath(), "C:\\BBS\\KW\\KESTROWA.EXE");
}

TEST_F(SimDosTest, ChangeDirectoryIsForwarded) {
  EXPECT_EQ(dos_.ChangeDirectory(Path("NOWHERE")), dePathNotFound);
  EXPECT_EQ(dos_.ChangeDirectory("C:\\BBS"), deOk);
  // A bare name opens only if the wrapped DOS took the directory change, since the file lies in
  // C:\BBS.
  const DosResult<FileHandle> file = dos_.Open("KW.USR", omReadDenyNone);
  EXPECT_EQ(file.error, deOk);
  if (file.ok()) {
    EXPECT_EQ(dos_.Close(file.value), deOk);
  }
}

}  // namespace
}  // namespace kw::platform::sim
