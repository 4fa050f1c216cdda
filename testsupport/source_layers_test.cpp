/*
 * Checks the layer rules first on hand-picked paths and then on the real source tree. The early
 * tests pass path strings to the judging functions, so the files they name need not exist. The
 * final test walks the directories below the root derived from __FILE__, feeds each include to the
 * same functions, and uses CallsOf to pick the library links out of CMakeLists.txt. Its faults are
 * gathered and reported together, and minimum counts keep an empty walk or a failed parse from
 * passing.
 */
#include "testsupport/source_layers.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/mbbs_fixture.h"

namespace kw::testsupport {
namespace {

// The tree this test was built from.
const std::filesystem::path kRoot = std::filesystem::path(__FILE__).parent_path().parent_path();

// One pair to judge; allowed is true when IncludeFault must return an empty text.
struct IncludeCase {
  const char* from;
  const char* included;
  bool allowed;
};

// Uses EXPECT so that one wrong verdict does not hide the rest; the message shows the pair and the
// reason that was given.
void ExpectJudged(std::span<const IncludeCase> cases) {
  for (const IncludeCase& c : cases) {
    EXPECT_EQ(IncludeFault(c.from, c.included).empty(), c.allowed)
        << c.from << " -> " << c.included << ": " << IncludeFault(c.from, c.included);
  }
}

TEST(SourceLayers, EachFolderUsesItselfAndWhatIsBelowIt) {
  // Mostly table lookups: an allowed pair has the included folder in the includer's own row or is
  // within one folder. The last entry differs, since vterm is no layer and is refused before the
  // table is consulted.
  const IncludeCase cases[] = {
      {"door/store/door_users.cpp", "door/store/name_index.h", true},
      {"door/store/door_users.cpp", "door/core/retry_pause.h", true},
      {"door/terminal/terminal.h", "door/core/door_run.h", true},
      {"door/store/door_users.cpp", "common/name_key.h", true},
      {"door/config/door_config.cpp", "door/core/door_exit.h", true},
      {"door/screens/user_editor.cpp", "door/engine/access_check.h", true},
      {"door/main_menu.cpp", "door/screens/user_report.h", true},
      {"door/store/door_users.cpp", "door/config/door_config.h", false},  // upward
      {"door/terminal/terminal.h", "door/store/door_file.h", false},      // side by side
      {"door/store/door_users.cpp", "door/terminal/terminal.h", false},
      {"door/core/door_exit.h", "door/terminal/terminal.h", false},
      {"door/core/door_run.h", "door/store/door_file.h", false},
      {"platform/pc_machine.cpp", "door/terminal/terminal.h", false},
      {"common/text.cpp", "platform/dos.h", false},
      {"upstat/upstat.cpp", "door/store/bbs_users.h", false},  // sideways
      {"door/startup.cpp", "upstat/upstat.h", false},
      {"platform/sim/sim_machine.h", "platform/hosted/hosted_dos.h", false},
      {"platform/hosted/hosted_dos.cpp", "platform/sim/sim_dos.h", false},
      {"upstat/upstat.cpp", "platform/text_file.h", true},
      {"common/text.cpp", "common/version.h", true},  // generated, but common's
      {"door/startup.cpp", "vterm/screen.h", false},  // no layer's
  };
  ExpectJudged(cases);
  // ExpectJudged looks only at allowed or not, so the wording is checked here. door/config may use
  // door/store, which makes this include upward.
  EXPECT_NE(IncludeFault("door/store/door_users.cpp", "door/config/door_config.h").find("upward"),
            std::string::npos);
  // Neither upstat nor door/store may use the other, so the fault is sideways.
  EXPECT_NE(IncludeFault("upstat/upstat.cpp", "door/store/bbs_users.h").find("sideways"),
            std::string::npos);
}

TEST(SourceLayers, HostedIsForTheMainsToolsAndTestsAndSimForTheTests) {
  const IncludeCase cases[] = {
      {"door/main.cpp", "platform/hosted/hosted_machine.h", true},
      {"upstat/main.cpp", "platform/hosted/hosted_machine.h", true},
      {"tools/node_main.cpp", "platform/hosted/end_signals.h", true},
      {"tools/node_front_end.cpp", "platform/hosted/hosted_machine.h", true},
      {"door/store/door_file_test.cpp", "platform/hosted/hosted_dos.h", true},
      {"door/startup.cpp", "platform/hosted/hosted_dos.h", false},
      {"upstat/upstat.cpp", "platform/hosted/hosted_dos.h", false},
      {"door/store/door_users_test.cpp", "platform/sim/sim_machine.h", true},
      {"door/main.cpp", "platform/sim/sim_machine.h", false},
      {"tools/makebbs_main.cpp", "platform/sim/sim_machine.h", false},
      {"door/screens/user_report.cpp", "platform/sim/sim_console.h", false},
  };
  ExpectJudged(cases);
}

TEST(SourceLayers, TestCodeServesTestsAtItsLayerAndAbove) {
  // The verdict turns on the layer each side builds on. score_test.cpp in door/engine may use
  // support for door/store below it, while comments_test.cpp in door/store may not use support for
  // door/engine above it. Files in testsupport are judged the same way: the mirrored door/engine
  // fixture may include door/engine, but mbbs_fixture.h at the top level may not include
  // door/store.
  const IncludeCase cases[] = {
      // testsupport's top level serves every test, and the tools.
      {"door/store/bbs_users_test.cpp", "testsupport/mbbs_fixture.h", true},
      {"upstat/upstat_test.cpp", "testsupport/temp_dir.h", true},
      {"tools/makebbs_main.cpp", "testsupport/bbs_description.h", true},
      {"door/startup.cpp", "testsupport/mbbs_fixture.h", false},
      {"platform/sim/sim_machine.cpp", "testsupport/temp_dir.h", false},
      // Its mirrored folders serve their layer's tests and those above.
      {"door/store/comments_test.cpp", "testsupport/door/store/store_test_support.h", true},
      {"door/engine/score_test.cpp", "testsupport/door/store/store_test_support.h", true},
      {"door/terminal/input_line_test.cpp", "testsupport/door/store/store_test_support.h", false},
      {"door/store/comments_test.cpp", "testsupport/door/engine/door_test_fixture.h", false},
      {"door/screens/rule_screens_test.cpp", "testsupport/door/engine/door_test_fixture.h", true},
      {"door/engine/activity_log_test.cpp", "testsupport/platform/hosted/other_process.h", true},
      {"testsupport/door/engine/door_test_fixture.h", "door/engine/door_context.h", true},
      {"testsupport/door/store/store_test_support.h", "door/engine/door_context.h", false},
      {"testsupport/mbbs_fixture.h", "door/store/door_user.h", false},
      {"testsupport/fixture_directory.h", "platform/sim/memory_dos.h", true},
      // A *_test_*.h serves its own folder's tests only.
      {"door/terminal/serial_driver_test.cpp", "door/terminal/terminal_test_fixture.h", true},
      {"door/store/door_users_test.cpp", "door/terminal/terminal_test_fixture.h", false},
      {"door/terminal/serial_driver.cpp", "door/terminal/terminal_test_fixture.h", false},
      // Fuzz targets may use anything; nothing uses them.
      {"fuzz/door_files_fuzz.cpp", "platform/hosted/hosted_dos.h", true},
      {"fuzz/door_files_fuzz.cpp", "upstat/upstat.h", true},
      {"door/startup.cpp", "fuzz/fuzz_machine.h", false},
  };
  ExpectJudged(cases);
}

TEST(SourceLayers, PlacesAreReadFromThePath) {
  // The path lies below both "door" and "door/store"; the deeper folder has to win.
  const SourcePlace store = PlaceOf("door/store/door_users.cpp");
  EXPECT_EQ(store.folder, "door/store");
  EXPECT_FALSE(store.test);
  const SourcePlace door = PlaceOf("door/main_menu_test.cpp");
  EXPECT_EQ(door.folder, "door");
  EXPECT_TRUE(door.test);
  // Folder and buildsOn differ only for mirrored support code like this, so both are checked.
  const SourcePlace mirrored = PlaceOf("testsupport/door/store/store_test_support.h");
  EXPECT_EQ(mirrored.folder, "testsupport");
  EXPECT_EQ(mirrored.buildsOn, "door/store");
  EXPECT_TRUE(mirrored.test);
  // vterm is not a layer, so the folder mirrors nothing and the file counts as top-level support.
  EXPECT_EQ(PlaceOf("testsupport/vterm/vterm_screen.h").buildsOn, "testsupport");
  EXPECT_TRUE(PlaceOf("door/main.cpp").main);
  EXPECT_TRUE(PlaceOf("tools/node_main.cpp").main);
  EXPECT_FALSE(PlaceOf("door/store/door_file.cpp").main);
  // A header is test code as soon as "_test_" occurs in its name, wherever it lies; the next line
  // is the counterexample from the same folder.
  EXPECT_TRUE(PlaceOf("door/stress_test_check.h").test);
  EXPECT_FALSE(PlaceOf("door/status_line.h").test);
  // An empty folder is how callers recognise a file that the rules do not cover.
  EXPECT_EQ(PlaceOf("scripts/test.sh").folder, "");
}

TEST(SourceLayers, OnlyTheHostedCodeMainsToolsAndTestsIncludeTheHost) {
  EXPECT_EQ(SystemIncludeFault("door/store/door_users.cpp", "vector"), "");
  EXPECT_EQ(SystemIncludeFault("platform/sim/sim_line.h", "cstdint"), "");
  EXPECT_NE(SystemIncludeFault("door/store/door_users.cpp", "unistd.h"), "");
  EXPECT_NE(SystemIncludeFault("platform/pc_machine.cpp", "sys/poll.h"), "");
  // The C header is refused although cstdio, which offers the same functions, is in the list.
  EXPECT_NE(SystemIncludeFault("upstat/upstat.cpp", "stdio.h"), "") << "<cstdio> is the C++ one";
  EXPECT_NE(SystemIncludeFault("common/text.cpp", "vec"), "") << "whole names only";
  EXPECT_EQ(SystemIncludeFault("platform/hosted/tty_line.cpp", "termios.h"), "");
  EXPECT_EQ(SystemIncludeFault("door/main.cpp", "unistd.h"), "");
  EXPECT_EQ(SystemIncludeFault("tools/node_front_end.cpp", "sys/socket.h"), "");
  EXPECT_EQ(SystemIncludeFault("door/store/door_file_test.cpp", "sys/wait.h"), "");
  // Allowed because everything in testsupport counts as test code, not because of its file name.
  EXPECT_EQ(SystemIncludeFault("testsupport/program_run.cpp", "spawn.h"), "");
}

TEST(SourceLayers, LibrariesLinkOnlyWhatIsBelowThem) {
  // Links follow the table alone. That is why hosted is refused to sim below, and why tools may
  // link testsupport: its row lists it.
  EXPECT_EQ(LinkFault("door/store", "door/core"), "");
  EXPECT_EQ(LinkFault("door/terminal", "door/core"), "");
  EXPECT_EQ(LinkFault("door/config", "door/terminal"), "");
  EXPECT_NE(LinkFault("door/store", "door/terminal"), "") << "side by side";
  EXPECT_NE(LinkFault("door/core", "door/terminal"), "");
  EXPECT_EQ(LinkFault("platform/sim", "platform"), "");
  EXPECT_EQ(LinkFault("tools", "testsupport"), "");
  EXPECT_NE(LinkFault("platform/sim", "platform/hosted"), "");
  EXPECT_NE(LinkFault("door/terminal", "door/store"), "");
  EXPECT_NE(LinkFault("upstat", "door"), "");
  EXPECT_NE(LinkFault("door/store", "door/store"), "") << "a library does not link itself";
}

TEST(SourceLayers, IncludesAreReadLineByLine) {
  // Of these nine lines four are includes. The others are an empty line, a commented include,
  // include_next, a define with an include in its string, and a name without its closing quote.
  // The last line has no newline and must still be read.
  const std::vector<IncludeLine> includes = IncludesIn(
      "#include \"door/store/door_file.h\"\n"
      "\n"
      "#include <vector>\n"
      "  #  include   \"common/text.h\"  // indented\n"
      "// #include \"not/this.h\"\n"
      "#include_next <also_not>\n"
      "#define X \"#include \\\"nor/this.h\\\"\"\n"
      "#include \"unclosed.h\n"
      "#include <last>");
  // Stops the test here on a wrong count, because the lines below index into the vector.
  ASSERT_EQ(includes.size(), 4u);
  EXPECT_EQ(includes[0].line, 1);
  EXPECT_FALSE(includes[0].system);
  EXPECT_EQ(includes[0].path, "door/store/door_file.h");
  EXPECT_EQ(includes[1].line, 3);
  EXPECT_TRUE(includes[1].system);
  EXPECT_EQ(includes[1].path, "vector");
  // Number 4 shows that the empty second line was counted, and the indented form with blanks after
  // the # was accepted.
  EXPECT_EQ(includes[2].line, 4);
  EXPECT_EQ(includes[2].path, "common/text.h");
  // The four rejected lines before it still count, which gives 9.
  EXPECT_EQ(includes[3].line, 9);
  EXPECT_EQ(includes[3].path, "last");
}

// The words of every call of `command` in a CMake text: "command(a b c)".
std::vector<std::vector<std::string>> CallsOf(const std::string& cmake,
                                              const std::string& command) {
  std::vector<std::vector<std::string>> calls;
  const std::string opening = command + "(";
  // Moves on by one character after each match, so a skipped match does not end the search.
  for (size_t at = cmake.find(opening); at != std::string::npos; at = cmake.find(opening, at + 1)) {
    // Rejects a match that is only the tail of a longer name, as in "my_kw_library(". The cast is
    // needed because isalnum is undefined for negative char values.
    if (at > 0 &&
        (std::isalnum(static_cast<unsigned char>(cmake[at - 1])) || cmake[at - 1] == '_')) {
      continue;
    }
    const size_t start = at + opening.size();
    // A call ends at the first closing parenthesis, so arguments after a nested pair would not be
    // seen.
    const size_t end = cmake.find(')', start);
    // With no closing parenthesis left in the text, no later call could be complete either.
    if (end == std::string::npos) break;
    // Extraction splits at any white space, line ends included, so a call spread over several
    // lines gives the same words.
    std::istringstream text(cmake.substr(start, end - start));
    std::vector<std::string> words;
    for (std::string word; text >> word;) words.push_back(word);
    // Calls without words are dropped, which lets the callers read words[0] without a check.
    if (!words.empty()) calls.push_back(words);
  }
  return calls;
}

// The tree as it is: every #include of every source file, and the link line
// of every library in CMakeLists.txt.
TEST(SourceLayers, TheTreeKeepsItsLayers) {
  // Filled by both the include walk and the link check, and judged once at the end.
  std::vector<std::string> faults;
  int files = 0;
  // These are the top-level folders; the recursive walk reaches their sublayers. A new top-level
  // folder has to be added here as well as to the layer table.
  for (const char* top : {"common", "platform", "door", "upstat", "tools", "testsupport", "fuzz"}) {
    // Stops the test with the path it looked for; the directory iterator would otherwise throw on
    // a missing folder.
    ASSERT_TRUE(std::filesystem::is_directory(kRoot / top)) << kRoot / top;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kRoot / top)) {
      const std::string extension = entry.path().extension().string();
      if (!entry.is_regular_file() ||
          (extension != ".h" && extension != ".cpp" && extension != ".cxx")) {
        continue;
      }
      ++files;
      // The layer functions expect a path relative to the root with forward slashes, which
      // generic_string supplies.
      const std::string path = std::filesystem::relative(entry.path(), kRoot).generic_string();
      // Each IncludeLine owns its path, so the file's bytes are needed only during the call.
      for (const IncludeLine& include : IncludesIn(ReadFileBytes(entry.path().string()))) {
        // An include in angle brackets is checked against the standard headers, a quoted one
        // against the layers.
        const std::string fault = include.system ? SystemIncludeFault(path, include.path)
                                                 : IncludeFault(path, include.path);
        if (!fault.empty())
          faults.push_back(path + ":" + std::to_string(include.line) + ": " + fault);
      }
    }
  }
  // Without a minimum, a walk that found nothing would produce no faults and pass.
  EXPECT_GT(files, 200) << "the walk found the tree";

