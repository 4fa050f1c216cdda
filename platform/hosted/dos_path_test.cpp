/*
 * Checks how DOS spellings are turned into the names that exist on a case-sensitive host, both by
 * the mapper and by the cache that remembers directories. The fixture builds a small tree in a
 * temporary directory, points drive C at it through a substitute environment lookup and logs which
 * variables are asked for. One table of cases runs through mapper and cache alike, so the two must
 * agree. The other tests cover drives, relative paths and when the cache looks at the disk again.
 */
#include "platform/hosted/dos_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/temp_dir.h"

namespace kw::platform::hosted {
namespace {

using testsupport::TempDir;

// The DOS spelling of a host path: upper case, backslashes, drive D (unmapped
// in these tests, so it stands for "/").
std::string AsUnmappedDosPath(const std::string& hostPath) {
  // For example "/tmp/a1" becomes "D:\TMP\A1". Only ASCII letters are folded; other bytes stay as
  // they are.
  std::string dos = "D:" + hostPath;
  for (char& c : dos) {
    if (c == '/') c = '\\';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return dos;
}

class DosPathTest : public ::testing::Test {
 protected:
  // The three spellings under both/ are separate files only where the file system distinguishes
  // case.
  DosPathTest() {
    temp_.WriteFile("bbs/main/users.dat", "");
    temp_.WriteFile("Door/KW.cfg", "");
    temp_.WriteFile("both/file.txt", "");
    temp_.WriteFile("both/File.txt", "");
    temp_.WriteFile("both/FILE.TXT", "");
    variables_["KESTROWA_DRIVE_C"] = root();
  }

  std::string root() const { return temp_.path().string(); }

  // The lookup reads the variables when it is called, so a test can change them between mappings.
  // It captures the fixture, so no mapper or cache may outlive it. An unset name gives nullopt,
  // one set to "" gives an empty string, and both are logged.
  EnvironmentLookup Environment() {
    return [this](const std::string& name) -> std::optional<std::string> {
      asked_.push_back(name);
      const auto found = variables_.find(name);
      if (found == variables_.end()) return std::nullopt;
      return found->second;
    };
  }
  DosPathMapper Mapper() { return DosPathMapper(Environment()); }

  TempDir temp_;
  std::map<std::string, std::string> variables_;
  std::vector<std::string> asked_;
};

struct MappingCase {
  const char* dosPath;
  const char* expected;  // below the mapped drive C
};

class DosPathMappingTest : public DosPathTest, public ::testing::WithParamInterface<MappingCase> {};

TEST_P(DosPathMappingTest, MapsDriveCToItsDirectory) {
  EXPECT_EQ(Mapper().Map(GetParam().dosPath), root() + "/" + GetParam().expected);
}

TEST_P(DosPathMappingTest, TheCacheMapsAlike) {
  DosPathCache cache(Environment());
  // The second round asks again once the first has filled the cache.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(cache.Map(GetParam().dosPath), root() + "/" + GetParam().expected);
  }
}

// FILE.txt matches none of the three stored names exactly. In byte order 'F' (70) comes before 'f'
// (102) and 'I' (73) before 'i' (105), so FILE.TXT precedes File.txt and file.txt and is chosen.
INSTANTIATE_TEST_SUITE_P(
    Cases, DosPathMappingTest,
    ::testing::Values(MappingCase{"C:\\BBS\\MAIN\\USERS.DAT", "bbs/main/users.dat"},
                      MappingCase{"c:/bbs/Main/Users.Dat", "bbs/main/users.dat"},
                      MappingCase{"C:\\DOOR\\KW.CFG", "Door/KW.cfg"},
                      // A missing name keeps the program's spelling, below matched parents.
                      MappingCase{"C:\\BBS\\MAIN\\KW.USR", "bbs/main/KW.USR"},
                      MappingCase{"C:\\NEW\\Sub\\KW.USR", "NEW/Sub/KW.USR"},
                      // An exact match wins; otherwise the first in byte order.
                      MappingCase{"C:\\BOTH\\file.txt", "both/file.txt"},
                      MappingCase{"C:\\BOTH\\File.txt", "both/File.txt"},
                      MappingCase{"C:\\BOTH\\FILE.txt", "both/FILE.TXT"},
                      MappingCase{"C:\\BOTH\\fILE.TXT", "both/FILE.TXT"},
                      // Doubled and trailing separators, and a drive-relative path.
                      MappingCase{"C:\\\\BBS//MAIN\\", "bbs/main"},
                      MappingCase{"C:BBS\\MAIN", "bbs/main"},
                      // "." and ".." reach the host, and what follows ".." is matched
                      // in the directory it names.
                      MappingCase{"C:\\BBS\\.\\MAIN\\..\\MAIN\\USERS.DAT",
                                  "bbs/./main/../main/users.dat"},
                      MappingCase{"C:\\DOOR\\..\\BBS", "Door/../bbs"}));

TEST_F(DosPathTest, DriveRootAloneIsTheMappedDirectory) {
  EXPECT_EQ(Mapper().Map("C:"), root());
  EXPECT_EQ(Mapper().Map("C:\\"), root());
}

TEST_F(DosPathTest, LowerCaseDriveLetterAsksForTheUpperCaseVariable) {
  // The mapped path is of no interest here, only the log of the variable asked for.
  Mapper().Map("c:\\BBS");
  EXPECT_EQ(asked_, std::vector<std::string>{"KESTROWA_DRIVE_C"});
  EXPECT_EQ(DriveVariable('q'), "KESTROWA_DRIVE_Q");
}

TEST_F(DosPathTest, UnmappedOrEmptyDriveStandsForTheRoot) {
  const std::string expected = root() + "/bbs/main/users.dat";
  // The upper-cased temporary path makes the mapper match each directory from "/" down, not just
  // the part below the root.
  EXPECT_EQ(Mapper().Map(AsUnmappedDosPath(root()) + "\\BBS\\MAIN\\USERS.DAT"), expected);
  variables_["KESTROWA_DRIVE_D"] = "";
  EXPECT_EQ(Mapper().Map(AsUnmappedDosPath(root()) + "\\BBS\\MAIN\\USERS.DAT"), expected);
}

TEST_F(DosPathTest, PlainHostPathsAreMatchedToo) {
  EXPECT_EQ(Mapper().Map(root() + "/BBS/MAIN/USERS.DAT"), root() + "/bbs/main/users.dat");
  EXPECT_TRUE(asked_.empty());
}

// Restores the working directory the test found.
class ScopedDirectory {
 public:
  explicit ScopedDirectory(const std::string& directory) {
    // With a null buffer getcwd allocates the result, so it is copied and then freed.
    char* current = getcwd(nullptr, 0);
    saved_ = current;
    free(current);
    EXPECT_EQ(chdir(directory.c_str()), 0);
  }
  // A guard local to a test body is destroyed before the fixture, so the process has left the
  // directory by the time temp_ goes.
  ~ScopedDirectory() { EXPECT_EQ(chdir(saved_.c_str()), 0); }

