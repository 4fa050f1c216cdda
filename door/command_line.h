// The door's command line:
//   KESTROWA [CFG|UPGRADE|COMPRESS] [<U|D|R|L> <%SI %O %SP %SC> [%FU|%FD]]
// The first word picks the run mode; for door runs the user number, node,
// connect speed, caller name and transfer file follow.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/counted_string.h"
#include "door/core/door_run.h"

namespace kw {

inline constexpr size_t kCallerNameCapacity = 20;
inline constexpr size_t kTransferFileCapacity = 12;

struct CommandLine {
  RunMode runMode = rmLogon;
  int32_t userNumber = 0;
  int32_t nodeNumber = 0;
  int32_t connectSpeed = 0;
  Text callerName;
  Text transferFile;
};

// `parameters` excludes the program's own name. The first word is folded to
// upper case and compared exactly; nothing checks the other parameters'
// presence or range: a missing or non-numeric number reads as NotANumber and a
// missing text as empty. A caller name that is well-formed UTF-8 beyond
// ASCII (as typed in a Linux shell) is made CP865 first, a character CP865
// lacks becoming "?"; any other name is CP865 as MBBS passes it. No parameters, or an unknown first
// word ("COMPRESS" included): ErrorExit(3).
CommandLine ParseCommandLine(const std::vector<std::string>& parameters);

// The node a door run (U, D, R, L) is for, read as ParseCommandLine reads
// it, when it is a number of 0 or more; nullopt for CFG and UPGRADE, for the
// command lines ParseCommandLine refuses, and for a node missing or no
// number. Never exits.
std::optional<int32_t> RunNode(const std::vector<std::string>& parameters);

// Copies the parsed door-run values into the run-wide values.
void ApplyCommandLine(const CommandLine& commandLine, DoorRun& run);

// The directory of the executable at `programPath`: everything before the
// last ":", "\" or "/". The whole path is searched (a cut path could name
// another directory), and "/" separates like "\" on Linux. A program in the
// root ("/KESTROWA") gives the root itself.
std::string ProgramDirectory(const std::string& programPath);

}  // namespace kw
