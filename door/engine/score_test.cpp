/*
 * Checks how a user's points are made, from single terms up to the total with bonus and upgrade
 * points. Plain tables of counters and weights are turned into a BbsUser and a DoorConfig, which
 * go through ScoredPoints and TermPoints without touching a file. The ComputeScore tests also need
 * a KW.CMT, so their fixture writes one, and a chain has to be written before the score that sums
 * it is computed.
 */
#include "door/engine/score.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "testsupport/door/store/store_test_support.h"

namespace kw {
namespace {

using storetest::ExitCodeOf;
using storetest::StoreFixture;

// The two ends at which terms and sums are held. Cases also use them as inputs, to push a product
// or a total past the range.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// The nine counters in the order of the terms.
struct Counters {
  // The field order matters: the "every term at once" case and the TermPoints test fill this
  // struct by position, so a counter's place must be its term's number minus one.
  int32_t filesUploaded = 0;
  int32_t bytesUploaded = 0;
  int32_t filesDownloaded = 0;
  int32_t bytesDownloaded = 0;
  int32_t messagesWritten = 0;
  int32_t messagesRead = 0;
  int32_t messagesDumped = 0;
  int32_t logins = 0;
  int32_t minutesUsed = 0;
};

// The ten weights in the order of the terms.
struct Weights {
  // Filled by position as well. There is one more weight than there are counters, because the last
  // term compares two counters that other terms already use.
  int16_t perUploadedFile = 0;
  int16_t per10UploadedKb = 0;
  int16_t perDownloadedFile = 0;
  int16_t per10DownloadedKb = 0;
  int16_t perMessageWritten = 0;
  int16_t per100MessagesRead = 0;
  int16_t per100MessagesDumped = 0;
  int16_t per10Logons = 0;
  int16_t per60MinutesOnline = 0;
  int16_t moreDownloadsThanMessages = 0;
};

// Counters a case leaves out arrive here as 0, so they add nothing to the score.
BbsUser UserWith(const Counters& c) {
  BbsUser user;
  user.setFilesUploaded(c.filesUploaded);
  user.setBytesUploaded(c.bytesUploaded);
  user.setFilesDownloaded(c.filesDownloaded);
  user.setBytesDownloaded(c.bytesDownloaded);
  user.setMessagesWritten(c.messagesWritten);
  user.setMessagesRead(c.messagesRead);
  user.setMessagesDumped(c.messagesDumped);
  user.setLogins(c.logins);
  user.setMinutesUsed(c.minutesUsed);
  return user;
}

// Sets all ten weights, with 0 for those a case leaves out. A term can therefore only score if its
// case names a weight for it.
DoorConfig ConfigWith(const Weights& w) {
  DoorConfig config;
  config.pointsPerUploadedFile = w.perUploadedFile;
  config.pointsPer10UploadedKb = w.per10UploadedKb;
  config.pointsPerDownloadedFile = w.perDownloadedFile;
  config.pointsPer10DownloadedKb = w.per10DownloadedKb;
  config.pointsPerMessageWritten = w.perMessageWritten;
  config.pointsPer100MessagesRead = w.per100MessagesRead;
  config.pointsPer100MessagesDumped = w.per100MessagesDumped;
  config.pointsPer10Logons = w.per10Logons;
  config.pointsPer60MinutesOnline = w.per60MinutesOnline;
  config.pointsMoreDownloadsThanMessages = w.moreDownloadsThanMessages;
  return config;
}

// One row of the table: the inputs and the points ScoredPoints must return for them.
struct ScoreCase {
  const char* what;
  Counters counters;
  Weights weights;
  int32_t scored;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ScoreCase. Without it a failing row would be printed as raw bytes instead of by its description.
void PrintTo(const ScoreCase& c, std::ostream* out) { *out << c.what; }

class ScoredPointsTest : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(ScoredPointsTest, AddsTheTerms) {
  const ScoreCase& c = GetParam();
  EXPECT_EQ(ScoredPoints(UserWith(c.counters), ConfigWith(c.weights)), c.scored) << c.what;
}

// The rows go from unit limits through signs to the 32-bit range. In "every term at once", 102400
// bytes are 10 units at weight 2, giving 20, and the weight of 7 adds nothing because 4 downloads
// are not more than 10 messages. The "before a deduction" row fixes the order of holding: the
// upload term is cut to kMax first, so taking off 10 gives kMax - 10, whereas holding just the
// final sum would give kMax.
INSTANTIATE_TEST_SUITE_P(
    Examples, ScoredPointsTest,
    ::testing::Values(
        ScoreCase{"nothing at all", {}, {}, 0},
        ScoreCase{"all counters 0, every weight set: 0 downloads are not more than 0 messages",
                  {},
                  {1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
                  0},
        ScoreCase{"10239 bytes are no unit", {.bytesUploaded = 10239}, {.per10UploadedKb = 5}, 0},
        ScoreCase{"10240 bytes are one", {.bytesUploaded = 10240}, {.per10UploadedKb = 5}, 5},
        ScoreCase{"20479 bytes are still one", {.bytesUploaded = 20479}, {.per10UploadedKb = 5}, 5},
        ScoreCase{"25000 bytes downloaded are two units",
                  {.bytesDownloaded = 25000},
                  {.per10DownloadedKb = 4},
                  8},
        ScoreCase{"199 messages read are one hundred",
                  {.messagesRead = 199},
                  {.per100MessagesRead = 3},
                  3},
        ScoreCase{
            "99 messages dumped are none", {.messagesDumped = 99}, {.per100MessagesDumped = 50}, 0},
        ScoreCase{
            "division before multiplication", {.minutesUsed = 119}, {.per60MinutesOnline = 60}, 60},
        ScoreCase{"25 log-ons are two tens", {.logins = 25}, {.per10Logons = 4}, 8},
        ScoreCase{"division truncates toward zero",
                  {.bytesUploaded = -10241},
                  {.per10UploadedKb = 5},
                  -5},
        ScoreCase{"as many downloads as messages: no flat amount",
                  {.filesDownloaded = 7, .messagesWritten = 7},
                  {.moreDownloadsThanMessages = -50},
                  0},
        ScoreCase{"more downloads than messages: the flat amount once",
                  {.filesDownloaded = 8, .messagesWritten = 7},
                  {.moreDownloadsThanMessages = -50},
                  -50},
        ScoreCase{"the flat amount does not grow with the difference",
                  {.filesDownloaded = 1000, .messagesWritten = -5},
                  {.moreDownloadsThanMessages = 20},
                  20},
        ScoreCase{"a negative weight deducts",
                  {.filesDownloaded = 30, .messagesWritten = 30},
                  {.perDownloadedFile = -2},
                  -60},
        ScoreCase{"every term at once",
                  {3, 102400, 4, 51200, 10, 500, 300, 20, 180},
                  {5, 2, -1, 3, 1, 4, 2, 10, 6, 7},
                  15 + 20 - 4 + 15 + 10 + 20 + 6 + 20 + 18},
        ScoreCase{"a product above the range is held at its top",
                  {.filesUploaded = kMax},
                  {.perUploadedFile = 32767},
                  kMax},
        ScoreCase{"a product below the range is held at its bottom",
                  {.filesUploaded = kMin},
                  {.perUploadedFile = 2},
                  kMin},
        ScoreCase{"a term is held at the top before a deduction is made",
                  {.filesUploaded = kMax, .filesDownloaded = 10},
                  {.perUploadedFile = 32767, .perDownloadedFile = -1},
                  kMax - 10},
        ScoreCase{"a term is held at the bottom before an addition is made",
                  {.filesUploaded = kMin, .messagesWritten = 10},
                  {.perUploadedFile = 2, .perMessageWritten = 1},
                  kMin + 10},
        ScoreCase{"a sum above the range is held at its top",
                  {.filesUploaded = 2000000000, .messagesWritten = 2000000000},
                  {.perUploadedFile = 1, .perMessageWritten = 1},
                  kMax},
        ScoreCase{"a sum below the range is held at its bottom",
                  {.filesUploaded = -2000000000, .filesDownloaded = -2000000000},
                  {.perUploadedFile = 1, .perDownloadedFile = 1},
                  kMin}));

// Each term reads its own counter and its own weight, and no other.
TEST(TermPointsTest, EachTermHasItsOwnCounterAndWeight) {
  // Stops at stMinutesUsed because the tenth term has no counter of its own; it is checked after
  // the loop.
  for (int term = stFilesUploaded; term <= stMinutesUsed; ++term) {
    std::vector<int32_t> counters(9, 0);
    std::vector<int16_t> weights(10, 0);
    // Large enough to give at least one whole unit for each divisor, so a term reading the wrong
    // counter shows up as a wrong value.
    counters[static_cast<size_t>(term - 1)] = 60000;
    weights[static_cast<size_t>(term - 1)] = 3;
    const Counters c = {counters[0], counters[1], counters[2], counters[3], counters[4],
                        counters[5], counters[6], counters[7], counters[8]};
    const Weights w = {weights[0], weights[1], weights[2], weights[3], weights[4],
                       weights[5], weights[6], weights[7], weights[8], weights[9]};
    // What 60000 comes to in each term's unit: 60000 / 10240 is 5 with the remainder dropped, /
    // 100 is 600, / 10 is 6000 and / 60 is 1000.
    const int32_t units[] = {60000, 5, 60000, 5, 60000, 600, 600, 6000, 1000};
    const BbsUser user = UserWith(c);
    const DoorConfig config = ConfigWith(w);
    // The tenth term is included here. When filesDownloaded is the counter set, its condition
    // holds (60000 > 0), but its weight is 0, so 0 is still expected.
    for (int other = stFilesUploaded; other <= stMoreDownloadsThanMessages; ++other) {
      const int32_t expected = other == term ? units[term - 1] * 3 : 0;
      EXPECT_EQ(TermPoints(static_cast<ScoreTerm>(other), user, config), expected)
          << "counter of term " << term << ", term " << other;
    }
  }
  const BbsUser downloader = UserWith({.filesDownloaded = 2, .messagesWritten = 1});
  EXPECT_EQ(TermPoints(stMoreDownloadsThanMessages, downloader,
                       ConfigWith({.moreDownloadsThanMessages = 9})),
            9);
}

class ComputeScoreTest : public ::testing::Test {
 protected:
  // ComputeScore opens KW.CMT even for a user without comments, so the file has to exist from the
  // start.
  ComputeScoreTest() { f_.WriteComments({}); }

  // Writes KW.CMT with one chain holding the given points and returns a door user who owns it.
  // Each call writes the file anew, so only the user returned last matches what is on disk.
  DoorUser WithComments(const std::vector<int32_t>& points, int32_t upgradePoints) {
    std::vector<CommentRecord> comments;
    for (size_t i = 0; i < points.size(); ++i) {
      // Each record points to the one after it and the last holds -1, which ends the chain. For
      // {100, -30}, record 0 has next 1 and record 1 has next -1.
      const int32_t next = i + 1 < points.size() ? static_cast<int32_t>(i + 1) : -1;
      comments.push_back({"comment", points[i], next});
    }
    f_.WriteComments(comments);
    DoorUser user = NewDoorUser("KARI");
    // The chain starts at record 0; -1 means there is no chain at all.
    user.firstComment = points.empty() ? -1 : 0;
    user.upgradePoints = upgradePoints;
    return user;
  }

  StoreFixture f_;
};

TEST_F(ComputeScoreTest, TotalIsBonusPlusScoredPlusUpgrade) {
  struct Case {
    const char* what;
    std::vector<int32_t> comments;
    int32_t upgradePoints;
    int32_t filesUploaded;
    int32_t scored;
    int32_t bonus;
    int32_t total;
  };
  // With a weight of 10 per uploaded file, 3 files score 30, and 30 + 100 - 30 is 100. In the
  // third row 10 - 50 + 40 is 0. In the last, kMax + 10 + kMax passes the range and is held at
  // kMax.
  const Case cases[] = {
      {"nothing", {}, 0, 0, 0, 0, 0},
      {"comments +100 and -30", {100, -30}, 0, 3, 30, 70, 100},
      {"upgrade points lift -40 to 0", {-50}, 40, 1, 10, -50, 0},
      {"the total is held at the range", {kMax}, kMax, 1, 10, kMax, kMax},
  };
  for (const Case& c : cases) {
    const DoorUser user = WithComments(c.comments, c.upgradePoints);
    // Taken after WithComments has written the chain and before the score is computed, so that a
    // later difference can only come from ComputeScore.
    const std::string comments = f_.ReadFile("KW.CMT");
    const BbsUser bbsUser = UserWith({.filesUploaded = c.filesUploaded});
    const Score score = ComputeScore(bbsUser, user, ConfigWith({.perUploadedFile = 10}), f_.files);
    // Compares all four fields at once, so a right total made of wrong parts fails too.
    EXPECT_EQ(
        score,
        (Score{.scored = c.scored, .bonus = c.bonus, .upgrade = c.upgradePoints, .total = c.total}))
        << c.what;
    EXPECT_EQ(f_.ReadFile("KW.CMT"), comments) << c.what << ": no file written";
  }
}

TEST_F(ComputeScoreTest, AMissingCommentFileEndsWithFifteenEvenWithoutComments) {
  const DoorUser user = WithComments({}, 0);
  // Must come after WithComments, which writes the file again. The user's firstComment is -1, so
  // it is opening KW.CMT, not reading a comment, that ends the run.
  f_.Remove("KW.CMT");
  EXPECT_EQ(ExitCodeOf([&] { (void)ComputeScore(BbsUser(), user, DoorConfig(), f_.files); }), 15);
}

}  // namespace
}  // namespace kw
