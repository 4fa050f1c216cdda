#include "platform/hosted/hosted_machine.h"

#include <unistd.h>

namespace kw::platform::hosted {

HostedMachine::HostedMachine()
    : console(STDIN_FILENO, STDOUT_FILENO),
      timeSlice_(KeyboardWatch{[this] { return console.KeyboardDescriptor(); },
                               [this] { console.PollKeyboard(); }}) {}

}  // namespace kw::platform::hosted
