#include "door/core/door_exit.h"

namespace kw {

// The table is in exit order, and a silent exit has no text.
static_assert([] {
  for (size_t k = 0; k < kDoorErrors.size(); ++k) {
    const DoorErrorRow& row = kDoorErrors[k];
    if (ExitCode(row.error) != static_cast<int>(k) + 1) return false;
    if (row.prints == row.text.empty()) return false;
  }
  return true;
}());

void ErrorExit(DoorError error) { throw DoorExit{error}; }

}  // namespace kw