  const std::string cmake = ReadFileBytes((kRoot / "CMakeLists.txt").string());
  std::map<std::string, std::string> folderOf;  // kw_store -> door/store
  for (const std::vector<std::string>& words : CallsOf(cmake, "kw_library")) {
    // PlaceOf finds a folder only when something follows it, so an invented file name is appended:
    // "door/store" becomes "door/store/x.cpp" and gives "door/store". A folder outside the table
    // is stored as "", which LinkFault later reports as no layer.
    if (words.size() >= 2) folderOf[words[0]] = PlaceOf(words[1] + "/x.cpp").folder;
  }
  EXPECT_GE(folderOf.size(), 13u) << "every folder's library";
  int links = 0;
  for (const std::vector<std::string>& words : CallsOf(cmake, "target_link_libraries")) {
    const auto user = folderOf.find(words[0]);
    // Skips targets that were not declared through kw_library and calls whose second word is not
    // PUBLIC.
    if (user == folderOf.end() || words.size() < 2 || words[1] != "PUBLIC") continue;
    // Words 0 and 1 are the target and PUBLIC, so the linked libraries start at 2.
    for (size_t n = 2; n < words.size(); ++n) {
      const auto used = folderOf.find(words[n]);
      if (used == folderOf.end()) continue;  // not one of ours (libvterm)
      ++links;
      const std::string fault = LinkFault(user->second, used->second);
      if (!fault.empty()) faults.push_back("CMakeLists.txt: " + words[0] + ": " + fault);
    }
  }
  // Shows that links were really compared; a change in how the CMake file writes them could
  // otherwise leave the loop with nothing to check.
  EXPECT_GE(links, 12);

  // Joined into one text so that a single failure lists each fault with its place.
  std::string all;
  for (const std::string& fault : faults) all += fault + "\n";
  EXPECT_TRUE(faults.empty()) << all;
}

}  // namespace
}  // namespace kw::testsupport
