// UPSTAT's error exits: "Error #" code "!", then the code's text.
#pragma once

#include <string_view>

namespace kw::upstat {

enum UpstatError : int {
  ueNone = 0,
  ueReadUsers = 1,
  ueReadFildir = 2,
  ueNoMemory = 3,
  // A failed write must end the run as an error, never in "Update completed".
  ueWriteUsers = 4,
};

constexpr std::string_view UpstatErrorText(UpstatError error) {
  switch (error) {
    case ueReadUsers:
      return "Disk read error reading USERS.DAT.";
    case ueReadFildir:
      return "Disk read error reading FILDIR.";
    case ueNoMemory:
      return "Not enough memory for filescan.";
    case ueWriteUsers:
      return "Disk write error writing USERS.DAT.";
    case ueNone:
      break;
  }
  return "";
}

}  // namespace kw::upstat
