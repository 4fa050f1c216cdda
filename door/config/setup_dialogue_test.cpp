/*
 * Plays the SysOp's part in RunSetup: keys are queued on a simulated console, and the written
 * text, the screen and the files on a memory DOS are checked afterwards. Answer and DefaultPass
 * build the keys, Offered, Offers and Count search the written text, and WithRules and Encoded
 * give the expected KW.CFG. The keys must fit the questions exactly: Run fails a test on keys left
 * over, and keys that run out end in the time-out's exit code or, at the Q/S/R question, in -1.
 * Disk, config and screen last for a whole test, so tests that run the dialogue repeatedly reset
 * what they compare.
 */
#include "door/config/setup_dialogue.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "common/cp865.h"
#include "door/config/rules_file.h"
#include "door/core/door_exit.h"
#include "platform/program_end.h"
#include "platform/sim/memory_dos.h"
#include "platform/sim/sim_machine.h"
#include "testsupport/mbbs_fixture.h"

namespace kw {
namespace {

// Keys: clear the field, type, Enter. One-character fields take a single key.
std::string Answer(const std::string& text) { return "\x19" + text + "\r"; }
constexpr const char* kEnter = "\r";

const std::string kDirectoryLine =
    "Enter \"drive:\\path\\\" to your MBBS main directory. Example: C:\\BBS\\MAIN\\";
const std::string kNamePrompt = "Enter BBS name                        : ";
const std::string kFlowPrompt = "Use HW-flow control (Y/N)             : ";
const std::string kNodesPrompt = "Enter your total number of nodes      : ";
const std::string kIntro = "Kestrowan is easy to configure, just answer the following questions.";
const std::string kUsersQuestion = "Userfile KW.USR is missing, make a new file (Y/N) : ";
const std::string kIndexQuestion = "Indexfile KW.IDX is missing, make a new file (Y/N): ";
const std::string kCommentsQuestion = "Commentfile KW.CMT is missing, make a new file (Y/N): ";

// `node` must come padded to two characters, "1 " or "12", because the prompt keeps the same width
// for every node.
std::string ComPrompt(const std::string& node) {
  return "Enter COM-port for node " + node + " (0 = None) : ";
}
// `digitOnNode` carries the port and the padded node together, as in "3 on node 1 "; IrqPrompt
// takes the same text.
std::string BasePrompt(const std::string& digitOnNode) {
  return "Enter base address for COM" + digitOnNode + ": ";
}
std::string IrqPrompt(const std::string& digitOnNode) {
  return "Enter IRQ for COM" + digitOnNode + "         : ";
}

// What an input field shows when asked: prompt, default, the dots of the room.
std::string Offered(const std::string& prompt, const std::string& initial, size_t maxLength) {
  // `initial` must not be longer than `maxLength`: the subtraction is unsigned and would wrap to a
  // huge count. "Old BBS" in a field of 16 gives 9 dots.
  return prompt + initial + std::string(maxLength - initial.size(), '.');
}

// The default each asking of `prompt` offered, in order (its dots left out).
std::vector<std::string> Offers(const std::string& text, const std::string& prompt,
                                size_t maxLength) {
  std::vector<std::string> offers;
  for (size_t at = text.find(prompt); at != std::string::npos; at = text.find(prompt, at + 1)) {
    // Takes the full width of the field right after the prompt, then strips the dots from its end:
    // a node count shown as "3." comes back as "3". An empty field gives an empty string, so it
    // still counts as an asking.
    std::string offer = text.substr(at + prompt.size(), maxLength);
    while (!offer.empty() && offer.back() == '.') offer.pop_back();
    offers.push_back(offer);
  }
  return offers;
}

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Every key of a pass that takes each default, then `choice`.
std::string DefaultPass(int nodes, const std::string& choice) {
  // The four Enters answer directory, name, flow control and number of nodes; then comes one for
  // each node's COM port. `nodes` must equal the count on offer, and no offered port may be one
  // that leads to base and IRQ questions, or the keys fall out of step.
  return std::string(4, '\r') + std::string(static_cast<size_t>(nodes), '\r') + choice;
}

// A few rules values, at both ends of the file; the rest 0.
std::string RulesText() {
  std::string text = "; rules\r\n";
  for (int n = 1; n <= kRulesValueCount; ++n) {
    // WithRules holds the same four values as fields: 1 is autoAccess, 18 downloadAccessPoints, 20
    // bbsTimeMinutes[1] and 35 fileTimePoints[4]. A change here needs the same change there.
    const char* value = n == 1 ? "1" : n == 18 ? "100" : n == 20 ? "-10000" : n == 35 ? "500" : "0";
    text += std::string("  ") + value + "\r\n";
  }
  return text;
}
// Sets only the rules that are not 0. The others must already be 0 in `config`, or the expectation
// differs from what the run stores.
DoorConfig WithRules(DoorConfig config) {
  config.autoAccess = true;
  config.downloadAccessPoints = 100;
  config.bbsTimeMinutes[1] = RuleNotUsed;
  config.fileTimePoints[4] = 500;
  return config;
}
DoorConfig Defaults() {
  DoorConfig config;
  SetConfigDefaults(config);
  return config;
}
std::string Encoded(const DoorConfig& config) {
  const ConfigBytes bytes = EncodeConfig(config);
  return std::string(bytes.begin(), bytes.end());
}

// A BBS on drive C of a memory DOS: the door's own directory C:\DOOR
// (current while the test runs) with the rules and the three door files, and
// MBBS in C:\BBS\MAIN, the default directory.
class SetupTest : public ::testing::Test {
 protected:
  SetupTest() {
    disk.MapDrive('C', std::string(kDriveC));
    // The directory question accepts an answer only when USERS.DAT is found there, so without this
    // file taking the default would not get past it.
    WriteOnC("BBS/MAIN/USERS.DAT",
             testsupport::UsersFileBytes({testsupport::MakeBbsUser("Sysop")}));
    WriteOnC("BBS/MAIN/USERS.IDX",
             testsupport::UsersIndexBytes({testsupport::MakeBbsUser("Sysop")}));
    WriteDoorFile("KWCONFIG.TXT", RulesText());
    // Present though empty, so no test is asked about a missing door file unless it removes one.
    for (const char* name : {"KW.USR", "KW.IDX", "KW.CMT"}) WriteDoorFile(name, "");
    // The rules file, KW.CFG and the door files are opened by bare name from the current
    // directory, so this has to precede a run.
    machine.dos.ChangeDirectory("C:\\DOOR");
    SetConfigDefaults(config);
  }

