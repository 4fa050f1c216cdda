#include "common/name_key.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kw {

namespace {

constexpr size_t kKeyNameLength = 30;
constexpr uint8_t kOtherCode = 31;

// The accented letters that count as a letter, each with what it folds to:
// its capital where the code page has one, else its base letter.
struct AccentedLetter {
  uint8_t c;
  uint8_t folded;
};

constexpr AccentedLetter kAccented[] = {
    {0x83, 'A'},  {0x84, 0x8E}, {0x85, 'A'},  {0x86, 0x8F}, {0x8E, 0x8E},
    {0x8F, 0x8F}, {0x91, 0x92}, {0x92, 0x92}, {0xA0, 'A'},  // â ä à å Ä Å æ Æ á
    {0x80, 0x80}, {0x87, 0x80},                             // Ç ç
    {0x82, 0x90}, {0x88, 'E'},  {0x89, 'E'},  {0x8A, 'E'},  {0x90, 0x90},  // é ê ë è É
    {0x8B, 'I'},  {0x8C, 'I'},  {0x8D, 'I'},  {0xA1, 'I'},                 // ï î ì í
    {0x93, 'O'},  {0x94, 0x99}, {0x95, 'O'},  {0x99, 0x99}, {0x9B, 0x9D},
    {0x9D, 0x9D}, {0xA2, 'O'},                                            // ô ö ò Ö ø Ø ó
    {0x81, 0x9A}, {0x96, 'U'},  {0x97, 'U'},  {0x9A, 0x9A}, {0xA3, 'U'},  // ü û ù Ü ú
    {0x98, 'Y'},                                                          // ÿ
};

// The base letter an accented capital stands for.
constexpr uint8_t BaseOfCapital(uint8_t c) {
  switch (c) {
    case 0x8E:
    case 0x8F:
    case 0x92:
      return 'A';
    case 0x80:
      return 'C';
    case 0x90:
      return 'E';
    case 0x99:
    case 0x9D:
      return 'O';
    case 0x9A:
      return 'U';
    default:
      return c;
  }
}

constexpr std::array<uint8_t, 256> BuildFoldTable() {
  std::array<uint8_t, 256> table{};
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i);
  for (size_t c = 'a'; c <= 'z'; ++c) table[c] = static_cast<uint8_t>(c - ('a' - 'A'));
  for (const AccentedLetter& a : kAccented) table[a.c] = a.folded;
  return table;
}

constexpr uint8_t CodeOfFolded(uint8_t folded) {
  const uint8_t base = BaseOfCapital(folded);
  if (base == ' ') return 0;
  if (base >= 'A' && base <= 'Z') return static_cast<uint8_t>(base - 'A' + 1);
  return kOtherCode;
}

// Every character's letter code, looked up: a key is made for every user of
// a board.
constexpr std::array<uint8_t, 256> BuildCodeTable() {
  const std::array<uint8_t, 256> folded = BuildFoldTable();
  std::array<uint8_t, 256> table{};
  for (size_t c = 0; c < table.size(); ++c) table[c] = CodeOfFolded(folded[c]);
  return table;
}

constinit const std::array<uint8_t, 256> kLetterCodes = BuildCodeTable();

}  // namespace

constinit const std::array<uint8_t, 256> NameFoldTable = BuildFoldTable();

uint8_t LetterCode(uint8_t c) { return kLetterCodes[c]; }

NameKey ComputeNameKey(std::string_view name) {
  const size_t length = std::min(name.size(), kKeyNameLength);
  const auto* c = reinterpret_cast<const uint8_t*>(name.data());
  // Past the end the code is 0. Only a space folds to a space.
  const auto code = [&](size_t i) -> unsigned { return i < length ? kLetterCodes[c[i]] : 0U; };
  unsigned key = code(0) << 10;
  size_t i = 1;
  // The first space after the first character, eight bytes at a time: a
  // byte of the word XOR spaces is zero there, and the lowest byte that the
  // subtraction below marks is the first zero one.
  for (; i + sizeof(uint64_t) <= length; i += sizeof(uint64_t)) {
    uint64_t word = 0;
    std::memcpy(&word, c + i, sizeof word);
    // Byte i first, as the lowest.
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    word ^= 0x2020202020202020U;
    const uint64_t zero = (word - 0x0101010101010101U) & ~word & 0x8080808080808080U;
    if (zero != 0) {
      i += static_cast<size_t>(std::countr_zero(zero)) / 8;
      break;
    }
  }
  while (i < length && c[i] != ' ') ++i;
  ++i;
  while (i < length && c[i] == ' ') ++i;
  key |= code(i) << 5;
  key |= code(i + 1);
  return static_cast<NameKey>(key);
}

}  // namespace kw
