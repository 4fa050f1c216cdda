// The words for DOS errors and refusals in the lines the programs print for
// the SysOp on standard error beside their own error texts: what was tried
// (the path as the host sees it), what the host said, the DOS error, and what
// to check. Pure text; nothing here fails.
#pragma once

#include <string>

#include "platform/dos.h"

namespace kw::platform {

// "DOS error 5, access denied", "DOS error 2, file not found" and so on; an
// error without a name of its own is given by number only.
std::string DosErrorWords(DosError error);

// "<hostPath>: <reason> (DOS error 5, access denied; extended error 32,
// sharing violation); <hint>", leaving out what the refusal does not know.
// A held file's reason says so even when the host gave none. Empty for a
// refusal whose error is deOk.
std::string DescribeRefusal(const DosRefusal& refusal);

}  // namespace kw::platform