  // `path` below drive C, with the directories on the way.
  void WriteOnC(const std::string& path, const std::string& bytes) const {
    disk.WriteFile(std::string(kDriveC) + "/" + path, bytes);
  }
  void WriteDoorFile(const std::string& name, const std::string& bytes) const {
    WriteOnC("DOOR/" + name, bytes);
  }
  std::string DoorFileBytes(const std::string& name) const {
    return disk.ReadFile(std::string(kDriveC) + "/DOOR/" + name);
  }
  bool DoorFileExists(const std::string& name) const {
    return disk.Exists(std::string(kDriveC) + "/DOOR/" + name);
  }
  void RemoveDoorFile(const std::string& name) const {
    disk.Remove(std::string(kDriveC) + "/DOOR/" + name);
  }

  // The ErrorExit code RunSetup ended with, or 0 when it returned; then
  // every key must have been taken.
  int Run(DoorFiles& through) {
    try {
      RunSetup(through, terminal, machine.console, config);
    } catch (const DoorExit& exit) {
      // A question left without keys ends here too, with the time-out's code 11, so a test that
      // supplies too few keys sees 11 instead of 0.
      return ExitCode(exit.error);
    } catch (const platform::ProgramEnd&) {
      ADD_FAILURE() << "the keys ran out at the Q/S/R question";
      // The last question has no time-out, so running dry there ends the simulated program
      // instead. No test expects -1.
      return -1;
    }
    EXPECT_EQ(machine.console.keysLeft(), 0u) << "keys left over: a question was not asked";
    return 0;
  }
  int Run(const std::string& keys) {
    // Adds to the queue, so keys a test pushed beforehand are taken first.
    machine.console.PushKeys(keys);
    return Run(files);
  }

