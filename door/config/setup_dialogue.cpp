/*
 * Asks the set-up questions on the local screen and writes the answers straight into the caller's
 * DoorConfig, which reaches KW.CFG only through Save. RunSetup loads the stored configuration and
 * the rules first, so the questions have their defaults, then hands over to one SetupDialogue. Its
 * Run repeats the whole series until the SysOp quits, saves or empties the MBBS directory. The
 * order matters: the directory must lead to a users file before the rest is asked, and the node
 * count must be in range before the ports are asked node by node.
 */
#include "door/config/setup_dialogue.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/counted_string.h"
#include "common/cp865.h"
#include "common/key_codes.h"
#include "common/text.h"
#include "common/version.h"
#include "door/config/rules_file.h"
#include "door/terminal/colours.h"

namespace kw {

namespace {

using namespace config_layout;

constexpr std::string_view kTitleTail = " - Configuration";
constexpr size_t kRuleLength = 34;
constexpr int kWindowTop = 4;
constexpr int kWindowBottom = 24;

constexpr int kNodeCountLength = 2;
// The count is held in a uint8_t, so 255 is the most that can be stored; the stricter limit is
// kNodeTableSize, tested after storing.
constexpr int kMaxStoredNodeCount = 255;
constexpr int kHighestComDigitAccepted = 4;

constexpr std::string_view kDefaultAnswerYes = "Y";

struct DoorFileQuestion {
  DoorFile file;
  std::string_view question;
};

constexpr std::array<DoorFileQuestion, 3> kDoorFileQuestions = {{
    {dfDoorUsers, "Userfile KW.USR is missing, make a new file (Y/N) : "},
    {dfDoorIndex, "Indexfile KW.IDX is missing, make a new file (Y/N): "},
    {dfComments, "Commentfile KW.CMT is missing, make a new file (Y/N): "},
}};

// The values are the capital letters themselves, so a folded key can be compared and cast without
// a table.
enum SetupChoice : uint8_t { scQuit = 'Q', scReconfigure = 'R', scSave = 'S' };

bool IsDecimal(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The leading $ makes TextToNum read hexadecimal. An empty text leaves a bare $, which is no
// number, so an empty base address is refused too.
bool ReadsAsHex(std::string_view digits) { return TextToNum("$" + Text(digits)) != NotANumber; }

// "1 " for node 1, "12" for node 12: the node number left-aligned in two
// columns, so the questions of all nodes line up.
Text NodeColumn(int node) { return PadRight(NumToText(node), 2); }

class SetupDialogue {
 public:
  // Holds references only, so all four objects must outlive the dialogue. After Q the caller's
  // config still carries the answers given; only the file is unchanged.
  SetupDialogue(DoorFiles& files, Terminal& terminal, platform::Console& console,
                DoorConfig& config)
      : files_(files), terminal_(terminal), console_(console), config_(config) {}

  void Run() {
    ShowTitle();
    for (;;) {
      console_.ClearWindow();
      terminal_.SetColour(kGoodColour);
      terminal_.WriteLine("Kestrowan is easy to configure, just answer the following questions.");
      terminal_.SetColour(kPromptColour);
      OfferMissingFiles();
      if (!AskMbbsDirectory()) return;
      terminal_.WriteLine("");
      AskBbsName();
      AskFlowControl();
      AskNodeCount();
      terminal_.WriteLine("");
      for (int node = 1; node <= config_.nodeCount; ++node) AskNodePort(node);

      switch (AskQuitSaveOrReconfigure()) {
        case scQuit:
          return;
        case scSave:
          Save();
          return;
        case scReconfigure:
          break;
      }
    }
  }

 private:
  void ShowTitle() {
    console_.SetWindow(1, platform::kScreenRows);
    console_.ClearWindow();
    terminal_.SetColour(kHeadingColour);
    terminal_.WriteLine(std::string(kProgramTitle) + std::string(kTitleTail));
    terminal_.SetColour(kValueColour);  // yellow here, not the screens' rule colour
    terminal_.WriteLine(std::string(kRuleLength, kHorizontal));
    // The title rows stay while everything below them scrolls and clears.
    console_.SetWindow(kWindowTop, kWindowBottom);
  }

  void OfferMissingFiles() {
    for (const DoorFileQuestion& door : kDoorFileQuestions) {
      const RecordFile file = files_.OpenWithRetry(door.file, false);
      // Only a file that is not there is made anew: one that exists but is
      // held or unreadable would be emptied, its records lost.
      if (file || file.error() != platform::deFileNotFound) continue;
      terminal_.WriteLine("");
      const Text answer = terminal_.InputLine(door.question, 1, kDefaultAnswerYes);
      // Anything but N, even an emptied field, makes the file, and at once: a later Q does not
      // take it back.
      if (answer != "N") files_.Create(door.file);  // a failure is the door run's to report
    }
  }

  // False when the SysOp leaves the directory empty: the run ends unsaved.
  bool AskMbbsDirectory() {
    for (;;) {
      terminal_.WriteLine("");
      terminal_.WriteLine(
          "Enter \"drive:\\path\\\" to your MBBS main directory. Example: C:\\BBS\\MAIN\\");
      Text directory =
          FoldText(terminal_.InputLine(": ", int{kMbbsDirectoryCapacity}, config_.mbbsDirectory));
      if (directory.empty()) {
        terminal_.SetColour(kNormalColour);
        terminal_.WriteLine("Exiting..");
        terminal_.WriteLine("");
        return false;
      }
      // With a capacity of 64, a path of 63 characters still gets its backslash; one of 64 has no
      // room for it and stays as typed.
      if (directory.back() != '\\' && directory.size() < kMbbsDirectoryCapacity) {
        directory += '\\';
      }
      config_.mbbsDirectory = Cut(directory, kMbbsDirectoryCapacity);
      // Bound before the open, so that the users file is looked for in the directory just typed.
      // If it cannot be opened, the question returns with that directory as its default.
      files_.BindMbbsDirectory(config_.mbbsDirectory);
      if (files_.OpenWithRetry(dfBbsUsers, false)) return true;
    }
  }

  void AskBbsName() {
    config_.bbsName =
        Cut(terminal_.InputLine("Enter BBS name                        : ", int{kBbsNameCapacity},
                                config_.bbsName),
            kBbsNameCapacity);
  }

  void AskFlowControl() {
    config_.hardwareFlowSetting =
        Cut(terminal_.InputLine("Use HW-flow control (Y/N)             : ", 1,
                                config_.hardwareFlowSetting),
            1);
  }

  void AskNodeCount() {
    do {
      const Text answer =
          terminal_.InputLine("Enter your total number of nodes      : ", kNodeCountLength,
                              NumToText(config_.nodeCount));
      const int32_t count = TextToNum(answer);
      // 31 passes here and is stored, yet fails the loop's test and is offered again. An answer
      // outside 0 to 255 leaves the count as it was, and the loop then judges that old count.
      if (count >= 0 && count <= kMaxStoredNodeCount) {
        config_.nodeCount = static_cast<uint8_t>(count);
      }
    } while (config_.nodeCount < 1 || config_.nodeCount > kNodeTableSize);
  }

  void AskNodePort(int node) {
    for (;;) {
      const Text digit = Cut(
          terminal_.InputLine("Enter COM-port for node " + NodeColumn(node) + " (0 = None) : ", 1,
                              config_.nodeComPort[node]),
          kComPortCapacity);
      config_.nodeComPort[node] = digit;
      // The address questions come before the digit is judged: 7 asks for base and IRQ, is then
      // refused below, and the COM question returns with 7 offered. The size test keeps an empty
      // answer from being indexed.
      if (digit.size() == 1 && digit[0] >= '3' && digit[0] <= '9') AskPortAddress(node, digit[0]);
      const int32_t port = TextToNum(digit);
      if (port >= 0 && port <= kHighestComDigitAccepted) return;
    }
  }

  // Base address and IRQ of a COM digit 3-9, asked until both are usable.
  void AskPortAddress(int node, char digit) {
    // Set once, ahead of the loop: a refused pair is offered again as typed, not reset to these
    // presets.
    config_.nodeBaseAddress[node] = digit == '3' ? "3E8" : "2E8";
    config_.nodeIrq[node] = digit == '3' ? "5" : "2";
    const Text onNode = Text(1, digit) + " on node " + NodeColumn(node);
    for (;;) {
      config_.nodeBaseAddress[node] =
          Cut(terminal_.InputLine("Enter base address for COM" + onNode + ": ",
                                  int{kBaseAddressCapacity}, config_.nodeBaseAddress[node]),
              kBaseAddressCapacity);
      config_.nodeIrq[node] = Cut(terminal_.InputLine("Enter IRQ for COM" + onNode + "         : ",
                                                      int{kIrqCapacity}, config_.nodeIrq[node]),
                                  kIrqCapacity);
      // The serial set-up reads the IRQ as decimal: "A" would name no line.
      if (ReadsAsHex(config_.nodeBaseAddress[node]) && IsDecimal(config_.nodeIrq[node])) return;
    }
  }

  SetupChoice AskQuitSaveOrReconfigure() {
    terminal_.WriteLine("");
    terminal_.SetColour(kGoodColour);
    terminal_.WriteLine("That is all! Check the screen to see that all is ok.");
    terminal_.SetColour(kHighlightColour);
    terminal_.WriteLine("");
    terminal_.WriteText("[Q]uit, [S]ave or [R]econfigure: ");
    for (;;) {
      const uint8_t key = FoldChar(console_.ReadKey());
      if (key == kKeyExtended) {
        // Its scan code is no answer (Delete is 53 hex, "S").
        console_.ReadKey();
        continue;
      }
      if (key != scQuit && key != scSave && key != scReconfigure) continue;
      terminal_.SetColour(kValueColour);
      terminal_.WriteText(std::string(1, static_cast<char>(key)));
      terminal_.WriteLine("");
      terminal_.WriteLine("");
      return static_cast<SetupChoice>(key);
    }
  }

  void Save() {
    terminal_.WriteLine("");
    // A failed save leaves through ErrorExit, so the lines below appear only when KW.CFG is
    // written.
    SaveConfig(files_, config_);
    terminal_.SetColour(kHeadingColour);
    terminal_.WriteLine("Ok, Kestrowan is now configured.");
    // The window must be the whole screen again before the cursor can go to the bottom row, which
    // lies below kWindowBottom.
    console_.SetWindow(1, platform::kScreenRows);
    console_.MoveCursor(1, platform::kScreenRows);
    terminal_.WriteLine("");
    terminal_.WriteLine("");
  }

  DoorFiles& files_;
  Terminal& terminal_;
  platform::Console& console_;
  DoorConfig& config_;
};

}  // namespace

void RunSetup(DoorFiles& files, Terminal& terminal, platform::Console& console,
              DoorConfig& config) {
  // Comes before any output: a fault in the rules ends the run with the screen untouched.
  ReadRulesFile(files, config);
  SetupDialogue(files, terminal, console, config).Run();
}

}  // namespace kw
