// Value forms of the mod system's text files, parsed by hand: the C library's number
// readers accept leading blanks and signs in places these forms refuse them.
#include "mods/mod_values.h"

#include <cstdint>
#include <cstdlib>

#include "platform/outside_file.h"

// Loads mod text files whole and turns their value texts into checked booleans, integers, strings
// and address pairs. The parsers share one trimming step and, for numbers, one digit accumulator
// that refuses overflow. The forms build on each other: a pair is two unsigned numbers, and a
// quoted unsigned number first goes through the string form. Nothing is kept between calls. The
// scalar and single-pair parsers store their output only after every test has passed, while the
// list parser fills its list as it goes.
bool mod_read_text_file(const std::string &path, std::string &text, std::string *why) {
  const u64 k_max = 16u << 20;
  u64 length = 0;
  PlatformFileKind kind = PLATFORM_FILE_REGULAR;
  u8 *bytes = platform_read_regular(path.c_str(), k_max, &length, &kind);
  if (!bytes) {
    if (why) *why = platform_file_kind_text(kind);
    return false;
  }
  // The explicit length keeps any zero byte of the file in the text instead of ending it there.
  text.assign((const char *)bytes, (size_t)length);
  free(bytes);
  return true;
}

// Compared directly because isspace depends on the locale and is undefined for a negative char.
static bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A string left open keeps the rest of the line, "#" included. The blank before a cut comment
// stays for the parsers to trim.
std::string mod_toml_strip_comment(const std::string &line) {
  bool in_string = false;
  for (size_t i = 0; i < line.size(); i++) {
    char c = line[i];
    if (in_string) {
      if (c == '\\')
        i++;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '#') {
      return line.substr(0, i);
    }
  }
  return line;
}

std::string mod_trim(const std::string &text) {
  size_t b = 0, e = text.size();
  while (b < e && is_blank(text[b]))
    b++;
  while (e > b && is_blank(text[e - 1]))
    e--;
  return text.substr(b, e - b);
}

bool mod_parse_bool(const std::string &text, bool &out) {
  std::string t = mod_trim(text);
  if (t == "true")
    out = true;
  else if (t == "false")
    out = false;
  else
    return false;
  return true;
}

static int digit_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  // 99 is above every base used, so the d >= base test refuses the character.
  return 99;
}

// Digits of `base` from t[i] to the end, at least one, accumulated without passing 2^64-1.
static bool parse_digits(const std::string &t, size_t i, unsigned base, u64 &out) {
  // This refuses a lone sign, and "0x" with nothing after it.
  if (i >= t.size())
    return false;
  u64 v = 0;
  for (; i < t.size(); i++) {
    unsigned d = (unsigned)digit_value(t[i]);
    // Tested before multiplying, since a wrapped v could not be recognised afterwards. In base 10
    // with v = 1844674407370955161, a next digit of 5 gives exactly 2^64-1 and passes, while 6 is
    // refused.
    if (d >= base || v > (UINT64_MAX - d) / base)
      return false;
    v = v * base + d;
  }
  out = v;
  return true;
}

bool mod_parse_i64(const std::string &text, i64 &out) {
  std::string t = mod_trim(text);
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-'))
    negative = t[i++] == '-';
  u64 magnitude;
  if (!parse_digits(t, i, 10, magnitude))
    return false;
  // The negative side reaches one further: 9223372036854775808 is accepted only with a minus.
  const u64 limit = negative ? (u64)INT64_MAX + 1 : (u64)INT64_MAX;
  if (magnitude > limit)
    return false;
  // Negated while unsigned, because -2^63 has no positive i64 counterpart to negate.
  out = negative ? (i64)(0 - magnitude) : (i64)magnitude;
  return true;
}

