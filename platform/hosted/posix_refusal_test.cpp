/*
 * Checks the errno translation with two tables and one test on real paths. The first table goes
 * through PosixError and looks at the code alone; the second goes through PosixRefusal and
 * compares code, extended error and reason. Errnos are passed in as plain numbers, so no host call
 * has to fail; just the ENOENT opens depend on what is on disk, which a TempDir supplies.
 */
#include "platform/hosted/posix_refusal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "testsupport/temp_dir.h"

namespace kw::platform::hosted {
namespace {

using testsupport::TempDir;

// Runs each errno with the call it came from, since the same number can give different codes: EIO
// is a read fault from a read and a write fault from a write or a close.
TEST(PosixError, ErrnoBecomesTheDosCode) {
  TempDir temp;
  struct Case {
    int errorNumber;
    HostCall call;
    std::string path;
    DosError expected;
  };
  // The three ENOENT opens differ in their parent: the temporary directory exists, NODIR does not,
  // and the bare KW.USR has "." as its parent, which does. ENOLCK has no case of its own and a
  // lock has no fault code, so that row runs through every switch to the final access denied.
  const Case cases[] = {
      {ENOENT, HostCall::hcOpen, temp / "KW.USR", deFileNotFound},
      {ENOENT, HostCall::hcOpen, temp / "NODIR/KW.USR", dePathNotFound},
      {ENOENT, HostCall::hcOpen, "KW.USR", deFileNotFound},
      {ENOENT, HostCall::hcChangeDirectory, "", dePathNotFound},
      {ENOTDIR, HostCall::hcOpen, "", dePathNotFound},
      {EACCES, HostCall::hcOpen, "", deAccessDenied},
      {EPERM, HostCall::hcOpen, "", deAccessDenied},
      {EROFS, HostCall::hcOpen, "", deAccessDenied},
      {EWOULDBLOCK, HostCall::hcLock, "", deAccessDenied},
      {EMFILE, HostCall::hcOpen, "", deTooManyOpenFiles},
      {EBADF, HostCall::hcRead, "", deInvalidHandle},
      {EIO, HostCall::hcRead, "", deReadFault},
      {EIO, HostCall::hcWrite, "", deWriteFault},
      {ENOSPC, HostCall::hcWrite, "", deWriteFault},
      {EIO, HostCall::hcClose, "", deWriteFault},
      {EINVAL, HostCall::hcSeek, "", deInvalidFunction},
      {ENOLCK, HostCall::hcLock, "", deAccessDenied},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PosixError(c.errorNumber, c.call, c.path), c.expected)
        << "errno " << c.errorNumber << " path " << c.path;
  }
}

// The extended error and the reason tell apart what the code alone does not:
// a held file from a refused permission, and the write failures the SysOp
// can do something about.
TEST(PosixRefusal, ExtendedErrorAndReasonSayWhy) {
  struct Case {
    int errorNumber;
    HostCall call;
    DosError error;
    DosError extended;
    std::string reason;
  };
  // Rows with strerror as their reason are those that reach the default of the second switch;
  // comparing with strerror itself keeps them independent of the C library's wording.
  const Case cases[] = {
      {EWOULDBLOCK, HostCall::hcLock, deAccessDenied, deSharingViolation,
       "held by another program"},
      {EACCES, HostCall::hcOpen, deAccessDenied, deAccessDenied, "permission denied"},
      {EROFS, HostCall::hcWrite, deAccessDenied, deAccessDenied, "read-only file system"},
      {EFBIG, HostCall::hcWrite, deWriteFault, deWriteFault,
       "file too large (the file-size limit, ulimit -f)"},
      {ENOSPC, HostCall::hcClose, deWriteFault, deWriteFault, "no space left on the device"},
      {EDQUOT, HostCall::hcWrite, deWriteFault, deWriteFault, "disk quota exceeded"},
      // Only a lock's EWOULDBLOCK is a held file; elsewhere it has no code.
      {EWOULDBLOCK, HostCall::hcRead, deReadFault, deReadFault, std::strerror(EWOULDBLOCK)},
      // Only a seek's EINVAL is a position out of range.
      {EINVAL, HostCall::hcOpen, deAccessDenied, deAccessDenied, std::strerror(EINVAL)},
      {EINVAL, HostCall::hcSeek, deInvalidFunction, deInvalidFunction, "a position out of range"},
      {ENOMEM, HostCall::hcChangeDirectory, dePathNotFound, dePathNotFound, std::strerror(ENOMEM)},
  };
  for (const Case& c : cases) {
    // The path is left at its empty default, which is enough here because no row is an ENOENT
    // open, the one case that examines it.
    const DosRefusal refusal = PosixRefusal(c.errorNumber, c.call);
    EXPECT_EQ(refusal.error, c.error) << "errno " << c.errorNumber;
    EXPECT_EQ(refusal.extended, c.extended) << "errno " << c.errorNumber;
    EXPECT_EQ(refusal.reason, c.reason) << "errno " << c.errorNumber;
  }
}

TEST(PosixRefusal, AMissingPathIsKeptAndToldFileFromDirectory) {
  TempDir temp;
  const std::string missingFile = temp / "KW.LOG";
  const DosRefusal file = PosixRefusal(ENOENT, HostCall::hcOpen, missingFile);
  EXPECT_EQ(file.error, deFileNotFound);
  EXPECT_EQ(file.reason, "no such file");
  EXPECT_EQ(file.hostPath, missingFile);
  // A file where a directory should be is no directory either.
  temp.WriteFile("MAIN", "not a directory");
  // The parent of this path is MAIN, for which stat succeeds but S_ISDIR does not hold, so the
  // answer must be the missing directory and not the missing file.
  const std::string underAFile = temp / "MAIN/USERS.DAT";
  const DosRefusal directory = PosixRefusal(ENOENT, HostCall::hcOpen, underAFile);
  EXPECT_EQ(directory.error, dePathNotFound);
  EXPECT_EQ(directory.reason, "no such directory");
  EXPECT_EQ(directory.hostPath, underAFile);
}

}  // namespace
}  // namespace kw::platform::hosted
