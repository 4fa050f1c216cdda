// Any KWCONFIG.TXT, with or without a KW.CFG beside it (the first byte
// says; the KW.CFG bytes come first when there is one): reading the rules
// file either ends with error exit 1 (the rules file) or 2 (KW.CFG) or
// stores 35 values that survive KW.CFG's encoding, with the reserved parts
// zero; it never writes a file.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "door/config/door_config.h"
#include "door/config/rules_file.h"
#include "door/core/door_exit.h"
#include "fuzz/fuzz_machine.h"
#include "fuzz/fuzz_require.h"

namespace {

template <size_t N>
bool AllZero(const kw::ReservedBytes<N>& bytes) {
  for (uint8_t byte : bytes) {
    if (byte != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const bool withConfig = input.ConsumeBool();
  const std::string config =
      withConfig ? input.ConsumeBytesAsString(input.ConsumeIntegralInRange<size_t>(0, 1000)) : "";
  const std::string rules = input.ConsumeRemainingBytesAsString();

  kw::fuzz::DoorStores stores;
  if (withConfig) {
    kw::fuzz::WriteScratchFile("KW.CFG", config);
  } else {
    kw::fuzz::RemoveScratchFile("KW.CFG");
  }
  kw::fuzz::WriteScratchFile(std::string(kw::kRulesFileName), rules);

  kw::DoorConfig read;
  kw::SetConfigDefaults(read);
  try {
    kw::ReadRulesFile(stores.files, read);
    KW_FUZZ_REQUIRE(AllZero(read.reserved2) && AllZero(read.reserved3) && AllZero(read.reserved4) &&
                    AllZero(read.reserved5) && AllZero(read.reserved6) && AllZero(read.reserved7));
    const kw::DoorConfig stored = kw::DecodeConfig(kw::EncodeConfig(read));
    KW_FUZZ_REQUIRE(stored.minUploadKb == read.minUploadKb);
    KW_FUZZ_REQUIRE(stored.fileTimePoints == read.fileTimePoints);
    KW_FUZZ_REQUIRE(stored.autoAccess == read.autoAccess);
  } catch (const kw::DoorExit& exit) {
    KW_FUZZ_REQUIRE(kw::ExitCode(exit.error) == 1 || (withConfig && kw::ExitCode(exit.error) == 2));
  }
  KW_FUZZ_REQUIRE(kw::fuzz::ReadScratchFile(std::string(kw::kRulesFileName)) == rules);
  if (withConfig) KW_FUZZ_REQUIRE(kw::fuzz::ReadScratchFile("KW.CFG") == config);
  return 0;
}
