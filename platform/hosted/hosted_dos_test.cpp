/*
 * Exercises the DOS-style file layer against real files in a temporary directory: sharing between
 * opens, error codes, reads and writes, undoing of failed writes, drive and case mapping, and the
 * clock. A rule between processes, or one needing a process-wide limit, another user or a private
 * mount, runs in an OtherProcess child, which hands one int back through result(). The parent then
 * compares that number and, where it matters, the bytes left on disk. Inside the children,
 * negative numbers mark a step that went wrong before or around the call being tested.
 */
#include "platform/hosted/hosted_dos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testsupport/platform/hosted/other_process.h"
#include "testsupport/sanitized_build.h"
#include "testsupport/temp_dir.h"

namespace kw::platform::hosted {
namespace {

using testsupport::TempDir;

// Negative, so it cannot collide with a mode byte, which runs from 0 to 255; one int can then
// carry either a mode or a choice of call.
constexpr int kCreate = -1;        // in place of a mode byte: Create instead of Open
constexpr int kOpenOrCreate = -2;  // OpenOrCreate instead of Open

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Both special values are sorted out before the cast, so the narrowing to uint8_t meets real mode
// bytes and not -1 or -2, which would turn into 255 or 254.
DosResult<FileHandle> OpenOrCreate(Dos& dos, const std::string& path, int mode) {
  if (mode == kOpenOrCreate) return dos.OpenOrCreate(path);
  return mode == kCreate ? dos.Create(path) : dos.Open(path, static_cast<uint8_t>(mode));
}

// A process that holds `path` opened with `mode` (or created) until released.
OtherProcess Holder(const std::string& path, int mode) {
  // The handle inside the result is dropped without a Close, which is what keeps the file open in
  // that process after the function has returned its error code.
  return OtherProcess([path, mode](Dos& dos) { return OpenOrCreate(dos, path, mode).error; });
}

// One pairing of two opens on the same file. The title becomes part of the test's name, so it must
// be unique and made of letters, digits or underscores.
struct SharingCase {
  const char* title;
  int heldWith;    // the other process's mode byte, or kCreate
  int openedWith;  // this process's
  // What this process's open returns while the other still has the file; after the release every
  // case expects deOk.
  DosError whileHeld;
};

class HostedDosSharingTest : public ::testing::TestWithParam<SharingCase> {};

// Tries the same open twice, once against the holder and once after it has let go, so a refusal is
// shown to come from the holder and not from the mode or the file.
TEST_P(HostedDosSharingTest, OtherProcessDecidesUntilItCloses) {
  const SharingCase& c = GetParam();
  TempDir temp;
  temp.WriteFile("USERS.DAT", "record bytes");
  const std::string path = temp / "USERS.DAT";
  HostedDos dos(nullptr);

  OtherProcess other = Holder(path, c.heldWith);
  // Checked before this process opens anything: the other's open must already have succeeded, or
  // the two would race and the refusal would prove nothing.
  ASSERT_EQ(other.result(), deOk);
  // Taken after the holder's open, because a holder that used Create has already emptied the file:
  // the text to compare with is then "" and not "record bytes".
  const std::string before = temp.ReadFile("USERS.DAT");
  DosResult<FileHandle> opened = OpenOrCreate(dos, path, c.openedWith);
  EXPECT_EQ(opened.error, c.whileHeld);
  if (opened.ok()) {
    EXPECT_EQ(dos.Close(opened.value), deOk);
  } else {
    EXPECT_EQ(temp.ReadFile("USERS.DAT"), before) << "a refused open must change nothing";
    // Open itself returns the plain access error; the extended code in the refusal is what tells a
    // sharing conflict from a permission problem, for which ARefusedPermissionIsNotAHeldFile
    // expects deAccessDenied in both places.
    const DosRefusal refusal = dos.LastRefusal();
    EXPECT_EQ(refusal.error, deAccessDenied);
    EXPECT_EQ(refusal.extended, deSharingViolation) << "a held file, not a denied one";
    EXPECT_EQ(refusal.hostPath, path);
  }

  other.Release();
  opened = OpenOrCreate(dos, path, c.openedWith);
  EXPECT_EQ(opened.error, deOk) << "once the other process has closed";
  if (opened.ok()) {
    EXPECT_EQ(dos.Close(opened.value), deOk);
  }
}

// Two opens get along in this table just when both deny nothing, as with two readers, or a reader
// beside 0x42, the value called kReadWriteDenyNone further down. Any pairing with a compatibility,
// deny-all, 0x20, Create or OpenOrCreate open on either side is refused, whichever came first.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostedDosSharingTest,
    ::testing::Values(
        SharingCase{"TwoReaders", omReadDenyNone, omReadDenyNone, deOk},
        SharingCase{"WriterWhileRead", omReadDenyNone, omReadWriteDenyAll, deAccessDenied},
        SharingCase{"ReaderWhileWritten", omReadWriteDenyAll, omReadDenyNone, deAccessDenied},
        SharingCase{"TwoWriters", omReadWriteDenyAll, omReadWriteDenyAll, deAccessDenied},
        SharingCase{"ReaderWhileCompatibility", omCompatibility, omReadDenyNone, deAccessDenied},
        SharingCase{"WriterWhileCompatibility", omCompatibility, omReadWriteDenyAll,
                    deAccessDenied},
        SharingCase{"CompatibilityWhileRead", omReadDenyNone, omCompatibility, deAccessDenied},
        SharingCase{"CompatibilityWhileWritten", omReadWriteDenyAll, omCompatibility,
                    deAccessDenied},
        SharingCase{"ReaderBesideDenyNoneWriter", 0x42, omReadDenyNone, deOk},
        SharingCase{"ReaderWhileDenyWrite", 0x20, omReadDenyNone, deAccessDenied},
        SharingCase{"ReaderWhileCreated", kCreate, omReadDenyNone, deAccessDenied},
        SharingCase{"CreateWhileRead", omReadDenyNone, kCreate, deAccessDenied},
        SharingCase{"CreateWhileWritten", omReadWriteDenyAll, kCreate, deAccessDenied},
        SharingCase{"ReaderWhileOpenOrCreate", kOpenOrCreate, omReadDenyNone, deAccessDenied},
        SharingCase{"OpenOrCreateWhileRead", omReadDenyNone, kOpenOrCreate, deAccessDenied},
        SharingCase{"TwoOpenOrCreates", kOpenOrCreate, kOpenOrCreate, deAccessDenied}),
    [](const ::testing::TestParamInfo<SharingCase>& param) { return param.param.title; });

// The conflict must show even between two handles of one HostedDos. POSIX record locks would not
// pass here, since they do not conflict within a single process.
TEST(HostedDosSharing, SameProcessOpensShareByTheSameRules) {
  TempDir temp;
  temp.WriteFile("KW.USR", "x");
  HostedDos dos(nullptr);
  const DosResult<FileHandle> first = dos.Open(temp / "KW.USR", omReadWriteDenyAll);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(dos.Open(temp / "KW.USR", omReadDenyNone).error, deAccessDenied);
  EXPECT_EQ(dos.Close(first.value), deOk);
  const DosResult<FileHandle> again = dos.Open(temp / "KW.USR", omReadWriteDenyAll);
  EXPECT_TRUE(again.ok()) << "Close must release the lock";
}

// The handle is thrown away inside the inner scope, so nothing but the destructor can give the
// file back before the second object asks for it with deny-all.
TEST(HostedDosSharing, DestructionReleasesWhatIsStillOpen) {
  TempDir temp;
  temp.WriteFile("KW.CMT", "");
  {
    HostedDos forgetful(nullptr);
    ASSERT_TRUE(forgetful.Open(temp / "KW.CMT", omReadWriteDenyAll).ok());
  }
  HostedDos dos(nullptr);
  EXPECT_TRUE(dos.Open(temp / "KW.CMT", omReadWriteDenyAll).ok());
}

// Members are destroyed in reverse order, so dos_ goes before temp_, and handles a test left open
// are gone before the directory is. Each test gets a fresh pair.
class HostedDosTest : public ::testing::Test {
 protected:
  TempDir temp_;
  HostedDos dos_{nullptr};
};

struct MissingCase {
  const char* path;  // below the temporary directory, which holds FILE
  DosError expected;
};

// Takes the parameter through WithParamInterface because HostedDosTest already derives from Test;
// TestWithParam would bring in a second Test base.
class HostedDosMissingTest : public HostedDosTest,
                             public ::testing::WithParamInterface<MissingCase> {};

// Open is tried first, while nothing exists at the path, and must leave it that way; the two
// creating calls follow and may succeed only where the parent directory exists.
TEST_P(HostedDosMissingTest, OpenAndCreateTellFileFromDirectory) {
  temp_.WriteFile("FILE", "");
  const std::string path = temp_ / GetParam().path;
  EXPECT_EQ(dos_.Open(path, omReadDenyNone).error, GetParam().expected);
  EXPECT_FALSE(std::filesystem::exists(path)) << "Open never creates";
  // Keeps just the error, so a successful Create leaves its handle open in dos_. That is why the
  // OpenOrCreate on the next line meets a held file.
  const DosError created = dos_.Create(path).error;
  const DosError openedOrCreated = dos_.OpenOrCreate(path).error;
  if (GetParam().expected == deFileNotFound) {
    EXPECT_EQ(created, deOk);
    EXPECT_EQ(openedOrCreated, deAccessDenied) << "still held by the Create";
  } else {
    EXPECT_EQ(created, GetParam().expected);
    EXPECT_EQ(openedOrCreated, GetParam().expected);
  }
}

// Covers both halves of the call: an existing file keeps its bytes and opens for reading and
// writing at position 0, and a missing one appears with size 0.
TEST_F(HostedDosTest, OpenOrCreateKeepsAnExistingFileAndCreatesAMissingOne) {
  temp_.WriteFile("KW.LOG", "first line\n");
  const DosResult<FileHandle> existing = dos_.OpenOrCreate(temp_ / "KW.LOG");
  ASSERT_TRUE(existing.ok());
  // "first line" is ten bytes and the newline makes eleven; a call that emptied the file would
  // give 0.
  EXPECT_EQ(dos_.Size(existing.value).value, 11);
  std::vector<uint8_t> buffer(5);
  EXPECT_EQ(dos_.Read(existing.value, buffer).value, 5u) << "positioned at 0";
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "first");
  // The read left the position at 5, so without this seek to the end the new line would overwrite
  // " line" instead of being appended.
  EXPECT_EQ(dos_.Seek(existing.value, 11), deOk);
  EXPECT_EQ(dos_.Write(existing.value, Bytes("next\n")), deOk);
  EXPECT_EQ(dos_.Close(existing.value), deOk);
  EXPECT_EQ(temp_.ReadFile("KW.LOG"), "first line\nnext\n");

