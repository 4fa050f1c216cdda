#include "door/store/held_file_retry.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "door/store/door_file.h"
#include "testsupport/door/store/store_test_support.h"

namespace kw {
namespace {

using platform::deAccessDenied;
using platform::deFileNotFound;
using platform::deOk;
using platform::DosError;
using platform::DosResult;
using platform::FileHandle;
using storetest::StoreFixture;

// A machine that waits on held files, in sim time: each OpenWhenFree takes
// `waited` hundredths of the sim clock (-1: all it may), then opens the file on the `opensAt`
// attempt (0: never), fails with `failure` on the `failsAt` one, and is
// refused for a hold on every other.
class WaitingDos final : public platform::DosWrapper {
 public:
  WaitingDos(platform::Dos& target, platform::sim::SimClock& clock)
      : DosWrapper(target), clock_(clock) {}

  int32_t waited = 0;
  int opensAt = 0;
  int failsAt = 0;
  DosError failure = deFileNotFound;
  std::vector<int32_t> asked;  // the wait each attempt was allowed

  DosResult<FileHandle> OpenWhenFree(std::string_view path, uint8_t mode,
                                     int32_t hundredths) override {
    asked.push_back(hundredths);
    const int attempt = static_cast<int>(asked.size());
    clock_.Advance(waited < 0 ? hundredths : waited);
    last_.reset();
    if (attempt == opensAt) return target().Open(path, mode);
    // A failure is the DOS error with no hold behind it (a 5 is then a
    // refused permission); every other refusal is a hold.
    last_ = attempt == failsAt ? platform::DosRefusal{failure, failure, "", "refused", ""}
                               : platform::DosRefusal{deAccessDenied, platform::deSharingViolation,
                                                      "", "held", ""};
    return {last_->error};
  }
  platform::DosRefusal LastRefusal() const override {
    return last_ ? *last_ : target().LastRefusal();
  }

 private:
  platform::sim::SimClock& clock_;
  std::optional<platform::DosRefusal> last_;
};

struct WaitCase {
  const char* title;
  int32_t waited;
  int opensAt;
  int failsAt;
  DosError failure;
  DosError result;
  int attempts;
  int32_t hundredths;  // in all, on the sim clock
  int sleeps;          // slices slept for what was left of the pauses
  int32_t lastAsked;
};
void PrintTo(const WaitCase& c, std::ostream* out) { *out << c.title; }

class HeldFileRetryTest : public ::testing::TestWithParam<WaitCase> {
 protected:
  HeldFileRetryTest() {
    f_.WriteFile("KW.USR", std::string(96, 'u'));
    // One hundredth a slept slice, so what is slept shows exactly.
    f_.machine.SetClockStep(1);
  }

  DosResult<FileHandle> Open(const HeldFileRetry& rule) {
    return OpenRetryingWhileHeld(rule, dos_, f_.pause, [this](int32_t hundredths) {
      return dos_.OpenWhenFree("KW.USR", platform::omReadDenyNone, hundredths);
    });
  }

  StoreFixture f_;
  WaitingDos dos_{f_.machine.dos, f_.machine.clock};
};

// OpenWithRetry's rule on a machine whose waits end in different ways. The
// attempts stay at most 801 and the time in all 80 seconds: a wait that ends
// early is made up by sleeping, one that runs long spends the allowance
// sooner, and a hand-over ends the retries at once.
TEST_P(HeldFileRetryTest, TheAttemptsAndTheTimeInAllBothBoundTheRetries) {
  const WaitCase& c = GetParam();
  dos_.waited = c.waited;
  dos_.opensAt = c.opensAt;
  dos_.failsAt = c.failsAt;
  dos_.failure = c.failure;
  const int sleeps = f_.machine.sleeps();
  const int64_t start = f_.SimHundredths();

  const DosResult<FileHandle> opened = Open(kOpenRetry);

  EXPECT_EQ(opened.error, c.result);
  EXPECT_EQ(static_cast<int>(dos_.asked.size()), c.attempts);
  EXPECT_EQ(f_.SimHundredths() - start, c.hundredths);
  EXPECT_EQ(f_.machine.sleeps() - sleeps, c.sleeps);
  ASSERT_FALSE(dos_.asked.empty());
  EXPECT_EQ(dos_.asked.front(), kLongestHeldFileWait);
  EXPECT_EQ(dos_.asked.back(), c.lastAsked);
  if (opened.ok()) f_.dos.Close(opened.value);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, HeldFileRetryTest,
    ::testing::Values(
        // Held throughout, every wait of a second to its end: nothing is
        // slept, and the last wait is what is left of the 80.1 seconds.
        WaitCase{"WaitsToTheirEnd", -1, 0, 0, deOk, deAccessDenied, 81, 8010, 0, 10},
        // Each wait woken after 4, the file taken by another again: 6 slept.
        WaitCase{"WaitsEndedEarly", 4, 0, 0, deOk, deAccessDenied, 801, 8010, 801 * 6, 10},
        // Waits of 120 on a busy machine: the time runs out before the last
        // full wait; the last allowed only what was left of it.
        WaitCase{"WaitsRunningLong", 120, 0, 0, deOk, deAccessDenied, 67, 8040, 0, 90},
        // Holders that keep the file 30 hundredths each, the third one's
        // letting go handing it over.
        WaitCase{"HandedOverInTheThirdWait", 30, 3, 0, deOk, deOk, 3, 90, 0, 100},
        // A refusal that is not a hold ends the retries at once: the file
        // gone, or its permission taken away.
        WaitCase{"GoneWhileWaited", 30, 0, 2, deFileNotFound, deFileNotFound, 2, 60, 0, 100},
        WaitCase{"DeniedWhileWaited", 30, 0, 2, deAccessDenied, deAccessDenied, 2, 60, 0, 100}),
    [](const ::testing::TestParamInfo<WaitCase>& param) { return std::string(param.param.title); });

TEST_F(HeldFileRetryTest, TheTimeInAllHoldsAcrossMidnight) {
  platform::DateTime late = platform::sim::SimMachine::kStartTime;
  late.hour = 23;
  late.minute = 59;
  late.second = 30;
  f_.machine.clock.Set(late);
  dos_.waited = 10;
  EXPECT_EQ(Open(kOpenRetry).error, deAccessDenied);
  EXPECT_EQ(dos_.asked.size(), 801u) << "woken every 10 hundredths, the file taken by another";
  const platform::DateTime end = f_.machine.clock.Now();
  EXPECT_EQ(end.day, late.day + 1);
  // 80.1 seconds on: 00:00:50.10.
  EXPECT_EQ(end.hour * 360000 + end.minute * 6000 + end.second * 100 + end.hundredths, 5010);
}

// The activity log's rule: its last refusal is not paused after.
TEST_F(HeldFileRetryTest, ARuleWithoutAPauseAfterTheLastStopsAtItsLastAttempt) {
  dos_.waited = 0;
  const int64_t start = f_.SimHundredths();
  EXPECT_EQ(Open(HeldFileRetry{50, 10, false}).error, deAccessDenied);
  EXPECT_EQ(dos_.asked.size(), 50u);
  EXPECT_EQ(f_.SimHundredths() - start, 49 * 10);
}

}  // namespace
}  // namespace kw
