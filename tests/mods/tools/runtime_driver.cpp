// The driver's main: reads verbs from its arguments (each argument one whole verb line) or,
// with no arguments or "-", from standard input one a line; looks each up in the verb tables
// and runs it with standard error caught, so the output of a run is one ordered stream.
//
// "help" lists every verb. A line is split at blanks; "..." quotes an argument (with \" \\ \n \t and \xHH escapes),
// "" is an empty argument and @null a null pointer. Empty lines and lines starting with "#"
// are skipped.
//
// Exit status: 0 when every verb ran, 1 when a verb could not run, 2 for a line that names no
// verb or gives the wrong number of arguments (the run stops there).
#include "runtime_driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <unistd.h>
#include <vector>

// Every table the driver searches, in order; the first row with the name wins.
static const DriverVerb *const k_tables[] = {k_runtime_verbs, k_provider_verbs};

std::string driver_json_text(const std::string &text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else if (c < 0x20 || c >= 0x7F) {
      char esc[8];
      snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += (char)c;
    }
  }
  return out + "\"";
}

void driver_put_text(const char *key, const char *text) {
  printf("%s: %s\n", key, text ? driver_json_text(text).c_str() : "null");
}

void driver_put_int(const char *key, long long value) { printf("%s: %lld\n", key, value); }

bool driver_parse_number(const char *text, long long &out) {
  if (!text || !*text) return false;
  const char *digits = text;
  int base = 10;
  if (text[0] == '$') {
    digits = text + 1;
    base = 16;
  } else if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    digits = text + 2;
    base = 16;
  }
  if (!*digits) return false;
  char *end = nullptr;
  out = strtoll(digits, &end, base);
  return *end == 0;
}

static int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits one line; an argument that is exactly @null (unquoted) is marked in `is_null`.
static bool split_line(const std::string &line, std::vector<std::string> &words, std::vector<bool> &is_null,
                       std::string &why) {
  size_t i = 0;
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
    if (i >= line.size()) return true;
    std::string w;
    bool quoted = false;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
      if (line[i] != '"') {
        w += line[i++];
        continue;
      }
      quoted = true;
      i++;
      while (true) {
        if (i >= line.size()) {
          why = "unterminated quote";
          return false;
        }
        char c = line[i++];
        if (c == '"') break;
        if (c != '\\') {
          w += c;
          continue;
        }
        if (i >= line.size()) {
          why = "unterminated quote";
          return false;
        }
        c = line[i++];
        if (c == 'n') w += '\n';
        else if (c == 't') w += '\t';
        else if (c == 'x') {
          const int hi = i < line.size() ? hex_digit(line[i]) : -1;
          const int lo = i + 1 < line.size() ? hex_digit(line[i + 1]) : -1;
          if (hi < 0 || lo < 0) {
            why = "\\x needs two hex digits";
            return false;
          }
          w += (char)(hi << 4 | lo);
          i += 2;
        } else w += c;
      }
    }
    is_null.push_back(!quoted && w == "@null");
    words.push_back(w);
  }
}

static const DriverVerb *find_verb(const std::string &name) {
  for (const DriverVerb *table : k_tables)
    for (const DriverVerb *v = table; v->name; v++)
      if (name == v->name) return v;
  return nullptr;
}

static void put_help(void) {
  for (const DriverVerb *table : k_tables)
    for (const DriverVerb *v = table; v->name; v++) printf("  %s %s\n", v->name, v->usage);
}

// Runs `verb` with standard error sent to a temporary file, then prints what was caught.
static bool run_caught(const DriverVerb *verb, const char *const *args, int count) {
  fflush(stdout);
  fflush(stderr);
  FILE *caught = tmpfile();
  const int saved = dup(2);
  if (!caught || saved < 0 || dup2(fileno(caught), 2) < 0) {
    fprintf(stderr, "mods_runtime_driver: cannot catch standard error\n");
    exit(1);
  }
  const bool ok = verb->run(args, count);
  fflush(stdout);
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  rewind(caught);
  std::string line;
  for (int c; (c = fgetc(caught)) != EOF;) {
    if (c != '\n') {
      line += (char)c;
      continue;
    }
    driver_put_text("stderr", line.c_str());
    line.clear();
  }
  if (!line.empty()) driver_put_text("stderr", line.c_str());
  fclose(caught);
  return ok;
}

// One line: 0 ran, 1 the verb failed, 2 not a verb line; -1 a line to skip.
static int run_line(const std::string &raw) {
  std::string line = raw;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos || line[first] == '#') return -1;
  std::vector<std::string> words;
  std::vector<bool> is_null;
  std::string why;
  printf("> %s\n", line.c_str() + first);
  if (!split_line(line, words, is_null, why)) {
    driver_put_text("usage_error", why.c_str());
    return 2;
  }
  if (words[0] == "help" && words.size() == 1) {
    put_help();
    return 0;
  }
  const DriverVerb *verb = find_verb(words[0]);
  if (!verb) {
    driver_put_text("usage_error", ("no verb " + words[0]).c_str());
    put_help();
    return 2;
  }
  const int count = (int)words.size() - 1;
  if (count < verb->min_args || count > verb->max_args) {
    driver_put_text("usage_error", (std::string(verb->name) + " " + verb->usage).c_str());
    return 2;
  }
  std::vector<const char *> args;
  for (int i = 1; i <= count; i++) args.push_back(is_null[i] ? nullptr : words[i].c_str());
  return run_caught(verb, args.data(), count) ? 0 : 1;
}

int main(int argc, char **argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  int status = 0;
  auto take = [&](const std::string &line) {
    const int r = run_line(line);
    if (r > status) status = r;
    return r != 2;
  };
  if (argc < 2 || (argc == 2 && !strcmp(argv[1], "-"))) {
    std::string line;
    while (std::getline(std::cin, line))
      if (!take(line)) break;
  } else {
    for (int i = 1; i < argc; i++)
      if (!take(argv[i])) break;
  }
  fflush(stdout);
  return status;
}
