#include "platform/hosted/hosted_dos.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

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

DosError PosixError(int errorNumber, HostCall call, const std::string& hostPath) {
  switch (errorNumber) {
    case ENOENT:
      if (call == HostCall::hcOpen) {
        return IsDirectory(ParentOf(hostPath)) ? deFileNotFound : dePathNotFound;
      }
      if (call == HostCall::hcChangeDirectory) return dePathNotFound;
      break;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dePathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EWOULDBLOCK:
    case ETXTBSY:
    case EISDIR:
    case EBUSY:
      return deAccessDenied;
    case EMFILE:
    case ENFILE:
      return deTooManyOpenFiles;
    case EBADF:
      return deInvalidHandle;
    case EINVAL:
    case EOVERFLOW:
      if (call == HostCall::hcSeek) return deInvalidFunction;
      break;
    default:
      break;
  }
  switch (call) {
    case HostCall::hcRead:
      return deReadFault;
    case HostCall::hcWrite:
    case HostCall::hcClose:
      return deWriteFault;
    case HostCall::hcChangeDirectory:
      return dePathNotFound;
    case HostCall::hcOpen:
    case HostCall::hcLock:
    case HostCall::hcSeek:
      break;
  }
  // What DOS answers a request it refuses for a reason it has no code for.
  return deAccessDenied;
}

HostedDos::HostedDos() : HostedDos(ProcessEnvironment()) {}

HostedDos::HostedDos(EnvironmentLookup environment) : paths_(std::move(environment)) {}

HostedDos::~HostedDos() {
  for (const auto& [handle, file] : files_) close(file.descriptor);
}

DosResult<FileHandle> HostedDos::Adopt(int descriptor, dev_t device, const OpenModeRule& rule) {
  const VolumeKind volume = volumes_.KindOf(descriptor, device);
  // Not 5: that is a lock held elsewhere, which is waited out.
  if (volume == VolumeKind::vkLocksNotShared) {
    close(descriptor);
    return {deInvalidFunction};
  }
  int result;
  do {
    result = flock(descriptor, (rule.exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int error = errno;
    close(descriptor);
    return {PosixError(error, HostCall::hcLock)};
  }
  const bool shared = volume == VolumeKind::vkShared;
  if (shared) {
    if (const int error = SeeOtherClients(descriptor); error != 0) {
      close(descriptor);
      return {PosixError(error, HostCall::hcRead)};
    }
  }
  OpenFile file;
  file.descriptor = descriptor;
  file.shared = shared;
  file.canRead = rule.access != FileAccess::faWrite;
  file.canWrite = rule.access != FileAccess::faRead;
  files_[descriptor] = file;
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
  const std::optional<OpenModeRule> rule = DecodeOpenMode(mode);
  if (!rule) return {deInvalidAccess};
  std::string hostPath;
  const int descriptor =
      OpenMapped(path, AccessFlags(rule->access) | O_CLOEXEC | O_NOCTTY, hostPath);
  if (descriptor < 0) return {PosixError(errno, HostCall::hcOpen, hostPath)};
  struct stat status {};
  if (fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
    close(descriptor);
    return {deAccessDenied};
  }
  return Adopt(descriptor, status.st_dev, *rule);
}

DosResult<FileHandle> HostedDos::OpenOrCreate(std::string_view path) {
  std::string hostPath;
  const int descriptor = OpenMapped(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, hostPath);
  if (descriptor < 0) return {PosixError(errno, HostCall::hcOpen, hostPath)};
  struct stat status {};
  if (fstat(descriptor, &status) != 0) {
    const int error = errno;
    close(descriptor);
    return {PosixError(error, HostCall::hcOpen, hostPath)};
  }
  return Adopt(descriptor, status.st_dev, OpenModeRule{FileAccess::faReadWrite, true});
}

DosResult<FileHandle> HostedDos::Create(std::string_view path) {
  const DosResult<FileHandle> adopted = OpenOrCreate(path);
  if (!adopted.ok()) return adopted;
  // Only now that nobody else holds the file may it be emptied.
  if (ftruncate(adopted.value, 0) != 0) {
    const DosError error = PosixError(errno, HostCall::hcWrite);
    Close(adopted.value);
    return {error};
  }
  files_[adopted.value].written = true;
  return adopted;
}

DosError HostedDos::Close(FileHandle file) {
  const auto found = files_.find(file);
  if (found == files_.end()) return deInvalidHandle;
  const int descriptor = found->second.descriptor;
  const bool unsynced = found->second.shared && found->second.written;
  files_.erase(found);
  // Synced while the lock is still held: the next holder, on another host,
  // reads what was written, and a write that did not arrive is reported.
  if (unsynced) {
    if (const int error = ReachOtherClients(descriptor); error != 0) {
      close(descriptor);
      return PosixError(error, HostCall::hcClose);
    }
  }
  // The descriptor is gone even when close reports an error; retrying could
  // close a descriptor opened meanwhile.
  if (close(descriptor) != 0 && errno != EINTR) return PosixError(errno, HostCall::hcClose);
  return deOk;
}

DosResult<int64_t> HostedDos::Size(FileHandle file) {
  const OpenFile* open = Find(file);
  if (open == nullptr) return {deInvalidHandle};
  struct stat status {};
  if (fstat(open->descriptor, &status) != 0) return {PosixError(errno, HostCall::hcRead)};
  return {deOk, static_cast<int64_t>(status.st_size)};
}

DosError HostedDos::Seek(FileHandle file, int64_t offset) {
  const OpenFile* open = Find(file);
  if (open == nullptr) return deInvalidHandle;
  if (offset < 0) return deInvalidFunction;
  if (lseek(open->descriptor, static_cast<off_t>(offset), SEEK_SET) < 0) {
    return PosixError(errno, HostCall::hcSeek);
  }
  return deOk;
}

DosResult<size_t> HostedDos::Read(FileHandle file, std::span<uint8_t> buffer) {
  const OpenFile* open = Find(file);
  if (open == nullptr) return {deInvalidHandle};
  if (!open->canRead) return {deAccessDenied};
  size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t got = read(open->descriptor, buffer.data() + done, buffer.size() - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return {PosixError(errno, HostCall::hcRead)};
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return {deOk, done};
}

DosError HostedDos::Write(FileHandle file, std::span<const uint8_t> data) {
  const auto found = files_.find(file);
  if (found == files_.end()) return deInvalidHandle;
  OpenFile* open = &found->second;
  if (!open->canWrite) return deAccessDenied;
  open->written = true;
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t put = write(open->descriptor, data.data() + done, data.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return PosixError(errno, HostCall::hcWrite);
    }
    if (put == 0) return deWriteFault;
    done += static_cast<size_t>(put);
  }
  return deOk;
}

DosError HostedDos::ChangeDirectory(std::string_view path) {
  // Mapped afresh: it happens once a run, and every relative directory
  // remembered so far is relative to the old one.
  paths_.Forget(path);
  const std::string hostPath = paths_.Map(path);
  if (chdir(hostPath.c_str()) != 0) return PosixError(errno, HostCall::hcChangeDirectory);
  paths_.ForgetAll();
  return deOk;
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