bool mod_parse_u32(const std::string &text, u32 &out) {
  std::string t = mod_trim(text);
  if (t.size() > 1 && t[0] == '"') {
    std::string content;
    if (!mod_parse_string(t, content))
      return false;
    t = mod_trim(content);
  } else if (!t.empty() && t[0] == '\'') {
    return false;
  }
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-'))
    negative = t[i++] == '-';
  u64 v;
  bool ok;
  if (t.size() - i >= 2 && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X'))
    ok = parse_digits(t, i + 2, 16, v);
  else if (i < t.size() && t[i] == '0')
    ok = parse_digits(t, i, 8, v);
  else
    ok = parse_digits(t, i, 10, v);
  if (!ok)
    return false;
  // "-1" becomes 2^64-1 and fails the 32-bit test below, "-0" stays 0, and "-18446744073709551615"
  // comes out as 1.
  if (negative)
    v = 0 - v;
  if (v > 0xFFFFFFFFu)
    return false;
  out = (u32)v;
  return true;
}

bool mod_parse_string(const std::string &text, std::string &out) {
  std::string t = mod_trim(text);
  // The size test stops a single quote character from serving as both opening and closing quote.
  if (t.size() < 2 || t.front() != '"' || t.back() != '"')
    return false;
  std::string s;
  const size_t end = t.size() - 1;
  for (size_t i = 1; i < end; i++) {
    char c = t[i];
    if (c != '\\') {
      s += c;
      continue;
    }
    if (i + 1 >= end)
      return false; // the backslash would swallow the closing quote
    switch (t[++i]) {
    case '"': s += '"'; break;
    case '\\': s += '\\'; break;
    case 'n': s += '\n'; break;
    case 'r': s += '\r'; break;
    case 't': s += '\t'; break;
    default: return false;
    }
  }
  out = std::move(s);
  return true;
}

// "address=value" split at the first "=", both sides in the unsigned form.
static bool parse_pair(const std::string &item, u32 &address, u32 &value) {
  // With "1=2=3" the value side is "2=3", which the number form refuses.
  size_t eq = item.find('=');
  if (eq == std::string::npos)
    return false;
  return mod_parse_u32(item.substr(0, eq), address) && mod_parse_u32(item.substr(eq + 1), value);
}

bool mod_parse_u32_pair(const std::string &text, u32 &address, u8 &value) {
  std::string t = mod_trim(text);
  u32 a, v;
  if (t.empty() || !parse_pair(t, a, v) || a >= 0x20000 || v > 0xFF)
    return false;
  address = a;
  value = (u8)v;
  return true;
}

bool mod_parse_pair_list(const std::string &text, std::vector<ModBootPoke> &list) {
  list.clear();
  std::string t = mod_trim(text);
  size_t start = 0;
  // start may equal the size: after the trailing comma of "1=2," one empty item is read and
  // skipped, then start passes the end.
  while (start <= t.size()) {
    size_t comma = t.find(',', start);
    if (comma == std::string::npos)
      comma = t.size();
    std::string item = mod_trim(t.substr(start, comma - start));
    start = comma + 1;
    if (item.empty())
      continue;
    u32 a, v;
    if (!parse_pair(item, a, v) || a > 0xFFFFFF || v > 0xFF)
      return false;
    // Tested only once a further pair has parsed, so empty items after a full list still pass. On
    // failure the pairs already read stay in the list.
    if (list.size() >= MOD_VARIANT_MAX_BOOT_POKES)
      return false;
    list.push_back(ModBootPoke{a, (u8)v});
  }
  return true;
}

static bool fail_value(const ModOption &option, const char *ending, std::string *error) {
  if (error)
    *error = option.label + ending;
  return false;
}

bool mod_option_value_check(const ModOption &option, const std::string &value, std::string *error) {
  if (option.type == MOD_OPTION_BOOLEAN) {
    // Compared without trimming, so " true" fails here although mod_parse_bool takes it.
    if (value != "true" && value != "false")
      return fail_value(option, " must be true or false", error);
    return true;
  }
  if (option.type == MOD_OPTION_CHOICE) {
    for (const ModChoice &c : option.choices)
      if (c.value == value)
        return true;
    return fail_value(option, " has an unknown choice", error);
  }
  i64 v;
  // The step test also guards the remainder below against a zero divisor.
  if (!mod_parse_i64(value, v) || v < option.min || v > option.max || option.step <= 0)
    return fail_value(option, " is outside its allowed range", error);
  // min <= v here, so the distance fits in 64 unsigned bits even for extreme bounds.
  u64 distance = (u64)v - (u64)option.min;
  // The grid starts at min, not at zero: with min 5 and step 10, 25 passes (20 % 10 = 0) and 20
  // fails (15 % 10 = 5).
  if (distance % (u64)option.step != 0)
    return fail_value(option, " is outside its allowed range", error);
  return true;
}
