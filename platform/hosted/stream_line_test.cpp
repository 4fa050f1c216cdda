#include "platform/hosted/stream_line.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/hosted/line_wrapper.h"
#include "platform/uart8250.h"

namespace kw::platform::hosted {
namespace {

// Ends at the first empty Receive, which means "nothing waiting now" as much as "ended", so the
// peer must have written before the call.
std::string ReceiveAll(SerialLine& line) {
  std::string bytes;
  while (std::optional<uint8_t> byte = line.Receive()) bytes.push_back(static_cast<char>(*byte));
  return bytes;
}

// Reads what the peer has been sent, giving up after a bounded idle time.
std::string ReadPeer(int descriptor, size_t expected) {
  std::string bytes;
  char buffer[4096];
  // Idle rounds add up and are not reset by arriving data: 50 polls of 100 ms give up after about
  // 5 seconds of silence in total.
  for (int idle = 0; idle < 50 && bytes.size() < expected;) {
    pollfd entry{descriptor, POLLIN, 0};
    if (poll(&entry, 1, 100) <= 0) {
      ++idle;
      continue;
    }
    ssize_t count = read(descriptor, buffer, sizeof buffer);
    // 0 is the end of the stream and -1 an error; the caller then compares a shorter string
    // instead of hanging.
    if (count <= 0) break;
    bytes.append(buffer, static_cast<size_t>(count));
  }
  return bytes;
}

// A failed ASSERT leaves only this helper, so the test itself goes on. One write() must take the
// whole string, which holds for the few bytes used here.
void WritePeer(int descriptor, const std::string& bytes) {
  ASSERT_EQ(write(descriptor, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Sends as the driver does, then flushes as the machine does at the next wait.
void SendText(SerialLine& line, const std::string& text) {
  for (char c : text) line.Send(static_cast<uint8_t>(c));
  line.Flush();
}

class SocketLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ours = pair[0];
    peer = pair[1];
    line = std::make_unique<StreamLine>(ours, /*isSocket=*/true, doOwned);
  }
  void TearDown() override {
    // The line goes before the peer, so that its last bytes still have somewhere to go. It owns
    // `ours` and closes it, so the fixture must not.
    line.reset();
    if (peer >= 0) close(peer);
  }
  void HangUpPeer() {
    close(peer);
    // Keeps TearDown from closing the same number twice.
    peer = -1;
  }

  int ours = -1;
  int peer = -1;
  std::unique_ptr<StreamLine> line;
};

TEST_F(SocketLineTest, CarriesBytesBothWays) {
  EXPECT_FALSE(line->Receive());
  // The length is given because the literal holds a NUL. Bytes 0 and 255 must come through as
  // data, not as "nothing" or an end of input.
  WritePeer(peer, std::string("hi\0\xFF", 4));
  EXPECT_EQ(ReceiveAll(*line), std::string("hi\0\xFF", 4));
  SendText(*line, std::string("ok\xFF\0", 4));
  EXPECT_EQ(ReadPeer(peer, 4), std::string("ok\xFF\0", 4));
  EXPECT_TRUE(line->CarrierDetect());
  EXPECT_TRUE(line->ClearToSend());
  EXPECT_TRUE(line->DataSetReady());
  EXPECT_EQ(line->WaitDescriptor(), ours);
}

TEST_F(SocketLineTest, HangUpEndsCarrierButKeepsWhatArrivedBefore) {
  WritePeer(peer, "bye");
  HangUpPeer();
  // Carrier is already gone while three bytes are still unread; the next line shows that asking
  // did not throw them away.
  EXPECT_FALSE(line->CarrierDetect());
  EXPECT_EQ(ReceiveAll(*line), "bye");
  EXPECT_FALSE(line->CarrierDetect());
  EXPECT_EQ(line->WaitDescriptor(), -1) << "a dead line must not wake every wait";
}

TEST_F(SocketLineTest, WhatIsLeftGoesOutBeforeAnOwnedLineCloses) {
  line->Send('b');
  line->Send('y');
  // There was no Flush, so only the destructor can have sent the two bytes.
  line.reset();
  EXPECT_EQ(ReadPeer(peer, 2), "by");
}

TEST_F(SocketLineTest, SendingToAGonePeerNeitherKillsNorHangs) {
  HangUpPeer();
  SendText(*line, "into the void");  // SIGPIPE would end this test program
  EXPECT_FALSE(line->CarrierDetect());
}

TEST_F(SocketLineTest, LargeScreenArrivesWhole) {
  int small = 4096;
  // Keeps the send buffer well below the 20000 bytes of the screen, so that one write cannot take
  // them all.
  ASSERT_EQ(setsockopt(ours, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  std::string screen;
  // The repeating alphabet shows a swapped or damaged piece; a lost piece of exactly 26 bytes
  // would keep the pattern but fail the size check.
  for (int i = 0; i < 20000; ++i) screen.push_back(static_cast<char>('A' + i % 26));
  std::string received;
  // Must run before the sending starts: on one thread, Flush would wait for room that nobody
  // makes.
  std::thread reader([&] { received = ReadPeer(peer, screen.size()); });
  SendText(*line, screen);  // fills the socket many times over: waits for room
  reader.join();
  EXPECT_EQ(received.size(), screen.size());
  EXPECT_TRUE(received == screen);
  EXPECT_TRUE(line->CarrierDetect());
}

TEST(SocketLineStall, PeerThatNeverReadsCountsAsGone) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  StreamLine line(pair[0], /*isSocket=*/true, doOwned, /*stallLimitMs=*/0);
  char filler[4096] = {};
  // Fills the socket until send() fails for want of room; without MSG_DONTWAIT the loop would
  // block here for ever. The 'x' below then finds no room, and a stall limit of 0 allows no wait
  // for it.
  while (send(pair[0], filler, sizeof filler, MSG_DONTWAIT) > 0) {
  }
  line.Send('x');
  line.Flush();
  // The other end is still open, so the lost carrier comes from the stall alone.
  EXPECT_FALSE(line.CarrierDetect());
  close(pair[1]);
}

TEST(PipeLine, ReceivesUntilTheWriterGoes) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  StreamLine line(pipeEnds[0], /*isSocket=*/false, doOwned);
  EXPECT_FALSE(line.Receive());
  // An empty pipe whose writer is still there is not a hang-up.
  EXPECT_TRUE(line.CarrierDetect());
  WritePeer(pipeEnds[1], "p");
  close(pipeEnds[1]);
  EXPECT_EQ(ReceiveAll(line), "p");
  EXPECT_FALSE(line.CarrierDetect());
}

TEST(PipeLine, WritingWithTheReaderGoneIsAHangUpNotASignal) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  StreamLine line(pipeEnds[1], /*isSocket=*/false, doOwned);
  SendText(line, "a");
  EXPECT_EQ(ReadPeer(pipeEnds[0], 1), "a");
  close(pipeEnds[0]);
  // The "a" showed that the pipe works. This write meets a pipe without a reader, which raises
  // SIGPIPE by default and would end the test program.
  SendText(line, "b");
  EXPECT_FALSE(line.CarrierDetect());
}

// The driver's way of sending, over a socket line: for every byte a modem
// status read (carrier and flow) and a THR write, through the UART model
// with a clock the test moves.
class DriverOnSocketTest : public ::testing::Test {
 protected:
  // Counts the carrier questions that reach the line (each a poll()).
  class CountingLine final : public LineWrapper {
   public:
    using LineWrapper::LineWrapper;
    bool CarrierDetect() override {
      ++asks;
      return LineWrapper::CarrierDetect();
    }
    int asks = 0;
  };

