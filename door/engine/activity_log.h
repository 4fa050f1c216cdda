// The activity log KW.LOG in the door's directory: every change the door
// makes to a user's access, limits or door record, one line each (the form is
// in activity_format.h, the words in activity_changes.h), so the SysOp can
// tell afterwards what a run did and why.
//
// The door's code appends a change's lines where the change has been written
// to its file, so a change that fails to be written is never logged as done.
// Runs on every node append to the same file: each append opens it anew
// (a log renamed away is left to the rotation and a new one begun), holds it
// exclusively, and writes its lines at the end in one write, so lines from
// several nodes never interleave. The log serves the SysOp and never the
// caller: a log that cannot be written costs the run nothing but a reason
// handed to the reason sink (standard error, in the hosted program).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bbs_user.h"
#include "door/core/door_run.h"
#include "door/store/held_file_retry.h"
#include "door/terminal/terminal.h"
#include "platform/dos.h"

namespace kw {

inline constexpr std::string_view kActivityLogName = "KW.LOG";

// The variable that switches the log off for a run: KESTROWA_LOG=off.
inline constexpr std::string_view kActivityLogVariable = "KESTROWA_LOG";
// False for a value of "off" in any case; unset, empty or anything else
// leaves the log on.
bool ActivityLogWanted(std::optional<std::string_view> value);

// A refused open of KW.LOG is tried again after this pause at most, this
// many times in all (held_file_retry.h), the last refusal not paused after.
// Other runs hold it only for one write, so a refusal that lasts seconds is a
// file the door may not write, not a busy one: a caller is never kept
// waiting for the log as long as for the files the door needs.
inline constexpr int kLogOpenAttempts = 50;
inline constexpr int kLogRetryPauseHundredths = 10;
inline constexpr HeldFileRetry kLogOpenRetry{kLogOpenAttempts, kLogRetryPauseHundredths, false};

class ActivityLog {
 public:
  using ReasonSink = std::function<void(const std::string& reason)>;

  // `terminal` paces the retries; `run` and `caller` name the run's caller
  // in AppendForCaller. All stay the owner's and must outlive this object.
  // The log starts on, with no reason sink.
  ActivityLog(platform::Dos& dos, Terminal& terminal, const DoorRun& run, const BbsUser& caller);
  ActivityLog(const ActivityLog&) = delete;
  ActivityLog& operator=(const ActivityLog&) = delete;

  void SetEnabled(bool enabled) { enabled_ = enabled; }
  bool enabled() const { return enabled_; }
  // Receives one line for each append that failed.
  void SetReasonSink(ReasonSink report) { report_ = std::move(report); }

  // Appends "<now> <subject>: <change>" for each change, in one write, at the
  // end of KW.LOG in the current directory, created when missing. The file is
  // opened for reading and writing with exclusive use, a file another process
  // holds tried again
  // (kLogOpenAttempts, kLogRetryPauseHundredths). When the file does not end
  // in a line end (a line torn by a full disk or a crash), one goes first, so
  // the new lines start whole. Nothing happens when the log is off or there
  // are no changes. Returns whether the lines are in the log (true when there
  // was nothing to do); on a failure the reason goes to the sink and the run
  // goes on.
  bool Append(std::string_view subject, const std::vector<std::string>& changes);
  // Append with the run's caller as the subject: run.nodeNumber,
  // run.userNumber and caller.userName().
  bool AppendForCaller(const std::vector<std::string>& changes);

 private:
  // The whole append once the file is open; the reason of a failure, or
  // nullopt.
  std::optional<std::string> WriteAtEnd(platform::FileHandle file, const std::string& lines);
  void Report(const std::string& reason, size_t lineCount) const;

  platform::Dos& dos_;
  Terminal& terminal_;
  const DoorRun& run_;
  const BbsUser& caller_;
  bool enabled_ = true;
  ReasonSink report_;
};

}  // namespace kw
