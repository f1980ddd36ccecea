// The input-script runner (see script.h): the loader, which turns the script's text into
// entries, and the per-frame step, which counts down each entry's delay and runs it. A
// script is outside input: every address range is checked against work RAM when the line
// is read, and a line that does not make sense is reported and skipped.
//
// [SECTION] entries and the runner's state
// [SECTION] fields: numbers, hex bytes, button lists
// [SECTION] the loader
// [SECTION] the step and the pokes
#include "host/script.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/cpu_state.h"
#include "core/snes.h"
#include "host/commands.h"
#include "host/host_log.h"
#include "host/settings/settings.h"
#include "host/present.h"
#include "host/title.h"
#include "platform/platform.h"
#include "ppu/ppu.h"
#include "snapshot/framedump.h"
#include "snapshot/savestate_menu.h"
#include "snapshot/state_file.h"

// [SECTION] entries and the runner's state
// The top byte of an entry's kind word; a press has 0 there and its pad bits in bits
// 0-23, a load-state entry its slot in bits 0-3, a command entry turbo's state in bit 0.
enum : u32 {
  SCRIPT_KIND_MASK = 0xFF000000u,
  SCRIPT_PRESS = 0,
  SCRIPT_LOAD_STATE = 0x80u << 24,
  SCRIPT_POKE = 0x40u << 24,
  SCRIPT_FORCE_POKE = 0x20u << 24,
  SCRIPT_RESET = 0x10u << 24,
  SCRIPT_UNTIL = 0x08u << 24,
  SCRIPT_DUMP = 0x04u << 24,
  SCRIPT_QUIT = 0x02u << 24,
  SCRIPT_COMMAND = 0x01u << 24,
};

enum { SCRIPT_FIRST_ENTRIES = 64, SCRIPT_FIRST_POKES = 8, SCRIPT_MAX_WORDS = 8 };

struct ScriptEntry {
  u32 kind;       /* SCRIPT_* in the top byte, the kind's bits below */
  i32 duration;   /* frames: a press's and a poke-for's count; 1 for the other timed kinds */
  i32 delay;      /* frames before the entry starts: the waits since the previous entry */
  u32 address;    /* work-RAM offset of the pokes and of until */
  u8 *data;       /* the poke's bytes (owned) */
  i32 length;
  u8 until_width; /* 1 or 2 bytes, little-endian */
  u8 until_not_equal;
  u16 until_value;
  i32 until_timeout; /* frames */
  i32 until_waited;  /* frames in which the condition did not hold */
  char label[SCRIPT_LABEL_MAX + 1];
  i32 command; /* CMD_TOGGLE_RENDERER, or 0 for turbo */
};

// A force-poke, written before and after every frame from the step that reached it.
struct ScriptPoke {
  u32 address;
  const u8 *data; /* the entry's bytes */
  i32 length;
};

struct ScriptRunner {
  bool loaded;
  ScriptEntry *entries;
  i32 count, capacity;
  i32 index;     /* the current entry; count once the script ran through */
  u8 phase;      /* 1 counting down the entry's delay, 0 the entry runs */
  i32 countdown; /* frames of delay, or of the running entry */
  u8 players;    /* bit 0 a press uses player 1's buttons, bit 1 player 2's */
  ScriptPoke *pokes;
  i32 poke_count, poke_capacity;
};

static ScriptRunner s_script; /* owner: this file */
u8 g_script_done;
u8 g_script_failed;
// Why a line of the loaded script fails the run ("" when none does): the exit line's
// reason. Owner: this file.
static char s_failed_line[SCRIPT_LINE_MAX + 128];

static void *grow_array(void *array, i32 *capacity, i32 first, size_t item) {
  const i32 cap = *capacity ? *capacity * 2 : first;
  void *grown = realloc(array, (size_t)cap * item);
  if (!grown) host_fatal_error("script: out of memory");
  *capacity = cap;
  return grown;
}

// The range [address, address + length) lies inside work RAM.
static bool in_work_ram(u32 address, u64 length) { return (u64)address + length <= SNES_WRAM_SIZE; }

