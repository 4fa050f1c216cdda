#include "upstat/upstat.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "common/bbs_user.h"
#include "common/fildir_record.h"
#include "common/text.h"
#include "platform/dos_refusal.h"
#include "upstat/fildir_scan.h"
#include "upstat/line_editor.h"
#include "upstat/upstat_error.h"
#include "upstat/users_update.h"

namespace kw::upstat {
namespace {

using platform::Console;
using platform::Dos;
using platform::FileHandle;

constexpr int kPathLength = 50;
constexpr std::string_view kUsersPrompt = "Path to the USERS.DAT file: ";
constexpr std::string_view kFildirPrompt = "Path to the FILDIR file   : ";
constexpr uint64_t kBytesPerTotal = 4;

void WriteLine(Console& console, std::string_view text) {
  console.Write(text);
  console.Write("\r\n");
}

// One of the two files, closed when it goes out of scope.
class OpenFile {
 public:
  explicit OpenFile(Dos& dos) : dos_(dos) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { Close(); }

  // Compatibility mode holds the file exclusively (a file another program
  // has open is refused), and there is no retry: the SysOp is asked again.
  bool Open(std::string_view path) {
    auto opened = dos_.Open(path, platform::omCompatibility);
    if (opened.ok()) handle_ = opened.value;
    return opened.ok();
  }
  FileHandle handle() const { return *handle_; }
  platform::DosError Close() {
    if (!handle_) return platform::deOk;
    platform::DosError error = dos_.Close(*handle_);
    handle_.reset();
    return error;
  }

 private:
  Dos& dos_;
  std::optional<FileHandle> handle_;
};

// The answer with "\" added unless it already ends in a separator, then the
// file name. Not cut to the answer's 50 characters: a cut name would open
// some other file and overwrite it.
Text FullName(std::string_view path, std::string_view fileName) {
  Text full(path);
  if (full.back() != '\\' && full.back() != '/') full += '\\';
  full += fileName;
  return full;
}

constexpr std::string_view kProgram = "upstat: ";

// The note on what the DOS refused last; "" when it refused nothing.
std::string RefusalNote(const Dos& dos) {
  const std::string refusal = platform::DescribeRefusal(dos.LastRefusal());
  return refusal.empty() ? refusal : std::string(kProgram) + refusal;
}

void Note(const NoteSink& note, const std::string& line) {
  if (note && !line.empty()) note(line);
}

// Asks until `file` opens; the first question offers `defaultText`, every
// repeat an empty default. Returns the answer; empty when the SysOp gave up.
Text AskAndOpen(Console& console, Dos& dos, std::string_view prompt, std::string_view fileName,
                Text defaultText, OpenFile& file, const NoteSink& note) {
  for (;;) {
    Text answer = EditLine(console, prompt, kPathLength, defaultText);
    if (answer.empty()) return answer;
    defaultText.clear();
    if (file.Open(FullName(answer, fileName))) return answer;
    WriteLine(console, "Path not found.");
    Note(note, RefusalNote(dos));
  }
}

// What failed, for the note after an error exit's text.
std::string ErrorNote(const Dos& dos, UpstatError error) {
  std::string note = RefusalNote(dos);
  if (!note.empty() || error == ueNoMemory) return note;
  const std::string_view file = error == ueReadFildir ? "FILDIR" : "USERS.DAT";
  return std::string(kProgram) + std::string(file) +
         ": no DOS error; a record could not be read or written whole (a file that ends "
         "early or is damaged)";
}

std::optional<uint64_t> RecordCount(Dos& dos, FileHandle file, size_t recordLength) {
  auto size = dos.Size(file);
  if (!size.ok() || size.value < 0) return std::nullopt;
  return static_cast<uint64_t>(size.value) / recordLength;
}

void WriteReport(Console& console, const UploadTotals& totals) {
  WriteLine(console, "A total of " + NumToText(totals.Counted()) +
                         " bytes have been uploaded to the system,");
  WriteLine(console,
            "not counting " + NumToText(totals.Killed()) + " bytes in killed/private files.");
  WriteLine(console, "SysOp has uploaded/installed " + NumToText(totals.Sysop()) + " bytes.");
  WriteLine(console, "Users have uploaded " + NumToText(totals.Users()) + " bytes.");
}

// Counts, memory, scan, report and update, on the two open files.
UpstatError CountScanAndUpdate(Console& console, Dos& dos, OpenFile& users, OpenFile& fildir) {
  auto userCount = RecordCount(dos, users.handle(), BbsUser::kRecordLength);
  if (!userCount) return ueReadUsers;
  auto fildirCount = RecordCount(dos, fildir.handle(), FildirRecord::kRecordLength);
  if (!fildirCount) return ueReadFildir;
  console.Write("\r\n");
  WriteLine(console,
            "There are " + NumToText(static_cast<int64_t>(*userCount)) + " records in USERS.DAT.");
  WriteLine(console,
            "There are " + NumToText(static_cast<int64_t>(*fildirCount)) + " records in FILDIR");

  console.Write("Allocating memory...");
  if (dos.LargestFreeBlock() / kBytesPerTotal < *userCount) return ueNoMemory;
  std::optional<UploadTotals> totals;
  try {
    totals.emplace(static_cast<size_t>(*userCount));
  } catch (const std::bad_alloc&) {
    return ueNoMemory;
  }
  WriteLine(console, "OK.");

  console.Write("\r\nScanning FILDIR...");
  UpstatError scanned = ScanFildir(dos, fildir.handle(), *fildirCount, *totals);
  if (scanned != ueNone) return scanned;
  WriteLine(console, "OK.");
  console.Write("\r\n");
  WriteReport(console, *totals);
  fildir.Close();

  UpstatError updated = UpdateUsers(console, dos, users.handle(), totals->perUser);
  if (updated != ueNone) return updated;
  // Completion is only claimed once the file is closed without complaint.
  if (users.Close() != platform::deOk) return ueWriteUsers;
  console.SetTextColour(platform::pcLightGreen);
  console.Write("\r\n");
  WriteLine(console, "Update completed (wasn't that fast?)!");
  console.Write("\r\n");
  return ueNone;
}

void ShowError(Console& console, UpstatError error) {
  WriteLine(console, "Error #" + NumToText(error) + "!");
  std::string_view text = UpstatErrorText(error);
  if (!text.empty()) WriteLine(console, text);
  console.Write("\r\n");
}

}  // namespace

int RunUpstat(Console& console, Dos& dos, const NoteSink& note) {
  console.SetTextColour(platform::pcWhite);
  console.SetBackground(platform::pcBlack);
  console.ClearWindow();
  WriteLine(console, "MBBS v10.2 File Statistics Update.");
  console.SetTextColour(platform::pcYellow);
  console.Write("\r\n");

  OpenFile users(dos);
  Text usersAnswer = AskAndOpen(console, dos, kUsersPrompt, "USERS.DAT", "", users, note);
  if (usersAnswer.empty()) return 0;
  OpenFile fildir(dos);
  if (AskAndOpen(console, dos, kFildirPrompt, "FILDIR", usersAnswer, fildir, note).empty()) {
    return 0;
  }

  UpstatError error = CountScanAndUpdate(console, dos, users, fildir);
  if (error != ueNone) {
    // Taken before the files are closed on the way out.
    const std::string errorNote = ErrorNote(dos, error);
    ShowError(console, error);
    Note(note, errorNote);
    return 1;
  }
  console.SetTextColour(platform::pcLightRed);
  while (console.KeyWaiting()) console.ReadKey();
  return 0;
}

}  // namespace kw::upstat
