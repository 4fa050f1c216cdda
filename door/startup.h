// The door program's entry, independent of the machine it runs on: start-up
// in its order, the mode's run, and the exit code.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "door/engine/door_context.h"

namespace kw {

// Receives the line for standard error that follows a printed error exit
// (error_exit_note.h), once the error is on the screen.
using ErrorNoteSink = std::function<void(const std::string& note)>;

// Runs the door with the command-line `parameters` (without the program's
// name) and returns the exit code: 0 for every normal end, 1 for every
// ErrorExit, after closing the port and printing the error on the local
// screen for the printing codes; then the error's note, when there is one,
// goes to `note`.
int RunKestrowa(DoorContext& context, const std::vector<std::string>& parameters,
                const ErrorNoteSink& note = {});

}  // namespace kw
