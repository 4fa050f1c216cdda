// The DOS file services on Linux: open(2) with flock(2) standing in for the
// DOS sharing modes, so that the door shares MBBS's files with other door
// runs and with UPSTAT exactly as DOS SHARE would let it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/dos.h"
#include "platform/hosted/dos_path.h"
#include "platform/hosted/posix_refusal.h"
#include "platform/hosted/shared_volume.h"
#include "platform/open_mode.h"

namespace kw::platform::hosted {

// File handles are the host's descriptors.
class HostedDos final : public Dos {
 public:
  // Drive letters are mapped through the process's environment.
  HostedDos();
  explicit HostedDos(EnvironmentLookup environment);
  // Closes whatever is still open, releasing its locks.
  ~HostedDos() override;

  // Opens with O_CLOEXEC, then takes the lock without waiting; a lock held
  // elsewhere is 5. A directory is refused with 5. Paths are mapped through
  // the run's DosPathCache (see OpenMapped).
  DosResult<FileHandle> Open(std::string_view path, uint8_t mode) override;
  // Open and OpenOrCreate whose lock waits for a holder to let go, in a
  // blocking flock (held_file_wait.h).
  DosResult<FileHandle> OpenWhenFree(std::string_view path, uint8_t mode,
                                     int32_t hundredths) override;
  DosResult<FileHandle> OpenOrCreateWhenFree(std::string_view path, int32_t hundredths) override;
  // Opens or creates without truncating, takes the exclusive lock (a conflict
  // is 5 and leaves the file as it was), and only then empties the file.
  DosResult<FileHandle> Create(std::string_view path) override;
  // Create without the emptying.
  DosResult<FileHandle> OpenOrCreate(std::string_view path) override;
  DosError Close(FileHandle file) override;
  DosResult<int64_t> Size(FileHandle file) override;
  // A seek to where the file stands already asks nothing of the kernel.
  DosError Seek(FileHandle file, int64_t offset) override;
  // Reading a write-only handle, or writing a read-only one, is 5.
  DosResult<size_t> Read(FileHandle file, std::span<uint8_t> buffer) override;
  // A short write is continued; a write that fails partway (a file-size
  // limit, a full disk) is undone before the error is returned: the bytes it
  // overwrote are put back, what it appended is cut off, and the position is
  // where it was, so no record or line is left half-written (whole_write.h).
  // A write that would cross the file-size limit is refused whole, unwritten.
  DosError Write(FileHandle file, std::span<const uint8_t> data) override;
  // The file's pages, mapped (mapped_view.h); a copy, read, where they
  // cannot be, and on a volume other hosts write, whose pages this host
  // may not see changed.
  DosResult<FileView> View(FileHandle file, int64_t offset, size_t length) override;

  DosError ChangeDirectory(std::string_view path) override;
  // The path the program was started by (see SetStartedAs), else
  // readlink("/proc/self/exe"); "" when neither can be found.
  std::string ProgramPath() override;
  // Called as an open starts to wait for a holder: the machine hands out what
  // the program wrote, as at every wait. nullptr: nothing.
  void SetBeforeWaiting(std::function<void()> call) { beforeWaiting_ = std::move(call); }
  // argv[0] of the run, so a door started through a link in its directory
  // works there (StartedProgramPath).
  void SetStartedAs(std::string argv0) { startedAs_ = std::move(argv0); }
  // Memory is not the limit it was under DOS: always 0xFFFFFFFF.
  uint32_t LargestFreeBlock() override;
  // The system's local time (clock_gettime + localtime_r); a leap second reads
  // as second 59.
  DateTime Now() override;
  // The host path is absolute; a path with a drive that led nowhere says
  // what the drive is mapped to.
  DosRefusal LastRefusal() const override { return last_; }

 private:
  static constexpr int64_t kUnknown = -1;
  struct OpenFile {
    int descriptor = -1;
    bool canRead = false;
    bool canWrite = false;
    bool shared = false;   // on a volume other hosts write (shared_volume.h)
    bool written = false;  // written or emptied since it was opened
    // Held alone: no other opener can write it (OpenModeRule::exclusive).
    bool exclusive = false;
    // The descriptor's position as Seek, Read and Write left it, and the
    // file's size as last seen; kUnknown until known, or after a failure.
    // Kept so that a write asks the kernel for neither (see Locate).
    int64_t position = 0;
    int64_t size = kUnknown;
    std::string hostPath;  // as opened, for the refusals of calls on it
  };

  // open(2) of the file `path` stands for, with `flags`; `hostPath` gets the
  // host path of the last try (for the error code). The remembered directory
  // is tried first, with the name as spelt unless O_CREAT is in `flags` (an
  // exact match wins anyway); a missing name is then matched in the
  // directory's entries, and a miss there too maps the whole path afresh, so
  // a directory or file renamed meanwhile is still found. Returns the
  // descriptor, or -1 with errno set.
  int OpenMapped(std::string_view path, int flags, std::string& hostPath);
  // Takes the lock on a freshly opened descriptor on `device`, waiting up to
  // `waitHundredths` for a holder (TakeFileLock), and registers it; closes
  // the descriptor on failure. On a shared volume the file is then read
  // afresh from the volume; a volume whose locks stay on this host is
  // refused with 5 (not held: not waited out).
  DosResult<FileHandle> Adopt(int descriptor, dev_t device, const OpenModeRule& rule,
                              const std::string& hostPath, std::string_view dosPath,
                              int32_t waitHundredths);
  OpenFile* Find(FileHandle file);
  // Makes `file`'s position and size those a write starts from: the kernel
  // is asked for the position only when it is unknown, and for the size when
  // it is unknown or other openers may have changed it (a shared handle);
  // a file held alone changes only through this handle. 0 or errno.
  int Locate(OpenFile& file);
  // Whether a write ending at `end` crosses the file-size limit (ulimit -f).
  // The limit is read at the first write and again whenever a write would
  // cross it, so a raised limit lets the write through; a limit lowered after
  // the first write is met by the kernel partway, SIGXFSZ ignored as the
  // programs ignore it (end_signals.h), and the write undone.
  bool CrossesSizeLimit(uint64_t end);
  // Notes the last call's answer: deOk, or the refusal of `errorNumber`.
  DosError Succeeded() {
    last_.error = deOk;
    return deOk;
  }
  DosError Refused(int errorNumber, HostCall call, const std::string& hostPath = {},
                   std::string_view dosPath = {});
  DosError Refused(DosError error, std::string reason);

  DosPathCache paths_;
  SharedVolumes volumes_;
  std::string startedAs_;
  std::map<FileHandle, OpenFile> files_;
  std::optional<uint64_t> sizeLimit_;  // RLIMIT_FSIZE as last read; UINT64_MAX for none
  DosRefusal last_;
  std::function<void()> beforeWaiting_;
};

}  // namespace kw::platform::hosted
