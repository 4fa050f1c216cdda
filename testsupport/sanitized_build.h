// Whether this build runs under AddressSanitizer. Its runtime (and the
// undefined-behaviour checks beside it) opens files of its own while the
// program runs, so a test that starves a process of descriptors sees the
// sanitizer fail before the program does: such a test skips itself there.
// Test use only.
#pragma once

namespace kw::testsupport {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

}  // namespace kw::testsupport
