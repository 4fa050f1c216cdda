// The door's error exits, one table: each exit's number (the code after
// "Error #"), its text and whether it prints. Every ErrorExit names one of
// these; no number is written anywhere else. The texts are the door's own
// and reach the local screen cut to 100 characters (FinishErrorExit).
//
// The three silent exits end a run that ended for the caller's own reason
// (the visit limit, a time-out, a lost carrier): nothing is printed.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kw {

enum class DoorError : uint8_t {
  exRulesFile = 1,       // KWCONFIG.TXT missing, unreadable or malformed
  exConfig = 2,          // KW.CFG cannot be read or written
  exUsage = 3,           // the command line names no mode
  exBbsUsersOpen = 4,    // USERS.DAT (or USERS.IDX) cannot be opened or read
  exDoorUsersOpen = 5,   // KW.USR cannot be opened
  exDoorUsersRead = 6,   // a KW.USR record cannot be read, or start-up found none
  exDoorUsersWrite = 7,  // KW.USR (or KW.IDX) cannot be written
  exNoMemory = 8,        // no free block for an index buffer
  exBbsUsersWrite = 9,   // USERS.DAT cannot be written
  exVisitLimit = 10,     // the options menu's visit limit (silent)
  exTimedOut = 11,       // no key in time (silent)
  exCarrierLost = 12,    // the caller hung up (silent)
  exDoorIndex = 13,      // KW.IDX cannot be opened or read
  exDirectory = 14,      // the door's directory cannot be entered
  exComments = 15,       // KW.CMT cannot be opened, read or written
};

struct DoorErrorRow {
  DoorError error;
  std::string_view text;  // empty for a silent exit
  bool prints;
};

inline constexpr int kDoorErrorCount = 15;

// kDoorErrors[n - 1] is exit n.
inline constexpr std::array<DoorErrorRow, kDoorErrorCount> kDoorErrors{{
    {DoorError::exRulesFile, "Error reading configuration file KWCONFIG.TXT", true},
    {DoorError::exConfig, "Error reading/updating internal CFG file KW.CFG", true},
    {DoorError::exUsage, "KESTROWA [CFG|UPGRADE|COMPRESS] [<U|D|R|L> <%SI %O %SP %SC> [%FU|%FD]]",
     true},
    {DoorError::exBbsUsersOpen, "Unable to open userfile USERS.DAT", true},
    {DoorError::exDoorUsersOpen, "Unable to open KW userfile KW.USR", true},
    {DoorError::exDoorUsersRead, "Error reading KW userfile KW.USR", true},
    {DoorError::exDoorUsersWrite, "Error updating KW userfile KW.USR", true},
    {DoorError::exNoMemory, "Not enough memory to continue", true},
    {DoorError::exBbsUsersWrite, "Error updating userfile USERS.DAT", true},
    {DoorError::exVisitLimit, "", false},
    {DoorError::exTimedOut, "", false},
    {DoorError::exCarrierLost, "", false},
    {DoorError::exDoorIndex, "Error reading userindexfile KW.IDX", true},
    {DoorError::exDirectory, "Error changing default directory", true},
    {DoorError::exComments, "Error accessing commentfile KW.CMT", true},
}};

// The number the exit is known by, 1 to 15.
constexpr int ExitCode(DoorError error) { return static_cast<int>(error); }

constexpr const DoorErrorRow& RowOf(DoorError error) {
  return kDoorErrors[static_cast<size_t>(ExitCode(error) - 1)];
}

constexpr std::string_view DoorErrorText(DoorError error) { return RowOf(error).text; }
constexpr bool DoorErrorPrints(DoorError error) { return RowOf(error).prints; }

}  // namespace kw
