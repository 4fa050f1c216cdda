/*
 * Turns the description text into user records and FILDIR entries, or into the first error it
 * stops at. ParseBbsDescription splits the text into lines and gathers the tokens of a line and
 * its indented continuations into one Statement. A statement is parsed only when the next
 * unindented line or the end of the text shows that it is complete; its tokens then go one at a
 * time through ApplyUserKey or ApplyFileKey. Uploaders given by name wait in a list until all
 * users are known, and are then replaced by record numbers. Helpers report failure by returning a
 * message, and an empty optional means success.
 */
#include "tools/mbbs/bbs_description.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "common/cp865.h"
#include "common/text.h"
#include "tools/mbbs/description_words.h"

namespace kw::mbbs {

namespace {

using description::IsBlank;
using description::Problem;
using description::ReadDate;
using description::ReadFlags;
using description::ReadInteger;
using description::ReadName;
using description::ReadNumber;
using description::Token;
using description::Tokenize;

// Ties a key to the BbsUser setter it feeds. The counters share the type int32_t, so a single
// branch in ApplyUserKey serves the whole table and a further counter of that type needs just a
// row here.
struct CounterKey {
  std::string_view key;
  void (BbsUser::*set)(int32_t);
};

constexpr CounterKey kCounters[] = {
    {"logins", &BbsUser::setLogins},
    {"uploaded-files", &BbsUser::setFilesUploaded},
    {"uploaded-bytes", &BbsUser::setBytesUploaded},
    {"downloaded-files", &BbsUser::setFilesDownloaded},
    {"downloaded-bytes", &BbsUser::setBytesDownloaded},
    {"messages-written", &BbsUser::setMessagesWritten},
    {"messages-read", &BbsUser::setMessagesRead},
    {"messages-dumped", &BbsUser::setMessagesDumped},
    {"minutes-used", &BbsUser::setMinutesUsed},
};

// Looks at whether a value was written, not at what it holds: "logins" fails here, while "logins="
// passes and is refused by the number reader. With wanted false, "killed=1" fails.
Problem RequireValue(const Token& token, bool wanted) {
  if (token.hasValue == wanted) return std::nullopt;
  return wanted ? token.key + " needs a value (" + token.key + "=...)"
                : token.key + " takes no value";
}

// What a user line says beyond single fields, settled once the line is read.
struct UserLine {
  BbsUser user;
  // Has three states: unset leaves the call dates alone, true makes them equal, false insists that
  // they differ.
  std::optional<bool> firstDay;
  std::optional<int64_t> record;
};

// Applies one token to the user being built. The table of counters is searched before the other
// keys that need a value, so a row there would hide a branch below with the same key.
Problem ApplyUserKey(const Token& token, UserLine& line) {
  const std::string& key = token.key;
  BbsUser& user = line.user;
  // Handled ahead of RequireValue because it is the one user key that may stand without a value;
  // the bare word keeps the preset 1.
  if (key == "first-day") {
    int64_t on = 1;
    if (token.hasValue) {
      if (Problem p = ReadInteger(token, 0, 1, on)) return p;
    }
    line.firstDay = on == 1;
    return std::nullopt;
  }
  if (Problem p = RequireValue(token, true)) return p;
  const auto counter = std::find_if(std::begin(kCounters), std::end(kCounters),
                                    [&](const CounterKey& c) { return c.key == key; });
  if (counter != std::end(kCounters)) {
    // The type of the variable sets the accepted range, here and in the branches below: 2147483648
    // does not fit int32_t and is refused, as 40000 is for the int16_t time limits and 256 for the
    // uint8_t ones.
    int32_t value = 0;
    if (Problem p = ReadNumber(token, value)) return p;
    (user.*(counter->set))(value);
    return std::nullopt;
  }
  if (key == "record") {
    int64_t record = 0;
    if (Problem p = ReadInteger(token, 0, std::numeric_limits<int32_t>::max(), record)) return p;
    // Only noted here; ParseUser knows the line's real position and compares the two.
    line.record = record;
    return std::nullopt;
  }
  if (key == "call-date1" || key == "call-date2") {
    std::array<uint8_t, 3> date{};
    if (Problem p = ReadDate(token, date)) return p;
    key == "call-date1" ? user.setCallDate1(date) : user.setCallDate2(date);
    return std::nullopt;
  }
  if (key == "bbs-time" || key == "file-time") {
    int16_t minutes = 0;
    if (Problem p = ReadNumber(token, minutes)) return p;
    key == "bbs-time" ? user.setBbsTimeLimit(minutes) : user.setFileTimeLimit(minutes);
    return std::nullopt;
  }
  if (key == "address-length" || key == "ansi") {
    uint8_t value = 0;
    if (Problem p = ReadNumber(token, value)) return p;
    key == "ansi" ? user.setAnsiEnabled(value) : user.setAddressLength(value);
    return std::nullopt;
  }
  if (key == "resume") {
    uint16_t value = 0;
    if (Problem p = ReadNumber(token, value)) return p;
    user.setResumeFlag(value);
    return std::nullopt;
  }
  if (key == "language") {
    // Converted before it is measured, since the limit is one stored byte: "Å" is two bytes in
    // UTF-8 but one in code page 865. "NO" gives two and an empty value none, so both are refused.
    const std::string letter = Utf8ToCp865(token.value);
    if (letter.size() != 1) return "language: \"" + token.value + "\" is not one character";
    user.setLanguageCode(static_cast<uint8_t>(letter[0]));
    return std::nullopt;
  }
  if (key == "flags") {
    uint8_t flags = 0;
    if (Problem p = ReadFlags(token, flags)) return p;
    user.setAccessFlags(flags);
    return std::nullopt;
  }
  return "unknown key \"" + key + "\" for a user";
}

// What a file line says, with an uploader given by name resolved later.
struct FileLine {
  DescribedFile file;
  std::optional<std::string> uploaderName;
  // These two flags record that the key was written. The value cannot tell, because 0 and negative
  // numbers are accepted for both uploader and size.
  bool uploaderGiven = false;
  bool sizeGiven = false;
};

// Writes straight into the entry, which is what makes later words override earlier ones. "killed
// counted" ends as a live, counted entry, while "killed private" keeps entryMark 0 and adds the
// private words.
Problem ApplyFileKey(const Token& token, FileLine& line) {
  const std::string& key = token.key;
  FildirEntry& entry = line.file.entry;
  if (key == "killed" || key == "private" || key == "counted") {
    if (Problem p = RequireValue(token, false)) return p;
    if (key == "killed") {
      entry.entryMark = 0;
    } else if (key == "private") {
      // entryMark is left alone, so a private entry stays live unless killed is also given.
      entry.excludeWord = 1;
      entry.includeWord = -1;
    } else {
      entry.entryMark = 1;
      entry.excludeWord = 0;
      entry.includeWord = 0;
    }
    return std::nullopt;
  }
  if (Problem p = RequireValue(token, true)) return p;
  if (key == "uploader") {
    line.uploaderGiven = true;
    // The first character decides between number and name, even for a quoted value. A user whose
    // name starts with a digit must therefore be given by record number. The test for an empty
    // value protects the look at value[0].
    if (!token.value.empty() &&
        (token.value[0] == '-' || (token.value[0] >= '0' && token.value[0] <= '9'))) {
      return ReadNumber(token, entry.uploaderNumber);
    }
    std::string name;
    // The name takes the same form as the stored user names, so FindUploader can compare the two
    // directly.
    if (Problem p = ReadName(token.value, name)) return "uploader: " + *p;
    line.uploaderName = name;
    return std::nullopt;
  }
  if (key == "size") {
    line.sizeGiven = true;
    return ReadNumber(token, entry.fileSize);
  }
  if (key == "name") {
    line.file.label = token.value;
    return std::nullopt;
  }
  // The raw fields are read into the entry itself, so their own types limit them.
  if (key == "entry-mark") return ReadNumber(token, entry.entryMark);
  if (key == "exclude-word") return ReadNumber(token, entry.excludeWord);
  if (key == "include-word") return ReadNumber(token, entry.includeWord);
  return "unknown key \"" + key + "\" for a file";
}

// A user or file line with the indented lines that continue it.
struct Statement {
  std::vector<Token> tokens;  // the first is the word user or file

