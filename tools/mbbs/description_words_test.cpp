/*
 * Runs the tokenizer and the value readers over accepted and rejected input. Words flattens the
 * tokens of a line, or its error, into one string, so a table row can pair a line with its
 * expected result. Value builds a token by hand, which lets the readers be tested without
 * Tokenize.
 */
#include "tools/mbbs/description_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kw::mbbs::description {
namespace {

// The words of a line written back as key=value, "quoted" and bare words.
std::string Words(std::string_view line) {
  std::vector<Token> tokens;
  if (Problem p = Tokenize(line, tokens)) return "error: " + *p;
  std::string shown;
  for (const Token& t : tokens) {
    if (!shown.empty()) shown += " | ";
    // The angle brackets keep an empty value visible: x= shows as x=<> and a bare x as x.
    shown += t.quoted ? "<" + t.value + ">" : t.hasValue ? t.key + "=<" + t.value + ">" : t.key;
  }
  return shown;
}

TEST(Tokenize, SplitsALineIntoWords) {
  struct Case {
    const char* line;
    const char* words;
  };
  // C++ escaping doubles the backslashes. In the "say" row the line really holds \n as two
  // characters, and both survive because that pair is no escape.
  const Case cases[] = {
      {"", ""},
      {"   \t ", ""},
      {"# all comment", ""},
      {"user \"Ola Nordmann\"  logins=12", "user | <Ola Nordmann> | logins=<12>"},
      {"file\tsize=5 killed # gone", "file | size=<5> | killed"},
      {"name=\"A # B\" x=", "name=<A # B> | x=<>"},
      {"name=GAME#1.ZIP", "name=<GAME#1.ZIP>"},
      {"\"say \\\"hi\\\" \\\\ \\n\"", "<say \"hi\" \\ \\n>"},
      {"\"\"", "<>"},
      {"\"open", "error: a quoted text has no closing \""},
      {"\"a\"b", "error: no space after a quoted text"},
      {"k=\"a\"b", "error: no space after a quoted text"},
      {"=5", "error: a value has no key before its ="},
  };
  for (const Case& c : cases) EXPECT_EQ(Words(c.line), c.words) << c.line;
}

Token Value(const char* key, const char* value) { return Token{key, value, true, false, 1}; }

TEST(ReadValues, NumbersWithinTheirRange) {
  struct Case {
    const char* text;
    int64_t low;
    int64_t high;
    std::optional<int64_t> value;
  };
  const Case cases[] = {
      {"0", 0, 1, 0},
      {"+7", 0, 9, 7},
      {"-32768", -32768, 32767, -32768},
      {"32768", -32768, 32767, std::nullopt},
      {"", 0, 9, std::nullopt},
      {"-", 0, 9, std::nullopt},
      {"1 ", 0, 9, std::nullopt},
      {"0x10", 0, 99, std::nullopt},
      {"99999999999999999999", 0, 9, std::nullopt},
  };
  for (const Case& c : cases) {
    // No accepted row yields -1, so finding it afterwards shows that a failed read did not touch
    // the output.
    int64_t out = -1;
    const Problem p = ReadInteger(Value("n", c.text), c.low, c.high, out);
    EXPECT_EQ(!p.has_value(), c.value.has_value()) << c.text;
    if (c.value) {
      EXPECT_EQ(out, *c.value) << c.text;
    } else {
      EXPECT_EQ(out, -1) << c.text;  // left alone
      // Stops the test before p is dereferenced below when no message came back.
      ASSERT_TRUE(p.has_value());
      EXPECT_TRUE(p->starts_with("n: ")) << *p;  // names its key
    }
  }
  // ReadNumber takes its limits from the output type, so the same "-1" fits int16_t and is refused
  // for uint16_t.
  int16_t small = 0;
  EXPECT_FALSE(ReadNumber(Value("n", "-1"), small));
  EXPECT_EQ(small, -1);
  uint16_t word = 0;
  EXPECT_TRUE(ReadNumber(Value("n", "-1"), word));
}

TEST(ReadValues, DatesFlagsAndNames) {
  std::array<uint8_t, 3> date{};
  EXPECT_FALSE(ReadDate(Value("d", "96.12.31"), date));
  EXPECT_EQ(date, (std::array<uint8_t, 3>{96, 12, 31}));
  // Two dots are present here, but the third part is empty; the next value fails earlier, for want
  // of a first dot.
  EXPECT_TRUE(ReadDate(Value("d", "96.12."), date));
  EXPECT_TRUE(ReadDate(Value("d", "961231"), date));

  uint8_t flags = 0;
  EXPECT_FALSE(ReadFlags(Value("flags", "none"), flags));
  EXPECT_EQ(flags, 0);
  // Names and a plain number may be mixed; their bits are combined with OR.
  EXPECT_FALSE(ReadFlags(Value("flags", "open,sysop,1"), flags));
  EXPECT_EQ(flags, 0x61);
  EXPECT_TRUE(ReadFlags(Value("flags", "open,"), flags));
  EXPECT_TRUE(ReadFlags(Value("flags", "256"), flags));

  std::string name;
  EXPECT_FALSE(ReadName("Åse Ø?", name));
  // Å and Ø become one byte each, 0x8F and 0x9D, and the typed ? is not mistaken for a failed
  // conversion.
  EXPECT_EQ(name,
            "\x8F"
            "se \x9D?");
  EXPECT_TRUE(ReadName("5 €", name));  // CP865 has no euro sign
  // These two lines pin the limit from both sides: 31 characters fail and 30 pass.
  EXPECT_TRUE(ReadName(std::string(31, 'x'), name));
  EXPECT_FALSE(ReadName(std::string(30, 'x'), name));
}

}  // namespace
}  // namespace kw::mbbs::description
