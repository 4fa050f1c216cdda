// Whatever a client sends, the telnet line delivers the same data and sends
// the same answers however the bytes are split into reads (the first byte
// picks the split), never delivers more bytes than came, and answers only
// with whole IAC verb option commands, at most one per command received.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/hosted/telnet_filter.h"
#include "testsupport/platform/hosted/split_reads.h"

namespace {

using kw::platform::hosted::ReceiveInTwoReads;
using kw::platform::hosted::SplitReceipt;
using kw::platform::hosted::tbIac;
using kw::platform::hosted::tbWill;
using kw::platform::hosted::TelnetLine;

constexpr size_t kOffersLength = 9;  // WILL ECHO, WILL SGA, DO SGA

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size == 0) return 0;
  const std::string_view wire(reinterpret_cast<const char*>(bytes + 1), size - 1);
  const SplitReceipt whole = ReceiveInTwoReads<TelnetLine>(wire, wire.size());
  const SplitReceipt parted = ReceiveInTwoReads<TelnetLine>(wire, bytes[0] % (wire.size() + 1));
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
  return 0;
}
