// kestrowa-report's command line and its run, apart from the hosted machine:
// what to write where, and the whole run on any DoorContext (the sim
// machine's in the tests). The survey is the door's (board_survey.h); the
// page and the bulletin go to a writer the program gives (the hosted one
// writes a new file beside the old and renames it over, so a web server or
// MBBS never reads one half written).
//
// An error the door knows ends the run with the door's own words, as the
// door prints them ("Error #5!" and the text); a page or bulletin that
// cannot be written is said with its path and DOS error. Either gives exit
// code 1.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/engine/door_context.h"

namespace kw::report {

inline constexpr std::string_view kReportProgram = "kestrowa-report";

struct ReportOptions {
  std::string doorDirectory = ".";  // --dir
  std::string html;                 // --html FILE, empty for none
  std::string bulletin;             // --bulletin FILE, empty for none
  bool plain = false;               // --plain: the bulletin without colour
  bool help = false;
  bool version = false;
};

// The options, or nullopt with `error` saying what is wrong. --help and
// --version win over everything after them.
std::optional<ReportOptions> ParseReportArguments(const std::vector<std::string>& args,
                                                  std::string& error);

// The text of --help.
std::string ReportUsage();

// Puts `text` into the file `path`: empty on success, else why not.
using ReportWriter = std::function<std::string(const std::string& path, std::string_view text)>;

// Enters options.doorDirectory (failure: the door's error 14), surveys the
// board and writes what was asked for through `write`. Messages, a line end
// each, go to `say`. Returns the exit code: 0, or 1 after an error.
int RunReport(DoorContext& context, const ReportOptions& options,
              const std::function<void(std::string_view line)>& say, const ReportWriter& write);

}  // namespace kw::report
