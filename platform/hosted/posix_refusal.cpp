/*
 * Turns an errno and the kind of host call it came from into a DosRefusal, in two stages. The
 * first switch answers the errnos that have a DOS code of their own, some of them for one kind of
 * call only. What it leaves takes its words from a second switch and its code from the call in a
 * third. The file system is consulted in one case, an open that failed with ENOENT. PosixError
 * takes the same path and keeps just the code.
 */
#include "platform/hosted/posix_refusal.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace kw::platform::hosted {

namespace {

// The directory part of a host path, as open(2) would search it.
std::string ParentOf(const std::string& hostPath) {
  const size_t slash = hostPath.find_last_of('/');
  // A bare name such as KW.USR is searched in the working directory, hence "."; /KW.USR has its
  // slash at 0, where substr would give an empty string instead of the root.
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return hostPath.substr(0, slash);
}

bool IsDirectory(const std::string& hostPath) {
  struct stat status {};
  return stat(hostPath.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

DosRefusal PosixRefusal(int errorNumber, HostCall call, const std::string& hostPath) {
  DosRefusal refusal;
  refusal.hostPath = hostPath;
  // deOk for `extended` means none was given, and the extended error then equals the error; the
  // held lock below is the one case that passes its own.
  const auto answer = [&](DosError error, std::string reason, DosError extended = deOk) {
    refusal.error = error;
    refusal.extended = extended == deOk ? error : extended;
    refusal.reason = std::move(reason);
    return refusal;
  };
  switch (errorNumber) {
    case ENOENT:
      if (call == HostCall::hcOpen) {
        // The parent is looked up after the open has failed, so the answer tells the directory's
        // state at this moment, not at the open.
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
  // Reached by errnos without a case above and by those whose case broke out because the call did
  // not fit, such as EINVAL from an open.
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

}  // namespace kw::platform::hosted
