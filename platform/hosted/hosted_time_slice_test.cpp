/*
 * Lets HostedTimeSlice wait on a real pipe and socket pair to see what it reports, and on a
 * replaced poll() to see which descriptors and time-out it asks for. In the first fixture the
 * longest slice is 0 ms, so a release or sleep finds only what is already there: bytes are written
 * and ends closed before the call that should notice them. Both fixtures count the calls of
 * `takeInput` in `takes` and read nothing in them, so waiting bytes stay where they are.
 */
#include "platform/hosted/hosted_time_slice.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kw::platform::hosted {
namespace {

// A keyboard pipe and a line socket; the slice is 0 ms so nothing waits.
class HostedTimeSliceTest : public ::testing::Test {
 protected:
  // A failed ASSERT here skips the test body but not TearDown, which then finds -1 in whatever was
  // not opened.
  void SetUp() override {
    ASSERT_EQ(pipe(keyboard), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, line), 0);
  }
  void TearDown() override {
    for (int descriptor : {keyboard[0], keyboard[1], line[0], line[1]}) {
      if (descriptor >= 0) close(descriptor);
    }
  }
  // The slice keeps `this` in its callback, so it must not outlive the fixture. The empty third
  // function means the keyboard never has anything due by itself, and with no PollCall given the
  // system's poll() is used.
  HostedTimeSlice Slice(int keyboardDescriptor) {
    return HostedTimeSlice(
        KeyboardWatch{[keyboardDescriptor] { return keyboardDescriptor; }, [this] { ++takes; }, {}},
        /*longestSliceMs=*/0);
  }

  // -1 marks an end that is not open. A test that closes one itself must set it back to -1, or
  // TearDown would close the number a second time, when it may already name another descriptor.
  int keyboard[2] = {-1, -1};
  int line[2] = {-1, -1};
  int takes = 0;
};

TEST_F(HostedTimeSliceTest, KeysWaitingAreTakenIn) {
  ASSERT_EQ(write(keyboard[1], "k", 1), 1);
  HostedTimeSlice slice = Slice(keyboard[0]);
  std::vector<LineWatch> lines{LineWatch{line[0]}};
  slice.Release(lines, 0);
  EXPECT_EQ(takes, 1);
}

TEST_F(HostedTimeSliceTest, LineInputAloneLeavesTheKeyboardAlone) {
  ASSERT_EQ(write(line[1], "l", 1), 1);
  HostedTimeSlice slice = Slice(keyboard[0]);
  std::vector<LineWatch> lines{LineWatch{line[0]}};
  slice.Release(lines, 0);
  EXPECT_TRUE(lines[0].readable);
  EXPECT_FALSE(lines[0].gone);
  // The line's byte is still unread, but with no lines given only the quiet keyboard is left to
  // end this release.
  slice.Release({}, 0);
  EXPECT_EQ(takes, 0);
}

// A quiet release times out and returns before it touches the flags, so they stay as LineWatch
// began them. Once the other end is closed, the hang-up counts as readable as well as gone.
TEST_F(HostedTimeSliceTest, ACallerWhoHangsUpIsSeenGoneAndQuietOnesAreLeftAlone) {
  HostedTimeSlice slice = Slice(-1);
  std::vector<LineWatch> lines{LineWatch{line[0]}};
  slice.Release(lines, 0);
  EXPECT_FALSE(lines[0].readable);
  EXPECT_FALSE(lines[0].gone);
  close(line[1]);
  line[1] = -1;
  slice.Release(lines, 0);
  EXPECT_TRUE(lines[0].readable) << "read to its end";
  EXPECT_TRUE(lines[0].gone);
}

// The poll() replaced, to see the time-out each slice asks for; nothing
// waits.
struct TimeoutCase {
  const char* name;
  int wakeWithinMs;  // what the machine asks
  int keyboardDue;   // KeyboardWatch::wakeWithinMs
  // `wakeWithinMs` held to 0..1000, or `keyboardDue` when that is not negative and no later.
  int expectedMs;
  bool keyboardTakenIn;  // the slice ran out at the keyboard's due moment
};

class SliceTimeoutTest : public ::testing::TestWithParam<TimeoutCase> {
 protected:
  HostedTimeSlice Slice(int keyboardDue) {
    return HostedTimeSlice(KeyboardWatch{[] { return -1; }, [this] { ++takes; },
                                         [keyboardDue] { return keyboardDue; }},
                           /*longestSliceMs=*/1000,
                           [this](pollfd* entries, nfds_t count, int timeoutMs) {
                             // Copied, as the entries belong to a vector that goes when Release
                             // returns.
                             asked.assign(entries, entries + count);
                             timeouts.push_back(timeoutMs);
                             // 0 is poll()'s answer for a time-out, so Release takes its quiet
                             // path: the keyboard is taken in only if its moment set the time-out,
                             // and no line is marked.
                             return 0;
                           });
  }
  std::vector<pollfd> asked;
  std::vector<int> timeouts;
  int takes = 0;
};

