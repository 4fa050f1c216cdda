// UPSTAT, the SysOp's upload statistics utility: asks for the paths of
// USERS.DAT and FILDIR, sums every user's uploaded bytes from FILDIR (killed
// and private files left out), reports the sums, and writes each user's total
// into bytesUploaded of their USERS.DAT record.
#pragma once

#include <functional>
#include <string>

#include "platform/console.h"
#include "platform/dos.h"

namespace kw::upstat {

// Receives each line for standard error: after a "Path not found." the path
// tried and why the host refused it (a file another program holds is named
// as held), and after an error exit's text what failed.
using NoteSink = std::function<void(const std::string& note)>;

// The whole run on the local console. Returns the exit code: 0 after a
// complete run or an empty answer to a path question (nothing changed), 1
// after an error exit ("Error #" code "!" and its text). Both files are held
// exclusively while open, so door runs wait rather than race the update.
// The screen says what it always said; the notes go to `note`.
int RunUpstat(platform::Console& console, platform::Dos& dos, const NoteSink& note = {});

}  // namespace kw::upstat
