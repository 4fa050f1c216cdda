#include "platform/hosted/hosted_dos.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/hosted/held_file_wait.h"
#include "platform/hosted/program_location.h"

namespace kw::platform::hosted {

namespace {

constexpr uint32_t kUnlimitedMemory = 0xFFFFFFFF;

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

// The directory part of a host path, as open(2) would search it.
std::string ParentOf(const std::string& hostPath) {
  const size_t slash = hostPath.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return hostPath.substr(0, slash);
}

int OpenHost(const std::string& hostPath, int flags) {
  int descriptor;
  do {
    descriptor = open(hostPath.c_str(), flags, 0666);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

// An open that failed because some component of the path is not there.
bool IsMiss(int errorNumber) { return errorNumber == ENOENT || errorNumber == ENOTDIR; }

bool IsDirectory(const std::string& hostPath) {
  struct stat status {};
  return stat(hostPath.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

DosRefusal PosixRefusal(int errorNumber, HostCall call, const std::string& hostPath) {
  DosRefusal refusal;
  refusal.hostPath = hostPath;
  const auto answer = [&](DosError error, std::string reason, DosError extended = deOk) {
    refusal.error = error;
    refusal.extended = extended == deOk ? error : extended;
    refusal.reason = std::move(reason);
    return refusal;
  };
  switch (errorNumber) {
    case ENOENT:
      if (call == HostCall::hcOpen) {
        return IsDirectory(ParentOf(hostPath)) ? answer(deFileNotFound, "no such file")
                                               : answer(dePathNotFound, "no such directory");
      }
      if (call == HostCall::hcChangeDirectory) return answer(dePathNotFound, "no such directory");
      break;
    case ENOTDIR:
      return answer(dePathNotFound, "a part of the path is not a directory");
    case ENAMETOOLONG:
      return answer(dePathNotFound, "the name is too long");
    case ELOOP:
      return answer(dePathNotFound, "too many symbolic links");
    case EWOULDBLOCK:
      if (call == HostCall::hcLock) {
        return answer(deAccessDenied, "held by another program", deSharingViolation);
      }
      break;
    case EACCES:
      return answer(deAccessDenied, "permission denied");
    case EPERM:
      return answer(deAccessDenied, "operation not permitted");
    case EROFS:
      return answer(deAccessDenied, "read-only file system");
    case ETXTBSY:
      return answer(deAccessDenied, "a running program's file");
    case EISDIR:
      return answer(deAccessDenied, "a directory");
    case EBUSY:
      return answer(deAccessDenied, "device or resource busy");
    case EMFILE:
      return answer(deTooManyOpenFiles, "too many open files in this process");
    case ENFILE:
      return answer(deTooManyOpenFiles, "too many open files in the system");
    case EBADF:
      return answer(deInvalidHandle, "not an open file");
    case EINVAL:
    case EOVERFLOW:
      if (call == HostCall::hcSeek) return answer(deInvalidFunction, "a position out of range");
      break;
    default:
      break;
  }
  std::string reason;
  switch (errorNumber) {
    case EFBIG:
      reason = "file too large (the file-size limit, ulimit -f)";
      break;
    case ENOSPC:
      reason = "no space left on the device";
      break;
    case EDQUOT:
      reason = "disk quota exceeded";
      break;
    default:
      reason = std::strerror(errorNumber);
      break;
  }
  switch (call) {
    case HostCall::hcRead:
      return answer(deReadFault, reason);
    case HostCall::hcWrite:
    case HostCall::hcClose:
      return answer(deWriteFault, reason);
    case HostCall::hcChangeDirectory:
      return answer(dePathNotFound, reason);
    case HostCall::hcOpen:
    case HostCall::hcLock:
    case HostCall::hcSeek:
      break;
  }
  // What DOS answers a request it refuses for a reason it has no code for.
  return answer(deAccessDenied, reason);
}

DosError PosixError(int errorNumber, HostCall call, const std::string& hostPath) {
  return PosixRefusal(errorNumber, call, hostPath).error;
}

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

DosError HostedDos::Refused(DosError error, std::string reason) {
  last_ = DosRefusal{error, error, "", std::move(reason), ""};
  return error;
}

HostedDos::HostedDos() : HostedDos(ProcessEnvironment()) {}

HostedDos::HostedDos(EnvironmentLookup environment) : paths_(std::move(environment)) {}

HostedDos::~HostedDos() {
  for (const auto& [handle, file] : files_) close(file.descriptor);
}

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
  file.hostPath = hostPath;
  files_[descriptor] = std::move(file);
  Succeeded();
  return {deOk, descriptor};
}

const HostedDos::OpenFile* HostedDos::Find(FileHandle file) const {
  const auto found = files_.find(file);
  return found == files_.end() ? nullptr : &found->second;
}

int HostedDos::OpenMapped(std::string_view path, int flags, std::string& hostPath) {
  const bool creating = (flags & O_CREAT) != 0;
  hostPath = paths_.Map(path, creating);
  int descriptor = OpenHost(hostPath, flags);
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
  const int miss = errno;
  paths_.Forget(path);
  hostPath = paths_.Map(path);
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
    const DosError error = Refused(errno, HostCall::hcWrite, Find(adopted.value)->hostPath);
    const DosRefusal refusal = last_;
    Close(adopted.value);
    last_ = refusal;
    return {error};
  }
  files_[adopted.value].written = true;
  return adopted;
}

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
  const OpenFile* open = Find(file);
  if (open == nullptr) return {Refused(EBADF, HostCall::hcRead)};
  struct stat status {};
  if (fstat(open->descriptor, &status) != 0) {
    return {Refused(errno, HostCall::hcRead, open->hostPath)};
  }
  Succeeded();
  return {deOk, static_cast<int64_t>(status.st_size)};
}

DosError HostedDos::Seek(FileHandle file, int64_t offset) {
  const OpenFile* open = Find(file);
  if (open == nullptr) return Refused(EBADF, HostCall::hcSeek);
  if (offset < 0) return Refused(EINVAL, HostCall::hcSeek);
  if (lseek(open->descriptor, static_cast<off_t>(offset), SEEK_SET) < 0) {
    return Refused(errno, HostCall::hcSeek, open->hostPath);
  }
  return Succeeded();
}

DosResult<size_t> HostedDos::Read(FileHandle file, std::span<uint8_t> buffer) {
  const OpenFile* open = Find(file);
  if (open == nullptr) return {Refused(EBADF, HostCall::hcRead)};
  if (!open->canRead) return {Refused(deAccessDenied, "opened for writing only")};
  size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t got = read(open->descriptor, buffer.data() + done, buffer.size() - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return {Refused(errno, HostCall::hcRead, open->hostPath)};
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  Succeeded();
  return {deOk, done};
}

void HostedDos::UndoWrite(int descriptor, int64_t start, const std::vector<uint8_t>& saved,
                          int64_t oldSize, size_t done) {
  const size_t restore = std::min(saved.size(), done);
  size_t put = 0;
  while (put < restore) {
    const ssize_t wrote = pwrite(descriptor, saved.data() + put, restore - put,
                                 static_cast<off_t>(start + static_cast<int64_t>(put)));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    put += static_cast<size_t>(wrote);
  }
  if (start + static_cast<int64_t>(done) > oldSize) {
    while (ftruncate(descriptor, static_cast<off_t>(std::max(oldSize, start))) != 0 &&
           errno == EINTR) {
    }
  }
  lseek(descriptor, static_cast<off_t>(start), SEEK_SET);
}

DosError HostedDos::Write(FileHandle file, std::span<const uint8_t> data) {
  const auto found = files_.find(file);
  if (found == files_.end()) return Refused(EBADF, HostCall::hcWrite);
  OpenFile* open = &found->second;
  if (!open->canWrite) return Refused(deAccessDenied, "opened for reading only");
  if (data.empty()) return Succeeded();
  open->written = true;
  // What the write may change, so that a failure partway can be undone.
  const int descriptor = open->descriptor;
  const off_t start = lseek(descriptor, 0, SEEK_CUR);
  struct stat status {};
  if (start < 0 || fstat(descriptor, &status) != 0) {
    return Refused(errno, HostCall::hcWrite, open->hostPath);
  }
  // Over the file-size limit the kernel would write up to it and stop:
  // refuse the whole write instead, so nothing is torn.
  rlimit sizeLimit{};
  if (getrlimit(RLIMIT_FSIZE, &sizeLimit) == 0 && sizeLimit.rlim_cur != RLIM_INFINITY &&
      static_cast<uint64_t>(start) + data.size() > sizeLimit.rlim_cur) {
    return Refused(EFBIG, HostCall::hcWrite, open->hostPath);
  }
  // Rewriting bytes the file already has needs no room and cannot cross the
  // limit; only what lies past the end can fail. The old bytes are kept only
  // when one write does both, so a failure can put them back.
  std::vector<uint8_t> saved;
  const off_t end = start + static_cast<off_t>(data.size());
  if (start < status.st_size && end > status.st_size) {
    saved.resize(std::min<size_t>(data.size(), static_cast<size_t>(status.st_size - start)));
    size_t got = 0;
    while (got < saved.size()) {
      const ssize_t read = pread(descriptor, saved.data() + got, saved.size() - got,
                                 static_cast<off_t>(start + static_cast<off_t>(got)));
      if (read < 0 && errno == EINTR) continue;
      if (read < 0 && errno == EBADF) break;  // a write-only descriptor: nothing to keep
      if (read < 0) return Refused(errno, HostCall::hcRead, open->hostPath);
      if (read == 0) break;
      got += static_cast<size_t>(read);
    }
    saved.resize(got);
  }
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t put = write(descriptor, data.data() + done, data.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      const int error = put < 0 ? errno : EIO;
      UndoWrite(descriptor, start, saved, status.st_size, done);
      return Refused(error, HostCall::hcWrite, open->hostPath);
    }
    done += static_cast<size_t>(put);
  }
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
  result.month = local.tm_mon + 1;
  result.day = local.tm_mday;
  result.hour = local.tm_hour;
  result.minute = local.tm_min;
  result.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  result.hundredths = static_cast<int>(now.tv_nsec / 10'000'000);
  return result;
}

}  // namespace kw::platform::hosted
