/*
 * Turns the door's parameters into a CommandLine, copies that into the run-wide values, and finds
 * the program's directory from its path. ParseCommandLine and RunNode share ModeOf and Parameter,
 * so they agree on the mode and on where the node stands. They differ on a bad first word: one
 * exits with an error, the other returns nullopt.
 */
#include "door/command_line.h"

#include "common/cp865.h"
#include "common/text.h"
#include "common/utf8_decoder.h"
#include "door/core/door_exit.h"

namespace kw {
namespace {

struct ModeWord {
  const char* word;
  RunMode mode;
};

// Words must be in capitals, since the parameter is folded before the comparison. Whole words are
// compared, so "U" cannot match "UPGRADE" whatever the order.
constexpr ModeWord kModeWords[] = {
    {"CFG", rmConfigure}, {"UPGRADE", rmUpgrade}, {"U", rmUpload},
    {"D", rmDownload},    {"R", rmRun},           {"L", rmLogon},
};

// The result refers into `parameters` or to a static empty string, so it must not outlive the
// vector.
const std::string& Parameter(const std::vector<std::string>& parameters, size_t index) {
  static const std::string kMissing;
  return index < parameters.size() ? parameters[index] : kMissing;
}

std::optional<RunMode> ModeOf(const std::vector<std::string>& parameters) {
  if (parameters.empty()) return std::nullopt;
  const Text word = FoldText(parameters[0]);
  for (const ModeWord& mode : kModeWords) {
    if (word == mode.word) return mode.mode;
  }
  return std::nullopt;
}

// Well-formed UTF-8 with at least one character beyond ASCII.
bool IsUtf8BeyondAscii(std::string_view text) {
  Utf8Decoder decoder;
  bool beyondAscii = false;
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    const Utf8Result result = decoder.Feed(byte);
    // In CP865 "å" is 0x86, which cannot start a UTF-8 character, so "Kåre" in CP865 ends here.
    if (result == urIllFormed || result == urBroken) return false;
    beyondAscii = beyondAscii || byte >= 0x80;
  }
  return beyondAscii && !decoder.pending();
}

// MBBS passes the name in CP865; a SysOp in a Linux shell types UTF-8. A
// CP865 name is hardly ever well-formed UTF-8 beyond ASCII (that takes a box
// line before a letter with an accent), so such a name is read as UTF-8.
Text CallerNameParameter(const std::string& parameter) {
  if (!IsUtf8BeyondAscii(parameter)) return Cut(parameter, kCallerNameCapacity);
  // Converting comes before cutting: "Kåre Østby" is 12 bytes in UTF-8 but 10 in CP865, and an
  // early cut could split a character.
  return Cut(Utf8ToCp865(parameter), kCallerNameCapacity);
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& parameters) {
  const std::optional<RunMode> mode = ModeOf(parameters);
  if (!mode) ErrorExit(DoorError::exUsage);
  CommandLine result;
  result.runMode = *mode;
  // These modes keep the defaults, so their numbers are 0 and not NotANumber.
  if (result.runMode == rmConfigure || result.runMode == rmUpgrade) return result;

  result.userNumber = TextToNum(Parameter(parameters, 1));
  result.nodeNumber = TextToNum(Parameter(parameters, 2));
  result.connectSpeed = TextToNum(Parameter(parameters, 3));
  result.callerName = CallerNameParameter(Parameter(parameters, 4));
  result.transferFile = Cut(FoldText(Parameter(parameters, 5)), kTransferFileCapacity);
  return result;
}

std::optional<int32_t> RunNode(const std::vector<std::string>& parameters) {
  const std::optional<RunMode> mode = ModeOf(parameters);
  if (!mode || *mode == rmConfigure || *mode == rmUpgrade) return std::nullopt;
  const int32_t node = TextToNum(Parameter(parameters, 2));
  // "0" is a valid node; "-1" is not.
  if (node < 0 || node == NotANumber) return std::nullopt;
  return node;
}

void ApplyCommandLine(const CommandLine& commandLine, DoorRun& run) {
  run.runMode = commandLine.runMode;
  run.userNumber = commandLine.userNumber;
  run.nodeNumber = commandLine.nodeNumber;
  run.connectSpeed = commandLine.connectSpeed;
  run.callerName = commandLine.callerName;
  run.transferFile = commandLine.transferFile;
}

std::string ProgramDirectory(const std::string& programPath) {
  const size_t separator = programPath.find_last_of(":\\/");
  if (separator == std::string::npos) return std::string();
  // For "/KESTROWA" the general rule below would give an empty text, the same as for a path
  // without a separator.
  if (separator == 0 && programPath[0] != ':') return programPath.substr(0, 1);
  return programPath.substr(0, separator);
}

}  // namespace kw
