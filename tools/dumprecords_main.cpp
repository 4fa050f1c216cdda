// kestrowa-dumprecords: shows the records of an MBBS file in readable form, every named
// field of each record.
#include <charconv>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/program_help.h"
#include "testsupport/mbbs_fixture.h"
#include "testsupport/record_dump.h"

namespace {

constexpr const char* kUsage =
    "usage: kestrowa-dumprecords USERS.DAT|USERS.IDX|FILDIR <file> [record]\n"
    "Shows every record of the file (or only the one numbered, counted from 0)\n"
    "read as the kind of file named first.\n";

constexpr std::string_view kHelp =
    "Usage: kestrowa-dumprecords USERS.DAT|USERS.IDX|FILDIR <file> [record]\n"
    "Shows every record of an MBBS file in readable form, every named field of each,\n"
    "or only the record numbered (counted from 0), read as the kind of file named\n"
    "first. The file is only read.\n"
    "  -h, --help   this text        --version   the version\n"
    "It reads no environment variables.\n"
    "Manual: man kestrowa-dumprecords\n";

// Checks the argument count, the kind and the record number in that order before the file is read,
// so a mistyped argument is reported without touching the file. Messages go to standard error,
// keeping standard output for the dump.
int Run(const std::vector<std::string_view>& args) {
  if (args.size() < 2 || args.size() > 3) {
    std::cerr << kUsage;
    return 1;
  }
  const std::optional<kw::testsupport::RecordFileKind> kind =
      kw::testsupport::RecordFileKindNamed(args[0]);
  if (!kind) {
    std::cerr << "kestrowa-dumprecords: " << args[0] << " is not USERS.DAT, USERS.IDX or FILDIR\n"
              << kUsage;
    return 1;
  }
  // Empty means the whole file; 0 can't stand for that, since it is the first record's number.
  std::optional<size_t> only;
  if (args.size() == 3) {
    size_t number = 0;
    const std::string_view text = args[2];
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars stops at the first character it can't use, so "12x" parses as 12 and only the end
    // check rejects it. "-1" and numbers too large for size_t come back as errors.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
      std::cerr << "kestrowa-dumprecords: " << text << " is not a record number\n";
      return 1;
    }
    only = number;
  }
  std::string bytes;
  try {
    bytes = kw::testsupport::ReadFileBytes(std::string(args[1]));
  } catch (const std::runtime_error& e) {
    std::cerr << "kestrowa-dumprecords: " << e.what() << "\n";
    return 1;
  }
  std::cout << kw::testsupport::DumpRecords(*kind, bytes, only);
  // A record asked for that the file does not hold is a failure, not a dump.
  const size_t count = bytes.size() / kw::testsupport::RecordLength(*kind);
  // The division drops a partial record at the end: with three whole records, 2 passes and 3
  // returns 1. Without a record number the result is 0, even for an empty file.
  return only && *only >= count ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before Run, which would count a lone --help as too few arguments and return 1.
  if (kw::AnswerHelpOrVersion(argc, argv, "kestrowa-dumprecords", kHelp)) return 0;
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  return Run(args);
}