// [SECTION] fields: numbers, hex bytes, button lists
static int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A hexadecimal number with or without 0x, up to max; the whole word must be one.
static bool parse_hex(const char *s, u32 max, u32 *out) {
  if (!s) return false;
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s += 2;
  if (!*s) return false;
  u32 v = 0;
  for (; *s; s++) {
    const int d = hex_digit(*s);
    if (d < 0 || v > (max - (u32)d) / 16) return false;
    v = v * 16 + (u32)d;
  }
  *out = v;
  return true;
}

// A decimal whole number with an optional sign that fits 32 bits; the whole word must be
// one.
static bool parse_decimal(const char *s, i32 *out) {
  if (!s || !*s) return false;
  char *end = nullptr;
  const long long v = strtoll(s, &end, 10);
  if (*end || v < INT_MIN || v > INT_MAX) return false;
  *out = (i32)v;
  return true;
}

// An even number of hex digits into bytes (room for SCRIPT_LINE_MAX / 2); the count, or
// -1 when the text is not such a string.
static i32 parse_hex_bytes(const char *s, u8 *out) {
  const size_t n = strlen(s);
  if (n == 0 || n % 2 || n > SCRIPT_LINE_MAX) return -1;
  for (size_t i = 0; i < n; i += 2) {
    const int hi = hex_digit(s[i]), lo = hex_digit(s[i + 1]);
    if (hi < 0 || lo < 0) return -1;
    out[i / 2] = (u8)(hi << 4 | lo);
  }
  return (i32)(n / 2);
}

static const struct {
  const char *name;
  u32 bit;
} k_buttons[] = {
    {"start", 0x8}, {"select", 0x4}, {"up", 0x10}, {"down", 0x20}, {"left", 0x40},  {"right", 0x80},
    {"a", 0x100},   {"b", 0x1},      {"x", 0x200}, {"y", 0x2},     {"l", 0x400},    {"r", 0x800},
};

static u32 button_bits(const char *part) {
  const char *name = part;
  int shift = 0;
  if (!strncmp(part, "p1:", 3)) name = part + 3;
  else if (!strncmp(part, "p2:", 3)) name = part + 3, shift = 12;
  for (const auto &b : k_buttons)
    if (!strcmp(name, b.name)) return b.bit << shift;
  fprintf(stderr, "script: unknown button '%s'\n", part);
  return 0;
}

u32 script_parse_buttons(const char *text) {
  const char *p = text ? text : "";
  u32 bits = 0;
  for (;;) {
    const size_t n = strcspn(p, "+,|");
    if (n == 0 || n > 31) return 0;
    char part[32];
    memcpy(part, p, n);
    part[n] = 0;
    bits |= button_bits(part);
    if (!p[n]) return bits;
    p += n + 1;
  }
}

// [SECTION] the loader
// One line of the file: its text as read (for the messages) and its words before the
// comment.
struct ScriptLine {
  int number; /* in the file, from 1 */
  char text[SCRIPT_LINE_MAX + 1];
  char buf[SCRIPT_LINE_MAX + 1];
  const char *word[SCRIPT_MAX_WORDS]; /* null past the last word */
};

struct ScriptLoad {
  ScriptRunner *r;
  i32 delay;      /* the waits since the last entry */
  bool done, failed; /* a line that ends the run at its first frame */
  char why[sizeof s_failed_line]; /* the first such line and its fault */
};

static void split_words(ScriptLine *line) {
  char *hash = strchr(line->buf, '#');
  if (hash) *hash = 0;
  char *p = line->buf;
  for (int i = 0; i < SCRIPT_MAX_WORDS; i++) {
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
    line->word[i] = *p ? p : nullptr;
    while (*p && *p != ' ' && !(*p >= '\t' && *p <= '\r')) p++;
    if (*p) *p++ = 0;
  }
}

static void bad_line(const ScriptLine *line) {
  fprintf(stderr, "script: bad %s line: %s\n", line->word[0], line->text);
}

// A line that is skipped, with what is wrong with it.
static void bad_line_because(const ScriptLine *line, const char *why) {
  fprintf(stderr, "script: bad %s line: %s (%s)\n", line->word[0], line->text, why);
}

// A line that ends the run at its first frame as failed: the message, and the first such
// line with its fault as the run's reason to end.
static void failing_line(ScriptLoad *ld, const ScriptLine *line, const char *expected) {
  fprintf(stderr, "script: %s: %s\n", expected, line->text);
  if (!ld->failed &&
      snprintf(ld->why, sizeof ld->why, "script line %d failed (%s: %s)", line->number, expected, line->text) >=
          (int)sizeof ld->why)
    snprintf(ld->why, sizeof ld->why, "script line %d failed (%s)", line->number, expected);
  ld->done = ld->failed = true;
}

