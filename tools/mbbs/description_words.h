// The words of a BBS description line (bbs_description.h) and the readers of
// their values. Each reader leaves its output alone and returns a message
// naming the key when the value is wrong.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kw::mbbs::description {

// One word of a line: a bare word, key=value (the value may be quoted), or a
// quoted text standing alone.
struct Token {
  std::string key;
  std::string value;
  bool hasValue = false;
  bool quoted = false;  // the whole token is a quoted text
  size_t line = 0;      // set by the caller
};

// What is wrong, or nothing.
using Problem = std::optional<std::string>;

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Appends the words of `line` up to a # outside quotes. \" and \\ stand for
// " and \ inside quotes.
Problem Tokenize(std::string_view line, std::vector<Token>& tokens);

// A decimal value with an optional sign, within low..high.
Problem ReadInteger(const Token& token, int64_t low, int64_t high, int64_t& out);

// A decimal value within the range of T.
template <typename T>
Problem ReadNumber(const Token& token, T& out) {
  int64_t value = 0;
  if (Problem p =
          ReadInteger(token, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), value)) {
    return p;
  }
  out = static_cast<T>(value);
  return std::nullopt;
}

// Three bytes written A.B.C.
Problem ReadDate(const Token& token, std::array<uint8_t, 3>& out);

// A comma list of sysop, download, open, none and bit values 0-255.
Problem ReadFlags(const Token& token, uint8_t& out);

// A UTF-8 name as a record stores it: code page 865, at most 30 characters.
Problem ReadName(const std::string& utf8, std::string& out);

}  // namespace kw::mbbs::description
