// Everything one door run works with, reached through one object passed by
// reference: the machine's services, the run-wide values, the configuration,
// the caller's two records with their numbers, the serial driver, the
// terminal and the bound data files. The program's entry owns the one
// instance; a test builds a fresh one for every case.
#pragma once

#include "common/bbs_user.h"
#include "door/config/door_config.h"
#include "door/core/door_run.h"
#include "door/engine/activity_log.h"
#include "door/store/door_file.h"
#include "door/store/door_user.h"
#include "door/terminal/serial_driver.h"
#include "door/terminal/terminal.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/pc.h"

namespace kw {

// The caller's records as the run holds them. The USERS.DAT record is the
// command line's user number (run.userNumber); the KW.USR record's number is
// what start-up's FindOrCreateDoorUser returned. Both copies are replaced by
// what the access check writes back.
struct CallerRecords {
  BbsUser bbs;              // USERS.DAT record run.userNumber, read at start-up
  int32_t doorNumber = -1;  // the KW.USR record number; -1 before start-up finds it
  DoorUser door;            // KW.USR record doorNumber, found or created at start-up
};

struct DoorContext {
  DoorContext(platform::Dos& dosServices, platform::Console& localConsole, platform::Pc& machine)
      : dos(dosServices),
        console(localConsole),
        pc(machine),
        serial(machine),
        terminal(localConsole, machine, dosServices, serial, run),
        files(dosServices, terminal),
        activityLog(dosServices, terminal, run, caller.bbs) {}
  DoorContext(const DoorContext&) = delete;
  DoorContext& operator=(const DoorContext&) = delete;

  platform::Dos& dos;
  platform::Console& console;
  platform::Pc& pc;

  DoorRun run;
  DoorConfig config;
  CallerRecords caller;
  SerialDriver serial;
  Terminal terminal;
  DoorFiles files;
  ActivityLog activityLog;
};

}  // namespace kw
