// The memory DOS stands in for the hosted one in the unit tests: the same
// script of calls on the same tree gets the same answers from both.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/hosted/hosted_dos.h"
#include "platform/sim/memory_dos.h"
#include "testsupport/temp_dir.h"

namespace kw::platform {
namespace {

// Below drive C:, on both.
const std::map<std::string, std::string> kTree = {
    {"bbs/main/users.dat", "users"}, {"bbs/main/USERS.IDX", "ix"}, {"door/KW.CFG", "cfg"},
    {"door/Kw.Usr", "first"},        {"door/kw.usr", "second"},    {"door/sub/.keep", ""},
};

// One call a line: open PATH MODE | create PATH | openorcreate PATH |
// close H | read H COUNT | write H TEXT | seek H OFFSET | size H | cd PATH.
// H counts the handles opened so far, from 0; the path "-" is "".
const char* const kScript[] = {
    "open C:\\BBS\\MAIN\\USERS.DAT 64",
    "read 0 3",
    "open C:\\bbs\\main\\users.dat 18",
    "open c:/Bbs/Main/Users.Dat 64",
    "read 1 10",
    "read 1 10",
    "create C:\\BBS\\MAIN\\USERS.DAT",
    "close 0",
    "close 1",
    "close 1",
    "create C:\\BBS\\MAIN\\USERS.DAT",
    "write 2 new users",
    "seek 2 12",
    "write 2 !",
    "size 2",
    "seek 2 -1",
    "seek 2 4",
    "read 2 20",
    "openorcreate C:\\BBS\\MAIN\\USERS.DAT",
    "close 2",
    "open C:\\BBS\\MAIN\\USERS.DAT 64",
    "read 3 30",
    "write 3 x",
    "close 3",
    "open C:\\DOOR\\KW.USR 64",
    "read 4 10",
    "close 4",
    "open C:\\DOOR\\kw.usr 66",
    "read 5 10",
    "open C:\\DOOR\\KW.USR 64",
    "close 5",
    "close 6",
    "open C:\\DOOR\\MISSING 64",
    "open C:\\NODIR\\KW.USR 64",
    "open C:\\DOOR\\KW.CFG\\X 64",
    "open C:\\DOOR 64",
    "open C:\\DOOR\\SUB\\.. 64",
    "create C:\\DOOR\\SUB",
    "create C:\\NODIR\\KW.USR",
    "open C:\\DOOR\\KW.CFG 3",
    "open C:\\DOOR\\KW.CFG 82",
    "open C:\\DOOR\\KW.CFG 65",
    "read 7 1",
    "write 7 CFG",
    "close 7",
    "open C:\\DOOR\\KW.CFG 0",
    "open C:\\DOOR\\KW.CFG 64",
    "close 8",
    "cd C:\\DOOR\\MISSING",
    "cd C:\\DOOR\\KW.CFG",
    "cd C:\\door\\SUB",
    "open ..\\KW.CFG 64",
    "read 9 10",
    "close 9",
    "create NEW.DAT",
    "write 10 made here",
    "close 10",
    "cd ..",
    "open sub\\new.dat 64",
    "read 11 20",
    "openorcreate C:\\DOOR\\KW.LOG",
    "size 12",
    "write 12 logged",
    "close 12",
    "openorcreate C:\\DOOR\\KW.LOG",
    "read 13 20",
    "close 13",
    "close 11",
    "close 99",
    "open - 64",
};

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The answer to every line of the script, one line each.
std::string Answers(Dos& dos) {
  // A closed handle keeps its place here, so later numbers do not shift and the second "close 1"
  // passes a handle that has been closed already.
  std::vector<FileHandle> handles;
  std::ostringstream transcript;
  for (const char* line : kScript) {
    std::istringstream words(line);
    std::string call;
    std::string path;
    words >> call;
    // The call is echoed before its answer, so a difference between two transcripts names the line
    // of the script it comes from.
    transcript << line << ": ";
    const auto opened = [&](DosResult<FileHandle> result) {
      // A refused open or create takes no number. If one DOS opens a file that the other refuses,
      // all later numbers point to other handles there, so the first differing line is the one to
      // look at.
      if (result.ok()) handles.push_back(result.value);
      transcript << "error " << int{result.error};
    };
    const auto handle = [&] {
      size_t number = 0;
      words >> number;
      // A number not handed out yet, as in "close 99", becomes -1, so both are also asked about a
      // handle they never gave.
      return number < handles.size() ? handles[number] : FileHandle{-1};
    };
    if (call == "open") {
      // Read as an int, since >> into a uint8_t would take one character: "64" would give the code
      // of '6'.
      int mode = 0;
      words >> path >> mode;
      opened(dos.Open(path == "-" ? "" : path, static_cast<uint8_t>(mode)));
    } else if (call == "create") {
      words >> path;
      opened(dos.Create(path));
    } else if (call == "openorcreate") {
      words >> path;
      opened(dos.OpenOrCreate(path));
    } else if (call == "close") {
      transcript << "error " << int{dos.Close(handle())};
    } else if (call == "read") {
      // The handle is taken in a statement of its own before the count, because both come from the
      // same stream and the order of reading decides which word is which.
      const FileHandle file = handle();
      size_t count = 0;
      words >> count;
      std::vector<uint8_t> buffer(count);
      const DosResult<size_t> got = dos.Read(file, buffer);
      // Only the bytes reported as read are quoted, so a short read shows its length. The value is
      // added to begin() unchecked: it must not exceed the count, even beside an error.
      transcript << "error " << int{got.error} << " \""
                 << std::string(buffer.begin(),
                                buffer.begin() + static_cast<std::ptrdiff_t>(got.value))
                 << "\"";
    } else if (call == "write") {
      const FileHandle file = handle();
      std::string text;
      // The rest of the line is the text, inner spaces included: "write 2 new users" writes the
      // nine bytes "new users".
      std::getline(words >> std::ws, text);
      transcript << "error " << int{dos.Write(file, Bytes(text))};
    } else if (call == "seek") {
      const FileHandle file = handle();
      // Signed, so that "seek 2 -1" hands on a negative offset.
      int64_t offset = 0;
      words >> offset;
      transcript << "error " << int{dos.Seek(file, offset)};
    } else if (call == "size") {
      const DosResult<int64_t> size = dos.Size(handle());
      transcript << "error " << int{size.error} << " " << size.value;
    } else if (call == "cd") {
      words >> path;
      transcript << "error " << int{dos.ChangeDirectory(path)};
    } else {
      // Without this a mistyped call would get the same empty answer from both, and the comparison
      // would pass.
      ADD_FAILURE() << "no such call: " << line;
    }
    // What the extended error tells of the call: a held file or not.
    const DosRefusal refusal = dos.LastRefusal();
    // Asked after successful calls too, so a refusal that one DOS still reports and the other has
    // dropped shows as a difference.
    if (refusal.error != deOk) {
      transcript << " (noted " << int{refusal.error} << ", extended " << int{refusal.extended}
                 << ")";
    }
    transcript << "\n";
  }
  return transcript.str();
}

// Each DOS runs the whole script on a tree of its own, so neither sees the other's writes. The
// transcripts are compared first, then the bytes the script left in the files.
TEST(DosParity, TheMemoryDosAnswersAsTheHostedOne) {
  testsupport::TempDir temp;
  sim::MemoryDos memory;
  memory.MapDrive('C', "/c");
  for (const auto& [name, bytes] : kTree) {
    // The tree holds both "door/Kw.Usr" and "door/kw.usr", so the temporary directory must be on a
    // file system that tells case apart; otherwise the second would overwrite the first.
    temp.WriteFile(name, bytes);
    memory.WriteFile("/c/" + name, bytes);
  }
  // The "cd" lines can move the whole process, so its directory is noted before the hosted run.
  // With a null buffer getcwd allocates the text, which is freed below.
  char* saved = getcwd(nullptr, 0);
  ASSERT_NE(saved, nullptr);
  std::string hostedAnswers;
  {
    // The block ends this object before the directory is restored and the files are read back. Its
    // lookup knows drive C: alone, so drive settings in the real environment have no effect here.
    hosted::HostedDos hostedDos([&](const std::string& name) -> std::optional<std::string> {
      if (name == hosted::DriveVariable('C')) return temp.path().string();
      return std::nullopt;
    });
    hostedAnswers = Answers(hostedDos);
  }
  // EXPECT rather than ASSERT, so that a failure still reaches the free and the comparisons.
  EXPECT_EQ(chdir(saved), 0);
  free(saved);

  EXPECT_EQ(Answers(memory), hostedAnswers);
  // "door/sub/NEW.DAT" and "door/KW.LOG" are not in the starting tree: the script creates them,
  // and they are looked for in the spelling it used.
  for (const auto& name : {"bbs/main/users.dat", "door/KW.CFG", "door/Kw.Usr", "door/kw.usr",
                           "door/sub/NEW.DAT", "door/KW.LOG"}) {
    EXPECT_EQ(memory.ReadFile(std::string("/c/") + name), temp.ReadFile(name)) << name;
  }
}

}  // namespace
}  // namespace kw::platform
