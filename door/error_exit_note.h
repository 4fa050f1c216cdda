// The line the SysOp reads on standard error after an error exit's text,
// which stays as it is on the screen: what the door tried (the path as the
// host sees it), the DOS error and the host's reason, and what to check (the
// directory the door works in, a drive's mapping, the user number it was
// given). It is worked out once the run has ended, from the refusal the DOS
// noted last and from the run's own values; nothing here can fail or end
// the run.
#pragma once

#include <string>
#include <vector>

#include "door/core/door_error.h"
#include "door/engine/door_context.h"
#include "platform/dos.h"

namespace kw {

// The note for `error`, `refusal` being the DOS's LastRefusal as the error
// exit left it and `parameters` the command line. "" where the screen says
// all there is (the silent exits, memory). May open USERS.DAT to count its
// records, to tell a user number past its end.
std::string ErrorExitNote(DoorContext& context, DoorError error,
                          const platform::DosRefusal& refusal,
                          const std::vector<std::string>& parameters);

}  // namespace kw
