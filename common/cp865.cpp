/*
 * Converts whole texts between CP865 and UTF-8 at run time, using the header's glyph tables and
 * decoder.
 */
#include "common/cp865.h"

namespace kw {

namespace {

// The lead byte tells the sequence's length, and each later byte carries six bits: 0x25A0 (■)
// becomes E2 96 A0.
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

}  // namespace

std::string Utf8ToCp865(std::string_view utf8) {
  std::string out;
  // Enough for the whole result: each byte put out uses up at least one byte of input.
  out.reserve(utf8.size());
  ConvertUtf8ToCp865(utf8, [&](char b) { out.push_back(b); });
  return out;
}

void AppendCp865AsUtf8(std::string& out, std::string_view cp865) {
  for (const char c : cp865) AppendUtf8(out, Cp865Glyph(static_cast<uint8_t>(c)));
}

std::string Cp865ToUtf8(std::string_view cp865) {
  std::string out;
  // A first guess only: line and block glyphs take three bytes each, so the string may still grow.
  out.reserve(cp865.size() * 2);
  AppendCp865AsUtf8(out, cp865);
  return out;
}

}  // namespace kw
