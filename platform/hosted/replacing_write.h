// A file the SysOp asked for (the board report's page and bulletin) written
// whole: the text goes into a new file beside it, which is then renamed
// over it, so a web server or MBBS reading the old one never sees half of
// the new one. Where the path is a link, the file it leads to is the one
// replaced, and the link stays; a file that is replaced keeps its
// permissions and, where this user may give them, its owner and group.
// A new one is made as the SysOp makes files, read by everyone unless the
// umask says not. What is not a file (a terminal, a pipe, /dev/stdout, a
// device) cannot be replaced, and is written into as it stands.
#pragma once

#include <string>
#include <string_view>

namespace kw::platform::hosted {

// Writes `text` to `path`; "" when done, else the reason it could not be.
std::string WriteReplacing(const std::string& path, std::string_view text);

}  // namespace kw::platform::hosted
