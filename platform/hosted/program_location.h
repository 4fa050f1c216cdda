// Where the running program was started from, as DOS tells a program the
// path it was started by. A door directory may hold only a symbolic link to
// the installed program; the door must work in that directory, so the link's
// path counts, not the file it points to.
#pragma once

#include <string>
#include <string_view>

#include "platform/hosted/dos_path.h"

namespace kw::platform::hosted {

// The absolute path the program was started by, from its argv[0]:
// - with a "/" in it, argv[0] taken against `workingDirectory` (not resolved
//   through links);
// - a bare name, the first PATH directory holding an executable file of that
//   name, as the shell found it (an empty PATH entry is the working directory).
// "" when argv[0] is empty or names no executable file; the caller then
// falls back on the executable the kernel knows.
std::string StartedProgramPath(std::string_view argv0, const std::string& workingDirectory,
                               const EnvironmentLookup& environment);

}  // namespace kw::platform::hosted
