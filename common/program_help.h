// The two questions every program answers before anything else, without
// touching the screen or a file: --help (what it does, its arguments, its
// environment, where the manual is) and --version ("<program> 1.11"). Only
// the first argument is looked at, so a door run's later words (a caller
// named "--help") stay what they are. Writing to a closed standard output
// is not an error here: the answer is simply lost.
#pragma once

#include <string>
#include <string_view>

namespace kw {

enum class HelpAsked { haNone, haHelp, haVersion };

// What `firstArgument` asks: "--help" and "-h" help, "--version" the
// version; anything else (or none) nothing.
HelpAsked AskedOfProgram(std::string_view firstArgument);

// "<program> <version>\n".
std::string VersionLine(std::string_view program);

// When the first of the `argc` arguments at `argv` (argv[0] being the
// program) asks for help or the version, writes `helpText` or the version
// line to standard output and returns true: the program then ends with
// exit code 0. False otherwise, and nothing is written.
bool AnswerHelpOrVersion(int argc, char** argv, std::string_view program,
                         std::string_view helpText);

}  // namespace kw
