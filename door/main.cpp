// kestrowa: the door, on the Linux machine.
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/command_line.h"
#include "door/engine/door_context.h"
#include "door/startup.h"
#include "platform/hosted/end_signals.h"
#include "platform/hosted/hosted_line_provider.h"
#include "platform/hosted/hosted_machine.h"
#include "platform/program_end.h"

int main(int argc, char** argv) {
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
    return kw::RunKestrowa(context, parameters);
  } catch (const kw::platform::ProgramEnd& end) {
    // The machine is gone: the SysOp's terminal and the line are put back.
    return kw::platform::hosted::ExitAfter(end);
  }
}
