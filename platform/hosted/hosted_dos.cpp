/*
 * Serves DOS file calls with Linux descriptors. An open maps the DOS path to a host path, tries it
 * on the host and hands the descriptor to Adopt, which checks the volume, takes the lock and
 * registers the file; reads, writes, seeks and views then find that entry by its handle. Each
 * entry remembers position and size, so these calls must keep both in step with the kernel or mark
 * them unknown. Failures pass through Refused, which turns an errno into a DOS error and keeps the
 * details for LastRefusal. Changing directory moves the whole process and drops the remembered
 * paths.
 */
#include "platform/hosted/hosted_dos.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/hosted/held_file_wait.h"
#include "platform/hosted/mapped_view.h"
#include "platform/hosted/program_location.h"
#include "platform/hosted/whole_write.h"

namespace kw::platform::hosted {

namespace {

constexpr uint32_t kUnlimitedMemory = 0xFFFFFFFF;

// Gives the access bits alone; callers add O_CREAT, O_CLOEXEC and the like. A value outside the
// three cases falls through to reading only.
int AccessFlags(FileAccess access) {
  switch (access) {
    case FileAccess::faRead:
      return O_RDONLY;
    case FileAccess::faWrite:
      return O_WRONLY;
    case FileAccess::faReadWrite:
      return O_RDWR;
  }
  return O_RDONLY;
}

// The mode 0666 counts only when O_CREAT makes a new file, and the umask cuts it: 022 leaves 0644.
// A signal during the open causes another try; other failures return -1 with errno still set for
// the caller.
int OpenHost(const std::string& hostPath, int flags) {
  int descriptor;
  do {
    descriptor = open(hostPath.c_str(), flags, 0666);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

// An open that failed because some component of the path is not there.
bool IsMiss(int errorNumber) { return errorNumber == ENOENT || errorNumber == ENOTDIR; }

}  // namespace

// A relative host path is made absolute at once, since a later ChangeDirectory would change what
// it means: from /srv/door, "../main/USERS" is kept as /srv/main/USERS. If the working directory
// cannot be read, the path stays relative. Calls on an open handle pass no DOS path and so get no
// drive hint.
DosError HostedDos::Refused(int errorNumber, HostCall call, const std::string& hostPath,
                            std::string_view dosPath) {
  last_ = PosixRefusal(errorNumber, call, hostPath);
  if (!last_.hostPath.empty() && last_.hostPath.front() != '/') {
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    if (!error) last_.hostPath = (here / last_.hostPath).lexically_normal().string();
  }
  // A path that led nowhere may be a drive mapped wrong, or not at all.
  const bool missing = last_.error == deFileNotFound || last_.error == dePathNotFound;
  if (missing && !dosPath.empty()) last_.hint = paths_.DriveHint(dosPath);
  return last_.error;
}

// For a refusal decided here rather than by a host call: there is no errno to translate, so the
// caller's words give the reason.
DosError HostedDos::Refused(DosError error, std::string reason) {
  last_ = DosRefusal{error, error, "", std::move(reason), ""};
  return error;
}

HostedDos::HostedDos() : HostedDos(ProcessEnvironment()) {}

HostedDos::HostedDos(EnvironmentLookup environment) : paths_(std::move(environment)) {}

// Close would erase the entry this loop stands on, so the descriptors are closed directly and the
// map goes with the object.
HostedDos::~HostedDos() {
  for (const auto& [handle, file] : files_) close(file.descriptor);
}

// Owns the descriptor from here on: each failing path closes it, and success leaves that to Close
// or the destructor. The volume is judged before the lock, so no time is spent waiting for a lock
// that other hosts would not see.
DosResult<FileHandle> HostedDos::Adopt(int descriptor, dev_t device, const OpenModeRule& rule,
                                       const std::string& hostPath, std::string_view dosPath,
                                       int32_t waitHundredths) {
  const VolumeKind volume = volumes_.KindOf(descriptor, device);
  if (volume == VolumeKind::vkLocksNotShared) {
    close(descriptor);
    return {Refused(deAccessDenied, volumes_.WhyRefused(device))};
  }
  const int error =
      TakeFileLock(descriptor, rule.exclusive, waitHundredths, hostPath, beforeWaiting_);
  if (error != 0) {
    close(descriptor);
    return {Refused(error, HostCall::hcLock, hostPath, dosPath)};
  }
  const bool shared = volume == VolumeKind::vkShared;
  if (shared) {
    // Must follow the lock: before it, a holder on another host could still be writing, and what
    // was read afresh would be out of date again.
    if (const int stale = SeeOtherClients(descriptor); stale != 0) {
      close(descriptor);
      return {Refused(stale, HostCall::hcRead, hostPath, dosPath)};
    }
  }
  OpenFile file;
  file.descriptor = descriptor;
  file.shared = shared;
  file.canRead = rule.access != FileAccess::faWrite;
  file.canWrite = rule.access != FileAccess::faRead;
  file.exclusive = rule.exclusive;
  file.hostPath = hostPath;
  // The descriptor is the handle. The kernel gives no number twice while it is open, so no live
  // entry is overwritten. The position starts at 0, as after open(2), and the size stays unknown
  // until asked for.
  files_[descriptor] = std::move(file);
  Succeeded();
  return {deOk, descriptor};
}

// The pointer leads into a map node, so it stays good while other files are opened or closed, but
// not past the Close of this handle.
HostedDos::OpenFile* HostedDos::Find(FileHandle file) {
  const auto found = files_.find(file);
  return found == files_.end() ? nullptr : &found->second;
}

int HostedDos::OpenMapped(std::string_view path, int flags, std::string& hostPath) {
  // With O_CREAT the directory's entries are matched first: trying the name as spelt would create
  // a second file beside one that differs only in case.
  const bool creating = (flags & O_CREAT) != 0;
  hostPath = paths_.Map(path, creating);
  int descriptor = OpenHost(hostPath, flags);
  // Only a missing component is worth another mapping. Other errors, such as EACCES, go back at
  // once with errno as the open left it.
  if (descriptor >= 0 || !IsMiss(errno)) return descriptor;
  std::string tried = hostPath;
  if (!creating) {
    hostPath = paths_.Map(path);
    if (hostPath != tried) {
      descriptor = OpenHost(hostPath, flags);
      if (descriptor >= 0 || !IsMiss(errno)) return descriptor;
      tried = hostPath;
    }
  }
  // Saved because the mapping below may make system calls that overwrite errno.
  const int miss = errno;
  paths_.Forget(path);
  hostPath = paths_.Map(path);
  // The fresh mapping led to the same path, so another open would repeat the miss; the saved errno
  // is handed back instead.
  if (hostPath == tried) {
    errno = miss;
    return -1;
  }
  return OpenHost(hostPath, flags);
}

DosResult<FileHandle> HostedDos::Open(std::string_view path, uint8_t mode) {
  return OpenWhenFree(path, mode, 0);
}

DosResult<FileHandle> HostedDos::OpenWhenFree(std::string_view path, uint8_t mode,
                                              int32_t hundredths) {
  const std::optional<OpenModeRule> rule = DecodeOpenMode(mode);
  if (!rule) return {Refused(deInvalidAccess, "an undefined open mode")};
  std::string hostPath;
  const int descriptor =
      OpenMapped(path, AccessFlags(rule->access) | O_CLOEXEC | O_NOCTTY, hostPath);
  if (descriptor < 0) return {Refused(errno, HostCall::hcOpen, hostPath, path)};
  struct stat status {};
  // Linux lets a directory be opened for reading, so it has to be caught here. Opened for writing
  // it already fails in open(2) with EISDIR, and both ways end in the same refusal.
  if (fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
    close(descriptor);
    return {Refused(EISDIR, HostCall::hcOpen, hostPath, path)};
  }
  return Adopt(descriptor, status.st_dev, *rule, hostPath, path, hundredths);
}

DosResult<FileHandle> HostedDos::OpenOrCreate(std::string_view path) {
  return OpenOrCreateWhenFree(path, 0);
}

DosResult<FileHandle> HostedDos::OpenOrCreateWhenFree(std::string_view path, int32_t hundredths) {
  std::string hostPath;
  // O_RDWR makes open(2) itself refuse a directory, so no check for one follows here.
  const int descriptor = OpenMapped(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, hostPath);
  if (descriptor < 0) return {Refused(errno, HostCall::hcOpen, hostPath, path)};
  struct stat status {};
  if (fstat(descriptor, &status) != 0) {
    const int error = errno;
    close(descriptor);
    return {Refused(error, HostCall::hcOpen, hostPath, path)};
  }
  return Adopt(descriptor, status.st_dev, OpenModeRule{FileAccess::faReadWrite, true}, hostPath,
               path, hundredths);
}

DosResult<FileHandle> HostedDos::Create(std::string_view path) {
  const DosResult<FileHandle> adopted = OpenOrCreate(path);
  if (!adopted.ok()) return adopted;
  // Only now that nobody else holds the file may it be emptied.
  if (ftruncate(adopted.value, 0) != 0) {
    // The entry was registered a moment ago, so Find cannot give null. The refusal is copied
    // before Close, which may note a failure of its own in its place.
    const DosError error = Refused(errno, HostCall::hcWrite, Find(adopted.value)->hostPath);
    const DosRefusal refusal = last_;
    Close(adopted.value);
    last_ = refusal;
    return {error};
  }
  OpenFile& created = files_[adopted.value];
  // Emptying counts as writing: on a shared volume Close must pass it on even if no Write follows.
  // With the size known to be 0 and the file held alone, the first Write needs no fstat.
  created.written = true;
  created.size = 0;
  return adopted;
}

// The entry is erased before anything can fail, so the handle is invalid afterwards whatever the
// result, and a second Close is refused with EBADF.
DosError HostedDos::Close(FileHandle file) {
  const auto found = files_.find(file);
  if (found == files_.end()) return Refused(EBADF, HostCall::hcClose);
  const int descriptor = found->second.descriptor;
  const bool unsynced = found->second.shared && found->second.written;
  const std::string hostPath = std::move(found->second.hostPath);
  files_.erase(found);
  // Synced while the lock is still held: the next holder, on another host,
  // reads what was written, and a write that did not arrive is reported.
  if (unsynced) {
    if (const int error = ReachOtherClients(descriptor); error != 0) {
      close(descriptor);
      return Refused(error, HostCall::hcClose, hostPath);
    }
  }
  // The descriptor is gone even when close reports an error; retrying could
  // close a descriptor opened meanwhile.
  if (close(descriptor) != 0 && errno != EINTR) {
    return Refused(errno, HostCall::hcClose, hostPath);
  }
  return deOk;
}

DosResult<int64_t> HostedDos::Size(FileHandle file) {
  OpenFile* open = Find(file);
  if (open == nullptr) return {Refused(EBADF, HostCall::hcRead)};
  struct stat status {};
  if (fstat(open->descriptor, &status) != 0) {
    return {Refused(errno, HostCall::hcRead, open->hostPath)};
  }
  // Also refreshes the remembered size, which a later Write on a file held alone starts from.
  open->size = static_cast<int64_t>(status.st_size);
  Succeeded();
  return {deOk, open->size};
}

DosError HostedDos::Seek(FileHandle file, int64_t offset) {
  OpenFile* open = Find(file);
  if (open == nullptr) return Refused(EBADF, HostCall::hcSeek);
  // Refusing negative offsets also protects the shortcut below: an unknown position is stored as
  // -1 and so can never equal the offset asked for.
  if (offset < 0) return Refused(EINVAL, HostCall::hcSeek);
  // A file read record after record is mostly where the next read starts.
  if (open->position == offset) return Succeeded();
  if (lseek(open->descriptor, static_cast<off_t>(offset), SEEK_SET) < 0) {
    return Refused(errno, HostCall::hcSeek, open->hostPath);
  }
  open->position = offset;
  return Succeeded();
}

// Reads until the buffer is full or the file ends, so a short count means end of file. Asking for
// 128 bytes at 100 in a file of 150 gets 50, then 0, and returns 50 with the position at 150.
DosResult<size_t> HostedDos::Read(FileHandle file, std::span<uint8_t> buffer) {
  OpenFile* open = Find(file);
  if (open == nullptr) return {Refused(EBADF, HostCall::hcRead)};
  if (!open->canRead) return {Refused(deAccessDenied, "opened for writing only")};
  size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t got = read(open->descriptor, buffer.data() + done, buffer.size() - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Earlier rounds may have moved the kernel's position already, so the next Seek must go to
      // the kernel.
      open->position = kUnknown;
      return {Refused(errno, HostCall::hcRead, open->hostPath)};
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  // An unknown position stays unknown; adding to -1 would produce a number that looks valid.
  if (open->position != kUnknown) open->position += static_cast<int64_t>(done);
  Succeeded();
  return {deOk, done};
}

DosResult<FileView> HostedDos::View(FileHandle file, int64_t offset, size_t length) {
  OpenFile* open = Find(file);
  if (open == nullptr) return {Refused(EBADF, HostCall::hcRead)};
  if (!open->canRead) return {Refused(deAccessDenied, "opened for writing only")};
  if (offset < 0) return {Refused(EINVAL, HostCall::hcSeek)};
  if (open->shared) return Dos::View(file, offset, length);
  const DosResult<int64_t> size = Size(file);
  if (!size.ok()) return {size.error};
  // Clamped at 0 before the cast, or an offset past the end would become a huge unsigned length.
  // In a file of 1000 bytes, offset 900 with length 200 gives 100 bytes; offset 1200 gives an
  // empty view and leaves the position at 1200.
  const auto left = static_cast<uint64_t>(std::max<int64_t>(size.value - offset, 0));
  const auto given = static_cast<size_t>(std::min<uint64_t>(length, left));
  FileView view;
  // mmap refuses a length of zero, so an empty view is returned without mapping.
  if (given > 0) {
    MappedView mapped = MapForReading(open->descriptor, offset, given);
    if (mapped.error != 0) return {Refused(mapped.error, HostCall::hcRead, open->hostPath)};
    // No error and no view means the pages cannot be mapped here, so the bytes are copied instead.
    if (!mapped.view) return Dos::View(file, offset, length);
    view = std::move(*mapped.view);
  }
  // Where a Seek and a Read would leave it.
  if (const DosError error = Seek(file, offset + static_cast<int64_t>(given)); error != deOk) {
    return {error};
  }
  return {deOk, std::move(view)};
}

int HostedDos::Locate(OpenFile& file) {
  if (file.position == kUnknown) {
    const off_t position = lseek(file.descriptor, 0, SEEK_CUR);
    if (position < 0) return errno;
    file.position = static_cast<int64_t>(position);
  }
  if (file.size == kUnknown || !file.exclusive) {
    struct stat status {};
    if (fstat(file.descriptor, &status) != 0) return errno;
    file.size = static_cast<int64_t>(status.st_size);
  }
  return 0;
}

bool HostedDos::CrossesSizeLimit(uint64_t end) {
  // Ending exactly at the limit is allowed. With a limit of 4096 and the position at 4000, 96
  // bytes pass on the remembered value; 97 would end at 4097, so the limit is read again before
  // the write is refused.
  if (sizeLimit_ && end <= *sizeLimit_) return false;
  rlimit limit{};
  // Without a readable limit the write goes ahead and the kernel decides.
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  sizeLimit_ = limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : static_cast<uint64_t>(limit.rlim_cur);
  return end > *sizeLimit_;
}

DosError HostedDos::Write(FileHandle file, std::span<const uint8_t> data) {
  OpenFile* open = Find(file);
  if (open == nullptr) return Refused(EBADF, HostCall::hcWrite);
  if (!open->canWrite) return Refused(deAccessDenied, "opened for reading only");
  if (data.empty()) return Succeeded();
  // Set before the attempt, since even a failed write may have touched the file and Close must
  // then sync a shared one. An empty write has returned already and marks nothing.
  open->written = true;
  if (const int error = Locate(*open); error != 0) {
    return Refused(error, HostCall::hcWrite, open->hostPath);
  }
  // Over the file-size limit the kernel would write up to it and stop:
  // refuse the whole write instead, so nothing is torn.
  const WriteStart start{open->position, open->size};
  if (CrossesSizeLimit(static_cast<uint64_t>(start.position) + data.size())) {
    return Refused(EFBIG, HostCall::hcWrite, open->hostPath);
  }
  if (const WriteFailure failure = WriteWhole(open->descriptor, start, data);
      failure.errorNumber != 0) {
    // Undone as far as it could be: asked afresh next time.
    open->position = kUnknown;
    open->size = kUnknown;
    return Refused(failure.errorNumber, failure.call, open->hostPath);
  }
  open->position += static_cast<int64_t>(data.size());
  // Overwriting inside the file does not grow it: in 1000 bytes, 100 written at 200 move the
  // position to 300 and leave the size; written at 1000, they make both 1100.
  open->size = std::max(open->size, open->position);
  return Succeeded();
}

DosError HostedDos::ChangeDirectory(std::string_view path) {
  // Mapped afresh: it happens once a run, and every relative directory
  // remembered so far is relative to the old one.
  paths_.Forget(path);
  const std::string hostPath = paths_.Map(path);
  if (chdir(hostPath.c_str()) != 0) {
    return Refused(errno, HostCall::hcChangeDirectory, hostPath, path);
  }
  // Done only after chdir succeeded; on failure the old directory still holds, and the paths
  // remembered against it remain right.
  paths_.ForgetAll();
  return Succeeded();
}

std::string HostedDos::ProgramPath() {
  if (!startedAs_.empty()) {
    std::error_code error;
    const std::filesystem::path workingDirectory = std::filesystem::current_path(error);
    const std::string started =
        StartedProgramPath(startedAs_, workingDirectory.string(), ProcessEnvironment());
    if (!started.empty()) return started;
  }
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::string();
    // readlink neither ends the text with a null nor reports that it was cut. A result that fills
    // the buffer may be incomplete, so it is read again with twice the room: 256, then 512.
    if (static_cast<size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<size_t>(length));
    }
    buffer.resize(buffer.size() * 2);
  }
}

uint32_t HostedDos::LargestFreeBlock() { return kUnlimitedMemory; }

DateTime HostedDos::Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  DateTime result;
  result.year = local.tm_year + 1900;
  // localtime_r counts months from 0 and years from 1900, so March 2024 arrives as 2 and 124.
  result.month = local.tm_mon + 1;
  result.day = local.tm_mday;
  result.hour = local.tm_hour;
  result.minute = local.tm_min;
  result.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  // Taken from the same clock reading as the seconds, so the two cannot disagree: 987,654,321 ns
  // gives 98, and the range is 0 to 99.
  result.hundredths = static_cast<int>(now.tv_nsec / 10'000'000);
  return result;
}

}  // namespace kw::platform::hosted