// A new entry of the kind, with the waits read since the last one as its delay.
static ScriptEntry *add_entry(ScriptLoad *ld, u32 kind) {
  ScriptRunner *r = ld->r;
  if (r->count == r->capacity)
    r->entries = (ScriptEntry *)grow_array(r->entries, &r->capacity, SCRIPT_FIRST_ENTRIES, sizeof *r->entries);
  ScriptEntry *e = &r->entries[r->count++];
  memset(e, 0, sizeof *e);
  e->kind = kind;
  e->duration = 1;
  e->delay = ld->delay;
  ld->delay = 0;
  return e;
}

// wait N: N frames, a whole number from 0 to 2,147,483,647, added to the next entry's
// delay (the sum stops at that largest count). A line without such a number is reported
// with its fault and adds nothing.
static void read_wait(ScriptLoad *ld, const ScriptLine *line) {
  const char *w = line->word[1];
  if (!w) return bad_line_because(line, "no frame count");
  i32 n;
  if (!parse_decimal(w, &n)) {
    // Past 32 bits: a run of digits (with a sign) that parse_decimal cannot hold.
    const char *digits = w + (*w == '-' || *w == '+');
    const bool number = *digits && strspn(digits, "0123456789") == strlen(digits);
    if (!number) return bad_line_because(line, "the frame count is no whole number");
    return bad_line_because(line, *w == '-' ? "the frame count is negative"
                                            : "the frame count is larger than 2147483647");
  }
  if (n < 0) return bad_line_because(line, "the frame count is negative");
  ld->delay = n > INT_MAX - ld->delay ? INT_MAX : ld->delay + n;
}

static void read_press(ScriptLoad *ld, const ScriptLine *line) {
  const u32 bits = script_parse_buttons(line->word[1]) & 0xFFFFFFu;
  i32 n = 1;
  if (line->word[2] && !parse_decimal(line->word[2], &n)) n = 1;
  ScriptEntry *e = add_entry(ld, SCRIPT_PRESS | bits);
  e->duration = n;
  if (bits & 0xFFFu) ld->r->players |= 1;
  if (bits & 0xFFF000u) ld->r->players |= 2;
}

static void read_turbo(ScriptLoad *ld, const ScriptLine *line) {
  const char *w = line->word[1];
  if (w && (!strcmp(w, "on") || !strcmp(w, "off"))) {
    add_entry(ld, SCRIPT_COMMAND | (w[1] == 'n' ? 1u : 0u));
    return;
  }
  failing_line(ld, line, "expected 'turbo on' or 'turbo off'");
}

static void read_renderer(ScriptLoad *ld, const ScriptLine *line) {
  if (line->word[1] && !strcmp(line->word[1], "toggle")) {
    add_entry(ld, SCRIPT_COMMAND)->command = CMD_TOGGLE_RENDERER;
    return;
  }
  failing_line(ld, line, "expected 'renderer toggle'");
}

// Slots 0-11 and the quick slot 12; any other number names no slot.
static void read_loadstate(ScriptLoad *ld, const ScriptLine *line) {
  i32 slot;
  if (!parse_decimal(line->word[1], &slot) || slot < 0 || slot > STATE_SLOT_QUICK) {
    bad_line(line);
    return;
  }
  add_entry(ld, SCRIPT_LOAD_STATE | (u32)slot);
}

static void read_reset(ScriptLoad *ld, const ScriptLine *) { add_entry(ld, SCRIPT_RESET); }

