// The form of the activity log KW.LOG, apart from its writer: one line a
// change the door made, UTF-8 text with LF line ends, for the SysOp to read
// at a glance and to grep:
//
//   <YYYY-MM-DD> <HH:MM:SS> <subject>: <change>
//
//   2026-12-24 04:10:33 node 3 user 17 "Ola Nordmann": download access granted (312 points, 300
//   needed) 2026-12-24 04:12:07 UPGRADE: upgrade points set, 3 users lifted to a total of 0
//
// The subject is who made the change: node <N> user <U> "<name>" for a door
// run's caller (the administrator, for an edit in the user editor), with the
// USERS.DAT record number; UPGRADE for the SysOp's UPGRADE run. The changes
// and their words are in activity_changes.h.
//
// Names, comments and dates come from the files as CP865 and are written as
// UTF-8. A control byte is written as the glyph the PC shows for it (ESC as
// "←", CR as "♪"), so no byte of a name can end a line or drive the terminal
// the log is read on; inside quotes a '"' or '\' gets a '\' before it, so a
// quoted text always ends at its own closing quote.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos.h"

namespace kw {

// "2026-12-24 04:10:33"; the year in four digits, the rest in two.
std::string LogTimestamp(const platform::DateTime& at);

// `cp865` as UTF-8 between double quotes, controls as glyphs, '"' and '\'
// escaped.
std::string LogQuoted(std::string_view cp865);

// user <number> "<name>": a user a line names.
std::string LoggedUser(int32_t number, std::string_view cp865Name);

// node <node> user <number> "<name>": a door run's caller as a subject.
std::string CallerSubject(int32_t node, int32_t number, std::string_view cp865Name);

// The subject of the lines of the SysOp's UPGRADE run.
inline constexpr std::string_view kUpgradeSubject = "UPGRADE";

// "<timestamp> <subject>: <change>" and the line end.
std::string LogLine(const platform::DateTime& at, std::string_view subject,
                    std::string_view change);

}  // namespace kw