  const DosResult<FileHandle> missing = dos_.OpenOrCreate(temp_ / "NEW.LOG");
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(dos_.Size(missing.value).value, 0);
  EXPECT_EQ(dos_.Close(missing.value), deOk);
  EXPECT_TRUE(std::filesystem::exists(temp_ / "NEW.LOG"));
}

// The first path lacks just its last name, so it is a missing file. The others fail earlier: one
// directory missing, two missing, or a plain file standing where a directory is needed.
INSTANTIATE_TEST_SUITE_P(Cases, HostedDosMissingTest,
                         ::testing::Values(MissingCase{"KW.USR", deFileNotFound},
                                           MissingCase{"NODIR/KW.USR", dePathNotFound},
                                           MissingCase{"NODIR/SUB/KW.USR", dePathNotFound},
                                           MissingCase{"FILE/KW.USR", dePathNotFound}));

// A directory is refused as access denied, while a bad mode byte has an error of its own, even
// though KW.CFG exists and nobody holds it.
TEST_F(HostedDosTest, DirectoryAndUndefinedModesAreRefused) {
  EXPECT_EQ(dos_.Open(temp_.path().string(), omReadDenyNone).error, deAccessDenied);
  temp_.WriteFile("KW.CFG", "");
  for (const uint8_t mode : std::vector<uint8_t>{0x03, 0x07, 0x50, 0x72}) {
    // The conversion to int makes a failure print the mode as a number; a uint8_t would be
    // streamed as a character.
    EXPECT_EQ(dos_.Open(temp_ / "KW.CFG", mode).error, deInvalidAccess) << int{mode};
  }
}

