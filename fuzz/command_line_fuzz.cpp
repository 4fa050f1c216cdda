// Any door command line (parameters separated by NUL bytes in the input):
// it is a run mode with its values, or error exit 3 and nothing else; the
// name and file name come cut to their capacity, the file name folded; a
// number read back from its text is the same number. Any program path has
// a directory that is its own beginning.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/counted_string.h"
#include "common/text.h"
#include "door/command_line.h"
#include "door/core/door_exit.h"
#include "fuzz/fuzz_require.h"

namespace {

constexpr size_t kMostParameters = 8;

void RequireNumberReadsBack(const std::string& parameter) {
  const int32_t value = kw::TextToNum(parameter);
  if (value == kw::NotANumber) return;
  KW_FUZZ_REQUIRE(kw::TextToNum(kw::NumToText(value)) == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parameters;
  for (size_t from = 0; from <= input.size() && parameters.size() < kMostParameters;) {
    const size_t end = std::min(input.find('\0', from), input.size());
    parameters.emplace_back(input.substr(from, end - from));
    from = end + 1;
  }
  if (input.empty()) parameters.clear();

  try {
    const kw::CommandLine line = kw::ParseCommandLine(parameters);
    KW_FUZZ_REQUIRE(!parameters.empty());
    const kw::Text word = kw::FoldText(parameters[0]);
    KW_FUZZ_REQUIRE(word == "CFG" || word == "UPGRADE" || word == "U" || word == "D" ||
                    word == "R" || word == "L");
    if (line.runMode != kw::rmConfigure && line.runMode != kw::rmUpgrade) {
      const auto parameter = [&](size_t k) { return k < parameters.size() ? parameters[k] : ""; };
      KW_FUZZ_REQUIRE(line.callerName == kw::Cut(parameter(4), kw::kCallerNameCapacity));
      KW_FUZZ_REQUIRE(line.transferFile ==
                      kw::Cut(kw::FoldText(parameter(5)), kw::kTransferFileCapacity));
      KW_FUZZ_REQUIRE(line.userNumber == kw::TextToNum(parameter(1)));
    }
  } catch (const kw::DoorExit& exit) {
    KW_FUZZ_REQUIRE(kw::ExitCode(exit.error) == 3);
  }
  for (const std::string& parameter : parameters) RequireNumberReadsBack(parameter);

  const std::string path(input);
  const std::string directory = kw::ProgramDirectory(path);
  KW_FUZZ_REQUIRE(path.compare(0, directory.size(), directory) == 0);
  return 0;
}
