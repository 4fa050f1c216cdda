// The one place where errno becomes a DOS error: the code DOS would have
// answered, its extended error, and the host's reason in words, for the
// refusals the hosted DOS hands up (LastRefusal). Every errno has an answer:
// one with no DOS code of its own becomes the fault of the call it came from
// (a read or write fault), else access denied, with strerror as its reason.
#pragma once

#include <string>

#include "platform/dos.h"

namespace kw::platform::hosted {

// The host call whose errno is being turned into a DOS error.
enum class HostCall { hcOpen, hcLock, hcRead, hcWrite, hcSeek, hcClose, hcChangeDirectory };

// errno as DOS would have refused the call: a lock held elsewhere is 5 with
// extended error 32 (held by another program); a refused permission (EACCES,
// EPERM) or a read-only file system (EROFS) is 5 with extended error 5 and
// its own reason; too many open files is 4. `hostPath` is the path the call
// used (open only): it tells a missing file (2) from a missing directory (3),
// and is kept in the refusal.
DosRefusal PosixRefusal(int errorNumber, HostCall call, const std::string& hostPath = {});
// PosixRefusal's error alone.
DosError PosixError(int errorNumber, HostCall call, const std::string& hostPath = {});

}  // namespace kw::platform::hosted
