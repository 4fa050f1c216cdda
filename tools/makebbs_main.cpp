// kestrowa-makebbs: writes a sample MBBS board (USERS.DAT, USERS.IDX, FILDIR) from a
// readable description file; see testsupport/bbs_description.h for the format
// and tools/sample_bbs.txt for an example.
//
// It will not overwrite a user base that is already there, since the
// directory named may be a real board's: --replace says that is meant.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/cp865.h"
#include "common/program_help.h"
#include "common/text.h"
#include "testsupport/bbs_description.h"
#include "testsupport/mbbs_fixture.h"

namespace {

using kw::testsupport::BbsDescription;

// Goes to stderr when the command line is wrong, while the longer kHelp below is what main hands
// to AnswerHelpOrVersion. A change to the options has to be made in both texts and in Run's
// parsing.
constexpr const char* kUsage =
    "usage: kestrowa-makebbs [--replace] <description-file> <output-directory>\n"
    "Writes USERS.DAT, USERS.IDX and FILDIR into the directory (made if missing).\n"
    "An existing USERS.DAT, USERS.IDX or FILDIR there is only replaced with --replace.\n";

constexpr std::string_view kHelp =
    "Usage: kestrowa-makebbs [--replace] <description-file> <output-directory>\n"
    "Writes a sample MBBS board, USERS.DAT, USERS.IDX and FILDIR, from a readable\n"
    "description of its users and files, into the directory (made if missing), and\n"
    "lists what it wrote.\n"
    "  --replace    overwrite a USERS.DAT, USERS.IDX or FILDIR already there\n"
    "               (without it they are left alone: it may be a real board's)\n"
    "  -h, --help   this text        --version   the version\n"
    "It reads no environment variables.\n"
    "Manual: man kestrowa-makebbs\n";

// The MBBS files already in `directory`, matched without regard to case as
// the programs match them.
std::vector<std::string> ExistingBoardFiles(const std::filesystem::path& directory) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    // Only the name from disk is folded, so the three constants must already be in FoldText's form
    // for the comparison to match.
    const kw::Text name = kw::FoldText(entry.path().filename().string());
    if (name == kw::testsupport::kUsersDatName || name == kw::testsupport::kUsersIdxName ||
        name == kw::testsupport::kFildirName) {
      // The path keeps its spelling on disk, such as users.dat, because Run names the file in its
      // message and removes it by this path.
      found.push_back(entry.path().string());
    }
  }
  return found;
}

std::string Flags(const kw::BbsUser& user) {
  // A set flag adds its word with a leading space, and substr(1) drops the first of those spaces:
  // sysop and open give " (sysop open)". With none of these three set the result is empty, even if
  // other bits are.
  std::string text;
  if (user.HasFlag(kw::afSysop)) text += " sysop";
  if (user.HasFlag(kw::afDownload)) text += " download";
  if (user.HasFlag(kw::afOpen)) text += " open";
  return text.empty() ? "" : " (" + text.substr(1) + ")";
}

void PrintSummary(const BbsDescription& board, const std::filesystem::path& directory) {
  std::cout << "Wrote " << board.users.size() << " users to " << (directory / "USERS.DAT").string()
            << " and USERS.IDX:\n";
  // n counts from 0 like the record numbers, so an uploader number in the file list below can be
  // looked up in this list.
  for (size_t n = 0; n < board.users.size(); ++n) {
    const kw::BbsUser& user = board.users[n];
    // Names are held in code page 865 and have to be converted for UTF-8 output.
    std::cout << "  " << n << "  " << kw::Cp865ToUtf8(user.userName()) << Flags(user) << "\n";
  }
  std::cout << "Wrote " << board.files.size() << " entries to " << (directory / "FILDIR").string()
            << ":\n";
  for (size_t n = 0; n < board.files.size(); ++n) {
    const auto& file = board.files[n];
    std::cout << "  " << n << "  " << (file.label.empty() ? "(no name)" : file.label) << ", "
              << file.entry.fileSize << " bytes, uploader " << file.entry.uploaderNumber << ", "
              << (file.entry.ToRecord().IsCounted() ? "counted" : "killed/private") << "\n";
  }
}

// Reads and checks before it changes anything: arguments, then the description, then the
// directory, then the old files. A mistake in the description therefore leaves an existing board
// as it was, even with --replace. Returns 1 after a message on stderr, 0 after the summary.
int Run(const std::vector<std::string_view>& args) {
  bool replace = false;
  std::vector<std::string> paths;
  // --replace may stand before, between or after the paths. A lone "-" has size 1 and counts as a
  // path, while "--" is refused as an unknown option.
  for (std::string_view arg : args) {
    if (arg == "--replace") {
      replace = true;
    } else if (arg.starts_with("-") && arg.size() > 1) {
      std::cerr << "kestrowa-makebbs: unknown option " << arg << "\n" << kUsage;
      return 1;
    } else {
      paths.emplace_back(arg);
    }
  }
  if (paths.size() != 2) {
    std::cerr << kUsage;
    return 1;
  }
  const std::string& descriptionFile = paths[0];
  const std::filesystem::path directory = paths[1];

  std::string text;
  try {
    text = kw::testsupport::ReadFileBytes(descriptionFile);
  } catch (const std::runtime_error& e) {
    std::cerr << "kestrowa-makebbs: " << e.what() << "\n";
    return 1;
  }
  const kw::testsupport::DescriptionParse parse = kw::testsupport::ParseBbsDescription(text);
  if (parse.error) {
    std::cerr << descriptionFile << ":" << parse.error->line << ": " << parse.error->message
              << "\n";
    return 1;
  }

  std::error_code error;
  // A directory that already exists is no error here. This has to come before the scan, which
  // needs a directory to list.
  std::filesystem::create_directories(directory, error);
  if (error) {
    std::cerr << "kestrowa-makebbs: cannot make " << directory.string() << ": " << error.message()
              << "\n";
    return 1;
  }
  const std::vector<std::string> existing = ExistingBoardFiles(directory);
  // One old file is enough to stop, so a directory holding just a FILDIR is also left alone.
  if (!existing.empty() && !replace) {
    std::cerr << "kestrowa-makebbs: " << existing.front()
              << " is already there; give --replace to overwrite the board in "
              << directory.string() << "\n";
    return 1;
  }
  // remove without an error_code throws on failure, so it shares this handler with the two
  // writers.
  try {
    // A differently cased old file would stand beside the new one, and the
    // programs would not know which to take.
    for (const std::string& old : existing) std::filesystem::remove(old);
    kw::testsupport::WriteUsersFile(directory.string(), parse.description.users);
    kw::testsupport::WriteFildir(directory.string(), parse.description.FildirEntries());
  } catch (const std::exception& e) {
    std::cerr << "kestrowa-makebbs: " << e.what() << "\n";
    return 1;
  }
  PrintSummary(parse.description, directory);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to run before Run, which would refuse --help as an unknown option.
  if (kw::AnswerHelpOrVersion(argc, argv, "kestrowa-makebbs", kHelp)) return 0;
  // The views point into argv, which outlives the call to Run.
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  return Run(args);
}
