// Everything one door run works with, reached through one object passed by
// reference: the machine's services, the run-wide values, the configuration,
// the caller's two records, the serial driver, the terminal and the bound data
// files. The program's entry owns the one instance; a test builds a fresh one
// for every case.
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

struct DoorContext {
  DoorContext(platform::Dos& dosServices, platform::Console& localConsole, platform::Pc& machine)
      : dos(dosServices),
        console(localConsole),
        pc(machine),
        serial(machine),
        terminal(localConsole, machine, dosServices, serial, run),
        files(dosServices, terminal, run),
        activityLog(dosServices, terminal, run, caller) {}
  DoorContext(const DoorContext&) = delete;
  DoorContext& operator=(const DoorContext&) = delete;

  platform::Dos& dos;
  platform::Console& console;
  platform::Pc& pc;

  DoorRun run;
  DoorConfig config;
  BbsUser caller;       // the caller's USERS.DAT record, read at start-up
  DoorUser callerDoor;  // the caller's KW.USR record, found or created at start-up
  SerialDriver serial;
  Terminal terminal;
  DoorFiles files;
  ActivityLog activityLog;
};

}  // namespace kw
