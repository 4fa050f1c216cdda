/*
 * Parses the command line into ReportOptions and carries out the report they ask for. Bad
 * combinations are refused while parsing, before a file is read. RunReport surveys the board once
 * and makes both the page and the bulletin from that one BoardReport, so their figures agree.
 * Messages and files go out through the say and write callbacks, which leaves the choice of
 * console and file system to the caller.
 */
#include "tools/report/report_command.h"

#include "door/core/door_exit.h"
#include "tools/report/board_survey.h"
#include "tools/report/report_bulletin.h"
#include "tools/report/report_page.h"

namespace kw::report {

std::string ReportUsage() {
  return "Usage: kestrowa-report [--dir DIR] [--html FILE] [--bulletin FILE [--plain]]\n"
         "Reads the door's KW.CFG, KW.USR, KW.IDX, KW.CMT and KW.LOG and MBBS's USERS.DAT\n"
         "and USERS.IDX, sharing them with busy nodes as the door does, and works out\n"
         "every caller's points and access with the door's own rules. Changes no file.\n"
         "  --dir DIR       the door's directory (default: the current directory)\n"
         "  --html FILE     writes the board report, one self-contained HTML page\n"
         "  --bulletin FILE writes the ten best totals and the ten biggest uploaders\n"
         "                  as an ANSI bulletin in CP865 for MBBS to show callers\n"
         "  --plain         writes the bulletin without colour\n"
         "  --help, --version\n"
         "Environment: KESTROWA_DRIVE_<letter> maps the DOS drive of KW.CFG's MBBS\n"
         "directory to a host directory, as for the door.\n"
         "Manual: man kestrowa-report\n";
}

// On nullopt `error` holds the reason; otherwise it is left as it was. An option given twice keeps
// its last value.
std::optional<ReportOptions> ParseReportArguments(const std::vector<std::string>& args,
                                                  std::string& error) {
  ReportOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Help and version return at once, so later arguments are not looked at and no output file is
    // required.
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      return options;
    }
    if (arg == "--version") {
      options.version = true;
      return options;
    }
    if (arg == "--plain") {
      options.plain = true;
      continue;
    }
    // The three options that take a value share the checks below through a pointer to their field;
    // nullptr marks an unknown argument.
    std::string* value = arg == "--dir"        ? &options.doorDirectory
                         : arg == "--html"     ? &options.html
                         : arg == "--bulletin" ? &options.bulletin
                                               : nullptr;
    if (value == nullptr) {
      error = "unknown argument " + arg;
      return std::nullopt;
    }
    // An empty value is refused because an empty string in the options means that the output was
    // not asked for.
    if (i + 1 >= args.size() || args[i + 1].empty()) {
      error = arg + " needs a value";
      return std::nullopt;
    }
    *value = args[++i];
  }
  if (options.html.empty() && options.bulletin.empty()) {
    error = "nothing to write: give --html FILE, --bulletin FILE or both";
    return std::nullopt;
  }
  // Tested after the loop, as --plain may come before --bulletin.
  if (options.plain && options.bulletin.empty()) {
    error = "--plain is for the bulletin: give --bulletin FILE";
    return std::nullopt;
  }
  return options;
}

int RunReport(DoorContext& context, const ReportOptions& options,
              const std::function<void(std::string_view line)>& say, const ReportWriter& write) {
  BoardReport report;
  try {
    // The directory must be changed before the survey. A failure here is reported in the same way
    // as an error the survey meets, by the catch below.
    if (context.dos.ChangeDirectory(options.doorDirectory) != platform::deOk) {
      ErrorExit(DoorError::exDirectory);
    }
    report = SurveyBoard(context);
  } catch (const DoorExit& exit) {
    // The number comes first, then the error's text if it has one; nothing has been written at
    // this point.
    say("Error #" + std::to_string(ExitCode(exit.error)) + "!");
    const std::string_view text = DoorErrorText(exit.error);
    if (!text.empty()) say(text);
    return 1;
  }
  int status = 0;
  // An empty string from `write` means success. A failure is told and sets the status but does not
  // stop the run, so a page that cannot be written still leaves the bulletin to be tried, and the
  // result is 1.
  auto put = [&](const std::string& path, std::string_view text) {
    const std::string failure = write(path, text);
    if (failure.empty()) return;
    say(std::string(kReportProgram) + ": cannot write " + path + ": " + failure);
    status = 1;
  };
  if (!options.html.empty()) put(options.html, ReportPage(report));
  if (!options.bulletin.empty()) put(options.bulletin, ReportBulletin(report, !options.plain));
  return status;
}

}  // namespace kw::report
