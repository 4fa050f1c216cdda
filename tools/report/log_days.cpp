/*
 * Turns log lines into a grid of counts, a row for each day and a column for each kind of change.
 * Add hands a line to ReadLogLine, which checks the stamp by position, steps over the subject and
 * matches the opening words of the change against a table. The date then becomes a day number, and
 * its distance from firstDay_ picks the row. A line adds one to exactly one of counts_, outside_
 * and unreadable_. DateOf goes the other way, from a row to its date.
 */
#include "tools/report/log_days.h"

#include <string_view>

#include "door/engine/activity_format.h"

namespace kw::report {

namespace {

// The change words that open each kind's lines, as activity_changes.h words
// them.
struct KindPrefix {
  std::string_view prefix;
  LogKind kind;
};
// No prefix here begins another, so the order of the rows does not matter; a new one that did
// would have to stand before the shorter. The space at the end makes the last word match whole.
constexpr KindPrefix kPrefixes[] = {
    {"download access granted ", lkGiven},
    {"open access granted ", lkGiven},
    {"download access withdrawn ", lkWithdrawn},
    {"open access withdrawn ", lkWithdrawn},
    {"BBS time limit ", lkTimeLimit},
    {"file time limit ", lkTimeLimit},
    {"freeze ended ", lkEnded},
    {"rule immunity ended ", lkEnded},
    {"froze user ", lkFreeze},
    {"unfroze user ", lkEdit},
    {"gave ", lkGift},
    {"made user ", lkEdit},
    {"removed user ", lkEdit},
    {"ended the rule immunity of user ", lkEdit},
};

std::optional<int> Digits(std::string_view text, size_t at, size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The change after a caller's subject, `rest` starting at "node "; nullopt
// when the subject is not of its form.
std::optional<std::string_view> AfterCallerSubject(std::string_view rest) {
  if (!rest.starts_with("node ")) return std::nullopt;
  size_t at = rest.find('"');
  if (at == std::string_view::npos) return std::nullopt;
  for (++at; at < rest.size(); ++at) {
    // The character after a backslash is skipped whatever it is, so an escaped quote does not end
    // the name, and in a name ending in an escaped backslash the quote after the pair still does.
    if (rest[at] == '\\') {
      ++at;
    } else if (rest[at] == '"') {
      const std::string_view after = rest.substr(at + 1);
      if (!after.starts_with(": ")) return std::nullopt;
      return after.substr(2);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<LogLineRead> ReadLogLine(std::string_view line) {
  // "2026-12-24 04:10:33 " is 20 characters.
  constexpr size_t kStampLength = 20;
  const auto year = Digits(line, 0, 4);
  const auto month = Digits(line, 5, 2);
  const auto day = Digits(line, 8, 2);
  // The length is tested before any line[...] is read; the Digits calls above check their own
  // bounds, so they may run on a short line.
  if (!year || !month || !day || line.size() < kStampLength || line[4] != '-' || line[7] != '-' ||
      line[10] != ' ' || !Digits(line, 11, 2) || line[13] != ':' || !Digits(line, 14, 2) ||
      line[16] != ':' || !Digits(line, 17, 2) || line[19] != ' ' || *month < 1 || *month > 12 ||
      *day < 1 || *day > 31) {
    return std::nullopt;
  }
  LogLineRead read{*year, *month, *day, lkUpgrade};
  const std::string_view rest = line.substr(kStampLength);
  // Asking for ": " right after the subject keeps out a longer word such as "UPGRADED".
  if (rest.starts_with(kUpgradeSubject) && rest.substr(kUpgradeSubject.size()).starts_with(": ")) {
    return read;
  }
  const std::optional<std::string_view> change = AfterCallerSubject(rest);
  if (!change) return std::nullopt;
  for (const KindPrefix& prefix : kPrefixes) {
    if (change->starts_with(prefix.prefix)) {
      read.kind = prefix.kind;
      return read;
    }
  }
  return std::nullopt;
}

int64_t DayNumber(int year, int month, int day) {
  // Howard Hinnant's days_from_civil.
  const int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
  // Division truncates towards zero, so a negative year is shifted first: -1 gives era -1, not 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Months count from March (0) to February (11), which puts the leap day last in the year. For
  // 1970-01-01 y is 1969, mp 10 and doy 306, and the result is 0.
  const int64_t mp = (month + 9) % 12;
  const int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

LogDays::LogDays(const platform::DateTime& today)
    : firstDay_(DayNumber(today.year, today.month, today.day) - (kLogDays - 1)) {}

void LogDays::Add(std::string_view line) {
  const std::optional<LogLineRead> read = ReadLogLine(line);
  if (!read) {
    ++unreadable_;
    return;
  }
  const int64_t index = DayNumber(read->year, read->month, read->day) - firstDay_;
  if (index < 0 || index >= kLogDays) {
    ++outside_;
    return;
  }
  ++counts_[static_cast<size_t>(index)][read->kind];
}

platform::DateTime LogDays::DateOf(int index) const {
  // civil_from_days.
  const int64_t z = firstDay_ + index + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Leap days are taken out before dividing: doe 1460, a 29 February, gives 1459 / 365 = 3, where
  // 1460 / 365 would give the next year.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  platform::DateTime date;
  date.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  date.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  date.year = static_cast<int>(yoe + era * 400 + (date.month <= 2 ? 1 : 0));
  return date;
}

}  // namespace kw::report