TEST_P(SliceTimeoutTest, SleepsToTheFirstThingDue) {
  const TimeoutCase& c = GetParam();
  HostedTimeSlice slice = Slice(c.keyboardDue);
  // Descriptor 5 need not be open, as the replaced poll() never looks at it. With the keyboard at
  // -1 it is the first entry asked for.
  std::vector<LineWatch> lines{LineWatch{5}};
  slice.Release(lines, c.wakeWithinMs);
  ASSERT_EQ(timeouts.size(), 1u);
  EXPECT_EQ(timeouts[0], c.expectedMs);
  EXPECT_EQ(takes, c.keyboardTakenIn ? 1 : 0);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0].fd, 5);
  EXPECT_EQ(asked[0].events, POLLIN | POLLRDHUP) << "a caller's going is asked for too";
  EXPECT_FALSE(lines[0].readable);
}

// 940 passes unchanged and INT32_MAX is cut to 1000. -3 becomes 0, as a negative time-out would
// make poll() wait without limit. With the keyboard due in 31, a wait of 940 shrinks to 31 and the
// keyboard is taken in; a wait of 20 ends first and leaves it alone.
INSTANTIATE_TEST_SUITE_P(Deadlines, SliceTimeoutTest,
                         ::testing::Values(TimeoutCase{"TheWaitsDeadline", 940, -1, 940, false},
                                           TimeoutCase{"NoDeadlineSleepsTheLongestSlice", INT32_MAX,
                                                       -1, 1000, false},
                                           TimeoutCase{"AMomentPassed", -3, -1, 0, false},
                                           TimeoutCase{"ALoneEscComesFirst", 940, 31, 31, true},
                                           TimeoutCase{"TheDeadlineComesFirst", 20, 31, 20, false}),
                         [](const ::testing::TestParamInfo<TimeoutCase>& param) {
                           return std::string(param.param.name);
                         });

// The keyboard's 31 would shorten a release of 100 ms, but a sleep does not ask for it. As a
// TEST_F on a parameterized fixture, this must not call GetParam().
TEST_F(SliceTimeoutTest, ASleepAsksItsLengthUpToTheLongestSlice) {
  HostedTimeSlice slice = Slice(31);
  slice.Sleep(100);
  slice.Sleep(INT32_MAX);
  // The outer parentheses keep the preprocessor from splitting the list at its comma.
  EXPECT_EQ(timeouts, (std::vector<int>{100, 1000}));
  EXPECT_EQ(takes, 0) << "a sleep takes nothing in";
}

// An empty pipe whose writer has closed reports POLLHUP, on Linux without POLLIN, so a check for
// POLLIN alone would miss it.
TEST_F(HostedTimeSliceTest, EndedKeyboardIsTakenInSoTheConsoleLearnsOfIt) {
  close(keyboard[1]);
  keyboard[1] = -1;
  HostedTimeSlice slice = Slice(keyboard[0]);
  slice.Release({}, 0);
  EXPECT_EQ(takes, 1);
}

// Keys and line bytes waiting, the keyboard's input ended: a slept slice
// takes none of it in, and leaves the bytes where they are.
TEST_F(HostedTimeSliceTest, ASleptSliceTakesNothingIn) {
  ASSERT_EQ(write(keyboard[1], "k", 1), 1);
  ASSERT_EQ(write(line[1], "l", 1), 1);
  HostedTimeSlice slice = Slice(keyboard[0]);
  slice.Sleep(0);
  // poll() reports a hang-up even when it is not asked for, so the second sleep stays quiet only
  // because the keyboard is not among its entries.
  close(keyboard[1]);
  keyboard[1] = -1;
  slice.Sleep(0);
  EXPECT_EQ(takes, 0);
  char byte = 0;
  // Closing the writing end does not discard what the pipe already holds.
  EXPECT_EQ(read(keyboard[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'k');
  EXPECT_EQ(read(line[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'l');
}

// Without a keyboard entry the lines start at index 0 of the polled list.
TEST_F(HostedTimeSliceTest, NoKeyboardDescriptor) {
  HostedTimeSlice slice = Slice(-1);
  std::vector<LineWatch> lines{LineWatch{line[0]}};
  slice.Release(lines, 0);
  EXPECT_EQ(takes, 0);
}

}  // namespace
}  // namespace kw::platform::hosted
