// UPSTAT on Linux: the hosted machine's console and files. The console
// itself takes the keyboard raw (Ctrl-C is a key) and puts it back at the end.
#include "platform/hosted/end_signals.h"
#include "platform/hosted/hosted_machine.h"
#include "platform/program_end.h"
#include "upstat/upstat.h"

int main() {
  try {
    kw::platform::hosted::HostedMachine machine;
    return kw::upstat::RunUpstat(machine.console, machine.dos);
  } catch (const kw::platform::ProgramEnd& end) {
    // The machine is gone: the SysOp's terminal is put back.
    return kw::platform::hosted::ExitAfter(end);
  }
}