// poke, pokefor and forcepoke: the address and the bytes, read as words of their own (a
// poke can carry far more digits than the other commands' fields). A malformed line, or
// bytes that do not fit work RAM, is reported with its fault and skipped.
static void read_poke(ScriptLoad *ld, const ScriptLine *line) {
  const char *cmd = line->word[0];
  u32 address;
  u8 bytes[SCRIPT_LINE_MAX / 2 + 1];
  if (!parse_hex(line->word[1], SNES_WRAM_SIZE - 1, &address))
    return bad_line_because(line, "the address is no work-RAM offset");
  if (!line->word[2]) return bad_line_because(line, "no bytes");
  const i32 length = parse_hex_bytes(line->word[2], bytes);
  if (length < 1) return bad_line_because(line, "the bytes are not pairs of hex digits");
  if (!in_work_ram(address, (u64)length)) return bad_line_because(line, "the bytes run past the end of work RAM");
  i32 frames = 1;
  if (!strcmp(cmd, "pokefor")) {
    if (line->word[3] && !parse_decimal(line->word[3], &frames))
      return bad_line_because(line, "the frame count is no whole number");
    if (frames < 1) frames = 1;
  }
  u8 *data = (u8 *)malloc((size_t)length);
  if (!data) host_fatal_error("script: out of memory");
  memcpy(data, bytes, (size_t)length);
  ScriptEntry *e = add_entry(ld, !strcmp(cmd, "forcepoke") ? SCRIPT_FORCE_POKE : SCRIPT_POKE);
  e->address = address;
  e->data = data;
  e->length = length;
  e->duration = frames;
}

// until and until16: the address and its width must lie in work RAM, the value must fit
// the width (a byte above FF could never equal the byte), the time-out is a count.
static void read_until(ScriptLoad *ld, const ScriptLine *line) {
  const u8 width = !strcmp(line->word[0], "until16") ? 2 : 1;
  const char *op = line->word[2];
  u32 address, value;
  i32 timeout = SCRIPT_UNTIL_TIMEOUT;
  const bool ok = parse_hex(line->word[1], SNES_WRAM_SIZE - 1, &address) && in_work_ram(address, width) && op &&
                  (!strcmp(op, "==") || !strcmp(op, "!=")) &&
                  parse_hex(line->word[3], width == 2 ? 0xFFFFu : 0xFFu, &value) &&
                  (!line->word[4] || (parse_decimal(line->word[4], &timeout) && timeout >= 0));
  if (!ok) {
    bad_line(line);
    return;
  }
  ScriptEntry *e = add_entry(ld, SCRIPT_UNTIL);
  e->address = address;
  e->until_width = width;
  e->until_not_equal = op[0] == '!';
  e->until_value = (u16)value;
  e->until_timeout = timeout;
}

// The label names files in MORVEK_DUMP_DIR: no separators and no "..", so the dump
// stays in that folder.
static void read_dump(ScriptLoad *ld, const ScriptLine *line) {
  const char *label = line->word[1];
  if (!label || strlen(label) > SCRIPT_LABEL_MAX || strpbrk(label, "/\\") || strstr(label, "..")) {
    bad_line(line);
    return;
  }
  snprintf(add_entry(ld, SCRIPT_DUMP)->label, SCRIPT_LABEL_MAX + 1, "%s", label);
}

static void read_quit(ScriptLoad *ld, const ScriptLine *) { add_entry(ld, SCRIPT_QUIT); }

static const struct {
  const char *name;
  void (*read)(ScriptLoad *ld, const ScriptLine *line);
} k_commands[] = {
    {"wait", read_wait},         {"press", read_press}, {"turbo", read_turbo},   {"renderer", read_renderer},
    {"loadstate", read_loadstate}, {"reset", read_reset}, {"poke", read_poke},     {"pokefor", read_poke},
    {"forcepoke", read_poke},    {"until", read_until}, {"until16", read_until}, {"dump", read_dump},
    {"quit", read_quit},
};

static void read_line(ScriptLoad *ld, ScriptLine *line) {
  split_words(line);
  const char *cmd = line->word[0];
  if (!cmd) return;
  for (const auto &c : k_commands)
    if (!strcmp(cmd, c.name)) {
      c.read(ld, line);
      return;
    }
  fprintf(stderr, "script: unknown command '%s'\n", cmd);
}

static void free_runner(ScriptRunner *r) {
  for (i32 i = 0; i < r->count; i++) free(r->entries[i].data);
  free(r->entries);
  free(r->pokes);
  memset(r, 0, sizeof *r);
}

void script_unload(void) {
  free_runner(&s_script);
  g_script_done = g_script_failed = 0;
  s_failed_line[0] = 0;
}