// Follows one handle through a gap, a short read and the end of the file. "abcdef" fills bytes 0
// to 5, the seek to 8 skips two, and "XY" lands on 8 and 9, which makes the size 10.
TEST_F(HostedDosTest, ReadWriteSeekAndSize) {
  const DosResult<FileHandle> file = dos_.Create(temp_ / "KW.IDX");
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(dos_.Write(file.value, Bytes("abcdef")), deOk);
  EXPECT_EQ(dos_.Seek(file.value, 8), deOk);
  EXPECT_EQ(dos_.Write(file.value, Bytes("XY")), deOk);
  // An empty write is a success that changes nothing: the size checked next is still 10.
  EXPECT_EQ(dos_.Write(file.value, {}), deOk);
  EXPECT_EQ(dos_.Size(file.value).value, 10);

  // From 4 there are six bytes left of the ten asked for: "ef", the two zero bytes of the gap, and
  // "XY". A short count at the end is a success, not an error.
  EXPECT_EQ(dos_.Seek(file.value, 4), deOk);
  std::vector<uint8_t> buffer(10, 0xEE);
  const DosResult<size_t> got = dos_.Read(file.value, buffer);
  ASSERT_TRUE(got.ok());
  ASSERT_EQ(got.value, 6u) << "fewer bytes at the end";
  // The length is given because the text contains zero bytes; built from the bare literal, the
  // string would stop after "ef".
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 6), std::string("ef\0\0XY", 6));
  // At the end a read yields a count of 0, which is how a caller learns there is no more.
  EXPECT_EQ(dos_.Read(file.value, buffer).value, 0u);
  // A position before the start is refused with its own code, not clamped to 0.
  EXPECT_EQ(dos_.Seek(file.value, -1), deInvalidFunction);
  EXPECT_EQ(dos_.Close(file.value), deOk);
  EXPECT_EQ(temp_.ReadFile("KW.IDX"), std::string("abcdef\0\0XY", 10));
}