  void SetUp() override {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    peer = pair[1];
    line = std::make_unique<CountingLine>(
        std::make_unique<StreamLine>(pair[0], /*isSocket=*/true, doOwned));
    // The clock is read through `this` at each call, so changing nowMs moves the UART's time at
    // once.
    uart = std::make_unique<Uart8250>(0x3F8, line.get(), [this] { return nowMs; });
  }
  void TearDown() override {
    // The UART holds a bare pointer to the line and so has to go first.
    uart.reset();
    line.reset();
    if (peer >= 0) close(peer);
  }
  // SendText's loop: false when the carrier went before every byte was sent.
  bool SendText(const std::string& text) {
    for (char c : text) {
      // Carrier is looked at before each byte, so a lost carrier stops the text with that byte
      // unsent.
      if ((uart->Read(urModemStatus) & Uart8250::kMsrDcd) == 0) return false;
      uart->Write(urData, static_cast<uint8_t>(c));
    }
    return true;
  }

  int peer = -1;
  int64_t nowMs = 1000;
  std::unique_ptr<CountingLine> line;
  std::unique_ptr<Uart8250> uart;
};

TEST_F(DriverOnSocketTest, ATextAsksTheLineOnceAndGoesOutInOneWrite) {
  // Questions asked while the fixture was set up are not counted. The clock stands at 1000 for the
  // whole text, so one answer may serve every byte.
  const int asked = line->asks;
  const std::string text = "\x1b[1;32m\xFE You have a total of 150 file system points\r\n";
  ASSERT_TRUE(SendText(text));
  EXPECT_LE(line->asks - asked, 1) << "not one poll() a byte";
  char buffer[256];
  EXPECT_LT(recv(peer, buffer, sizeof buffer, MSG_DONTWAIT), 0) << "collected until the wait";
  line->Flush();
  ssize_t count = recv(peer, buffer, sizeof buffer, MSG_DONTWAIT);
  // A failed recv() gives -1, which as a size_t would be a huge length; max() turns it into an
  // empty string and a plain mismatch.
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(std::max<ssize_t>(count, 0))), text)
      << "the whole text in one read";
}

