// kestrowa-report: the board at a glance, on the Linux machine. The run's
// machine has no screen and no keyboard of the SysOp's (both are /dev/null):
// the report draws nothing, and only its messages reach standard error.
#include <fcntl.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/big_array.h"
#include "common/version.h"
#include "door/engine/door_context.h"
#include "platform/hosted/end_signals.h"
#include "platform/hosted/hosted_console.h"
#include "platform/hosted/hosted_dos.h"
#include "platform/hosted/hosted_line_provider.h"
#include "platform/hosted/hosted_time_slice.h"
#include "platform/hosted/huge_page_blocks.h"
#include "platform/hosted/replacing_write.h"
#include "platform/pc_machine.h"
#include "platform/program_end.h"
#include "tools/report/report_command.h"

namespace {

// A path the SysOp gave, made absolute before the run enters the door's
// directory.
std::string Absolute(const std::string& path) {
  if (path.empty()) return path;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}

int Run(const std::vector<std::string>& args) {
  std::string error;
  std::optional<kw::report::ReportOptions> options = kw::report::ParseReportArguments(args, error);
  if (!options) {
    std::cerr << kw::report::kReportProgram << ": " << error << "\n" << kw::report::ReportUsage();
    return 2;
  }
  if (options->help) {
    std::cout << kw::report::ReportUsage();
    return 0;
  }
  if (options->version) {
    std::cout << kw::report::kReportProgram << " " << kw::kVersion << "\n";
    return 0;
  }
  options->html = Absolute(options->html);
  options->bulletin = Absolute(options->bulletin);

  const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nothing < 0) {
    std::cerr << kw::report::kReportProgram << ": cannot open /dev/null\n";
    return 1;
  }
  kw::platform::hosted::HostedDos dos;
  kw::platform::hosted::HostedConsole console(nothing, nothing, false);
  kw::platform::hosted::HostedLineProvider lines;
  kw::platform::hosted::HostedTimeSlice timeSlice(
      kw::platform::hosted::KeyboardWatch{[] { return -1; }, [] {}, [] { return -1; }});
  kw::platform::PcMachine pc{lines, timeSlice};
  kw::DoorContext context(dos, console, pc);
  return kw::report::RunReport(
      context, *options, [](std::string_view line) { std::cerr << line << "\n"; },
      kw::platform::hosted::WriteReplacing);
}

}  // namespace

int main(int argc, char** argv) {
  // The report keeps a few bytes of every caller: in huge pages.
  kw::UseBlockSource(kw::platform::hosted::HugePageBlocks());
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const kw::platform::ProgramEnd& end) {
    return kw::platform::hosted::ExitAfter(end);
  }
}
