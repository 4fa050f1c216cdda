// The activity log KW.LOG read back for the board report: each line's day
// and kind of change, counted per day over the last 30 days. The line's form
// and words are the door's (door/engine/activity_format.h and
// activity_changes.h):
//
//   <YYYY-MM-DD> <HH:MM:SS> <subject>: <change>
//
// where the subject is UPGRADE or node <N> user <U> "<name>" with '"' and
// '\' escaped inside the quotes, so a name can never pass for the ": " that
// ends the subject. A line that is not of this form (a line torn by a full
// disk, a hand edit) is counted as unreadable and otherwise left alone.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/dos.h"

namespace kw::report {

enum LogKind : uint8_t {
  lkGiven,      // download or open access granted
  lkWithdrawn,  // download or open access withdrawn
  lkTimeLimit,  // a BBS or file time limit changed
  lkFreeze,     // an administrator froze a caller
  lkEnded,      // a freeze or a rule immunity ran out
  lkGift,       // an administrator gave points with a comment
  lkEdit,       // any other change in the user editor
  lkUpgrade,    // an UPGRADE run
};
inline constexpr int kLogKindCount = 8;

// Words for the page's legend, in LogKind order.
inline constexpr std::array<std::string_view, kLogKindCount> kLogKindNames = {
    "access given", "access withdrawn", "time limits", "freezes", "ended", "gifts",
    "edits",        "UPGRADE runs",
};

struct LogLineRead {
  int year = 0;
  int month = 0;
  int day = 0;
  LogKind kind = lkGiven;
};

// One line without its line end; nullopt when it is not a line of the log.
std::optional<LogLineRead> ReadLogLine(std::string_view line);

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DayNumber(int year, int month, int day);

inline constexpr int kLogDays = 30;

// The counts of the kLogDays days up to and including `today`, oldest first.
class LogDays {
 public:
  explicit LogDays(const platform::DateTime& today);

  void Add(std::string_view line);

  // Day 0 is today - 29, day 29 today.
  const std::array<std::array<int32_t, kLogKindCount>, kLogDays>& counts() const { return counts_; }
  // The date of day `index`.
  platform::DateTime DateOf(int index) const;
  int32_t unreadable() const { return unreadable_; }
  int32_t outside() const { return outside_; }  // readable lines of other days

 private:
  int64_t firstDay_;
  std::array<std::array<int32_t, kLogKindCount>, kLogDays> counts_{};
  int32_t unreadable_ = 0;
  int32_t outside_ = 0;
};

}  // namespace kw::report
