/*
 * Checks the telnet filter against a table of client byte strings, each with the data the door
 * should read and the answers it should send. Every row runs twice: byte by byte through a bare
 * TelnetFilter, then through a TelnetLine with the input cut in two at each position, which shows
 * that the state survives between reads. The tests at the end put a TelnetLine over a simulated
 * line to check what it sends when made, while sending and when destroyed, and that modem calls
 * pass through it.
 */
#include "platform/hosted/telnet_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/forwarding_line.h"
#include "platform/sim/sim_line.h"
#include "testsupport/platform/hosted/split_reads.h"

namespace kw::platform::hosted {
namespace {

using sim::SimLine;

const std::string kIac = "\xFF";
const std::string kSe = "\xF0";
const std::string kSb = "\xFA";
const std::string kNop = "\xF1";
// Built by count, since a string made from the literal "\0" would stop at the NUL and be empty.
const std::string kNul(1, '\0');
constexpr uint8_t kStatus = 5;
constexpr uint8_t kTerminalType = 24;
constexpr uint8_t kWindowSize = 31;

// Uses the same AppendCommand as the door's own answers, so the tests compare which commands are
// sent, not how one is laid out.
std::string Command(uint8_t verb, uint8_t option) {
  std::string command;
  AppendCommand(command, verb, option);
  return command;
}
std::string Will(uint8_t option) { return Command(tbWill, option); }
std::string Wont(uint8_t option) { return Command(tbWont, option); }
std::string Do(uint8_t option) { return Command(tbDo, option); }
std::string Dont(uint8_t option) { return Command(tbDont, option); }
// Only opens the sub-negotiation: a case adds the parameters and the closing IAC SE itself, or
// leaves the SE out on purpose.
std::string Sub(uint8_t option) { return kIac + kSb + static_cast<char>(option); }

// What the line says when it is made.
const std::string kOffers = Will(toEcho) + Will(toSuppressGoAhead) + Do(toSuppressGoAhead);

struct FilterCase {
  const char* name;
  std::string wire;     // from the client, after the door's offers
  std::string data;     // the caller's bytes the door reads
  std::string replies;  // what the door answers
};

// The replies assume that the offers are out, so ECHO and SGA on the door's side and SGA on the
// client's start as osWantYes. In TurningOffIsAgreedThenOnAgain the first DO ECHO therefore only
// settles the offer; DONT then gets WONT, and the second DO gets WILL. In
// EscapedIacInsideSubnegotiation the first 240 follows a doubled 255 and is a parameter, so only
// the second one ends it. The table has to stay below the string constants, which are initialised
// in the order they are written.
const FilterCase kCases[] = {
    {"PlainBytes", "abc\x01\x7F\x80", "abc\x01\x7F\x80", ""},
    {"DoubledIacIsOneByte", "a" + kIac + kIac + "b", "a" + kIac + "b", ""},
    {"NegotiationsVanish", "x" + Will(toEcho) + Do(toSuppressGoAhead) + Dont(255) + "y", "xy",
     Dont(toEcho)},
    {"TwoByteCommandsVanish", "1" + kIac + kNop + "2" + kIac + kSe + "3", "123", ""},
    {"SubnegotiationVanishes", "a" + Sub(kTerminalType) + kNul + "xterm" + kIac + kSe + "b", "ab",
     ""},
    {"EscapedIacInsideSubnegotiation", Sub(kWindowSize) + kIac + kIac + kSe + kIac + kSe + "z", "z",
     ""},
    {"SubnegotiationCutShortByACommand", Sub(kTerminalType) + "ab" + Will(toEcho) + "c", "c",
     Dont(toEcho)},
    {"CrNulIsCr", "\r" + kNul + "n", "\rn", ""},
    {"CrLfIsCr", "a\r\nb", "a\rb", ""},
    {"EachEnterOnItsOwn", "\r\r\n\r" + kNul + "\r", "\r\r\r\r", ""},
    {"LoneLfStays", "\n\n", "\n\n", ""},
    {"NulWithoutCrStays", kNul + "\r\r" + kNul, kNul + "\r\r", ""},
    {"CrThenCommandThenNul", "\r" + kIac + kNop + kNul, "\r" + kNul, ""},
    {"CrThenCommandThenLf", "\r" + kIac + kNop + "\n", "\r\n", ""},
    // Answers to the door's offers are never answered.
    {"ClientAgreesToTheOffers", Do(toEcho) + Do(toSuppressGoAhead) + Will(toSuppressGoAhead) + "k",
     "k", ""},
    {"ClientRefusesTheOffers", Dont(toEcho) + Dont(toSuppressGoAhead) + Wont(toSuppressGoAhead), "",
     ""},
    // A front end that negotiated first: the client repeats what it agreed.
    {"RepeatedAgreementIsDropped",
     Do(toEcho) + Do(toEcho) + Will(toSuppressGoAhead) + Will(toSuppressGoAhead), "", ""},
    {"BinaryAgreedBothWaysOnce", Will(toBinary) + Do(toBinary) + Will(toBinary) + Do(toBinary), "",
     Do(toBinary) + Will(toBinary)},
    {"EverythingElseRefused", Will(kWindowSize) + Do(kTerminalType) + Will(toEcho) + Do(kStatus),
     "", Dont(kWindowSize) + Wont(kTerminalType) + Dont(toEcho) + Wont(kStatus)},
    {"TurningOffIsAgreedThenOnAgain",
     Do(toEcho) + Dont(toEcho) + Do(toEcho) + Will(toSuppressGoAhead) + Wont(toSuppressGoAhead), "",
     Wont(toEcho) + Will(toEcho) + Dont(toSuppressGoAhead)},
    {"TurningOffWhatIsOffNeedsNoAnswer", Wont(kTerminalType) + Dont(toBinary), "", ""},
};

class TelnetFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(TelnetFilterTest, DeliversDataAndAnswers) {
  TelnetFilter filter;
  std::string replies;
  filter.Start(replies);
  EXPECT_EQ(replies, kOffers);
  // Drops the offers, so that what is compared below holds only the answers to the wire.
  replies.clear();
  std::string data;
  for (char c : GetParam().wire) {
    // Protocol bytes give nothing and are skipped, but may still have added to `replies`.
    if (std::optional<uint8_t> byte = filter.Feed(static_cast<uint8_t>(c), replies)) {
      data.push_back(static_cast<char>(*byte));
    }
  }
  EXPECT_EQ(data, GetParam().data);
  EXPECT_EQ(replies, GetParam().replies);
}

// The line's reads end wherever the caller's packets end: the whole wire in
// one read and every split of it into two reads give the same data and the
// same answers on the line.
TEST_P(TelnetFilterTest, SameOnTheLineWhenSplitAtEveryPosition) {
  const std::string& wire = GetParam().wire;
  // The last round, with split equal to the size, is the whole wire in one read: "\n\n" runs with
  // 1 and 2. An empty wire would check nothing.
  for (size_t split = 1; split <= wire.size(); ++split) {
    SplitReceipt receipt = ReceiveInTwoReads<TelnetLine>(wire, split);
    EXPECT_EQ(receipt.data, GetParam().data) << SplitName(wire, split);
    // Each round makes a new line, so its offers come before the answers.
    EXPECT_EQ(receipt.sent, kOffers + GetParam().replies) << SplitName(wire, split);
  }
}

INSTANTIATE_TEST_SUITE_P(Wire, TelnetFilterTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FilterCase>& param) {
                           // Becomes part of the test's name, so it must be unique and hold only
                           // letters and digits.
                           return std::string(param.param.name);
                         });

TEST(TelnetLine, OffersOnceAtTheStartAndDoublesIacWhenSending) {
  SimLine wire;  // kept past the line, to see that its end sends nothing
  {
    TelnetLine line(std::make_unique<ForwardingLine>(wire));
    EXPECT_EQ(wire.sent(), kOffers);
    wire.ClearSent();
    // Three bytes in, four out: only the 255 is doubled.
    for (char c : "a" + kIac + "b") line.Send(static_cast<uint8_t>(c));
    EXPECT_EQ(wire.sent(), "a" + kIac + kIac + "b");
    // Cleared just before the line ends, so anything its destructor sent would show below.
    wire.ClearSent();
  }
  EXPECT_EQ(wire.sent(), "") << "the client's settings stay at the end";
}

TEST(TelnetLine, AnswersGoOutEvenWhenNoDataCame) {
  auto transport = std::make_unique<SimLine>();
  // Taken before the move, after which `transport` is null; it stays valid as long as `line`
  // lives.
  SimLine& wire = *transport;
  TelnetLine line(std::move(transport));
  wire.ClearSent();
  wire.Script(Do(kTerminalType));
  // All three scripted bytes are protocol, so Receive drains the transport and returns nothing,
  // yet sends the refusal on its way out.
  EXPECT_FALSE(line.Receive());
  EXPECT_EQ(wire.sent(), Wont(kTerminalType));
}

TEST(TelnetLine, PassesModemStateThrough) {
  auto transport = std::make_unique<SimLine>();
  SimLine& wire = *transport;
  TelnetLine line(std::move(transport));
  // Set on the transport after the line was made, so the line has to ask it each time and not keep
  // an earlier answer.
  wire.SetCarrier(false);
  EXPECT_FALSE(line.CarrierDetect());
  line.SetSpeed(9600);
  EXPECT_EQ(wire.Speed(), 9600u);
  line.RaiseDtrRts();
  EXPECT_EQ(wire.raiseCount(), 1);
}

}  // namespace
}  // namespace kw::platform::hosted
