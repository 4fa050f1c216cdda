/*
 * Prepares one shared context and takes it down one of three paths: setup, upgrade or a caller's
 * visit. Steps on the visit path depend on earlier ones: the loaded configuration gives the
 * directory the files are bound to, and the caller's record gives the name that finds the door
 * user. A DoorExit thrown along the way becomes exit code 1.
 */
#include "door/startup.h"

#include "door/command_line.h"
#include "door/config/door_config.h"
#include "door/config/setup_dialogue.h"
#include "door/engine/upgrade.h"
#include "door/error_exit_note.h"
#include "door/port_setup.h"
#include "door/run_visit.h"
#include "door/status_line.h"
#include "door/store/bbs_users.h"
#include "door/store/door_users.h"
#include "door/terminal/finish_error_exit.h"

namespace kw {
namespace {

void EnterOwnDirectory(DoorContext& context) {
  const std::string directory = ProgramDirectory(context.dos.ProgramPath());
  if (context.dos.ChangeDirectory(directory) != platform::deOk) ErrorExit(DoorError::exDirectory);
}

void RunDoor(DoorContext& context, const std::vector<std::string>& parameters) {
  EnterOwnDirectory(context);
  // Setup and upgrade return before ApplyCommandLine, so they start with these local and ANSI
  // values.
  context.run.lastUserName.clear();
  context.run.localMode = true;
  context.run.ansiMode = true;
  SetConfigDefaults(context.config);

  const CommandLine commandLine = ParseCommandLine(parameters);
  if (commandLine.runMode == rmConfigure) {
    context.run.runMode = rmConfigure;
    RunSetup(context.files, context.terminal, context.console, context.config);
    return;
  }
  if (commandLine.runMode == rmUpgrade) {
    context.run.runMode = rmUpgrade;
    LoadConfig(context.files, context.config);
    context.files.BindMbbsDirectory(context.config.mbbsDirectory);
    RunUpgrade(context);
    return;
  }
  ApplyCommandLine(commandLine, context.run);

  LoadConfig(context.files, context.config);
  context.files.BindMbbsDirectory(context.config.mbbsDirectory);
  ReadBbsUser(context.files, context.run.userNumber, context.caller.bbs);
  // Replaces the provisional true, since the caller's own setting is known only once the record is
  // read.
  context.run.ansiMode = context.caller.bbs.ansiEnabled() != 0;

  if (context.run.connectSpeed > 0) {
    // With a speed of 0 or no usable port, the visit still goes on, without SetUpPort.
    if (const auto port = UsableNodePort(context.config, context.run.nodeNumber)) {
      SetUpPort(context, *port);
    }
  }
  ShowStatusLine(context, context.run.runMode);

  context.caller.doorNumber =
      FindOrCreateDoorUser(context.files, context.caller.bbs.userName(), context.caller.door);
  if (context.caller.doorNumber < 0) ErrorExit(DoorError::exDoorUsersRead);
  RunVisit(context, context.run.runMode);
  // Reached only when RunVisit returns; a DoorExit skips it and goes to FinishErrorExit, which is
  // handed the serial port.
  context.serial.ClosePort();
}

}  // namespace

int RunKestrowa(DoorContext& context, const std::vector<std::string>& parameters,
                const ErrorNoteSink& note) {
  try {
    RunDoor(context, parameters);
  } catch (const DoorExit& exit) {
    // Taken before anything else touches the files.
    const platform::DosRefusal refusal = context.dos.LastRefusal();
    FinishErrorExit(context.console, context.serial, exit.error);
    // Calling an empty std::function would throw, and the default argument is empty.
    if (note) {
      const std::string line = ErrorExitNote(context, exit.error, refusal, parameters);
      if (!line.empty()) note(line);
    }
    return 1;
  }
  return 0;
}

}  // namespace kw
