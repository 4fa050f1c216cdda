/*
 * Turns a list of changes into stamped lines and adds them to the log under one exclusive open,
 * which spans both finding the end and writing there. AppendForCaller only builds the subject;
 * Append formats, opens, leaves the file work to WriteAtEnd, closes, and passes a single reason to
 * Report if a step failed.
 */
#include "door/engine/activity_log.h"

#include <array>
#include <cstdint>
#include <span>

#include "common/text.h"
#include "door/engine/activity_format.h"
#include "door/store/held_file_retry.h"
#include "platform/dos_refusal.h"

namespace kw {

using platform::DosError;
using platform::DosErrorWords;
using platform::DosResult;
using platform::FileHandle;

namespace {

std::span<const uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

bool ActivityLogWanted(std::optional<std::string_view> value) {
  return !value || FoldText(*value) != "OFF";
}

ActivityLog::ActivityLog(platform::Dos& dos, Terminal& terminal, const DoorRun& run,
                         const BbsUser& caller)
    : dos_(dos), terminal_(terminal), run_(run), caller_(caller) {}

bool ActivityLog::AppendForCaller(const std::vector<std::string>& changes) {
  if (!enabled_ || changes.empty()) return true;
  return Append(CallerSubject(run_.nodeNumber, run_.userNumber, caller_.userName()), changes);
}

bool ActivityLog::Append(std::string_view subject, const std::vector<std::string>& changes) {
  if (!enabled_ || changes.empty()) return true;
  // Read once, before the open, so all lines of an append carry the same time and a wait for the
  // file does not shift it.
  const platform::DateTime now = dos_.Now();
  std::string lines;
  for (const std::string& change : changes) lines += LogLine(now, subject, change);

  const DosResult<FileHandle> opened =
      OpenRetryingWhileHeld(kLogOpenRetry, dos_, terminal_, [this](int32_t hundredths) {
        return dos_.OpenOrCreateWhenFree(kActivityLogName, hundredths);
      });
  if (!opened.ok()) {
    Report("cannot open it: " + platform::DescribeRefusal(dos_.LastRefusal()), changes.size());
    return false;
  }
  std::optional<std::string> failure = WriteAtEnd(opened.value, lines);
  // Closed after a failed write too, so the handle is not kept and other nodes can open the log.
  // The earlier reason wins over the close's.
  const DosError closed = dos_.Close(opened.value);
  if (!failure && closed != platform::deOk) {
    failure = "the close lost the write (" + DosErrorWords(closed) + ")";
  }
  if (failure) {
    Report(*failure, changes.size());
    return false;
  }
  return true;
}

std::optional<std::string> ActivityLog::WriteAtEnd(FileHandle file, const std::string& lines) {
  const DosResult<int64_t> size = dos_.Size(file);
  if (!size.ok()) return "cannot find its end (" + DosErrorWords(size.error) + ")";
  std::string text;
  if (size.value > 0) {
    std::array<uint8_t, 1> last{};
    DosError error = dos_.Seek(file, size.value - 1);
    DosResult<size_t> got{};
    if (error == platform::deOk) {
      got = dos_.Read(file, last);
      // A read that succeeds without a byte is made a fault; otherwise the 0 in last would pass
      // for a torn line.
      error = got.ok() && got.value != 1 ? platform::deReadFault : got.error;
    }
    if (error != platform::deOk) {
      return "cannot read its last byte (" + DosErrorWords(error) + ")";
    }
    if (last[0] != '\n') text = "\n";
  }
  text += lines;
  // Set to the end found above, so the write does not depend on where the size query or the read
  // left the position.
  DosError error = dos_.Seek(file, size.value);
  if (error == platform::deOk) error = dos_.Write(file, AsBytes(text));
  if (error != platform::deOk) return "cannot write it (" + DosErrorWords(error) + ")";
  return std::nullopt;
}

void ActivityLog::Report(const std::string& reason, size_t lineCount) const {
  if (!report_) return;
  report_("Activity log " + std::string(kActivityLogName) + ": " + reason + "; " +
          std::to_string(lineCount) + (lineCount == 1 ? " line" : " lines") + " not logged");
}

}  // namespace kw
