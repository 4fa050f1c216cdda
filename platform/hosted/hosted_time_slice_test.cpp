#include "platform/hosted/hosted_time_slice.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace kw::platform::hosted {
namespace {

// A keyboard pipe and a line socket; the slice is 0 ms so nothing waits.
class HostedTimeSliceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(keyboard), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, line), 0);
  }
  void TearDown() override {
    for (int descriptor : {keyboard[0], keyboard[1], line[0], line[1]}) {
      if (descriptor >= 0) close(descriptor);
    }
  }
  HostedTimeSlice Slice(int keyboardDescriptor) {
    return HostedTimeSlice(
        KeyboardWatch{[keyboardDescriptor] { return keyboardDescriptor; }, [this] { ++takes; }},
        /*sliceMs=*/0);
  }

  int keyboard[2] = {-1, -1};
  int line[2] = {-1, -1};
  int takes = 0;
};

TEST_F(HostedTimeSliceTest, KeysWaitingAreTakenIn) {
  ASSERT_EQ(write(keyboard[1], "k", 1), 1);
  HostedTimeSlice slice = Slice(keyboard[0]);
  std::vector<int> lines{line[0]};
  slice.Release(lines);
  EXPECT_EQ(takes, 1);
}

TEST_F(HostedTimeSliceTest, LineInputAloneLeavesTheKeyboardAlone) {
  ASSERT_EQ(write(line[1], "l", 1), 1);
  HostedTimeSlice slice = Slice(keyboard[0]);
  std::vector<int> lines{line[0]};
  slice.Release(lines);
  slice.Release({});
  EXPECT_EQ(takes, 0);
}

TEST_F(HostedTimeSliceTest, EndedKeyboardIsTakenInSoTheConsoleLearnsOfIt) {
  close(keyboard[1]);
  keyboard[1] = -1;
  HostedTimeSlice slice = Slice(keyboard[0]);
  slice.Release({});
  EXPECT_EQ(takes, 1);
}

// Keys and line bytes waiting, the keyboard's input ended: a slept slice
// takes none of it in, and leaves the bytes where they are.
TEST_F(HostedTimeSliceTest, ASleptSliceTakesNothingIn) {
  ASSERT_EQ(write(keyboard[1], "k", 1), 1);
  ASSERT_EQ(write(line[1], "l", 1), 1);
  HostedTimeSlice slice = Slice(keyboard[0]);
  slice.Sleep();
  close(keyboard[1]);
  keyboard[1] = -1;
  slice.Sleep();
  EXPECT_EQ(takes, 0);
  char byte = 0;
  EXPECT_EQ(read(keyboard[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'k');
  EXPECT_EQ(read(line[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'l');
}

TEST_F(HostedTimeSliceTest, NoKeyboardDescriptor) {
  HostedTimeSlice slice = Slice(-1);
  std::vector<int> lines{line[0]};
  slice.Release(lines);
  EXPECT_EQ(takes, 0);
}

}  // namespace
}  // namespace kw::platform::hosted
