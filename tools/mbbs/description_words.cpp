/*
 * Splits a description line into tokens and turns their values into integers, dates, flag bytes
 * and stored names. Tokenize does the splitting; ReadInteger, ReadDate and ReadFlags each work on
 * one Token, while ReadName takes plain UTF-8 text. ReadDate and ReadFlags cut a value into pieces
 * and wrap each piece in a temporary Token with the same key and line, so ReadNumber, and through
 * it ReadInteger, does the parsing and range check. A returned Problem holds a message on failure
 * and is empty on success.
 */
#include "tools/mbbs/description_words.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "common/bbs_user.h"
#include "common/cp865.h"

namespace kw::mbbs::description {

namespace {

// Reads a quoted text starting at line[pos] == '"'; pos ends past the quote.
Problem ReadQuoted(std::string_view line, size_t& pos, std::string& out) {
  for (++pos; pos < line.size(); ++pos) {
    const char c = line[pos];
    if (c == '"') {
      ++pos;
      return std::nullopt;
    }
    // Skipping the backslash lets the push below take the escaped character literally. Before any
    // other character, as in \n, the backslash is kept as text.
    if (c == '\\' && pos + 1 < line.size() && (line[pos + 1] == '"' || line[pos + 1] == '\\'))
      ++pos;
    out.push_back(line[pos]);
  }
  return "a quoted text has no closing \"";
}

}  // namespace

Problem Tokenize(std::string_view line, std::vector<Token>& tokens) {
  size_t pos = 0;
  while (true) {
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    // A # is looked for only where a word would start, so name=GAME#1.ZIP keeps its # while
    // "killed # gone" ends after killed.
    if (pos >= line.size() || line[pos] == '#') return std::nullopt;
    Token token;
    if (line[pos] == '"') {
      token.quoted = true;
      if (Problem p = ReadQuoted(line, pos, token.value)) return p;
    } else {
      // The key stops at the first =, but an unquoted value runs to the next blank: a=b=c gives
      // key a and value b=c.
      while (pos < line.size() && !IsBlank(line[pos]) && line[pos] != '=')
        token.key.push_back(line[pos++]);
      if (pos < line.size() && line[pos] == '=') {
        token.hasValue = true;
        ++pos;
        if (pos < line.size() && line[pos] == '"') {
          if (Problem p = ReadQuoted(line, pos, token.value)) return p;
        } else {
          while (pos < line.size() && !IsBlank(line[pos])) token.value.push_back(line[pos++]);
        }
      }
      // The word began with a non-blank character, so an empty key means that character was the =.
      if (token.key.empty()) return "a value has no key before its =";
    }
    // An unquoted word ends at a blank or the end of the line, so this fires only after a closing
    // quote, as in k="a"b.
    if (pos < line.size() && !IsBlank(line[pos])) return "no space after a quoted text";
    tokens.push_back(std::move(token));
  }
}

Problem ReadInteger(const Token& token, int64_t low, int64_t high, int64_t& out) {
  std::string_view text = token.value;
  // std::from_chars accepts a leading minus but not a plus.
  if (text.starts_with('+')) text.remove_prefix(1);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The error code covers text without digits and values too big for int64_t. The end check
  // catches leftovers: "0x10" parses as 0 and stops at the x.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return token.key + ": \"" + token.value + "\" is not a number";
  }
  if (value < low || value > high) {
    return token.key + ": " + token.value + " is outside " + std::to_string(low) + " to " +
           std::to_string(high);
  }
  out = value;
  return std::nullopt;
}

Problem ReadDate(const Token& token, std::array<uint8_t, 3>& out) {
  std::string_view rest = token.value;
  for (size_t i = 0; i < out.size(); ++i) {
    const size_t dot = rest.find('.');
    if ((dot == std::string_view::npos) != (i == out.size() - 1)) {
      return token.key + ": \"" + token.value + "\" is not three numbers A.B.C";
    }
    Token part{token.key, std::string(rest.substr(0, dot)), true, false, token.line};
    if (Problem p = ReadNumber(part, out[i])) return p;
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  }
  return std::nullopt;
}

Problem ReadFlags(const Token& token, uint8_t& out) {
  struct NamedFlag {
    std::string_view name;
    uint8_t bits;
  };
  constexpr NamedFlag kNames[] = {
      {"sysop", afSysop}, {"download", afDownload}, {"open", afOpen}, {"none", 0}};
  uint8_t flags = 0;
  std::string_view rest = token.value;
  while (true) {
    const size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    const auto named = std::find_if(std::begin(kNames), std::end(kNames),
                                    [&](const NamedFlag& f) { return f.name == item; });
    if (named != std::end(kNames)) {
      flags = static_cast<uint8_t>(flags | named->bits);
    } else {
      uint8_t bits = 0;
      // A returned Problem means failure here; its text is dropped for a message that lists what
      // the flags accept.
      if (ReadNumber(Token{token.key, std::string(item), true, false, token.line}, bits)) {
        return "flags: \"" + std::string(item) + "\" is not sysop, download, open, none or 0-255";
      }
      flags = static_cast<uint8_t>(flags | bits);
    }
    // The test comes after the item is handled, so "open," goes round once more with an empty
    // item, which is rejected as neither a name nor a number.
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  out = flags;
  return std::nullopt;
}

// A name as stored: CP865, at most the 30 characters a record keeps.
Problem ReadName(const std::string& utf8, std::string& out) {
  const std::string converted = Utf8ToCp865(utf8);
  // A differing count of ? shows that a character was replaced in conversion. A ? in the name
  // itself counts on both sides and passes.
  if (std::count(converted.begin(), converted.end(), '?') !=
      std::count(utf8.begin(), utf8.end(), '?')) {
    return "\"" + utf8 + "\" has characters code page 865 does not have";
  }
  // The length is taken after conversion, in stored bytes: thirty Ø are 60 bytes of UTF-8 but fit
  // as 30.
  if (converted.size() > BbsUser::kUserNameCapacity) {
    return "\"" + utf8 + "\" is longer than " + std::to_string(BbsUser::kUserNameCapacity) +
           " characters";
  }
  out = converted;
  return std::nullopt;
}

}  // namespace kw::mbbs::description