  const std::string& Written() const { return machine.console.written(); }
  const platform::ScreenModel& Screen() const { return machine.console.screen(); }
  // The first row whose text begins with `text`, or 0.
  int RowStarting(const std::string& text) const {
    // Screen rows count from 1, which leaves 0 free to mean that no row matched.
    for (int row = 1; row <= platform::kScreenRows; ++row) {
      if (Screen().RowText(row).starts_with(text)) return row;
    }
    return 0;
  }

  static constexpr std::string_view kDriveC = "/C";
  // The files are the machine's, not the test's state: laying them out is
  // const, as writing host files is.
  mutable platform::sim::MemoryDos disk;
  // Members are built in the order of declaration and each takes earlier ones: the machine needs
  // the disk, the terminal the serial driver and the run, the files the terminal. Reordering them
  // would hand out objects not yet built.
  platform::sim::SimMachine machine{disk};
  DoorRun run;
  SerialDriver serial{machine.pc};
  Terminal terminal{machine.console, machine.pc, machine.dos, serial, run};
  DoorFiles files{machine.dos, terminal};
  DoorConfig config;
};

TEST_F(SetupTest, WithoutKwCfgTheDefaultsAreOfferedAndSaved) {
  ASSERT_EQ(Run(DefaultPass(3, "S")), 0);
  EXPECT_EQ(Count(Written(), Offered(": ", "C:\\BBS\\MAIN\\", 64)), 1);
  EXPECT_EQ(Count(Written(), Offered(kNamePrompt, "", 16)), 1);
  EXPECT_EQ(Count(Written(), Offered(kFlowPrompt, "Y", 1)), 1);
  EXPECT_EQ(Count(Written(), Offered(kNodesPrompt, "3", 2)), 1);
  for (const char* node : {"1 ", "2 ", "3 "}) {
    EXPECT_EQ(Count(Written(), Offered(ComPrompt(node), "0", 1)), 1) << node;
  }
  // Three nodes are the default, so a fourth must not be asked about.
  EXPECT_EQ(Count(Written(), ComPrompt("4 ")), 0);
  EXPECT_EQ(DoorFileBytes("KW.CFG"), Encoded(WithRules(Defaults())));
}

TEST_F(SetupTest, AnEarlierKwCfgGivesTheDefaultsAndTheRulesReplaceItsValues) {
  DoorConfig earlier = Defaults();
  earlier.bbsName = "Old BBS";
  earlier.hardwareFlowSetting = "N";
  earlier.nodeCount = 2;
  earlier.nodeComPort[2] = "2";
  earlier.minUploadKb = 999;
  earlier.reserved2.fill(0x5A);  // opaque bytes of the earlier record pass through
  WriteDoorFile("KW.CFG", Encoded(earlier));

  ASSERT_EQ(Run(DefaultPass(2, "S")), 0);
  EXPECT_EQ(Count(Written(), Offered(kNamePrompt, "Old BBS", 16)), 1);
  EXPECT_EQ(Count(Written(), Offered(kFlowPrompt, "N", 1)), 1);
  EXPECT_EQ(Count(Written(), Offered(kNodesPrompt, "2", 2)), 1);
  EXPECT_EQ(Count(Written(), Offered(ComPrompt("2 "), "2", 1)), 1);
  // Rules value 5 is 0 in RulesText, so the 999 from the earlier record must be gone, while the
  // name, flow setting, node count and port stay.
  earlier.minUploadKb = 0;
  EXPECT_EQ(DoorFileBytes("KW.CFG"), Encoded(WithRules(earlier)));
}

TEST_F(SetupTest, TitleRuleAndTheWindowBelowThem) {
  ASSERT_EQ(Run(DefaultPass(3, "Q")), 0);
  EXPECT_EQ(Screen().RowText(1), "Kestrowan v1.11 - Configuration");
  EXPECT_EQ(Screen().Cell(1, 1).colour, 15);
  EXPECT_EQ(Screen().RowText(2), std::string(34, kHorizontal));
  // Column 34 is the last of the rule, so the colour is checked at its far end.
  EXPECT_EQ(Screen().Cell(34, 2).colour, 14);
  EXPECT_EQ(Screen().RowText(3), "");
  EXPECT_EQ(Screen().RowText(4), kIntro);
  EXPECT_EQ(Screen().Cell(1, 4).colour, 10);
  // Q leaves the window in place, whereas a save gives the whole screen back.
  EXPECT_EQ(Screen().windowTop(), 4);
  EXPECT_EQ(Screen().windowBottom(), 24);
}

struct DirectoryCase {
  const char* name;
  std::string typed;
  std::string stored;
  std::string usersFile;  // below drive C
};

void PrintTo(const DirectoryCase& c, std::ostream* os) { *os << c.name; }

class SetupDirectoryTest : public SetupTest, public ::testing::WithParamInterface<DirectoryCase> {};

TEST_P(SetupDirectoryTest, FoldedWithABackslashWhileThereIsRoom) {
  const DirectoryCase& c = GetParam();
  WriteOnC(c.usersFile, std::string(1024, '\0'));
  // substr(1) drops DefaultPass's Enter for the directory, since Answer already brings its own.
  ASSERT_EQ(Run(Answer(c.typed) + DefaultPass(3, "S").substr(1)), 0);
  DoorConfig expected = WithRules(Defaults());
  expected.mbbsDirectory = c.stored;
  EXPECT_EQ(DoorFileBytes("KW.CFG"), Encoded(expected));
}

// "C:\LONG\" is 8 characters, so 55 more make 63 and the added backslash fills the field's 64.
// With 56 the answer is 64 long and gets no backslash; USERS.DAT is then joined straight on, which
// is why that case puts its file in LONG under a name ending in "AUSERS.DAT".
const std::string kLong63 = "C:\\LONG\\" + std::string(55, 'B');
const std::string kLong64 = "C:\\LONG\\" + std::string(56, 'A');

INSTANTIATE_TEST_SUITE_P(
    Answers, SetupDirectoryTest,
    ::testing::Values(
        DirectoryCase{"LowerCase", "c:\\bbs\\main", "C:\\BBS\\MAIN\\", "BBS/MAIN/USERS.DAT"},
        DirectoryCase{"WithItsBackslash", "c:\\bbs\\main\\", "C:\\BBS\\MAIN\\",
                      "BBS/MAIN/USERS.DAT"},
        DirectoryCase{"SixtyThreeCharacters", "c:\\long\\" + std::string(55, 'b'), kLong63 + "\\",
                      "LONG/" + std::string(55, 'B') + "/USERS.DAT"},
        DirectoryCase{"SixtyFourCharactersStayAsTheyAre", "c:\\long\\" + std::string(56, 'a'),
                      kLong64, "LONG/" + std::string(56, 'A') + "USERS.DAT"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(SetupTest, WithoutUsersDatTheDirectoryIsAskedAgainWithTheAnswerOffered) {
  // The lone Enter takes the refused directory once more: being offered as the default does not
  // make it acceptable. Only the third answer leads to a directory with USERS.DAT.
  ASSERT_EQ(
      Run(Answer("c:\\nowhere") + kEnter + Answer("c:\\bbs\\main") + DefaultPass(3, "S").substr(1)),
      0);
  EXPECT_EQ(Count(Written(), kDirectoryLine), 3);
  EXPECT_EQ(Offers(Written(), kDirectoryLine + "\r\n: ", 64),
            (std::vector<std::string>{"C:\\BBS\\MAIN\\", "C:\\NOWHERE\\", "C:\\NOWHERE\\"}));
  EXPECT_EQ(DoorFileBytes("KW.CFG"), Encoded(WithRules(Defaults())));
}

TEST_F(SetupTest, AnEmptiedDirectoryExitsWithoutSaving) {
  const std::string earlier = Encoded(WithRules(Defaults()));
  for (const bool hadConfig : {false, true}) {
    SCOPED_TRACE(hadConfig);
    if (hadConfig) WriteDoorFile("KW.CFG", earlier);
    machine.console.ClearWritten();
    // Answer clears the field before its Enter, so the directory is empty whatever default was on
    // offer.
    ASSERT_EQ(Run(Answer("")), 0);
    EXPECT_TRUE(Written().ends_with("\r\nExiting..\r\n\r\n"));
    EXPECT_EQ(Count(Written(), kNamePrompt), 0);
    const int row = RowStarting("Exiting..");
    ASSERT_NE(row, 0);
    EXPECT_EQ(Screen().Cell(1, row).colour, 7);
    EXPECT_EQ(DoorFileExists("KW.CFG"), hadConfig);
    if (hadConfig) {
      EXPECT_EQ(DoorFileBytes("KW.CFG"), earlier);
    }
  }
}

TEST_F(SetupTest, TheNumberOfNodesIsAskedUntilItIsOneToThirty) {
  // 31 and 0 are stored and offered again; a letter or -1 leaves the count.
  ASSERT_EQ(Run(std::string(3, '\r') + Answer("31") + Answer("0") + Answer("A") + Answer("-1") +
                Answer("2") + "\r\rS"),
            0);
  EXPECT_EQ(Offers(Written(), kNodesPrompt, 2),
            (std::vector<std::string>{"3", "31", "0", "0", "0"}));
  DoorConfig expected = WithRules(Defaults());
  expected.nodeCount = 2;
  EXPECT_EQ(DoorFileBytes("KW.CFG"), Encoded(expected));
}

TEST_F(SetupTest, ComThreeOffersItsOwnBaseAndIrq) {
  DoorConfig earlier = Defaults();
  earlier.nodeCount = 1;
  earlier.nodeComPort[1] = "1";
  // COM 3 must bring up its own 3E8 and 5, not this stored pair, which belongs to the port chosen
  // before.
  earlier.nodeBaseAddress[1] = "2F8";
  earlier.nodeIrq[1] = "4";
  WriteDoorFile("KW.CFG", Encoded(earlier));

  // The fourth Enter accepts the one node. The 3 needs no Enter because its field holds one
  // character; the last two Enters accept base and IRQ.
  ASSERT_EQ(Run(std::string(4, '\r') + "3\r\rS"), 0);
  EXPECT_EQ(Count(Written(), Offered(BasePrompt("3 on node 1 "), "3E8", 3)), 1);
  EXPECT_EQ(Count(Written(), Offered(IrqPrompt("3 on node 1 "), "5", 2)), 1);
  DoorConfig expected = WithRules(earlier);
  expected.nodeComPort[1] = "3";
  expected.nodeBaseAddress[1] = "3E8";
  expected.nodeIrq[1] = "5";
  EXPECT_EQ(DoorFileBytes("KW.CFG"), Encoded(expected));
}

TEST_F(SetupTest, ComSevenAsksBaseAndIrqThenTheComPortAgain) {
  // Eleven Enters take nodes 1 to 11. On node 12 the 7 leads to base and IRQ, and the COM port
  // comes back with 7 on offer until the 0 settles it.
  ASSERT_EQ(Run(std::string(3, '\r') + Answer("12") + std::string(11, '\r') + "7\r\r0S"), 0);
  const std::string onNode = "7 on node 12";
  EXPECT_EQ(Count(Written(), Offered(BasePrompt(onNode), "2E8", 3)), 1);
  EXPECT_EQ(Count(Written(), Offered(IrqPrompt(onNode), "2", 2)), 1);
  EXPECT_EQ(Offers(Written(), ComPrompt("12"), 1), (std::vector<std::string>{"0", "7"}));
  DoorConfig expected = WithRules(Defaults());
  expected.nodeCount = 12;
  // The base and IRQ accepted for port 7 stay in the record although the port ends as 0.
  expected.nodeBaseAddress[12] = "2E8";
  expected.nodeIrq[12] = "2";
  EXPECT_EQ(DoorFileBytes("KW.CFG"), Encoded(expected));
}

TEST_F(SetupTest, AComAnswerOutsideZeroToFourComesAgain) {
  // X and an emptied field ask no port questions; 5 asks them first.
  ASSERT_EQ(Run(std::string(3, '\r') + Answer("1") + "X" + "\b\r" + "5\r\r" + "0S"), 0);
  EXPECT_EQ(Offers(Written(), ComPrompt("1 "), 1), (std::vector<std::string>{"0", "X", "", "5"}));
  EXPECT_EQ(Count(Written(), BasePrompt("5 on node 1 ")), 1);
  DoorConfig expected = WithRules(Defaults());
  expected.nodeCount = 1;
  expected.nodeBaseAddress[1] = "2E8";
  expected.nodeIrq[1] = "2";
  EXPECT_EQ(DoorFileBytes("KW.CFG"), Encoded(expected));
}

struct PortCase {
  const char* name;
  std::string baseKeys;
  std::string irqKeys;
  // What the second asking shows: the refused answer comes back for correction, and the field that
  // was fine keeps its value.
  std::string baseOfferedAgain;
  std::string irqOfferedAgain;
};

void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }

class SetupPortTest : public SetupTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(SetupPortTest, AnUnusableAnswerAsksBothQuestionsAgain) {
  const PortCase& c = GetParam();
  // The IRQ is asked even after an unusable base, so each case supplies keys for both before the
  // good pair. The COM port itself is not asked again, as 4 is a valid port.
  ASSERT_EQ(Run(std::string(3, '\r') + Answer("1") + "4" + c.baseKeys + c.irqKeys + Answer("2e8") +
                Answer("7") + "S"),
            0);
  const std::string onNode = "4 on node 1 ";
  EXPECT_EQ(Offers(Written(), BasePrompt(onNode), 3),
            (std::vector<std::string>{"2E8", c.baseOfferedAgain}));
  EXPECT_EQ(Offers(Written(), IrqPrompt(onNode), 2),
            (std::vector<std::string>{"2", c.irqOfferedAgain}));
  DoorConfig expected = WithRules(Defaults());
  expected.nodeCount = 1;
  expected.nodeComPort[1] = "4";
  // Stored in the case it was typed, unlike the directory, which is folded to capitals.
  expected.nodeBaseAddress[1] = "2e8";
  expected.nodeIrq[1] = "7";
  EXPECT_EQ(DoorFileBytes("KW.CFG"), Encoded(expected));
}

// "A" and "1F" would pass as hexadecimal, but an IRQ must be decimal. A lone Enter keeps the
// default in the field that is not under test.
INSTANTIATE_TEST_SUITE_P(
    Answers, SetupPortTest,
    ::testing::Values(PortCase{"BaseNotHex", Answer("XYZ"), kEnter, "XYZ", "2"},
                      PortCase{"BaseEmpty", Answer(""), kEnter, "", "2"},
                      PortCase{"IrqWithAHexLetter", kEnter, Answer("A"), "2E8", "A"},
                      PortCase{"IrqHexOnly", kEnter, Answer("1F"), "2E8", "1F"},
                      PortCase{"IrqEmpty", kEnter, Answer(""), "2E8", ""}),
    [](const auto& param) { return std::string(param.param.name); });

struct FileCase {
  const char* file;
  std::string question;
  std::string keys;
  bool created;
};

TEST_F(SetupTest, AMissingDoorFileIsMadeEmptyUnlessTheAnswerIsN) {
  const FileCase cases[] = {
      {"KW.USR", kUsersQuestion, kEnter, true},
      {"KW.IDX", kIndexQuestion, "N", false},
      {"KW.CMT", kCommentsQuestion, "n", false},
      {"KW.CMT", kCommentsQuestion, "x", true},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.keys);
    // Lays all three files out anew, since a case answered with N leaves its file missing for the
    // next one.
    for (const char* name : {"KW.USR", "KW.IDX", "KW.CMT"}) WriteDoorFile(name, "");
    RemoveDoorFile(c.file);
    machine.console.ClearWritten();
    ASSERT_EQ(Run(c.keys + DefaultPass(3, "Q")), 0);
    // The question must follow the introduction directly, before the directory is asked for, which
    // is also why its key leads the queue.
    EXPECT_EQ(Count(Written(), kIntro + "\r\n\r\n" + Offered(c.question, "Y", 1)), 1);
    EXPECT_EQ(Count(Written(), "is missing"), 1);
    EXPECT_EQ(DoorFileExists(c.file), c.created);
    if (c.created) {
      EXPECT_EQ(DoorFileBytes(c.file), "");
    }
  }
}

TEST_F(SetupTest, ADoorFileHeldByAnotherProcessIsNeitherOfferedNorEmptied) {
  WriteDoorFile("KW.USR", std::string(96, 'U'));
  // The file exists, but its opens are refused with an error other than "file not found", and only
  // that one may lead to the offer of a new file.
  machine.dos.RefuseOpens("KW.USR", kOpenAttempts);
  ASSERT_EQ(Run(DefaultPass(3, "S")), 0);
  EXPECT_EQ(Count(Written(), kUsersQuestion), 0);
  // Creating a file that exists would cut it to nothing, so not even one create is allowed.
  EXPECT_EQ(machine.dos.CreateCount("KW.USR"), 0);
  EXPECT_EQ(DoorFileBytes("KW.USR"), std::string(96, 'U'));
}

// Refuses to create KW.CMT, as a full disk or a read-only directory would.
class CreateRefusingDos final : public platform::DosWrapper {
 public:
  using DosWrapper::DosWrapper;
  platform::DosResult<platform::FileHandle> Create(std::string_view path) override {
    // Matches the end of the path, so the name is caught with or without a directory before it.
    // Other files are created as usual.
    if (path.ends_with("KW.CMT")) return {platform::deAccessDenied, 0};
    return DosWrapper::Create(path);
  }
};

TEST_F(SetupTest, AFailureToMakeADoorFileIsIgnored) {
  RemoveDoorFile("KW.CMT");
  CreateRefusingDos refusing(machine.dos);
  DoorFiles refusingFiles(refusing, terminal);
  // Pushed by hand because Run(keys) always goes through the fixture's own `files`. The first
  // Enter says yes to a new KW.CMT, which brings about the refused create.
  machine.console.PushKeys(kEnter + DefaultPass(3, "S"));
  ASSERT_EQ(Run(refusingFiles), 0);
  EXPECT_FALSE(DoorFileExists("KW.CMT"));
  EXPECT_EQ(DoorFileBytes("KW.CFG"), Encoded(WithRules(Defaults())));
}

TEST_F(SetupTest, ReconfigureAsksEverythingAgainWithTheAnswersOffered) {
  RemoveDoorFile("KW.USR");
  RemoveDoorFile("KW.IDX");
  // In order: Y for KW.USR, N for KW.IDX, the default directory, the name, flow control off, two
  // nodes, their two ports, then R.
  const std::string first =
      std::string(kEnter) + "N" + kEnter + Answer("Fjord bbs") + "n" + Answer("2") + "\r\rR";
  // The extra Enter in front answers for KW.IDX, the one file still missing in the second pass.
  const std::string second = std::string(kEnter) + DefaultPass(2, "S");
  ASSERT_EQ(Run(first + second), 0);

  EXPECT_EQ(Count(Written(), kIntro), 2);
  EXPECT_EQ(Count(Written(), kUsersQuestion), 1) << "made in the first pass";
  EXPECT_EQ(Count(Written(), kIndexQuestion), 2) << "still missing after N";
  EXPECT_EQ(Offers(Written(), kNamePrompt, 16), (std::vector<std::string>{"", "Fjord bbs"}));
  EXPECT_EQ(Offers(Written(), kFlowPrompt, 1), (std::vector<std::string>{"Y", "N"}));
  EXPECT_EQ(Offers(Written(), kNodesPrompt, 2), (std::vector<std::string>{"3", "2"}));
  // This looks at the screen as it stands, while Count above looks at all that was ever written;
  // the question may be in the latter but no longer in the former.
  EXPECT_EQ(RowStarting(kUsersQuestion), 0) << "the window was cleared";
  EXPECT_EQ(Count(Written(), "Kestrowan v1.11 - Configuration"), 1) << "the title stays";
  EXPECT_TRUE(DoorFileExists("KW.USR"));
  EXPECT_TRUE(DoorFileExists("KW.IDX"));

  DoorConfig expected = WithRules(Defaults());
  expected.bbsName = "Fjord bbs";
  expected.hardwareFlowSetting = "N";
  expected.nodeCount = 2;
  EXPECT_EQ(DoorFileBytes("KW.CFG"), Encoded(expected));
}

TEST_F(SetupTest, QuitSavesNothingAndOtherKeysAreIgnored) {
  // X and 1 reach the Q/S/R question and must have no effect. If Delete were then taken for an S,
  // the run would save and leave the "q" unused.
  machine.console.PushKeys(DefaultPass(3, "X1"));
  machine.console.PushExtendedKey(scDelete);  // scan code 53 hex, an "S"
  ASSERT_EQ(Run("q"), 0);
  EXPECT_FALSE(DoorFileExists("KW.CFG"));
  EXPECT_TRUE(Written().ends_with("[Q]uit, [S]ave or [R]econfigure: Q\r\n\r\n"));
  const int row = RowStarting("[Q]uit");
  ASSERT_NE(row, 0);
  EXPECT_EQ(Screen().RowText(row), "[Q]uit, [S]ave or [R]econfigure: Q");
  EXPECT_EQ(Screen().Cell(1, row).colour, 11);
  // The prompt fills columns 1 to 33, so column 34 is the echoed choice: a capital Q although "q"
  // was typed, in a colour of its own.
  EXPECT_EQ(Screen().Cell(34, row).colour, 14);
  EXPECT_EQ(Screen().cursorRow(), row + 2);
}

TEST_F(SetupTest, SaveEndsOnTheWholeScreenAtItsBottomRow) {
  ASSERT_EQ(Run(DefaultPass(3, "s")), 0);
  EXPECT_TRUE(Written().ends_with("S\r\n\r\n\r\nOk, Kestrowan is now configured.\r\n\r\n\r\n"));
  const int row = RowStarting("Ok, Kestrowan is now configured.");
  ASSERT_NE(row, 0);
  EXPECT_EQ(Screen().Cell(1, row).colour, 15);
  EXPECT_EQ(Screen().windowTop(), 1);
  EXPECT_EQ(Screen().windowBottom(), 25);
  // The program ends after this, so the whole screen is the window again and the cursor stands at
  // the start of its last row.
  EXPECT_EQ(Screen().cursorRow(), 25);
  EXPECT_EQ(Screen().cursorColumn(), 1);
  EXPECT_EQ(DoorFileBytes("KW.CFG"), Encoded(WithRules(Defaults())));
}

TEST_F(SetupTest, EveryFailureLeavesKwCfgAsItWas) {
  struct Failure {
    const char* what;
    int code;
  };
  DoorConfig earlierConfig = Defaults();
  earlierConfig.bbsName = "Old BBS";
  // Its rules values are the defaults, not those of RulesText, so a save that did get through
  // would change the bytes and be noticed.
  const std::string earlier = Encoded(earlierConfig);  // the rules differ from it
  for (const Failure& failure : {Failure{"no rules file", ExitCode(DoorError::exRulesFile)},
                                 Failure{"no answer for 300 seconds", 11},
                                 Failure{"the save fails", ExitCode(DoorError::exConfig)}}) {
    SCOPED_TRACE(failure.what);
    const std::string what = failure.what;
    WriteDoorFile("KW.CFG", earlier);
    // Put back each round, because the first one removes it.
    WriteDoorFile("KWCONFIG.TXT", RulesText());
    machine.console.ClearWritten();
    std::string keys;
    if (what == "no rules file") RemoveDoorFile("KWCONFIG.TXT");
    if (what == "the save fails") {
      keys = DefaultPass(3, "S");
      machine.dos.FailWriteNumber("KW.CFG", 1);
    }
    // The middle case pushes no keys at all, so the first question goes unanswered and its
    // time-out gives the 11.
    EXPECT_EQ(Run(keys), failure.code);
    EXPECT_EQ(DoorFileBytes("KW.CFG"), earlier);
    if (what == "no rules file") {
      // The rules are read before the screen is touched, so not even the title may appear.
      EXPECT_EQ(Written(), "") << "nothing asked";
    }
  }
}

}  // namespace
}  // namespace kw