// The size is checked through the handle and again on disk after the close, so the old contents
// are known to be gone in both views.
TEST_F(HostedDosTest, CreateEmptiesAFreeFile) {
  temp_.WriteFile("KW.CFG", "old contents");
  const DosResult<FileHandle> file = dos_.Create(temp_ / "KW.CFG");
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(dos_.Size(file.value).value, 0);
  EXPECT_EQ(dos_.Close(file.value), deOk);
  EXPECT_EQ(temp_.ReadFile("KW.CFG"), "");
}

// Sharing and access are separate: each handle is the sole one open, yet a reader may not write
// and a handle opened with 0x41 may not read. The last line shows that the refused write left
// "abc" alone.
TEST_F(HostedDosTest, AccessIsEnforcedPerHandle) {
  temp_.WriteFile("FILDIR", "abc");
  const DosResult<FileHandle> reader = dos_.Open(temp_ / "FILDIR", omReadDenyNone);
  ASSERT_TRUE(reader.ok());
  EXPECT_EQ(dos_.Write(reader.value, Bytes("z")), deAccessDenied);
  EXPECT_EQ(dos_.Close(reader.value), deOk);
  const DosResult<FileHandle> writer = dos_.Open(temp_ / "FILDIR", 0x41);
  ASSERT_TRUE(writer.ok());
  std::vector<uint8_t> buffer(3);
  EXPECT_EQ(dos_.Read(writer.value, buffer).error, deAccessDenied);
  EXPECT_EQ(dos_.Close(writer.value), deOk);
  EXPECT_EQ(temp_.ReadFile("FILDIR"), "abc");
}

TEST_F(HostedDosTest, UnknownOrClosedHandleIsInvalid) {
  temp_.WriteFile("KW.USR", "");
  const DosResult<FileHandle> file = dos_.Open(temp_ / "KW.USR", omReadDenyNone);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(dos_.Close(file.value), deOk);
  std::vector<uint8_t> buffer(1);
  // A handle that was valid once, then 0 and -1. 0 is normally the process's standard input, an
  // open descriptor that this object did not hand out, so the calls must check their own handles
  // and not just ask the kernel.
  for (const FileHandle handle : {file.value, 0, -1}) {
    EXPECT_EQ(dos_.Close(handle), deInvalidHandle);
    EXPECT_EQ(dos_.Read(handle, buffer).error, deInvalidHandle);
    EXPECT_EQ(dos_.Write(handle, buffer), deInvalidHandle);
    EXPECT_EQ(dos_.Seek(handle, 0), deInvalidHandle);
    EXPECT_EQ(dos_.Size(handle).error, deInvalidHandle);
  }
}