TEST_F(DriverOnSocketTest, ACallerWhoHangsUpIsNoticedBeforeTheNextText) {
  ASSERT_TRUE(SendText("first text\r\n"));
  line->Flush();
  EXPECT_EQ(ReadPeer(peer, 12), "first text\r\n");
  close(peer);
  peer = -1;
  // Makes the last modem status too old to use again. With the clock left at 1000, the UART could
  // still answer from the carrier it saw during the first text.
  nowMs += kModemStatusLifetimeMs;  // the door does something else meanwhile
  EXPECT_FALSE(SendText("second text\r\n")) << "the first byte already sees no carrier";
}

TEST(BorrowedLine, LeavesTheDescriptorOpen) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  { StreamLine line(pair[0], /*isSocket=*/true, doBorrowed); }
  // Written through the line's former descriptor: this works only if the line neither closed it
  // nor shut it down.
  WritePeer(pair[0], "still");
  EXPECT_EQ(ReadPeer(pair[1], 5), "still");
  close(pair[0]);
  close(pair[1]);
}

}  // namespace
}  // namespace kw::platform::hosted

namespace kw::platform::hosted {
namespace {

// A connected TCP pair on the loopback: only TCP says reset.
struct TcpPair {
  TcpPair() {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      close(listener);
      return;
    }
    client = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(client, reinterpret_cast<sockaddr*>(&address), size) == 0) {
      door = accept(listener, nullptr, nullptr);
    }
    close(listener);
  }
  bool connected() const { return client >= 0 && door >= 0; }

  int client = -1;
  int door = -1;
};

struct ClientEnd {
  std::string received;
  bool reset = false;
};

// A client that answers late: its replies go out once the screen begins to
// arrive, and it reads until the end, then closes.
ClientEnd LateClient(int client) {
  ClientEnd end;
  char buffer[4096];
  bool answered = false;
  for (;;) {
    const ssize_t count = recv(client, buffer, sizeof buffer, 0);
    if (count > 0) {
      end.received.append(buffer, static_cast<size_t>(count));
      if (!answered) {
        answered = true;
        send(client, "\xFF\xFD\x01\xFF\xFD\x03", 6, MSG_NOSIGNAL);
      }
      continue;
    }
    end.reset = count < 0 && errno == ECONNRESET;
    break;
  }
  close(client);
  return end;
}

TEST(CallEndTest, ACallThatEndsWithTheRunEndsInOrderWithUnreadBytesAndLateReplies) {
  for (const CallEnd callEnd : {ceEndsWithRun, ceLeftOpen}) {
    SCOPED_TRACE(callEnd == ceEndsWithRun ? "ends with the run" : "left open");
    TcpPair pair;
    ASSERT_TRUE(pair.connected());
    ASSERT_EQ(send(pair.client, "never read", 10, 0), 10);
    ClientEnd end;
    std::thread client([&] { end = LateClient(pair.client); });
    const std::string screen(20000, 's');
    {
      StreamLine line(pair.door, /*isSocket=*/true, doOwned, LineIo::kDefaultStallLimitMs, callEnd);
      for (char c : screen) line.Send(static_cast<uint8_t>(c));
      line.Flush();
      // The client's replies are in before the door lets go.
      char peek[32];
      for (int i = 0; i < 100 && recv(pair.door, peek, sizeof peek, MSG_PEEK) < 16; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    client.join();
    if (callEnd == ceEndsWithRun) {
      EXPECT_FALSE(end.reset) << "a FIN after the last screen, no reset";
      EXPECT_EQ(end.received, screen);
    } else {
      // What the orderly end prevents: the unread bytes make the close a reset.
      EXPECT_TRUE(end.reset);
    }
  }
}

}  // namespace
}  // namespace kw::platform::hosted
