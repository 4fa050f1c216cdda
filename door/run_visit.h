// What the caller sees in each door mode: the greeting, the access check and,
// in mode R, the options menu.
#pragma once

#include "door/engine/door_context.h"

namespace kw {

void RunVisit(DoorContext& context, RunMode mode);

}  // namespace kw
