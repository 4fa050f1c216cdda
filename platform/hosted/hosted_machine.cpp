#include "platform/hosted/hosted_machine.h"

#include <unistd.h>

namespace kw::platform::hosted {

// The time slice calls takeInput only when the keyboard has input; the
// screen is drawn then too, so a key pressed during a wait that reads none (a
// held line) shows what is pending.
HostedMachine::HostedMachine()
    : console(STDIN_FILENO, STDOUT_FILENO),
      timeSlice_(KeyboardWatch{[this] { return console.KeyboardDescriptor(); },
                               [this] {
                                 console.Flush();
                                 console.PollKeyboard();
                               },
                               [this] { return console.EscapeWaitMs(); }}) {}

}  // namespace kw::platform::hosted
