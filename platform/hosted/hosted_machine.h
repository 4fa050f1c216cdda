// The machine the two programs run on under Linux: files through HostedDos
// (drive letters from KESTROWA_DRIVE_*), the console on standard input and
// output, and the PC whose UARTs find their lines through KESTROWA_LINE or
// the kernel's ttyS ports, waiting in a poll() on the keyboard and the lines.
#pragma once

#include "platform/hosted/hosted_console.h"
#include "platform/hosted/hosted_dos.h"
#include "platform/hosted/hosted_line_provider.h"
#include "platform/hosted/hosted_time_slice.h"
#include "platform/pc_machine.h"

namespace kw::platform::hosted {

class HostedMachine {
 public:
  HostedMachine();
  HostedMachine(const HostedMachine&) = delete;
  HostedMachine& operator=(const HostedMachine&) = delete;

  HostedDos dos;
  HostedConsole console;

 private:
  HostedLineProvider lines_;
  HostedTimeSlice timeSlice_;

 public:
  // Declared last: its UARTs and lines go first, putting ttys back.
  PcMachine pc{lines_, timeSlice_};
};

}  // namespace kw::platform::hosted
