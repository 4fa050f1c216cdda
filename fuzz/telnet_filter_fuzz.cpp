// Whatever a client sends, the telnet line delivers the same data and sends
// the same answers however the bytes are split into reads (the first byte
// picks the split), never delivers more bytes than came, and answers only
// with whole IAC verb option commands, at most one per command received.
//
// The same bytes as typed on a UTF-8 terminal (KESTROWA_CHARSET=utf8, above
// the telnet filter): ill-formed UTF-8 and characters split across the two
// reads give the same keys as the data decoded in one go, only CP865 bytes,
// never more than the data had, and the replies are untouched. Asking the
// terminal (auto) takes only answers out: every key is the data's, in order,
// or, when the answers said UTF-8, the decoding of what is left once they
// are out (a character whose bytes an answer parted comes whole): the ASCII
// keys as typed, in order, and no more others than the data had bytes
// above ASCII.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/hosted/caller_charset.h"
#include "platform/hosted/charset_line.h"
#include "platform/hosted/telnet_filter.h"
#include "testsupport/platform/hosted/split_reads.h"

namespace {

using kw::platform::SerialLine;
using kw::platform::hosted::CharsetLine;
using kw::platform::hosted::LineWrapper;
using kw::platform::hosted::ReceiveInTwoReads;
using kw::platform::hosted::SplitReceipt;
using kw::platform::hosted::tbIac;
using kw::platform::hosted::tbWill;
using kw::platform::hosted::TelnetLine;
using kw::platform::hosted::TerminalProbe;
using kw::platform::hosted::Utf8Keys;

constexpr size_t kOffersLength = 9;  // WILL ECHO, WILL SGA, DO SGA

void Require(bool condition) {
  if (!condition) std::abort();
}

// The line stack of a UTF-8 caller's telnet socket.
class Utf8TelnetLine final : public LineWrapper {
 public:
  explicit Utf8TelnetLine(std::unique_ptr<SerialLine> transport)
      : LineWrapper(std::make_unique<CharsetLine>(
            std::make_unique<TelnetLine>(std::move(transport)), kw::platform::hosted::ccUtf8,
            [] { return int64_t{0}; })) {}
};

// An auto line that asks at once and whose clock runs out after the first
// read: the second read comes after the asking.
class AskingTelnetLine final : public LineWrapper {
 public:
  explicit AskingTelnetLine(std::unique_ptr<SerialLine> transport)
      : LineWrapper(std::make_unique<CharsetLine>(
            std::make_unique<TelnetLine>(std::move(transport)), kw::platform::hosted::ccAuto,
            [this] { return nowMs_; })) {
    LineWrapper::TerminalTakesAnsi();
  }
  std::optional<uint8_t> Receive() override {
    if (LineWrapper::AskingTerminal()) {
      nowMs_ += TerminalProbe::kAnswerWaitMs;
      return std::nullopt;
    }
    return LineWrapper::Receive();
  }

 private:
  int64_t nowMs_ = 0;
};

bool IsSubsequence(std::string_view part, std::string_view whole) {
  size_t at = 0;
  for (char c : part) {
    at = whole.find(c, at);
    if (at == std::string_view::npos) return false;
    ++at;
  }
  return true;
}

bool IsAscii(char c) { return static_cast<uint8_t>(c) < 0x80; }

// What a UTF-8 decoding of any part of `typed`, in order, could give.
bool DecodesFromPartOf(std::string_view keys, std::string_view typed) {
  std::string asciiKeys;
  std::string asciiTyped;
  for (char c : keys) {
    if (IsAscii(c)) asciiKeys.push_back(c);
  }
  for (char c : typed) {
    if (IsAscii(c)) asciiTyped.push_back(c);
  }
  const size_t otherKeys = keys.size() - asciiKeys.size();
  return IsSubsequence(asciiKeys, asciiTyped) && otherKeys <= typed.size() - asciiTyped.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size == 0) return 0;
  const std::string_view wire(reinterpret_cast<const char*>(bytes + 1), size - 1);
  const size_t split = bytes[0] % (wire.size() + 1);
  const SplitReceipt whole = ReceiveInTwoReads<TelnetLine>(wire, wire.size());
  const SplitReceipt parted = ReceiveInTwoReads<TelnetLine>(wire, split);
  Require(whole.data == parted.data && whole.sent == parted.sent);
  Require(whole.data.size() <= wire.size());

  Require(whole.sent.size() >= kOffersLength && whole.sent.size() % 3 == 0);
  size_t commands = 0;
  for (char c : wire) commands += static_cast<uint8_t>(c) == tbIac;
  Require(whole.sent.size() <= kOffersLength + 3 * commands);
  for (size_t i = 0; i < whole.sent.size(); i += 3) {
    Require(static_cast<uint8_t>(whole.sent[i]) == tbIac);
    Require(static_cast<uint8_t>(whole.sent[i + 1]) >= tbWill);
  }

  std::string decoded;
  Utf8Keys keys;
  for (char c : whole.data) keys.Feed(static_cast<uint8_t>(c), decoded);
  const SplitReceipt utf8 = ReceiveInTwoReads<Utf8TelnetLine>(wire, split);
  Require(utf8.data == decoded);
  Require(utf8.data.size() <= whole.data.size());
  Require(utf8.sent == whole.sent);

  const SplitReceipt asked = ReceiveInTwoReads<AskingTelnetLine>(wire, split);
  Require(asked.sent.starts_with(whole.sent.substr(0, kOffersLength) + TerminalProbe::Question()));
  // As typed, or decoded once the answers said UTF-8.
  Require(IsSubsequence(asked.data, whole.data) || DecodesFromPartOf(asked.data, whole.data));
  return 0;
}