// Relies on a FileHandle being the host descriptor's number, which is what lets fcntl look at it.
// Without the flag a program started by exec would inherit the open file and keep it held.
TEST_F(HostedDosTest, DescriptorsAreClosedOnExec) {
  temp_.WriteFile("KW.USR", "");
  const DosResult<FileHandle> opened = dos_.Open(temp_ / "KW.USR", omReadDenyNone);
  const DosResult<FileHandle> created = dos_.Create(temp_ / "KW.IDX");
  ASSERT_TRUE(opened.ok() && created.ok());
  EXPECT_TRUE(fcntl(opened.value, F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(fcntl(created.value, F_GETFD) & FD_CLOEXEC);
}

// Run as root, a file's mode denies nothing: the refusal is met as nobody.
void BecomeSomeoneElse() {
  // An ordinary user is already bound by the file's mode, so nothing needs to change.
  if (geteuid() != 0) return;
  constexpr uid_t kNobody = 65534;
  // The group has to go first: once the user id is given up, the process no longer has the right
  // to change its group. _exit ends the child at once, without the exit handlers it inherited from
  // the test runner.
  if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(4);
}

TEST_F(HostedDosTest, ARefusedPermissionIsNotAHeldFile) {
  // Reachable by anyone, writable by no one.
  std::filesystem::permissions(temp_.path(), std::filesystem::perms::owner_all |
                                                 std::filesystem::perms::others_exec |
                                                 std::filesystem::perms::group_exec);
  // Written before the mode is narrowed below, since afterwards an ordinary user could not write
  // it.
  temp_.WriteFile("KW.USR", "records");
  const std::string path = temp_ / "KW.USR";
  std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  // The answer packed as error, extended error and whether the reason says so.
  OtherProcess denied([path](Dos& dos) {
    // Must come before the Open, which asks to write a file whose mode lets everyone read but
    // nobody write.
    BecomeSomeoneElse();
    const DosResult<FileHandle> opened = dos.Open(path, omReadWriteDenyAll);
    const DosRefusal refusal = dos.LastRefusal();
    const bool named = refusal.reason == "permission denied" && refusal.hostPath == path;
    // One int has to carry three answers. With error and extended error both deAccessDenied the
    // sum matches the expectation below; a sharing violation would change the middle part, and a
    // wrong reason or path would turn the final 1 into 0.
    return int{opened.error} * 1000 + int{refusal.extended} * 10 + (named ? 1 : 0);
  });
  EXPECT_EQ(denied.result(), deAccessDenied * 1000 + deAccessDenied * 10 + 1);
}

// Checks the reason as well as the code, so running out of descriptors is not mistaken for a
// missing or held file.
TEST_F(HostedDosTest, TooManyOpenFilesIsNamed) {
  if (testsupport::kSanitizedBuild) GTEST_SKIP() << "the sanitizer needs descriptors of its own";
  temp_.WriteFile("KW.CFG", "cfg");
  const std::string path = temp_ / "KW.CFG";
  OtherProcess starved([path](Dos& dos) {
    // The limit is one above the highest descriptor number allowed, so 3 leaves 0, 1 and 2.
    // Descriptors already open stay usable; only a new one is refused.
    const rlimit limit{3, 3};  // standard input, output and error, nothing more
    setrlimit(RLIMIT_NOFILE, &limit);
    const DosResult<FileHandle> opened = dos.Open(path, omReadDenyNone);
    const DosRefusal refusal = dos.LastRefusal();
    // A wrong reason comes back as -1, which cannot equal the expected code, so the parent's
    // single comparison checks both.
    return refusal.reason == "too many open files in this process" ? int{opened.error} : -1;
  });
  EXPECT_EQ(starved.result(), deTooManyOpenFiles);
}

TEST_F(HostedDosTest, AMissingDriveMappingIsNamedInTheRefusal) {
  // This lookup answers that no variable is set, whatever the name, so drive Q has no mapping
  // wherever the tests run.
  HostedDos dos([](const std::string&) { return std::optional<std::string>(); });
  // The unmapped drive falls back to the root and the backslashes turn into slashes, which gives
  // the host path expected in the refusal.
  EXPECT_EQ(dos.Open("Q:\\NO\\SUCH\\USERS.DAT", omReadDenyNone).error, dePathNotFound);
  const DosRefusal refusal = dos.LastRefusal();
  EXPECT_EQ(refusal.hostPath, "/NO/SUCH/USERS.DAT");
  EXPECT_EQ(refusal.reason, "no such directory");
  EXPECT_EQ(refusal.hint,
            "drive Q: is not mapped (KESTROWA_DRIVE_Q is not set), so it stands for /");
  // A second failure, this time without a drive letter, must replace the earlier refusal entirely;
  // a hint left over from drive Q would mislead.
  ASSERT_TRUE(dos.Open(temp_ / "missing", omReadDenyNone).error == deFileNotFound);
  EXPECT_EQ(dos.LastRefusal().hint, "") << "no drive, nothing to check";
  temp_.WriteFile("here", "x");
  const DosResult<FileHandle> opened = dos.Open(temp_ / "here", omReadDenyNone);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(dos.LastRefusal().error, deOk) << "a call that succeeded clears it";
  EXPECT_EQ(dos.Close(opened.value), deOk);
}

// Under a file-size limit a write that crosses it fails, and leaves the file
// as it was: what it overwrote put back, what it appended cut off.
TEST_F(HostedDosTest, AWriteThatFailsPartwayIsUndone) {
  const std::string path = temp_ / "KW.USR";
  temp_.WriteFile("KW.USR", "0123456789abcdef");
  OtherProcess limited([path](Dos& dos) {
    // The default action of SIGXFSZ ends the process. Ignored, it lets the write fail with an
    // error that the code can report and undo.
    signal(SIGXFSZ, SIG_IGN);
    // The file has 16 bytes, and twelve written from 12 would reach 24, so the limit of 20 falls
    // inside the appended part.
    const rlimit limit{20, 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    const DosResult<FileHandle> file = dos.Open(path, omReadWriteDenyAll);
    if (!file.ok()) return -int{file.error};
    // Overwrites "cdef" and would append eight bytes past the limit.
    if (dos.Seek(file.value, 12) != deOk) return -1;
    const DosError error = dos.Write(file.value, Bytes("CDEFGHIJKLMN"));
    const bool named = dos.LastRefusal().reason.starts_with("file too large");
    // The position is where the write began.
    if (dos.Write(file.value, Bytes("cd")) != deOk) return -2;
    return named ? int{error} : -3;
  });
  EXPECT_EQ(limited.result(), deWriteFault);
  // Read by the parent, which is not under the limit: the four overwritten letters are back and
  // the length is 16 again.
  EXPECT_EQ(temp_.ReadFile("KW.USR"), "0123456789abcdef");
}

// A handle shared with other writers asks for the size at every write: a
// file grown through another handle since is not cut back to what this one
// saw. The limit is lowered after the first write, past the check before the
// write: the kernel stops it partway, and it is undone all the same.
TEST_F(HostedDosTest, ASharedFileGrownByAnotherWriterIsNotCutBack) {
  const std::string path = temp_ / "KW.LOG";
  temp_.WriteFile("KW.LOG", "0123456789");
  OtherProcess limited([path](Dos& dos) {
    signal(SIGXFSZ, SIG_IGN);
    constexpr uint8_t kReadWriteDenyNone = 0x42;
    // Both opens must deny nothing, or the second would be refused; they stand for two programs
    // writing the same log.
    const DosResult<FileHandle> mine = dos.Open(path, kReadWriteDenyNone);
    const DosResult<FileHandle> other = dos.Open(path, kReadWriteDenyNone);
    if (!mine.ok() || !other.ok()) return -1;
    // This handle writes while the file is 10 bytes long. A size remembered from here would be out
    // of date once the other handle has grown the file to 20.
    if (dos.Write(mine.value, Bytes("ab")) != deOk) return -2;
    if (dos.Seek(other.value, 10) != deOk) return -3;
    if (dos.Write(other.value, Bytes("ABCDEFGHIJ")) != deOk) return -4;
    // Bytes 20 to 23 still fit and 24 does not, while the write below spans 16 to 27. Undoing it
    // must restore "GHIJ" and cut back to 20, not to 10.
    const rlimit limit{24, 24};
    setrlimit(RLIMIT_FSIZE, &limit);
    // Rewrites the other's "GHIJ" and goes on past the limit.
    if (dos.Seek(mine.value, 16) != deOk) return -5;
    const DosError error = dos.Write(mine.value, Bytes("klmnopqrstuv"));
    const bool named = dos.LastRefusal().reason.starts_with("file too large");
    // Lands on 16 and 17 if the position was restored, which is why the final text shows "ghIJ"
    // after the other's "ABCDEF".
    if (dos.Write(mine.value, Bytes("gh")) != deOk) return -6;
    return named ? int{error} : -7;
  });
  EXPECT_EQ(limited.result(), deWriteFault);
  EXPECT_EQ(temp_.ReadFile("KW.LOG"), "ab23456789ABCDEFghIJ");
}

// Position and size are followed through reads, seeks and writes on a file
// held alone, as the kernel has them.
TEST_F(HostedDosTest, WritesLandWhereReadsAndSeeksLeftThePosition) {
  // The steps give "0123ab6789" after the first write, add "XY" at 10, put "Z" at 14 beyond a gap,
  // then "yz" at 11 and 12. The last write stays inside the file, so the size remains 15 and one
  // zero byte is left at 13.
  temp_.WriteFile("USERS.DAT", "0123456789");
  const DosResult<FileHandle> file = dos_.Open(temp_ / "USERS.DAT", omReadWriteDenyAll);
  ASSERT_TRUE(file.ok());
  std::vector<uint8_t> four(4);
  ASSERT_EQ(dos_.Read(file.value, four).value, 4u);
  EXPECT_EQ(dos_.Write(file.value, Bytes("ab")), deOk);
  std::vector<uint8_t> rest(8);
  // Asks for eight bytes but gets "6789". The position must advance by the four received, not the
  // eight asked for, or "XY" would land at 14.
  ASSERT_EQ(dos_.Read(file.value, rest).value, 4u) << "read to the end";
  EXPECT_EQ(dos_.Write(file.value, Bytes("XY")), deOk);
  EXPECT_EQ(dos_.Size(file.value).value, 12);
  EXPECT_EQ(dos_.Seek(file.value, 14), deOk);
  EXPECT_EQ(dos_.Write(file.value, Bytes("Z")), deOk);
  EXPECT_EQ(dos_.Seek(file.value, 11), deOk);
  EXPECT_EQ(dos_.Write(file.value, Bytes("yz")), deOk);
  EXPECT_EQ(dos_.Size(file.value).value, 15);
  EXPECT_EQ(dos_.Close(file.value), deOk);
  EXPECT_EQ(temp_.ReadFile("USERS.DAT"), std::string("0123ab6789Xyz\0Z", 15));
}

// On a full disk a write that rewrites the last bytes and goes on past the
// end fails partway; the file is left as it was, its old bytes put back.
TEST_F(HostedDosTest, AWriteThatRunsOutOfRoomIsUndone) {
  const std::string disk = temp_ / "disk";
  std::filesystem::create_directory(disk);
  // A tmpfs of its own, in a mount namespace of the child's own.
  OtherProcess full([disk](Dos& dos) {
    // A new mount namespace needs a privilege the test may lack. Result 1 stands for that and
    // makes the parent skip instead of fail.
    if (unshare(CLONE_NEWNS) != 0) return 1;
    // Made private first, so that the mount below does not spread back to the host's own mount
    // tree.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 1;
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k") != 0) return 1;
    const std::string path = disk + "/KW.CMT";
    const DosResult<FileHandle> file = dos.Create(path);
    if (!file.ok()) return -int{file.error};
    const std::vector<uint8_t> old(8192, 'o');
    if (dos.Write(file.value, old) != deOk) return -1;
    // Starting at 8000 the write covers the last 192 old bytes before it grows the file, so the
    // undo has something to put back as well as something to cut off.
    if (dos.Seek(file.value, 8000) != deOk) return -2;
    // Far more than the 16 KiB the file system holds, so it has to fail whatever the page size.
    const std::vector<uint8_t> fresh(65536, 'n');
    const DosError error = dos.Write(file.value, fresh);
    const bool named = dos.LastRefusal().reason.starts_with("no space");
    if (dos.Close(file.value) != deOk) return -3;
    // Larger than the 8192 bytes expected, so appended bytes left behind would be read too and
    // make the comparison fail. The check is made in the child because the mount is visible only
    // in its namespace.
    std::vector<uint8_t> kept(9000);
    const int descriptor = open(path.c_str(), O_RDONLY);
    const ssize_t size = read(descriptor, kept.data(), kept.size());
    close(descriptor);
    // A failed read becomes an empty vector, which differs from the old contents and so ends in
    // -4.
    kept.resize(size < 0 ? 0 : static_cast<size_t>(size));
    if (kept != old) return -4;
    return named ? int{error} : -5;
  });
  if (full.result() == 1) GTEST_SKIP() << "no private tmpfs can be mounted here";
  EXPECT_EQ(full.result(), deWriteFault);
}

// The file starts empty and twenty bytes meet a limit of ten. A partial write must come back as an
// error and not as success with fewer bytes.
TEST_F(HostedDosTest, WriteCutShortIsAWriteFault) {
  const std::string path = temp_ / "USERS.DAT";
  // In a process of its own: the file size limit would hit the test runner too.
  OtherProcess limited([path](Dos& dos) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{10, 10};
    setrlimit(RLIMIT_FSIZE, &limit);
    const DosResult<FileHandle> file = dos.Create(path);
    if (!file.ok()) return -int{file.error};
    return int{dos.Write(file.value, Bytes("twenty bytes of data"))};
  });
  EXPECT_EQ(limited.result(), deWriteFault);
}

// The variable for drive C points at the temporary directory, and names spelled in capitals must
// find the lower-case ones on a host that tells them apart.
TEST_F(HostedDosTest, DriveLettersAndCaseAreMapped) {
  temp_.WriteFile("bbs/main/users.dat", "users");
  HostedDos dos([this](const std::string& name) -> std::optional<std::string> {
    if (name == "KESTROWA_DRIVE_C") return temp_.path().string();
    return std::nullopt;
  });
  const DosResult<FileHandle> users = dos.Open("C:\\BBS\\MAIN\\USERS.DAT", omReadDenyNone);
  ASSERT_TRUE(users.ok());
  std::vector<uint8_t> buffer(16);
  EXPECT_EQ(dos.Read(users.value, buffer).value, 5u);
  EXPECT_EQ(dos.Close(users.value), deOk);

  // No spelling of this name exists yet, so the new file gets the name as given, inside the
  // directory found as bbs/main.
  const DosResult<FileHandle> created = dos.Create("C:\\BBS\\MAIN\\KW.USR");
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(dos.Close(created.value), deOk);
  // Forward slashes, a small drive letter and mixed case must all lead to the existing users.dat;
  // otherwise a second file would appear in the listing below.
  const DosResult<FileHandle> again = dos.Create("c:/Bbs/Main/Users.Dat");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(dos.Close(again.value), deOk);

  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(temp_.path() / "bbs/main")) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified, so the names are sorted first; capitals sort before small
  // letters.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"KW.USR", "users.dat"}));
  EXPECT_EQ(temp_.ReadFile("bbs/main/users.dat"), "") << "Create emptied the existing file";
}

// What `path` holds, read through `dos`; "error N" when it cannot be opened.
std::string ContentsOf(HostedDos& dos, const std::string& path) {
  // Turns a failure into text so that a test can compare contents and errors with the same call.
  // Code 2 is a missing file and 3 a missing directory.
  const DosResult<FileHandle> file = dos.Open(path, omReadDenyNone);
  if (!file.ok()) return "error " + std::to_string(int{file.error});
  // Longer contents would be cut at 64 bytes; the texts these tests write are far shorter.
  std::vector<uint8_t> buffer(64);
  const DosResult<size_t> got = dos.Read(file.value, buffer);
  EXPECT_EQ(dos.Close(file.value), deOk);
  return std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got.value));
}

