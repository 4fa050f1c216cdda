// The run-wide values of one door run, set during start-up and read by the
// rest of the door.
#pragma once

#include <cstdint>

#include "common/counted_string.h"

namespace kw {

enum RunMode : uint8_t {
  rmConfigure = 0,  // "CFG"
  rmLogon = 1,      // "L"
  rmUpload = 2,     // "U"
  rmDownload = 3,   // "D"
  rmRun = 4,        // "R"
  rmUpgrade = 5,    // "UPGRADE"
};

struct DoorRun {
  RunMode runMode = rmLogon;
  int32_t userNumber = 0;
  int32_t nodeNumber = 0;
  int32_t connectSpeed = 0;
  Text callerName;        // capacity 20, case kept
  Text transferFile;      // capacity 12, upper case
  bool localMode = true;  // no serial port in use
  bool ansiMode = true;   // colours and clear-screen sequences
  int32_t visitStart = 0;
  Text lastUserName;  // capacity 30
};

}  // namespace kw
