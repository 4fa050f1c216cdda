/*
 * Matches the first argument exactly, then builds the whole answer as one string and writes it to
 * standard output.
 */
#include "common/program_help.h"

#include <cstdio>

#include "common/version.h"

namespace kw {

HelpAsked AskedOfProgram(std::string_view firstArgument) {
  if (firstArgument == "--help" || firstArgument == "-h") return HelpAsked::haHelp;
  if (firstArgument == "--version") return HelpAsked::haVersion;
  return HelpAsked::haNone;
}

std::string VersionLine(std::string_view program) {
  return std::string(program) + " " + std::string(kVersion) + "\n";
}

bool AnswerHelpOrVersion(int argc, char** argv, std::string_view program,
                         std::string_view helpText) {
  // The null test must come before the call below: making a string_view from a null pointer is
  // undefined.
  if (argc < 2 || argv[1] == nullptr) return false;
  const HelpAsked asked = AskedOfProgram(argv[1]);
  if (asked == HelpAsked::haNone) return false;
  const std::string answer =
      asked == HelpAsked::haHelp ? std::string(helpText) : VersionLine(program);
  std::fwrite(answer.data(), 1, answer.size(), stdout);
  // Pushes the answer out of the stdio buffer before the caller goes on.
  std::fflush(stdout);
  return true;
}

}  // namespace kw
