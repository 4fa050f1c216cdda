// The machine the two programs run on under Linux: files through HostedDos
// (drive letters from KESTROWA_DRIVE_*), the console on standard input and
// output, and the PC whose UARTs find their lines through KESTROWA_LINE or
// the kernel's ttyS ports, waiting in a poll() on the keyboard and the lines.
// A door run may offer the console to viewers on the node's spy socket.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/hosted/hosted_console.h"
#include "platform/hosted/hosted_dos.h"
#include "platform/hosted/hosted_line_provider.h"
#include "platform/hosted/hosted_time_slice.h"
#include "platform/hosted/spy_server.h"
#include "platform/pc_machine.h"

namespace kw::platform::hosted {

class HostedMachine {
 public:
  HostedMachine();
  ~HostedMachine();
  HostedMachine(const HostedMachine&) = delete;
  HostedMachine& operator=(const HostedMachine&) = delete;

  // Offers the console's screen and keyboard to viewers (kestrowa-spy) on
  // the spy socket of `node` (spy_server.h) for the rest of the run, in the
  // directory KESTROWA_SPY_DIR names, else in `doorDirectory`. When it
  // cannot, it says why on standard error, and the run goes on.
  void OfferScreen(int32_t node, const std::string& doorDirectory);

  HostedDos dos;
  HostedConsole console;

 private:
  // Before the time slice that watches it; after the console it shows.
  std::unique_ptr<SpyServer> spy_;
  HostedLineProvider lines_;
  HostedTimeSlice timeSlice_;

 public:
  // Declared last: its UARTs and lines go first, putting ttys back.
  PcMachine pc{lines_, timeSlice_};
};

}  // namespace kw::platform::hosted
