// UPSTAT, the SysOp's upload statistics utility: asks for the paths of
// USERS.DAT and FILDIR, sums every user's uploaded bytes from FILDIR (killed
// and private files left out), reports the sums, and writes each user's total
// into bytesUploaded of their USERS.DAT record.
#pragma once

#include "platform/console.h"
#include "platform/dos.h"

namespace kw::upstat {

// The whole run on the local console. Returns the exit code: 0 after a
// complete run or an empty answer to a path question (nothing changed), 1
// after an error exit ("Error #" code "!" and its text). Both files are held
// exclusively while open, so door runs wait rather than race the update.
int RunUpstat(platform::Console& console, platform::Dos& dos);

}  // namespace kw::upstat