  // Uses the token's own line, so a fault on a continuation line is reported there and not where
  // the statement began.
  DescriptionError At(const Token& token, std::string message) const {
    return {token.line, std::move(message)};
  }
  DescriptionError AtStart(std::string message) const { return At(tokens[0], std::move(message)); }
};

using StatementProblem = std::optional<DescriptionError>;

// Compares keys across all lines of the statement, skipping the leading word user or file, and
// blames the later of two. Quoted texts are passed over here; ParseUser and ParseFile refuse the
// misplaced ones. Different words for the same field, such as killed and counted, are not repeats.
StatementProblem NoRepeats(const Statement& s) {
  for (size_t i = 1; i < s.tokens.size(); ++i) {
    for (size_t j = 1; j < i; ++j) {
      if (!s.tokens[i].quoted && s.tokens[i].key == s.tokens[j].key) {
        return s.At(s.tokens[i], s.tokens[i].key + " is given twice");
      }
    }
  }
  return std::nullopt;
}

// recordNumber is the count of users already accepted, which is the index this one will get. out
// is written only on success.
StatementProblem ParseUser(const Statement& s, size_t recordNumber, BbsUser& out) {
  if (s.tokens.size() < 2 || !s.tokens[1].quoted) {
    return s.AtStart("a user line starts with the name in quotes: user \"Name\"");
  }
  std::string name;
  if (Problem p = ReadName(s.tokens[1].value, name)) return s.At(s.tokens[1], *p);
  UserLine line{MakeBbsUser(name), std::nullopt, std::nullopt};
  for (size_t i = 2; i < s.tokens.size(); ++i) {
    const Token& token = s.tokens[i];
    if (token.quoted) return s.At(token, "a quoted text needs a key: key=\"...\"");
    if (Problem p = ApplyUserKey(token, line)) return s.At(token, *p);
  }
  // With record=0 on the second user line, recordNumber is 1 and the line is refused.
  if (line.record && *line.record != static_cast<int64_t>(recordNumber)) {
    return s.AtStart("record=" + std::to_string(*line.record) + ", but this is user line " +
                     std::to_string(recordNumber) + " (counted from 0)");
  }
  // Waits until all keys are read, so first-day may stand before or after call-date1. It
  // overwrites a call-date2 that was also given. An unset optional equals neither true nor false,
  // so both tests are skipped without first-day.
  if (line.firstDay == true) line.user.setCallDate2(line.user.callDate1());
  if (line.firstDay == false && line.user.callDate1() == line.user.callDate2()) {
    return s.AtStart("first-day=0, but both call dates are the same");
  }
  out = line.user;
  return std::nullopt;
}

StatementProblem ParseFile(const Statement& s, FileLine& out) {
  for (size_t i = 1; i < s.tokens.size(); ++i) {
    const Token& token = s.tokens[i];
    if (token.quoted) return s.At(token, "a quoted text needs a key: key=\"...\"");
    if (Problem p = ApplyFileKey(token, out)) return s.At(token, *p);
  }
  // Checked after the loop because keys may come in any order, including on continuation lines.
  if (!out.uploaderGiven) return s.AtStart("a file needs uploader=");
  if (!out.sizeGiven) return s.AtStart("a file needs size=");
  return std::nullopt;
}

// The record number of the one user called `name`.
Problem FindUploader(const std::vector<BbsUser>& users, const std::string& name, int16_t& out) {
  // Both sides are folded, so "kari nordmann" finds "Kari Nordmann". The search goes on after a
  // match, because users "A" and "a" fold alike and a name that fits both must be refused, not
  // given to the first.
  const Text wanted = FoldText(name);
  std::optional<size_t> found;
  for (size_t n = 0; n < users.size(); ++n) {
    if (FoldText(users[n].userName()) != wanted) continue;
    if (found) return "uploader: more than one user is called \"" + Cp865ToUtf8(name) + "\"";
    found = n;
  }
  if (!found) return "uploader: no user line is called \"" + Cp865ToUtf8(name) + "\"";
  // The entry holds the uploader as int16_t: index 32767 still fits, 32768 would not survive the
  // cast below.
  if (*found > static_cast<size_t>(std::numeric_limits<int16_t>::max())) {
    return "uploader: user " + std::to_string(*found) + " is beyond what FILDIR can name";
  }
  out = static_cast<int16_t>(*found);
  return std::nullopt;
}

}  // namespace

// Drops the labels and keeps the order, which decides the position of an entry in FILDIR.
std::vector<FildirEntry> BbsDescription::FildirEntries() const {
  std::vector<FildirEntry> entries;
  entries.reserve(files.size());
  for (const DescribedFile& file : files) entries.push_back(file.entry);
  return entries;
}

DescriptionParse ParseBbsDescription(std::string_view text) {
  DescriptionParse result;
  BbsDescription& board = result.description;
  struct NamedUploader {
    // An index, not a pointer, because board.files may move its elements as it grows.
    size_t file;
    size_t line;
    std::string name;
  };
  std::vector<NamedUploader> named;
  // Empties the half-built board, so no caller sees users or files beside an error.
  const auto fail = [&](DescriptionError error) {
    result.description = BbsDescription();
    result.error = std::move(error);
    return result;
  };
  // Parses a completed statement and adds it to the board. Before the first user or file line
  // there is nothing gathered, which counts as success.
  const auto finish = [&](const Statement& s) -> StatementProblem {
    if (s.tokens.empty()) return std::nullopt;
    if (StatementProblem p = NoRepeats(s)) return p;
    if (s.tokens[0].key == "user") {
      BbsUser user;
      if (StatementProblem p = ParseUser(s, board.users.size(), user)) return p;
      board.users.push_back(user);
    } else {
      FileLine file;
      if (StatementProblem p = ParseFile(s, file)) return p;
      // Must run before the push_back below: the current size is the index this file is about to
      // get.
      if (file.uploaderName)
        named.push_back({board.files.size(), s.tokens[0].line, *file.uploaderName});
      board.files.push_back(file.file);
    }
    return std::nullopt;
  };

  Statement current;
  size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    // A last line without a newline gives npos; substr then takes the rest, and text becomes empty
    // and ends the loop.
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);

