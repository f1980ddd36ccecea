// The public SPC700 single-instruction vectors (1,000 cases per opcode) against the core on
// a flat 64 KiB bus: registers, memory and cycle count must match, except where this core
// departs from those cases on purpose:
//   - EI ($A0) and DI ($C0) take 2 cycles here, 3 in the cases (1,000 cases each);
//   - SLEEP ($EF) and STOP ($FF) cost 3 cycles here (hardware documentation); the cases
//     count the idle cycles of the halted core as part of the instruction.
// The number of cases each departure explains is printed at the end.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apu/apu.h"
#include "apu/spc700.h"
#include "support/shared_files.h"
#include "support/test_command.h"

namespace {

// A small reader for the vector files: objects, arrays, numbers, strings, null.
struct Json {
  const char *p;
  const char *end;
  // Commas and colons count as white space here, so separators are skipped without being checked:
  // "[1,2]" and "[1 2]" read the same.
  void ws() {
    while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t' || *p == ',' || *p == ':')) p++;
  }
  bool peek(char c) {
    ws();
    return p < end && *p == c;
  }
  // Moves past the character only on a match, so a loop on !eat(close) tests for the end of a list
  // and leaves the next element in place.
  bool eat(char c) {
    if (!peek(c)) return false;
    p++;
    return true;
  }
  // Returns -1 for null.
  long number() {
    ws();
    // The length test comes first so that the comparison stays inside the text when fewer than
    // four characters remain.
    if (p + 4 <= end && !strncmp(p, "null", 4)) {
      p += 4;
      return -1;
    }
    char *e;
    long v = strtol(p, &e, 10);
    p = e;
    return v;
  }
  // Copies a string (no escapes occur in these files) into buf.
  void string(char *buf, size_t cap) {
    ws();
    size_t n = 0;
    if (p < end && *p == '"') p++;
    while (p < end && *p != '"') {
      // One byte is kept back for the terminator. A longer string is cut in buf but still read to
      // its closing quote, which leaves the reader at the next item.
      if (n + 1 < cap) buf[n++] = *p;
      p++;
    }
    if (p < end) p++;
    if (cap) buf[n] = 0;
  }
  void skip_value() {
    ws();
    if (*p == '"') {
      // The text is thrown away, so cutting it to seven characters does no harm.
      char tmp[8];
      string(tmp, sizeof tmp);
    } else if (*p == '[' || *p == '{') {
      char open = *p, close = open == '[' ? ']' : '}';
      p++;
      while (!eat(close)) {
        // Inside an object a key stands before each value; the colon between them goes with the
        // white space.
        if (open == '{') {
          char k[8];
          string(k, sizeof k);
        }
        skip_value();
      }
    } else {
      number();
    }
  }
};

// One side of a case, before or after the instruction. The first nram entries of addr and val are
// pairs: val[k] is the byte at addr[k].
struct CpuView {
  long pc, a, x, y, sp, psw;
  int nram;
  u16 addr[64];
  u8 val[64];
};

struct Case {
  char name[32];
  CpuView init, fin;
  int ncycles;
};

bool parse_view(Json &j, CpuView &v) {
  // The caller reuses one Case for a whole file, so the previous case's registers and nram must be
  // cleared first.
  v = CpuView{};
  if (!j.eat('{')) return false;
  while (!j.eat('}')) {
    char key[16];
    j.string(key, sizeof key);
    if (!strcmp(key, "ram")) {
      j.eat('[');
      while (!j.eat(']')) {
        j.eat('[');
        long a = j.number(), d = j.number();
        j.eat(']');
        // Pairs past the 64th are still parsed, so the reader keeps its place, but they are not
        // stored.
        if (v.nram < 64) {
          v.addr[v.nram] = (u16)a;
          v.val[v.nram] = (u8)d;
          v.nram++;
        }
      }
    } else {
      long n = j.number();
      if (!strcmp(key, "pc")) v.pc = n;
      else if (!strcmp(key, "a")) v.a = n;
      else if (!strcmp(key, "x")) v.x = n;
      else if (!strcmp(key, "y")) v.y = n;
      else if (!strcmp(key, "sp")) v.sp = n;
      else if (!strcmp(key, "psw")) v.psw = n;
    }
  }
  return true;
}

bool parse_case(Json &j, Case &c) {
  if (!j.eat('{')) return false;
  c.ncycles = 0;
  while (!j.eat('}')) {
    char key[16];
    j.string(key, sizeof key);
    if (!strcmp(key, "name")) j.string(c.name, sizeof c.name);
    else if (!strcmp(key, "initial")) parse_view(j, c.init);
    else if (!strcmp(key, "final")) parse_view(j, c.fin);
    else if (!strcmp(key, "cycles")) {
      // Only the number of entries matters: each one stands for a cycle, so a list of four entries
      // gives ncycles = 4 whatever they hold.
      j.eat('[');
      while (!j.eat(']')) {
        j.skip_value();
        c.ncycles++;
      }
    } else {
      j.skip_value();
    }
  }
  return true;
}

// Reads a whole gzipped file through zcat; null when it cannot be read.
char *read_gz(const char *path, size_t *len) {
  char cmd[PATH_MAX + 32];
  snprintf(cmd, sizeof cmd, "zcat '%s' 2>/dev/null", path);
  FILE *f = test_popen(cmd, "r");
  if (!f) return nullptr;
  size_t cap = 1 << 20, n = 0;
  char *buf = (char *)malloc(cap);
  for (;;) {
    // The buffer doubles when full, from 1 MiB to 2 MiB, then 4 MiB, so the fread below has room
    // for at least one byte.
    if (n == cap) buf = (char *)realloc(buf, cap *= 2);
    size_t got = fread(buf + n, 1, cap - n, f);
    if (!got) break;
    n += got;
  }
  pclose(f);
  *len = n;
  // The pipe can open even when zcat fails, so a missing or unreadable file shows up here as no
  // output. Otherwise the caller owns the buffer and frees it.
  if (!n) {
    free(buf);
    return nullptr;
  }
  return buf;
}

u8 flat_read(Apu *apu, u16 a) { return apu->aram[a]; }
void flat_write(Apu *apu, u16 a, u8 v) { apu->aram[a] = v; }

// Runs each case as a single instruction: load the initial state, step the core once, compare with
// the final state, then wipe the bytes used. One Apu serves all 256 files, so nothing may leak
// from one case into the next.
TEST(Spc700Vectors, EveryOpcodeMatchesThePublicCases) {
  char probe[PATH_MAX];
  snprintf(probe, sizeof probe, "%s/vectors/spc700/00.json.gz", MORVEK_SHARED_DIR);
  REQUIRE_SHARED_FILE(probe);

  Apu *apu = apu_new();
  ASSERT_NE(apu, nullptr);
  Spc *s = apu->spc;
  s->read = flat_read;
  s->write = flat_write;
  memset(apu->aram, 0, sizeof apu->aram);

  long cases = 0, eidi = 0, halt = 0;
  int failures = 0;
  for (int op = 0; op < 256; op++) {
    char path[PATH_MAX];
    snprintf(path, sizeof path, "%s/vectors/spc700/%02x.json.gz", MORVEK_SHARED_DIR, op);
    size_t len = 0;
    char *text = read_gz(path, &len);
    if (!text) {
      ADD_FAILURE() << "cannot read " << path;
      continue;
    }
    Json j{text, text + len};
    j.eat('[');
    Case c;
    int op_failures = 0;
    while (!j.eat(']') && j.p < j.end) {
      if (!parse_case(j, c)) break;
      cases++;
      for (int k = 0; k < c.init.nram; k++) apu->aram[c.init.addr[k]] = c.init.val[k];
      s->pc = (u16)c.init.pc;
      s->a = (u8)c.init.a;
      s->x = (u8)c.init.x;
      s->y = (u8)c.init.y;
      s->sp = (u8)c.init.sp;
      spc_set_psw(s, (u8)c.init.psw);
      // A SLEEP or STOP case leaves the core halted; without this the next case would fetch
      // nothing.
      s->stopped = 0;
      int cyc = spc_runOpcode(s);

      bool regs_ok = s->pc == c.fin.pc && s->x == c.fin.x && s->sp == c.fin.sp;
      bool ay_ok = s->a == c.fin.a && s->y == c.fin.y && spc_get_psw(s) == c.fin.psw;
      bool ram_ok = true;
      for (int k = 0; k < c.fin.nram; k++)
        if (apu->aram[c.fin.addr[k]] != c.fin.val[k]) ram_ok = false;
      bool cyc_ok = cyc == c.ncycles;

      // Only the exact pair of 2 cycles here and 3 in the case is excused. Registers and memory
      // must still match.
      if ((op == 0xA0 || op == 0xC0) && cyc == 2 && c.ncycles == 3) {
        eidi++;
        cyc_ok = true;
      }
      if ((op == 0xEF || op == 0xFF) && cyc == 3 && c.ncycles != 3) {
        halt++;
        cyc_ok = true;
      }
      if (!(regs_ok && ay_ok && ram_ok && cyc_ok)) failures++;
      // Each mismatch is counted in failures, but only the first two of an opcode are printed, so
      // a broken opcode does not flood the log with up to 1,000 messages.
      if (!(regs_ok && ay_ok && ram_ok && cyc_ok) && op_failures++ < 2) {
        ADD_FAILURE() << c.name << ": pc " << s->pc << "/" << c.fin.pc << " a " << int(s->a) << "/"
                      << c.fin.a << " x " << int(s->x) << "/" << c.fin.x << " y " << int(s->y)
                      << "/" << c.fin.y << " sp " << int(s->sp) << "/" << c.fin.sp << " psw "
                      << int(spc_get_psw(s)) << "/" << c.fin.psw << " ram " << ram_ok
                      << " cycles " << cyc << "/" << c.ncycles;
      }
      // Zeroing just the listed addresses restores the all-zero memory without clearing 64 KiB for
      // each case. Both lists are needed, as the final one can name bytes the instruction wrote.
      for (int k = 0; k < c.init.nram; k++) apu->aram[c.init.addr[k]] = 0;
      for (int k = 0; k < c.fin.nram; k++) apu->aram[c.fin.addr[k]] = 0;
    }
    free(text);
  }
  // 256 files of 1,000 cases. A file that ends early or stops parsing lowers the count and fails
  // here, even if the cases that ran all matched.
  EXPECT_EQ(cases, 256000);
  EXPECT_EQ(failures, 0);
  printf("[spc700 vectors] %ld cases; departures: EI/DI 2 cycles %ld, SLEEP/STOP %ld\n", cases,
         eidi, halt);
  apu_free(apu);
}

}  // namespace
