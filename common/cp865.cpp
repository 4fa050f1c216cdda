#include "common/cp865.h"

#include <array>
#include <cstddef>

namespace kw {

namespace {

// What each byte shows on the PC screen. 0x00-0x1F and 0x7F are the glyphs
// the video adapter draws for the control codes; NUL shows as a blank.
constexpr std::array<char32_t, 32> kControlGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00-07
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08-0F
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10-17
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18-1F
};
constexpr char32_t kDeleteGlyph = 0x2302;  // ⌂

// 0x80-0xFF: code page 437 except 9B ø, 9D Ø and AF ¤.
constexpr std::array<char32_t, 128> kUpperHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00A4,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

constexpr char kReplacement = '?';

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// One decoded character and the bytes it took. An ill-formed sequence gives
// no character and takes its longest well-formed beginning (at least one
// byte), so the byte that broke it is read again as a new start.
struct Decoded {
  std::optional<char32_t> c;
  size_t length;
};

Decoded DecodeUtf8(std::string_view in, size_t pos) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(in[i]); };
  const uint8_t lead = byte(pos);
  if (lead < 0x80) return {lead, 1};
  size_t count = 0;
  char32_t c = 0;
  uint8_t low = 0x80;   // the range the second byte must lie in: this rules
  uint8_t high = 0xBF;  // out overlong forms, surrogates and values past U+10FFFF
  if (lead >= 0xC2 && lead <= 0xDF) {
    count = 1;
    c = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    count = 2;
    c = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    count = 3;
    c = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {std::nullopt, 1};
  }
  size_t length = 1;
  for (size_t i = 0; i < count; ++i) {
    if (pos + length >= in.size()) return {std::nullopt, length};
    const uint8_t next = byte(pos + length);
    if (next < low || next > high) return {std::nullopt, length};
    low = 0x80;
    high = 0xBF;
    c = (c << 6) | (next & 0x3Fu);
    ++length;
  }
  return {c, length};
}

}  // namespace

char32_t Cp865Glyph(uint8_t c) {
  if (c < 0x20) return kControlGlyphs[c];
  if (c == 0x7F) return kDeleteGlyph;
  if (c < 0x80) return c;
  return kUpperHalf[c - 0x80u];
}

std::optional<uint8_t> UnicodeToCp865(char32_t c) {
  if (c < 0x80) return static_cast<uint8_t>(c);
  for (size_t i = 0; i < kUpperHalf.size(); ++i) {
    if (kUpperHalf[i] == c) return static_cast<uint8_t>(0x80 + i);
  }
  // The control glyphs name their bytes, so Cp865ToUtf8 output converts back.
  // NUL's blank is the space above and stays a space.
  for (size_t i = 1; i < kControlGlyphs.size(); ++i) {
    if (kControlGlyphs[i] == c) return static_cast<uint8_t>(i);
  }
  if (c == kDeleteGlyph) return uint8_t{0x7F};
  return std::nullopt;
}

std::string Cp865(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    const Decoded d = DecodeUtf8(utf8, pos);
    pos += d.length;
    const std::optional<uint8_t> b = d.c ? UnicodeToCp865(*d.c) : std::nullopt;
    out.push_back(b ? static_cast<char>(*b) : kReplacement);
  }
  return out;
}

std::string Cp865ToUtf8(std::string_view cp865) {
  std::string out;
  out.reserve(cp865.size() * 2);
  for (const char c : cp865) AppendUtf8(out, Cp865Glyph(static_cast<uint8_t>(c)));
  return out;
}

}  // namespace kw
