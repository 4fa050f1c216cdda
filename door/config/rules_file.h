// KWCONFIG.TXT, the SysOp's rules file: a plain DOS text file in the door's
// own directory holding the 35 rules values of DoorConfig, one number a line,
// in the order of kRulesValues. A switch (values 1 to 4) is on when its number
// is exactly 1 and off for anything else.
//
// A line is a value line when its first 80 characters, spaces trimmed, read
// as a whole number under TrimmedTextToNum ("-10000", "$10", "+5"). Every
// other line — empty, a comment, "12 minutes", a tab, "1e3" — is skipped, so
// the SysOp explains each value on lines of its own.
#pragma once

#include <cstdint>
#include <string_view>

#include "door/config/door_config.h"
#include "door/config/rules_values.h"
#include "door/store/door_file.h"

namespace kw {

inline constexpr std::string_view kRulesFileName = "KWCONFIG.TXT";

// The first part of the CFG run, in this order:
// 1. reserved2 to reserved7 of `config` are zeroed;
// 2. KWCONFIG.TXT is opened as text from the current directory (the door's
//    own); it cannot be opened: ErrorExit 1;
// 3. when KW.CFG opens (OpenWithRetry for reading), its record 0 is read
//    over the whole of `config`, so the earlier answers become the dialogue's
//    defaults; a failed or short read: ErrorExit 2. When it does not open,
//    `config` keeps what it holds (SetConfigDefaults);
// 4. the value lines are counted and the first 35 stored; values 5 to 35
//    must fit 16 bits signed, else ErrorExit 1; a failed read: ErrorExit 1;
// 5. not exactly 35 value lines: ErrorExit 1.
// The file is closed on every way out.
void ReadRulesFile(DoorFiles& files, DoorConfig& config);

}  // namespace kw
