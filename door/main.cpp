// kestrowa: the door, on the Linux machine.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/program_help.h"
#include "door/command_line.h"
#include "door/engine/door_context.h"
#include "door/startup.h"
#include "platform/hosted/end_signals.h"
#include "platform/hosted/hosted_line_provider.h"
#include "platform/hosted/hosted_machine.h"
#include "platform/program_end.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: kestrowa CFG\n"
    "       kestrowa UPGRADE\n"
    "       kestrowa L|U|D|R <user> <node> <speed> <name> [<file>]\n"
    "The Kestrowan door for an MBBS board: works out each caller's points and from\n"
    "them grants or withdraws download and open access and sets the time limits.\n"
    "  CFG       the set-up dialogue: reads KWCONFIG.TXT, saves KW.CFG\n"
    "  UPGRADE   the batch run over every door user\n"
    "  L U D R   a door run for a caller: at log-on, after an upload, after a\n"
    "            download, or the interactive run with its menu. <user> is the\n"
    "            caller's USERS.DAT record number (from 0), <node> the node (1-30),\n"
    "            <speed> the connect speed (0: a local run), <name> the caller's\n"
    "            name, <file> the file just uploaded or downloaded\n"
    "  -h, --help   this text        --version   the version\n"
    "The door works in the directory it was started from (its own), which holds\n"
    "KW.CFG, KW.USR, KW.IDX, KW.CMT, KW.LOG and KWCONFIG.TXT.\n"
    "Environment:\n"
    "  KESTROWA_DRIVE_<L>  the host directory DOS drive L: stands for (else /)\n"
    "  KESTROWA_LINE       the caller's line: a device, fd:N or fd:N:telnet\n"
    "  KESTROWA_CHARSET    the caller's character set: cp865, utf8 or auto\n"
    "  KESTROWA_LOG        off: no activity log\n"
    "  KESTROWA_SPY_DIR    where the node's screen is offered to kestrowa-spy\n"
    "An error ends with its text on the screen and exit code 1; a line on standard\n"
    "error says what was tried (the path as the host sees it) and why it failed.\n"
    "Manual: man kestrowa\n";

}  // namespace

int main(int argc, char** argv) {
  if (kw::AnswerHelpOrVersion(argc, argv, "kestrowa", kHelp)) return 0;
  // Written once the machine is gone, below the screen as the run left it.
  std::string note;
  int exitCode = 1;
  try {
    kw::platform::hosted::HostedMachine machine;
    // The door works in the directory it was started from, links included.
    if (argc > 0) machine.dos.SetStartedAs(argv[0]);
    kw::DoorContext context(machine.dos, machine.console, machine.pc);
    // The local screen is the SysOp's; a log that cannot be written says so
    // on the process's standard error, as a line that cannot be opened does.
    const char* logSetting = std::getenv(std::string(kw::kActivityLogVariable).c_str());
    context.activityLog.SetEnabled(kw::ActivityLogWanted(
        logSetting ? std::optional<std::string_view>(logSetting) : std::nullopt));
    context.activityLog.SetReasonSink(kw::platform::hosted::StandardErrorSink());
    const std::vector<std::string> parameters(argv + 1, argv + argc);
    // A door run offers the node's local screen to the SysOp's kestrowa-spy.
    if (const std::optional<int32_t> node = kw::RunNode(parameters)) {
      machine.OfferScreen(*node, kw::ProgramDirectory(machine.dos.ProgramPath()));
    }
    exitCode =
        kw::RunKestrowa(context, parameters, [&note](const std::string& line) { note = line; });
  } catch (const kw::platform::ProgramEnd& end) {
    // The machine is gone: the SysOp's terminal and the line are put back.
    return kw::platform::hosted::ExitAfter(end);
  }
  if (!note.empty()) std::fprintf(stderr, "%s\n", note.c_str());
  return exitCode;
}
