// Value forms of the mod text files and the option value check.
#include "mods/mod_values.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The blank before a cut '#' is kept, so stripping does not trim. An escaped quote does not end a
// string, but in the row with two backslashes the first escapes the second, so the next quote does
// close it and the '#' after it starts a comment.
TEST(ModValues, StripComment) {
  struct Case {
    const char *line, *kept;
  } cases[] = {
      {"a = 1 # note", "a = 1 "},
      {"# whole line", ""},
      {"name = \"a # b\"", "name = \"a # b\""},
      {"name = \"say \\\"hi\\\" # x\" # cut", "name = \"say \\\"hi\\\" # x\" "},
      {"name = \"a\\\\\" # cut", "name = \"a\\\\\" "},
      {"a = b\\\"#c", "a = b\\\"#c"}, // outside a string a backslash is ordinary: the quote opens one
      {"no comment", "no comment"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(mod_toml_strip_comment(c.line), c.kept) << c.line;
}

// Six ASCII blanks are cut at the ends only, and the inner space stays. Byte 0xA0 must survive: it
// is a blank in Latin-1 but can be the tail of a UTF-8 character, as in C3 A0, which trimming
// would split.
TEST(ModValues, Trim) {
  EXPECT_EQ(mod_trim(" \t\v\f\r\nx y\r\n "), "x y");
  EXPECT_EQ(mod_trim("\xa0x\xa0"), "\xa0x\xa0");
  EXPECT_EQ(mod_trim("   "), "");
}

// The string runs from the first quote to the last one, so unescaped quotes between them are
// content: "a" "b" parses as one value. A closing quote that is itself escaped does not count,
// while a doubled backslash before it leaves the quote free to close.
TEST(ModValues, Strings) {
  struct Case {
    const char *name, *text;
    bool ok;
    const char *value;
  } cases[] = {
      {"plain", "\"abc\"", true, "abc"},
      {"empty", "\"\"", true, ""},
      {"trimmed", "  \"x\"\t", true, "x"},
      {"quote_escape", "\"a\\\"b\"", true, "a\"b"},
      {"backslash_escape", "\"a\\\\b\"", true, "a\\b"},
      {"newline_escape", "\"a\\nb\"", true, "a\nb"},
      {"return_escape", "\"a\\rb\"", true, "a\rb"},
      {"tab_escape", "\"a\\tb\"", true, "a\tb"},
      {"unknown_escape", "\"a\\qb\"", false, ""},
      {"unicode_escape", "\"\\u0041\"", false, ""},
      {"backslash_before_close", "\"ab\\\"", false, ""},
      {"escaped_backslash_before_close", "\"ab\\\\\"", true, "ab\\"},
      {"inner_unescaped_quote", "\"a\"b\"", true, "a\"b"},
      {"two_strings", "\"a\" \"b\"", true, "a\" \"b"},
      {"lone_quote", "\"", false, ""},
      {"bare_word", "abc", false, ""},
      {"single_quoted", "'abc'", false, ""},
      {"unclosed", "\"abc", false, ""},
      {"utf8_kept", "\"caf\xc3\xa9\"", true, "caf\xc3\xa9"},
  };
  for (const Case &c : cases) {
    std::string out;
    // The value column of a refused row is not read, so these rows fix nothing about what the
    // output holds after a failure.
    ASSERT_EQ(mod_parse_string(c.text, out), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(out, c.value) << c.name;
    }
  }
}

TEST(ModValues, Bools) {
  // The start value and the order matter: true must overwrite false, then false must overwrite
  // true, so a parser that succeeds without storing fails one of the two.
  bool b = false;
  EXPECT_TRUE(mod_parse_bool(" true ", b) && b);
  EXPECT_TRUE(mod_parse_bool("false", b) && !b);
  for (const char *bad : {"True", "1", "\"true\"", "", "truex"})
    EXPECT_FALSE(mod_parse_bool(bad, b)) << bad;
}

// Decimal only: 007 is 7, not octal, and digit separators, hex and exponents are refused. Both
// ends of the signed 64-bit range parse, and one step beyond either is refused, not clamped.
TEST(ModValues, SignedIntegers) {
  struct Case {
    const char *text;
    bool ok;
    i64 value;
  } cases[] = {
      {"+5", true, 5},
      {"-0", true, 0},
      {"007", true, 7},
      {" 42 ", true, 42},
      {"9223372036854775807", true, INT64_MAX},
      {"9223372036854775808", false, 0},
      {"-9223372036854775808", true, INT64_MIN},
      {"-9223372036854775809", false, 0},
      {"99999999999999999999999", false, 0},
      {"1_000", false, 0},
      {"0x10", false, 0},
      {"1e3", false, 0},
      {"+ 5", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"", false, 0},
      {"5 6", false, 0},
      {"\"5\"", false, 0},
  };
  for (const Case &c : cases) {
    // No row expects 12345, so a parser that reports success without storing a value is caught.
    i64 v = 12345;
    ASSERT_EQ(mod_parse_i64(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

// Unlike the signed form, the prefix picks the base: 017 is 1*8+7 = 15, and 08 fails because 8 is
// no octal digit. A double-quoted number is accepted too. Negation happens in 64 bits before the
// 32-bit range check, so -1 becomes 2^64-1 and is refused.
TEST(ModValues, Unsigned32) {
  struct Case {
    const char *text;
    bool ok;
    u32 value;
  } cases[] = {
      {"0x1F", true, 0x1F},
      {"0X1f", true, 0x1F},
      {"017", true, 15},
      {"0", true, 0},
      {"08", false, 0},
      {"19", true, 19},
      {"+7", true, 7},
      {"-0", true, 0},
      {"-1", false, 0},
      {"\"0xFFFFFF\"", true, 0xFFFFFF},
      {"\" 12 \"", true, 12},
      {"'1'", false, 0},
      {"4294967295", true, 0xFFFFFFFFu},
      {"0xFFFFFFFF", true, 0xFFFFFFFFu},
      {"4294967296", false, 0},
      {"-18446744073709551615", true, 1}, // a minus negates modulo 2^64
      {"18446744073709551616", false, 0}, // overflows 64 bits
      {"0x", false, 0},
      {"0xg", false, 0},
      {"", false, 0},
      {"\"\"", false, 0},
      {"+ 5", false, 0},
      {"1 2", false, 0},
      {"\"1\\q\"", false, 0},
  };
  for (const Case &c : cases) {
    u32 v = 12345;
    ASSERT_EQ(mod_parse_u32(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

// The address must fit 17 bits (0x1FFFF passes, 0x20000 does not) and the value one byte. Exactly
// one '=' is allowed, both sides must be present, and blanks around either are ignored.
TEST(ModValues, AddressPair) {
  struct Case {
    const char *text;
    bool ok;
    u32 addr;
    u8 value;
  } cases[] = {
      {"0x1FFFF=255", true, 0x1FFFF, 255},
      {" 0x10 = 0x2 ", true, 0x10, 2},
      {"0x20000=1", false, 0, 0},
      {"0x10=256", false, 0, 0},
      {"0x10", false, 0, 0},
      {"", false, 0, 0},
      {"=1", false, 0, 0},
      {"1=", false, 0, 0},
      {"1=2=3", false, 0, 0},
  };
  for (const Case &c : cases) {
    u32 a = 0;
    u8 v = 0;
    ASSERT_EQ(mod_parse_u32_pair(c.text, a, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(a, c.addr) << c.text;
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

// List addresses may use 24 bits, so 0x7E0010 passes here although a single pair stops at 0x1FFFF.
// Empty items between commas are skipped, one bad item refuses the whole list, and eight pairs are
// the limit.
TEST(ModValues, PairList) {
  struct Case {
    const char *text;
    bool ok;
    std::vector<std::pair<u32, u8>> pairs;
  } cases[] = {
      {"", true, {}},
      {" , ,", true, {}},
      {"0x7E0010=1", true, {{0x7E0010, 1}}},
      {"1=2,,3=4,", true, {{1, 2}, {3, 4}}},
      {"0xFFFFFF=255", true, {{0xFFFFFF, 255}}},
      {"0x1000000=1", false, {}},
      {"1=256", false, {}},
      {"1=2,3", false, {}},
      {"1=1,2=2,3=3,4=4,5=5,6=6,7=7,8=8",
       true,
       {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}}},
      {"1=1,2=2,3=3,4=4,5=5,6=6,7=7,8=8,9=9", false, {}},
  };
  for (const Case &c : cases) {
    std::vector<ModBootPoke> list = {{0x55, 0x55}}; // replaced, never extended
    ASSERT_EQ(mod_parse_pair_list(c.text, list), c.ok) << c.text;
    if (!c.ok)
      continue;
    // This has to stop the test on a mismatch, because the loop below indexes the expected pairs
    // by the parsed list's size.
    ASSERT_EQ(list.size(), c.pairs.size()) << c.text;
    for (size_t i = 0; i < list.size(); i++) {
      EXPECT_EQ(list[i].address, c.pairs[i].first) << c.text;
      EXPECT_EQ(list[i].value, c.pairs[i].second) << c.text;
    }
  }
}

// The label is part of the error text, so the integer tests that expect "Speed is outside its
// allowed range" depend on it.
ModOption integer_option(i64 min, i64 max, i64 step) {
  ModOption o;
  o.label = "Speed";
  o.type = MOD_OPTION_INTEGER;
  o.min = min, o.max = max, o.step = step;
  return o;
}

TEST(ModValues, OptionCheckByType) {
  // No type is set here: the test relies on a new option being boolean. The text is matched
  // exactly, so " true" is refused even though mod_parse_bool accepts surrounding blanks.
  ModOption b;
  b.label = "Flag";
  std::string err;
  EXPECT_TRUE(mod_option_value_check(b, "true", &err));
  EXPECT_TRUE(mod_option_value_check(b, "false", nullptr));
  EXPECT_FALSE(mod_option_value_check(b, " true", &err));
  EXPECT_EQ(err, "Flag must be true or false");

  ModOption c;
  c.label = "Mode";
  c.type = MOD_OPTION_CHOICE;
  // A choice is matched by its stored value, not by its label, and case counts: "hard" passes
  // while the label "Hard" does not.
  c.choices = {{"easy", "Easy"}, {"hard", "Hard"}};
  EXPECT_TRUE(mod_option_value_check(c, "hard", &err));
  EXPECT_FALSE(mod_option_value_check(c, "Hard", &err));
  EXPECT_EQ(err, "Mode has an unknown choice");

  // Any type other than boolean and choice reads as an integer option.
  ModOption other = integer_option(0, 10, 1);
  other.type = 7;
  EXPECT_TRUE(mod_option_value_check(other, "3", &err));
  EXPECT_FALSE(mod_option_value_check(other, "true", &err));
  EXPECT_EQ(err, "Speed is outside its allowed range");
}

// A value passes when it lies in min..max and equals min plus a whole number of steps: with min 1
// and step 3, 7 is 1 + 2*3. A step of zero or less refuses the value, even min itself.
TEST(ModValues, IntegerOptionRangeAndGrid) {
  struct Case {
    i64 min, max, step;
    const char *value;
    bool ok;
  } cases[] = {
      {0, 10, 2, "4", true},
      {0, 10, 2, "5", false},
      {1, 10, 3, "7", true},
      {0, 10, 1, " 10 ", true},
      {0, 10, 1, "11", false},
      {0, 10, 1, "-1", false},
      {0, 10, 0, "0", false},
      {0, 10, -1, "0", false},
      {0, 10, 1, "1.5", false},
      {0, 10, 1, "false", false},
      // Extreme bounds: the distance from min does not fit in signed 64 bits.
      {INT64_MIN, INT64_MAX, 1, "9223372036854775807", true},
      {INT64_MIN, INT64_MAX, 2, "9223372036854775807", false},
      {INT64_MIN, INT64_MAX, 2, "9223372036854775806", true},
      {INT64_MIN, INT64_MAX, 3, "9223372036854775807", true},
      {INT64_MIN, INT64_MAX, 3, "9223372036854775806", false},
      {INT64_MIN, INT64_MAX, INT64_MAX, "9223372036854775806", true},
      {INT64_MIN, INT64_MAX, INT64_MAX, "9223372036854775807", false},
      {INT64_MIN, INT64_MAX, INT64_MAX, "-1", true},
      {INT64_MIN + 1, INT64_MAX, INT64_MAX, "9223372036854775807", true},
      {INT64_MIN, INT64_MAX, 1, "-9223372036854775808", true},
      {-5, INT64_MAX, 5, "9223372036854775805", true},
  };
  for (const Case &c : cases) {
    std::string err;
    // For the widest range the distance from min to max is 2^64-1. It is odd, so step 2 misses
    // max, but it is divisible by 3, so step 3 reaches it. The sum therefore needs unsigned
    // arithmetic.
    ModOption o = integer_option(c.min, c.max, c.step);
    EXPECT_EQ(mod_option_value_check(o, c.value, &err), c.ok)
        << c.min << ".." << c.max << " step " << c.step << " value " << c.value;
    if (!c.ok) {
      // Unparsable text, a value out of range, one off the grid and a bad step share this one
      // message.
      EXPECT_EQ(err, "Speed is outside its allowed range");
    }
  }
}

} // namespace