// One HostedDos is kept throughout while the directory changes behind its back, so each lookup
// starts with whatever it learned from the earlier ones.
TEST_F(HostedDosTest, ARememberedDirectoryIsLookedUpAgainOnAMiss) {
  temp_.WriteFile("bbs/users.dat", "users");
  HostedDos dos([this](const std::string& name) -> std::optional<std::string> {
    if (name == "KESTROWA_DRIVE_C") return temp_.path().string();
    return std::nullopt;
  });
  EXPECT_EQ(ContentsOf(dos, "C:\\BBS\\USERS.DAT"), "users");
  EXPECT_EQ(ContentsOf(dos, "C:\\BBS\\KW.CMT"), "error 2");

  // Renamed meanwhile, and a missing file made under another case.
  std::filesystem::rename(temp_.path() / "bbs", temp_.path() / "Bbs");
  temp_.WriteFile("Bbs/kw.cmt", "comments");
  // The directory found as bbs is now Bbs. The old mapping leads nowhere, so the path has to be
  // searched again before an error is returned.
  EXPECT_EQ(ContentsOf(dos, "C:\\BBS\\USERS.DAT"), "users");
  EXPECT_EQ(ContentsOf(dos, "C:\\BBS\\KW.CMT"), "comments");
  const DosResult<FileHandle> created = dos.Create("C:\\BBS\\KW.CMT");
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(dos.Close(created.value), deOk);
  EXPECT_EQ(temp_.ReadFile("Bbs/kw.cmt"), "") << "Create found the file it stands for";

  // The exact name still wins over a remembered directory's other spellings.
  temp_.WriteFile("Bbs/USERS.DAT", "exact");
  // users.dat and USERS.DAT now both exist, and the one spelled as asked must be taken, although
  // the other was found before.
  EXPECT_EQ(ContentsOf(dos, "C:\\BBS\\USERS.DAT"), "exact");

  std::filesystem::remove_all(temp_.path() / "Bbs");
  // With the directory itself gone the answer changes from a missing file to a missing path, and
  // Create must not bring the directory back.
  EXPECT_EQ(ContentsOf(dos, "C:\\BBS\\USERS.DAT"), "error 3");
  EXPECT_EQ(dos.Create("C:\\BBS\\KW.CMT").error, dePathNotFound);
}

