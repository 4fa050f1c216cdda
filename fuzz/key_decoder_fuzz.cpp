// Terminal bytes of any kind, fed to the key decoder whole and in pieces:
// the keys are the same however the reads split them, an extended key is
// always 0 followed by one of the scan codes the programs know, NUL never
// comes alone, and after Flush nothing is pending. The first byte picks
// UTF-8 input and where the bytes are split.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/key_codes.h"
#include "fuzz/fuzz_require.h"
#include "platform/hosted/key_decoder.h"

namespace {

using kw::platform::hosted::KeyDecoder;

std::vector<uint8_t> TakeAll(KeyDecoder& decoder) {
  std::vector<uint8_t> keys;
  while (auto key = decoder.TakeKey()) keys.push_back(*key);
  return keys;
}

bool KnownScanCode(uint8_t code) {
  constexpr uint8_t kKnown[] = {kw::scHome,   kw::scLeft,     kw::scRight,    kw::scEnd,
                                kw::scDelete, kw::scCtrlLeft, kw::scCtrlRight};
  return std::find(std::begin(kKnown), std::end(kKnown), code) != std::end(kKnown);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const bool utf8 = input.ConsumeBool();
  const std::vector<size_t> cuts = {input.ConsumeIntegral<uint8_t>(),
                                    input.ConsumeIntegral<uint8_t>()};
  const std::string bytes = input.ConsumeRemainingBytesAsString();

  KeyDecoder whole(utf8);
  whole.Feed(bytes);
  const size_t queued = whole.keyCount();
  std::vector<uint8_t> keys = TakeAll(whole);
  KW_FUZZ_REQUIRE(keys.size() == queued);
  whole.Flush();
  KW_FUZZ_REQUIRE(!whole.pending());
  const std::vector<uint8_t> flushed = TakeAll(whole);
  keys.insert(keys.end(), flushed.begin(), flushed.end());

  // The same bytes in three reads, taking keys between them.
  KeyDecoder parted(utf8);
  std::vector<uint8_t> partedKeys;
  size_t from = 0;
  for (size_t cut : cuts) {
    const size_t to = std::min(bytes.size(), from + cut);
    for (size_t k = from; k < to; ++k) parted.Feed(static_cast<uint8_t>(bytes[k]));
    const std::vector<uint8_t> got = TakeAll(parted);
    partedKeys.insert(partedKeys.end(), got.begin(), got.end());
    from = to;
  }
  parted.Feed(std::string_view(bytes).substr(from));
  parted.Flush();
  const std::vector<uint8_t> rest = TakeAll(parted);
  partedKeys.insert(partedKeys.end(), rest.begin(), rest.end());
  KW_FUZZ_REQUIRE(partedKeys == keys);

  KW_FUZZ_REQUIRE(keys.size() <= 2 * bytes.size());
  for (size_t k = 0; k < keys.size(); ++k) {
    if (keys[k] != 0) continue;
    KW_FUZZ_REQUIRE(k + 1 < keys.size() && KnownScanCode(keys[k + 1]));
    ++k;
  }
  return 0;
}
