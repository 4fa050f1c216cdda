/*
 * Sends option commands to a TelnetNegotiation one at a time, then lets two TelnetFilter objects
 * talk to each other, and checks both the reply bytes and the state kept for each side. Replies
 * are appended to a string the test owns, so it is emptied after Start when only later answers
 * matter. The expected bytes follow the telnet protocol: FF opens a command, FB is WILL, FD is DO
 * and FE is DONT.
 */
#include "platform/hosted/telnet_negotiation.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/hosted/telnet_filter.h"

namespace kw::platform::hosted {
namespace {

using State = TelnetNegotiation::OptionState;

TEST(TelnetNegotiation, StartAsksAndWaits) {
  TelnetNegotiation negotiation;
  std::string replies;
  negotiation.Start(replies);
  EXPECT_EQ(replies, "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03");
  EXPECT_EQ(negotiation.Ours(toEcho), State::osWantYes);
  EXPECT_EQ(negotiation.Ours(toSuppressGoAhead), State::osWantYes);
  EXPECT_EQ(negotiation.Theirs(toSuppressGoAhead), State::osWantYes);
  EXPECT_EQ(negotiation.Theirs(toEcho), State::osNo);
  EXPECT_EQ(negotiation.Ours(toBinary), State::osNo);
}

TEST(TelnetNegotiation, AgreedOptionsAreSeenAsOn) {
  TelnetNegotiation negotiation;
  std::string replies;
  negotiation.Start(replies);
  replies.clear();
  // The first three commands answer offers made by Start and so draw no reply; the last two are
  // fresh offers from the peer, and they alone produce the bytes checked below.
  negotiation.Receive(tbDo, toEcho, replies);
  negotiation.Receive(tbWill, toSuppressGoAhead, replies);
  negotiation.Receive(tbDont, toSuppressGoAhead, replies);
  negotiation.Receive(tbWill, toBinary, replies);
  negotiation.Receive(tbWill, toEcho, replies);
  EXPECT_EQ(negotiation.Ours(toEcho), State::osYes);
  EXPECT_EQ(negotiation.Theirs(toSuppressGoAhead), State::osYes);
  EXPECT_EQ(negotiation.Ours(toSuppressGoAhead), State::osNo);
  EXPECT_EQ(negotiation.Theirs(toBinary), State::osYes);
  EXPECT_EQ(negotiation.Theirs(toEcho), State::osNo);
  // The length is spelled out because BINARY is option 0: without it the string would end at that
  // byte, after two of the six.
  EXPECT_EQ(replies, std::string("\xFF\xFD\x00\xFF\xFE\x01", 6)) << "DO BINARY, DONT ECHO";
}

// Two parties that both follow these rules, each making its offers at the
// same moment, settle after one exchange and agree on every option: no
// negotiation loop, even when each side's answers cross the other's offers.
TEST(TelnetNegotiation, TwoDoorsFacingEachOtherFallQuiet) {
  TelnetFilter left;
  TelnetFilter right;
  std::string toRight;
  std::string toLeft;
  left.Start(toRight);
  right.Start(toLeft);
  int rounds = 0;
  // Round one delivers the offers and round two the answers. The cap of ten only makes a
  // negotiation loop fail the test instead of hanging it.
  while ((!toRight.empty() || !toLeft.empty()) && rounds < 10) {
    std::string fromLeft;
    std::string fromRight;
    for (char c : toRight) EXPECT_FALSE(right.Feed(static_cast<uint8_t>(c), fromRight));
    for (char c : toLeft) EXPECT_FALSE(left.Feed(static_cast<uint8_t>(c), fromLeft));
    // Handed over only after both sides were fed, so the answers cross each other just as the
    // offers did.
    toRight = fromLeft;
    toLeft = fromRight;
    ++rounds;
  }
  EXPECT_LE(rounds, 2);
  for (int option = 0; option < 256; ++option) {
    const uint8_t o = static_cast<uint8_t>(option);
    EXPECT_EQ(left.negotiation().Ours(o), right.negotiation().Theirs(o)) << option;
    EXPECT_EQ(left.negotiation().Theirs(o), right.negotiation().Ours(o)) << option;
  }
  EXPECT_EQ(left.negotiation().Ours(toSuppressGoAhead), State::osYes);
  EXPECT_EQ(left.negotiation().Theirs(toSuppressGoAhead), State::osYes);
  EXPECT_EQ(left.negotiation().Ours(toEcho), State::osNo) << "echo both ways is refused";
}

}  // namespace
}  // namespace kw::platform::hosted
