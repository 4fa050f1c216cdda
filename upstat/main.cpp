// UPSTAT on Linux: the hosted machine's console and files. The console
// itself takes the keyboard raw (Ctrl-C is a key) and puts it back on exit.
#include "platform/hosted/hosted_machine.h"
#include "upstat/upstat.h"

int main() {
  kw::platform::hosted::HostedMachine machine;
  return kw::upstat::RunUpstat(machine.console, machine.dos);
}