 private:
  std::string saved_;
};

TEST_F(DosPathTest, PathWithoutDriveIsRelativeToTheCurrentDirectory) {
  ScopedDirectory inRoot(root());
  EXPECT_EQ(Mapper().Map("BBS\\MAIN\\USERS.DAT"), "bbs/main/users.dat");
  EXPECT_EQ(Mapper().Map("KW.USR"), "KW.USR");
  EXPECT_EQ(Mapper().Map(".\\door\\kw.cfg"), "./Door/KW.cfg");
}

TEST_F(DosPathTest, EmptyPathStaysEmpty) { EXPECT_EQ(Mapper().Map(""), ""); }

TEST_F(DosPathTest, TheCacheLooksUpADirectoryOnceUntilToldToForget) {
  DosPathCache cache(Environment());
  EXPECT_EQ(cache.Map("C:\\BBS\\MAIN\\USERS.DAT"), root() + "/bbs/main/users.dat");
  // An exact "BBS" made now would win a fresh look, but the directory is
  // remembered; its files are still matched on every call.
  temp_.WriteFile("BBS/MAIN/USERS.DAT", "");
  temp_.WriteFile("bbs/main/Kw.Usr", "");
  EXPECT_EQ(cache.Map("C:\\BBS\\MAIN\\USERS.DAT"), root() + "/bbs/main/users.dat");
  EXPECT_EQ(cache.Map("C:\\BBS\\MAIN\\KW.USR"), root() + "/bbs/main/Kw.Usr");
  // With false the last name keeps the caller's spelling although Kw.Usr exists; the directory is
  // still the remembered one.
  EXPECT_EQ(cache.Map("C:\\BBS\\MAIN\\KW.USR", false), root() + "/bbs/main/KW.USR");
  EXPECT_EQ(asked_.size(), 1u) << "the drive, too, is looked up once";

  cache.Forget("C:\\BBS\\MAIN\\OTHER.DAT");  // the same directory
  // The fresh look now finds the exact BBS, MAIN and USERS.DAT made above, which win over the
  // lower-case names.
  EXPECT_EQ(cache.Map("C:\\BBS\\MAIN\\USERS.DAT"), root() + "/BBS/MAIN/USERS.DAT");
  temp_.WriteFile("Door2/KW.CFG", "");
  EXPECT_EQ(cache.Map("C:\\DOOR2\\KW.CFG"), root() + "/Door2/KW.CFG");
}

TEST_F(DosPathTest, TheCacheKeepsRelativePathsRelative) {
  ScopedDirectory inRoot(root());
  DosPathCache cache(Environment());
  EXPECT_EQ(cache.Map("KW.USR"), "KW.USR");
  EXPECT_EQ(cache.Map("door\\kw.cfg"), "Door/KW.cfg");
  // A drive without a separator still means the drive's mapped directory, so the result is
  // absolute, unlike the same name without a drive.
  EXPECT_EQ(cache.Map("C:KW.USR"), root() + "/KW.USR");
  // A final ".." is passed on, not folded away to "bbs".
  EXPECT_EQ(cache.Map("BBS\\MAIN\\.."), "bbs/main/..");
  EXPECT_EQ(cache.Map(""), "");
}

TEST(DosPathMapper, WorksWithoutAnEnvironmentLookup) {
  // Without a lookup no drive is mapped, and the root comes back as "/", not as an empty string.
  EXPECT_EQ(DosPathMapper(nullptr).Map("Z:\\"), "/");
}

}  // namespace
}  // namespace kw::platform::hosted