TEST_F(HostedDosTest, ChangeDirectoryMapsThePath) {
  temp_.WriteFile("Door/kw.cfg", "cfg");
  // With a null buffer the C library allocates the text, hence the free at the end. The working
  // directory belongs to the whole process, so it is restored before other tests run.
  char* saved = getcwd(nullptr, 0);
  ASSERT_NE(saved, nullptr);
  // A failed change comes first; the path is absolute, so the next call does not depend on where
  // this one left the process.
  EXPECT_EQ(dos_.ChangeDirectory(temp_.path().string() + "\\DOOR\\MISSING"), dePathNotFound);
  EXPECT_EQ(dos_.ChangeDirectory(temp_.path().string() + "\\DOOR"), deOk);
  const DosResult<FileHandle> file = dos_.Open("KW.CFG", omReadDenyNone);
  EXPECT_TRUE(file.ok());
  if (file.ok()) {
    EXPECT_EQ(dos_.Close(file.value), deOk);
  }
  // A relative directory mapped before the change is mapped anew after it:
  // the old mapping would find a file too, but not the one that wins.
  temp_.WriteFile("Door/sub/kw.usr", "door");
  temp_.WriteFile("Other/SUB/KW.USR", "other");
  temp_.WriteFile("Other/sub/kw.usr", "stale");
  // Makes dos_ map the relative SUB to Door/sub. After the move the same mapping would read
  // Other/sub and give "stale", while a new search finds the exact SUB and gives "other".
  EXPECT_EQ(ContentsOf(dos_, "SUB\\KW.USR"), "door");
  EXPECT_EQ(dos_.ChangeDirectory(temp_.path().string() + "\\OTHER"), deOk);
  EXPECT_EQ(ContentsOf(dos_, "SUB\\KW.USR"), "other");
  EXPECT_EQ(chdir(saved), 0);
  free(saved);
}

