#include "door/engine/access_rules.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "common/text.h"
#include "door/terminal/terminal.h"

namespace kw {

namespace {

// The characters from 1-based `position` on, as many of `count` as exist.
std::string_view Part(std::string_view text, size_t position, size_t count) {
  const size_t start = position - 1;
  // substr throws when the start lies beyond the end, so a short text has to be caught here first.
  if (start >= text.size()) return {};
  return text.substr(start, count);
}

}  // namespace

int CompareDateTexts(std::string_view a, std::string_view b) {
  // Explicitly unsigned: a byte above 127 must sort after the digits, as it
  // did on the PC, whatever the signedness of char.
  const size_t common = std::min(a.size(), b.size());
  for (size_t k = 0; k < common; ++k) {
    const auto x = static_cast<uint8_t>(a[k]);
    const auto y = static_cast<uint8_t>(b[k]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool DateHasPassed(std::string_view today, std::string_view endDate) {
  return CompareDateTexts(today, endDate) > 0;
}

// DateHasPassed gives "000000" no special treatment and finds it passed on any real date, so this
// test has to come first.
bool IsNoEndDate(std::string_view date) { return date == kNoEndDate; }

Text DisplayDate(std::string_view stored) {
  Text shown(Part(stored, 5, 2));
  shown += '.';
  shown += Part(stored, 3, 2);
  shown += '.';
  shown += Part(stored, 1, 2);
  return VisibleText(shown);
}

// The table is indexed by rule.
static_assert([] {
  for (size_t k = 0; k < kDownloadRules.size(); ++k) {
    if (kDownloadRules[k].rule != k) return false;
  }
  return true;
}());

bool FailsDownloadRule(DownloadRule rule, const BbsUser& bbsUser, const DoorConfig& config) {
  return kDownloadRules[rule].fails(bbsUser, config);
}

namespace {

// Row by row, each row's test a constant: inlined, as every caller of a
// board is checked by UPGRADE and the board report.
template <size_t... kRows>
void FindFailed(const BbsUser& bbsUser, const DoorConfig& config, DownloadRuleList& failed,
                std::index_sequence<kRows...> /*rows*/) {
  failed = DownloadRuleList();
  const auto check = [&]<size_t kRow>(std::integral_constant<size_t, kRow> /*row*/) {
    constexpr auto fails = kDownloadRules[kRow].fails;
    if (fails(bbsUser, config)) failed.push_back(kDownloadRules[kRow].rule);
  };
  (check(std::integral_constant<size_t, kRows>{}), ...);
}

}  // namespace

void FindFailedDownloadRules(const BbsUser& bbsUser, const DoorConfig& config,
                             DownloadRuleList& failed) {
  FindFailed(bbsUser, config, failed, std::make_index_sequence<kDownloadRuleCount>{});
}

DownloadRuleList FailedDownloadRules(const BbsUser& bbsUser, const DoorConfig& config) {
  DownloadRuleList failed;
  FindFailedDownloadRules(bbsUser, config, failed);
  return failed;
}

std::string RuleText(DownloadRule rule, const RuleWords& words, const DoorConfig& config) {
  std::string text(words.before.view());
  if (const auto figure = kDownloadRules[rule].figure) text += NumToText(config.*figure);
  return text.append(words.after.view());
}

std::vector<std::string> RuleLinesToCaller(DownloadRule rule, const BbsUser& caller,
                                           const DoorConfig& config) {
  const DownloadRuleRow& row = kDownloadRules[rule];
  std::vector<std::string> lines{RuleText(rule, row.toCaller, config)};
  if (row.showsResumeCommand) {
    lines.push_back("  Use the MBBS command \"" + std::string(ResumeCommand(caller)) +
                    Cp865("\" to write a resumè"));
  }
  return lines;
}

std::string_view ResumeCommand(const BbsUser& bbsUser) {
  const uint8_t language = bbsUser.languageCode();
  return language == 'N' || language == 'Y' ? "G ENDRE" : "Q EDIT";
}

}  // namespace kw
