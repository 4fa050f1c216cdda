/*
 * Walks kDoorErrors row by row to check that ErrorExit throws the very error it was given, then
 * holds each row's number, text and print flag against a second copy of the texts. A reworded or
 * moved row fails until both agree.
 */
#include "door/core/door_exit.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include "door/core/door_error.h"

namespace kw {
namespace {

TEST(ErrorExitTest, ThrowsDoorExitWithItsError) {
  for (const DoorErrorRow& row : kDoorErrors) {
    try {
      ErrorExit(row.error);
      // Without this line a return would pass unnoticed, since the catch below would never run.
      ADD_FAILURE() << "returned";
    } catch (const DoorExit& exit) {
      EXPECT_EQ(exit.error, row.error);
    }
  }
}

TEST(DoorErrorTest, NumbersTextsAndWhichPrint) {
  // Indexed by exit number, so slot 0 is filler; slots 10 to 12 are empty for the silent exits.
  const char* const texts[] = {
      "",
      "Error reading configuration file KWCONFIG.TXT",
      "Error reading/updating internal CFG file KW.CFG",
      "KESTROWA [CFG|UPGRADE|COMPRESS] [<U|D|R|L> <%SI %O %SP %SC> [%FU|%FD]]",
      "Unable to open userfile USERS.DAT",
      "Unable to open KW userfile KW.USR",
      "Error reading KW userfile KW.USR",
      "Error updating KW userfile KW.USR",
      "Not enough memory to continue",
      "Error updating userfile USERS.DAT",
      "",
      "",
      "",
      "Error reading userindexfile KW.IDX",
      "Error changing default directory",
      "Error accessing commentfile KW.CMT",
  };
  std::set<int> codes;
  for (const DoorErrorRow& row : kDoorErrors) {
    const int code = ExitCode(row.error);
    // ASSERT, because the code is an index next: 16 would read past the array.
    ASSERT_TRUE(code >= 1 && code <= 15) << code;
    codes.insert(code);
    EXPECT_EQ(DoorErrorText(row.error), texts[code]) << code;
    EXPECT_EQ(DoorErrorPrints(row.error), *texts[code] != '\0') << code;
  }
  EXPECT_EQ(codes.size(), 15u) << "every number once";
  EXPECT_EQ(ExitCode(DoorError::exVisitLimit), 10);
  EXPECT_EQ(ExitCode(DoorError::exTimedOut), 11);
  EXPECT_EQ(ExitCode(DoorError::exCarrierLost), 12);
}

}  // namespace
}  // namespace kw