TEST_F(HostedDosTest, ProgramMemoryAndClock) {
  EXPECT_EQ(dos_.ProgramPath(), std::filesystem::read_symlink("/proc/self/exe").string());
  // The largest value 32 bits can hold.
  EXPECT_EQ(dos_.LargestFreeBlock(), 0xFFFFFFFFu);

  // The same clock as Now() reads: time() may run a tick behind it.
  timespec before{};
  clock_gettime(CLOCK_REALTIME, &before);
  const DateTime now = dos_.Now();
  timespec after{};
  clock_gettime(CLOCK_REALTIME, &after);
  bool matches = false;
  // The second may turn over between the clock readings, so Now() may agree with either the one
  // before or the one after. tm counts years from 1900 and months from 0, hence the additions.
  for (const timespec& moment : {before, after}) {
    tm local{};
    localtime_r(&moment.tv_sec, &local);
    matches = matches || (now.year == local.tm_year + 1900 && now.month == local.tm_mon + 1 &&
                          now.day == local.tm_mday && now.hour == local.tm_hour &&
                          now.minute == local.tm_min && now.second == local.tm_sec);
  }
  EXPECT_TRUE(matches) << now.hour << ":" << now.minute << ":" << now.second;
  EXPECT_GE(now.hundredths, 0);
  EXPECT_LE(now.hundredths, 99);
}

}  // namespace
}  // namespace kw::platform::hosted