void script_load_text(const char *text, size_t len, const char *name) {
  ScriptRunner next = {};
  next.loaded = true;
  ScriptLoad ld = {&next, 0, false, false, ""};
  ScriptLine line;
  size_t at = 0;
  for (int number = 1; at < len; number++) {
    const char *start = text + at;
    const char *nl = (const char *)memchr(start, '\n', len - at);
    size_t n = nl ? (size_t)(nl - start) : len - at;
    at += n + (nl ? 1 : 0);
    if (n && start[n - 1] == '\r') n--;
    if (n > SCRIPT_LINE_MAX) {
      fprintf(stderr, "script: line %d too long\n", number);
      continue;
    }
    line.number = number;
    memcpy(line.text, start, n);
    line.text[n] = 0;
    memcpy(line.buf, line.text, n + 1);
    read_line(&ld, &line);
  }
  script_unload();
  s_script = next;
  g_script_done = ld.done;
  g_script_failed = ld.failed;
  memcpy(s_failed_line, ld.why, sizeof s_failed_line);
  if (s_script.count > 0) {
    s_script.phase = 1;
    s_script.countdown = s_script.entries[0].delay;
    fprintf(stderr, "script: loaded %d entries from '%s'\n", s_script.count, name ? name : "");
  }
}

// The file's bytes (a regular file of at most SCRIPT_FILE_MAX_BYTES, opened without
// waiting on a pipe or a device); null when it cannot be read.
static char *read_script_file(const char *path, size_t *len) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  char *buf = nullptr;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (st.st_size > SCRIPT_FILE_MAX_BYTES) {
      fprintf(stderr, "script: '%s' is larger than %d bytes\n", path, SCRIPT_FILE_MAX_BYTES);
    } else {
      const size_t size = (size_t)st.st_size;
      buf = (char *)malloc(size ? size : 1);
      if (!buf) host_fatal_error("script: out of memory");
      size_t got = 0;
      while (got < size) {
        const ssize_t r = read(fd, buf + got, size - got);
        if (r <= 0) break;
        got += (size_t)r;
      }
      if (got != size) {
        free(buf);
        buf = nullptr;
      }
      *len = size;
    }
  }
  close(fd);
  return buf;
}

int script_load(const char *path) {
  size_t len = 0;
  char *text = path ? read_script_file(path, &len) : nullptr;
  if (!text) {
    fprintf(stderr, "script: cannot open '%s'\n", path ? path : "");
    return 0;
  }
  script_load_text(text, len, path);
  free(text);
  return 1;
}

bool script_active(void) { return s_script.loaded; }

// [SECTION] the step and the pokes
void host_apply_pokes(void) {
  for (i32 i = 0; i < s_script.poke_count; i++) {
    const ScriptPoke *p = &s_script.pokes[i];
    if (in_work_ram(p->address, (u64)p->length)) memcpy(g_ram + p->address, p->data, (size_t)p->length);
  }
}

static void add_permanent_poke(ScriptRunner *r, const ScriptEntry *e) {
  if (r->poke_count == r->poke_capacity)
    r->pokes = (ScriptPoke *)grow_array(r->pokes, &r->poke_capacity, SCRIPT_FIRST_POKES, sizeof *r->pokes);
  r->pokes[r->poke_count++] = ScriptPoke{e->address, e->data, e->length};
}

static void next_entry(ScriptRunner *r) {
  r->index++;
  r->phase = 1;
  r->countdown = r->index < r->count ? r->entries[r->index].delay : 0;
}

static bool until_holds(const ScriptEntry *e) {
  u32 v = g_ram[e->address];
  if (e->until_width == 2) v |= (u32)g_ram[e->address + 1] << 8;
  return (v == e->until_value) != (e->until_not_equal != 0);
}

// The state dump of the frame buffer as the PPU wrote it: render-width rows for a
// widescreen title, 256-pixel rows otherwise.
static void run_dump(const ScriptEntry *e) {
  const char *dir = platform_getenv("MORVEK_DUMP_DIR");
  const int pitch = g_title && g_title->widescreen ? g_render_width * 4 : 1024;
  const int partial = state_dump(dir ? dir : "", e->label, g_frame_buffer, pitch, g_side_margin, g_render_height,
                                 g_frame_counter);
  fprintf(stderr, "script f=%u dump %s %s\n", g_frame_counter, e->label, partial ? "partial" : "ok");
}

