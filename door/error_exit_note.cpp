/*
 * Turns a door error into one line of text in two steps. The error code is first mapped to a
 * subject, which settles whether there is a note at all and which file it concerns. The cause is
 * then picked in order of certainty: a DOS refusal if one was noted, else a bad user number on a
 * door run, else a general remark about the file's contents. Files in the door's own directory
 * also get a hint naming that directory.
 */
#include "door/error_exit_note.h"

#include <optional>
#include <string_view>

#include "common/text.h"
#include "door/command_line.h"
#include "door/store/door_file.h"
#include "platform/dos_refusal.h"

namespace kw {
namespace {

constexpr std::string_view kProgram = "kestrowa: ";
constexpr std::string_view kRulesFile = "KWCONFIG.TXT";

// What an error exit was about: one of the door's files, the rules file,
// the directory, or the command line.
enum class Subject { sFile, sRulesFile, sDirectory, sCommandLine, sNone };

// `file` counts only when `subject` is sFile; with the other subjects dfConfig just fills the
// place, so test `subject` first.
struct CodeSubject {
  Subject subject;
  DoorFile file;
};

CodeSubject SubjectOf(DoorError error) {
  switch (error) {
    case DoorError::exRulesFile:
      return {Subject::sRulesFile, dfConfig};
    case DoorError::exConfig:
      return {Subject::sFile, dfConfig};
    case DoorError::exUsage:
      return {Subject::sCommandLine, dfConfig};
    case DoorError::exBbsUsersOpen:
    case DoorError::exBbsUsersWrite:
      return {Subject::sFile, dfBbsUsers};
    case DoorError::exDoorUsersOpen:
    case DoorError::exDoorUsersRead:
    case DoorError::exDoorUsersWrite:
      return {Subject::sFile, dfDoorUsers};
    case DoorError::exDoorIndex:
      return {Subject::sFile, dfDoorIndex};
    case DoorError::exDirectory:
      return {Subject::sDirectory, dfConfig};
    case DoorError::exComments:
      return {Subject::sFile, dfComments};
    case DoorError::exNoMemory:
    case DoorError::exVisitLimit:
    case DoorError::exTimedOut:
    case DoorError::exCarrierLost:
      break;
  }
  // Errors that leave the switch by `break` get no note: ErrorExitNote returns an empty string for
  // sNone.
  return {Subject::sNone, dfConfig};
}

// Only these four modes carry a user number as second word. For CFG and UPGRADE this is false, so
// a USERS.DAT error there is never blamed on a user number.
bool IsDoorRun(const std::vector<std::string>& parameters) {
  if (parameters.empty()) return false;
  const Text mode = FoldText(parameters[0]);
  return mode == "U" || mode == "D" || mode == "R" || mode == "L";
}

// The door's own files are bound by bare name, in the directory it works in.
bool InDoorDirectory(const CodeSubject& subject) {
  return subject.subject == Subject::sRulesFile ||
         (subject.subject == Subject::sFile && subject.file != dfBbsUsers &&
          subject.file != dfBbsIndex);
}

std::string DoorDirectoryHint(DoorContext& context) {
  return "the door works in the directory it was started from, " +
         ProgramDirectory(context.dos.ProgramPath());
}

// The caller's record number, when it is what failed: not a number, below
// 0, or past the end of USERS.DAT.
std::optional<std::string> UserNumberNote(DoorContext& context,
                                          const std::vector<std::string>& parameters) {
  const std::string given = parameters.size() > 1 ? parameters[1] : std::string();
  const int32_t number = context.run.userNumber;
  // A typed 2147483647 would itself equal NotANumber, so a word holding those digits is let
  // through to the range check below instead of being called not a number.
  if (number == NotANumber && given.find("2147483647") == std::string::npos) {
    return "user number \"" + given + "\" (the second word) is not a number";
  }
  if (number < 0) return "user number " + NumToText(number) + " is below 0";
  const Text& path = context.files.PathOf(dfBbsUsers);
  const platform::DosResult<platform::FileHandle> opened =
      context.dos.Open(path, platform::omReadDenyNone);
  // When the file cannot be opened or sized, nothing can be said about the number, and the caller
  // falls back to its general text.
  if (!opened.ok()) return std::nullopt;
  const platform::DosResult<int64_t> size = context.dos.Size(opened.value);
  context.dos.Close(opened.value);
  if (!size.ok()) return std::nullopt;
  // The division drops a part record at the end. With 2 whole records, number 1 is in range and
  // gives no note, while 2 or 99 is past the end and the note shows "(0 to 1)".
  const int64_t records = size.value / static_cast<int64_t>(RecordLength(dfBbsUsers));
  if (number < records) return std::nullopt;
  std::string note = "user number " + NumToText(number) + " is past the end of " +
                     std::string(path) + ", which holds " + NumToText(records) + " records";
  // An empty file has no valid numbers; without this test the range would read "0 to -1".
  if (records > 0) note += " (0 to " + NumToText(records - 1) + ")";
  return note;
}

std::string CommandLineNote(const std::vector<std::string>& parameters) {
  const std::string more = "; kestrowa --help says more";
  if (parameters.empty()) return "no mode given" + more;
  return "\"" + parameters[0] + "\" is not a mode (CFG, UPGRADE, L, U, D or R)" + more;
}

}  // namespace

std::string ErrorExitNote(DoorContext& context, DoorError error,
                          const platform::DosRefusal& refusal,
                          const std::vector<std::string>& parameters) {
  const CodeSubject subject = SubjectOf(error);
  std::string note;
  switch (subject.subject) {
    case Subject::sNone:
      return {};
    case Subject::sCommandLine:
      return std::string(kProgram) + CommandLineNote(parameters);
    case Subject::sDirectory:
      note = "cannot enter the door's own directory";
      if (refusal.error != platform::deOk) note += ": " + platform::DescribeRefusal(refusal);
      return std::string(kProgram) + note;
    case Subject::sRulesFile:
    case Subject::sFile:
      break;
  }
  const std::string name = subject.subject == Subject::sRulesFile
                               ? std::string(kRulesFile)
                               : std::string(context.files.PathOf(subject.file));
  // A noted refusal goes first, since it is the direct cause. Only without one can USERS.DAT have
  // failed over the record asked for.
  if (refusal.error != platform::deOk) {
    note = platform::DescribeRefusal(refusal);
    if (refusal.held()) note += "; it was waited for in vain";
  } else if (error == DoorError::exBbsUsersOpen && IsDoorRun(parameters)) {
    if (const std::optional<std::string> user = UserNumberNote(context, parameters)) {
      note = *user;
    }
  }
  // Still empty when DOS refused nothing and the user number, if looked at, was in range or could
  // not be checked.
  if (note.empty()) {
    note = name + (subject.subject == Subject::sRulesFile
                       ? ": a value line is missing, not a number or out of range"
                       : ": no DOS error; a record could not be read or written whole "
                         "(a file that ends early or is damaged)");
  }
  if (InDoorDirectory(subject)) note += "; " + DoorDirectoryHint(context);
  return std::string(kProgram) + note;
}

}  // namespace kw