    std::vector<Token> tokens;
    if (Problem p = Tokenize(line, tokens)) {
      // The line above is complete unless this one continues it: its faults come first.
      if (!IsBlank(line[0])) {
        if (StatementProblem above = finish(current)) return fail(*above);
      }
      // An indented line reaches this directly: the statement above is still open, so its missing
      // keys are not yet faults.
      return fail({lineNumber, *p});
    }
    // Skipped before the indentation is looked at, so blank and comment lines do not end a
    // statement. It also means the line is not empty when line[0] is read below.
    if (tokens.empty()) continue;
    for (Token& token : tokens) token.line = lineNumber;
    if (IsBlank(line[0])) {
      if (current.tokens.empty()) {
        return fail(
            {lineNumber, "an indented line continues a user or file line, but none is above it"});
      }
      current.tokens.insert(current.tokens.end(), tokens.begin(), tokens.end());
      continue;
    }
    const Token& kind = tokens[0];
    // The first word must stand bare: a quoted "user" or user=1 is refused.
    if (kind.quoted || kind.hasValue || (kind.key != "user" && kind.key != "file")) {
      return fail({lineNumber, "a line starts with user or file (or is indented to continue one)"});
    }
    // An unindented line proves the statement above complete, so that one is parsed before its
    // tokens are replaced.
    if (StatementProblem p = finish(current)) return fail(*p);
    current.tokens = std::move(tokens);
  }
  // No further line follows to complete the last statement.
  if (StatementProblem p = finish(current)) return fail(*p);
  // Runs after the whole text is read, so a file may name a user described below it. A name that
  // fails is reported at the first line of its file statement.
  for (const NamedUploader& n : named) {
    int16_t number = 0;
    if (Problem p = FindUploader(board.users, n.name, number)) return fail({n.line, *p});
    board.files[n.file].entry.uploaderNumber = number;
  }
  return result;
}

}  // namespace kw::mbbs
