/*
 * Checks how argv[0], PATH and the working directory together give the started path. The fixture
 * builds a temporary tree with an executable in bin, a link to it in door and a plain file beside
 * it. Located runs the lookup with the tree's root as working directory and a made-up PATH, so the
 * real environment plays no part.
 */
#include "platform/hosted/program_location.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "testsupport/temp_dir.h"

namespace kw::platform::hosted {
namespace {

class ProgramLocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.path() / "bin");
    std::filesystem::create_directories(dir_.path() / "door");
    dir_.WriteFile("bin/kestrowa", "#!/bin/true\n");
    // The lookup asks access() for X_OK, so the program needs its execute bits; bin/notes gets
    // none and serves as the refused file.
    chmod((dir_.path() / "bin/kestrowa").c_str(), 0755);
    dir_.WriteFile("bin/notes", "not a program\n");
    std::filesystem::create_symlink(dir_.path() / "bin/kestrowa", dir_.path() / "door/kestrowa");
  }
  std::string Located(std::string_view argv0, std::optional<std::string> path) const {
    const EnvironmentLookup environment = [path](const std::string& name) {
      return name == "PATH" ? path : std::nullopt;
    };
    return StartedProgramPath(argv0, root(), environment);
  }
  std::string root() const { return dir_.path().string(); }

  testsupport::TempDir dir_;
};

TEST_F(ProgramLocationTest, APathIsTakenAsStartedThroughLinks) {
  EXPECT_EQ(Located(root() + "/door/kestrowa", std::nullopt), root() + "/door/kestrowa");
  EXPECT_EQ(Located("door/kestrowa", std::nullopt), root() + "/door/kestrowa");
  // The dots are folded as text: "./door/../door/kestrowa" becomes "door/kestrowa" under the root.
  EXPECT_EQ(Located("./door/../door/kestrowa", std::nullopt), root() + "/door/kestrowa");
  EXPECT_EQ(Located("door/missing", std::nullopt), "");
  EXPECT_EQ(Located("bin/notes", std::nullopt), "") << "not executable";
  EXPECT_EQ(Located("bin", std::nullopt), "") << "a directory";
}

TEST_F(ProgramLocationTest, ABareNameIsSearchedInPathAsTheShellDid) {
  // The door directory stands before bin, so the link is found first and its own path comes back.
  EXPECT_EQ(Located("kestrowa", "/nonexistent:" + root() + "/door:" + root() + "/bin"),
            root() + "/door/kestrowa");
  EXPECT_EQ(Located("kestrowa", root() + "/bin"), root() + "/bin/kestrowa");
  EXPECT_EQ(Located("notes", root() + "/bin"), "");
  EXPECT_EQ(Located("kestrowa", "/nonexistent"), "");
  EXPECT_EQ(Located("kestrowa", std::nullopt), "");
  EXPECT_EQ(Located("", root() + "/bin"), "");
}

TEST_F(ProgramLocationTest, AnEmptyPathEntryIsTheWorkingDirectory) {
  EXPECT_EQ(Located("kestrowa", "/nonexistent::"), "") << "the root holds no kestrowa";
  // Here bin is the working directory, so the leading empty entry becomes "." and finds the
  // program there.
  const std::string inBin = StartedProgramPath("kestrowa", root() + "/bin", [](const std::string&) {
    return std::optional<std::string>(":/nonexistent");
  });
  EXPECT_EQ(inBin, root() + "/bin/kestrowa");
}

}  // namespace
}  // namespace kw::platform::hosted