static void run_command(const ScriptEntry *e) {
  if (e->command == CMD_TOGGLE_RENDERER) {
    host_command(CMD_TOGGLE_RENDERER, 1);
    fprintf(stderr, "script f=%u renderer=%s\n", g_frame_counter, g_render_flags & 1u ? "new" : "reference");
    return;
  }
  g_turbo = (e->kind & 1u) != 0;
  fprintf(stderr, "script f=%u turbo %s\n", g_frame_counter, g_turbo ? "on" : "off");
}

// An entry that acts at once; false when it holds the script in this step (an until
// whose condition does not hold).
static bool run_instant(ScriptEntry *e) {
  switch (e->kind & SCRIPT_KIND_MASK) {
  case SCRIPT_UNTIL:
    if (!until_holds(e)) {
      if (e->until_waited < INT_MAX) e->until_waited++;
      if (e->until_waited > e->until_timeout) {
        fprintf(stderr, "script f=%u until %05X timed out after %d frames\n", g_frame_counter, e->address,
                e->until_timeout);
        g_script_done = g_script_failed = 1;
      }
      return false;
    }
    fprintf(stderr, "script f=%u until %05X ok after %d frames\n", g_frame_counter, e->address, e->until_waited);
    return true;
  case SCRIPT_DUMP: run_dump(e); return true;
  case SCRIPT_COMMAND: run_command(e); return true;
  case SCRIPT_QUIT:
    fprintf(stderr, "script f=%u quit\n", g_frame_counter);
    g_script_done = 1;
    return true;
  default: return true; /* not an instant kind: never called for one */
  }
}

static bool timed_kind(u32 kind) {
  switch (kind & SCRIPT_KIND_MASK) {
  case SCRIPT_PRESS:
  case SCRIPT_LOAD_STATE:
  case SCRIPT_RESET:
  case SCRIPT_POKE:
  case SCRIPT_FORCE_POKE: return true;
  default: return false;
  }
}

// One frame of the script: the delays count down one frame a step; instant entries run
// one after the other in the step their delay ends; a timed entry of N frames acts in N
// steps and moves on in the step after them.
static u32 script_advance(ScriptRunner *r) {
  if (g_script_done) return 0;
  ScriptEntry *e = nullptr;
  for (;;) {
    if (r->index >= r->count) return 0;
    e = &r->entries[r->index];
    if (r->phase == 1) {
      if (r->countdown > 0) {
        r->countdown--;
        return 0;
      }
      r->countdown = e->duration;
      r->phase = 0;
    }
    if (timed_kind(e->kind)) break;
    if (!run_instant(e)) return 0;
    next_entry(r);
    if (g_script_done) return 0;
  }
  if (r->countdown < 1) {
    next_entry(r);
    return 0;
  }
  r->countdown--;
  switch (e->kind & SCRIPT_KIND_MASK) {
  case SCRIPT_LOAD_STATE:
    // A slot that is not loaded is said by the loader, and here with its reason: the
    // game goes on as it was, and so does the script.
    if (!snes_state_slot(0, (int)(e->kind & 15u)))
      fprintf(stderr, "script f=%u loadstate %u: not loaded (%s); the script goes on\n", g_frame_counter,
              e->kind & 15u, snes_state_refusal());
    host_after_state_load();
    return 0;
  case SCRIPT_RESET: host_console_reset(); return 0;
  case SCRIPT_POKE:
    if (in_work_ram(e->address, (u64)e->length)) memcpy(g_ram + e->address, e->data, (size_t)e->length);
    return 0;
  case SCRIPT_FORCE_POKE: add_permanent_poke(r, e); return 0;
  default: return e->kind & 0xFFFFFFu; /* a press */
  }
}

ScriptStep script_step(u32 frame) {
  (void)frame;
  host_apply_pokes();
  ScriptStep out = {};
  if (!s_script.loaded) return out;
  out.pad = script_advance(&s_script);
  out.finished = g_script_done != 0;
  out.timed_out = g_script_failed != 0;
  if (out.finished) out.reason = s_failed_line[0] ? s_failed_line : out.timed_out ? "script until timed out" : "script quit";
  out.connect_p1 = (s_script.players & 1) != 0;
  out.connect_p2 = (s_script.players & 2) != 0;
  return out;
}
