// UPSTAT on Linux: the hosted machine's console and files. The console
// itself takes the keyboard raw (Ctrl-C is a key) and puts it back at the end.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/program_help.h"
#include "platform/hosted/end_signals.h"
#include "platform/hosted/hosted_machine.h"
#include "platform/program_end.h"
#include "upstat/upstat.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: upstat\n"
    "MBBS's upload statistics: asks for the directories of USERS.DAT and FILDIR,\n"
    "adds up the bytes each user has uploaded (killed and private files left out)\n"
    "and writes every user's total into their USERS.DAT record. It takes no\n"
    "arguments; run it while nothing else uses the two files.\n"
    "  -h, --help   this text        --version   the version\n"
    "Environment:\n"
    "  KESTROWA_DRIVE_<L>  the host directory DOS drive L: stands for (else /)\n"
    "A file that cannot be opened is \"Path not found.\" and the question again; an\n"
    "error ends with its text and exit code 1. Either way a line on standard error\n"
    "says which path was tried and why it failed (held by another program, a\n"
    "permission, a missing file).\n"
    "Manual: man upstat\n";

}  // namespace

int main(int argc, char** argv) {
  if (kw::AnswerHelpOrVersion(argc, argv, "upstat", kHelp)) return 0;
  // Written once the machine is gone, below the screen as the run left it.
  std::vector<std::string> notes;
  int exitCode = 1;
  try {
    kw::platform::hosted::HostedMachine machine;
    exitCode = kw::upstat::RunUpstat(machine.console, machine.dos,
                                     [&notes](const std::string& line) { notes.push_back(line); });
  } catch (const kw::platform::ProgramEnd& end) {
    // The machine is gone: the SysOp's terminal is put back.
    for (const std::string& line : notes) std::fprintf(stderr, "%s\n", line.c_str());
    return kw::platform::hosted::ExitAfter(end);
  }
  for (const std::string& line : notes) std::fprintf(stderr, "%s\n", line.c_str());
  return exitCode;
}
