// The public 65C816 instruction suite (cputest-tests.txt.gz): every numbered case is
// assembled from its text, run on the interpreter over flat memory and compared with
// the listed output. Cases this core answers differently on purpose are listed below
// with the behaviour that explains them; they must keep differing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/cpu/cpu65816.h"
#include "core/cpu/cpu_flags.h"
#include "support/cputest_departures.h"
#include "support/shared_files.h"
#include "support/test_command.h"

namespace {

// --- flat 16 MiB memory with dirty tracking, so each case starts from zeroes -------------

enum { kMemSize = 1 << 24, kDirtyCap = 1 << 20 };

struct Flat {
  u8 *mem;
  u32 *dirty;
  u32 ndirty;
  bool overflow;
};

void flat_touch(Flat *f, u32 a) {
  if (f->ndirty < kDirtyCap)
    f->dirty[f->ndirty++] = a;
  else
    f->overflow = true;
}
u8 flat_read(void *p, u32 a) { return ((Flat *)p)->mem[a & 0xFFFFFF]; }
void flat_write(void *p, u32 a, u8 v) {
  Flat *f = (Flat *)p;
  f->mem[a & 0xFFFFFF] = v;
  flat_touch(f, a & 0xFFFFFF);
}
void flat_poke(Flat *f, u32 a, u8 v) { flat_write(f, a, v); }
void flat_clear(Flat *f) {
  if (f->overflow)
    memset(f->mem, 0, kMemSize);
  else
    for (u32 i = 0; i < f->ndirty; i++) f->mem[f->dirty[i]] = 0;
  f->ndirty = 0;
  f->overflow = false;
}

// --- a small assembler for the suite's instruction texts ---------------------------------

// Mnemonic and operand form of every opcode. Forms: "" implied, "acc" accumulator, "#"
// immediate, d/a/al direct, absolute and long with their indexed and indirect shapes,
// "r" relative, "#,#" block move.
const char *const kOpcodes[256] = {
    "brk ", "ora (d,x)", "cop #", "ora d,s", "tsb d", "ora d", "asl d", "ora [d]",
    "php ", "ora #", "asl acc", "phd ", "tsb a", "ora a", "asl a", "ora al",
    "bpl r", "ora (d),y", "ora (d)", "ora (d,s),y", "trb d", "ora d,x", "asl d,x", "ora [d],y",
    "clc ", "ora a,y", "inc acc", "tcs ", "trb a", "ora a,x", "asl a,x", "ora al,x",
    "jsr a", "and (d,x)", "jsl al", "and d,s", "bit d", "and d", "rol d", "and [d]",
    "plp ", "and #", "rol acc", "pld ", "bit a", "and a", "rol a", "and al",
    "bmi r", "and (d),y", "and (d)", "and (d,s),y", "bit d,x", "and d,x", "rol d,x", "and [d],y",
    "sec ", "and a,y", "dec acc", "tsc ", "bit a,x", "and a,x", "rol a,x", "and al,x",
    "rti ", "eor (d,x)", "wdm d", "eor d,s", "mvp #,#", "eor d", "lsr d", "eor [d]",
    "pha ", "eor #", "lsr acc", "phk ", "jmp a", "eor a", "lsr a", "eor al",
    "bvc r", "eor (d),y", "eor (d)", "eor (d,s),y", "mvn #,#", "eor d,x", "lsr d,x", "eor [d],y",
    "cli ", "eor a,y", "phy ", "tcd ", "jml al", "eor a,x", "lsr a,x", "eor al,x",
    "rts ", "adc (d,x)", "per r", "adc d,s", "stz d", "adc d", "ror d", "adc [d]",
    "pla ", "adc #", "ror acc", "rtl ", "jmp (a)", "adc a", "ror a", "adc al",
    "bvs r", "adc (d),y", "adc (d)", "adc (d,s),y", "stz d,x", "adc d,x", "ror d,x", "adc [d],y",
    "sei ", "adc a,y", "ply ", "tdc ", "jmp (a,x)", "adc a,x", "ror a,x", "adc al,x",
    "bra r", "sta (d,x)", "brl r", "sta d,s", "sty d", "sta d", "stx d", "sta [d]",
    "dey ", "bit #", "txa ", "phb ", "sty a", "sta a", "stx a", "sta al",
    "bcc r", "sta (d),y", "sta (d)", "sta (d,s),y", "sty d,x", "sta d,x", "stx d,y", "sta [d],y",
    "tya ", "sta a,y", "txs ", "txy ", "stz a", "sta a,x", "stz a,x", "sta al,x",
    "ldy #", "lda (d,x)", "ldx #", "lda d,s", "ldy d", "lda d", "ldx d", "lda [d]",
    "tay ", "lda #", "tax ", "plb ", "ldy a", "lda a", "ldx a", "lda al",
    "bcs r", "lda (d),y", "lda (d)", "lda (d,s),y", "ldy d,x", "lda d,x", "ldx d,y", "lda [d],y",
    "clv ", "lda a,y", "tsx ", "tyx ", "ldy a,x", "lda a,x", "ldx a,y", "lda al,x",
    "cpy #", "cmp (d,x)", "rep #", "cmp d,s", "cpy d", "cmp d", "dec d", "cmp [d]",
    "iny ", "cmp #", "dex ", "wai ", "cpy a", "cmp a", "dec a", "cmp al",
    "bne r", "cmp (d),y", "cmp (d)", "cmp (d,s),y", "pei (d)", "cmp d,x", "dec d,x", "cmp [d],y",
    "cld ", "cmp a,y", "phx ", "stp ", "jml [a]", "cmp a,x", "dec a,x", "cmp al,x",
    "cpx #", "sbc (d,x)", "sep #", "sbc d,s", "cpx d", "sbc d", "inc d", "sbc [d]",
    "inx ", "sbc #", "nop ", "xba ", "cpx a", "sbc a", "inc a", "sbc al",
    "beq r", "sbc (d),y", "sbc (d)", "sbc (d,s),y", "pea a", "sbc d,x", "inc d,x", "sbc [d],y",
    "sed ", "sbc a,y", "plx ", "xce ", "jsr (a,x)", "sbc a,x", "inc a,x", "sbc al,x",
};

struct Insn {
  u8 bytes[4];
  int len;
};

// Immediates that follow the accumulator (m) or index (x) width; others are 8-bit.
bool imm_follows_m(int op) { return (op & 0x1F) == 0x09; }
bool imm_follows_x(int op) { return op == 0xA0 || op == 0xA2 || op == 0xC0 || op == 0xE0; }

// Assembles "mnemonic operand" for the given register widths (the suite's texts keep
// the digits of 16-bit immediates short, as its assembler widens them); false when the
// text matches no opcode.
bool assemble(const char *text, u8 m, u8 x, Insn *out) {
  char mn[8] = {0}, opnd[64] = {0};
  int i = 0;
  while (*text == ' ') text++;
  while (*text && *text != ' ' && i < 7) mn[i++] = (char)tolower((unsigned char)*text++);
  while (*text == ' ') text++;
  i = 0;
  while (*text && *text != ';' && i < 63) opnd[i++] = (char)tolower((unsigned char)*text++);
  while (i > 0 && opnd[i - 1] == ' ') opnd[--i] = 0;

  // Reduce the operand to its form and collect its numbers.
  char form[64] = {0};
  size_t fl = 0;
  u32 nums[2] = {0, 0};
  int ndig[2] = {0, 0}, nn = 0;
  int rel = 0; /* 1: relative operand, value in rel_value */
  long rel_value = 0;
  int rel_hex_digits = 0;
  if (opnd[0] == '+' || opnd[0] == '-' || opnd[0] == '@') {
    rel = 1;
    if (opnd[0] == '@') {
      rel_value = 0x10; /* a branch the case expects not to be taken */
    } else if (opnd[1] == '$') {
      rel_value = strtol(opnd + 2, nullptr, 16);
      rel_hex_digits = (int)strlen(opnd + 2);
      if (opnd[0] == '-') rel_value = -rel_value;
    } else {
      rel_value = strtol(opnd, nullptr, 10);
    }
    strcpy(form, "r");
  } else if (strcmp(opnd, "a") == 0) {
    strcpy(form, "acc");
  } else {
    for (const char *p = opnd; *p;) {
      if (*p == '$') {
        const char *q = p + 1;
        u32 v = 0;
        int n = 0;
        while (isxdigit((unsigned char)*q)) {
          v = v * 16 + (u32)(isdigit((unsigned char)*q) ? *q - '0' : *q - 'a' + 10);
          q++;
          n++;
        }
        if (nn < 2) {
          nums[nn] = v;
          ndig[nn] = n;
          nn++;
        }
        bool imm = fl > 0 && form[fl - 1] == '#';
        const char *tok = imm ? "" : n <= 2 ? "d" : n <= 4 ? "a" : "al";
        for (const char *t = tok; *t; t++) form[fl++] = *t;
        p = q;
      } else if (*p == ' ') {
        p++;
      } else {
        form[fl++] = *p++;
      }
    }
  }
  for (int op = 0; op < 256; op++) {
    const char *e = kOpcodes[op];
    size_t ml = strlen(mn);
    if (strncmp(e, mn, ml) != 0 || e[ml] != ' ') continue;
    if (strcmp(e + ml + 1, form) != 0) continue;
    out->bytes[0] = (u8)op;
    out->len = 1;
    if (rel) {
      long v = rel_value;
      bool wide = op == 0x82 || op == 0x62 || rel_hex_digits > 2;
      out->bytes[out->len++] = (u8)(v & 0xFF);
      if (wide) out->bytes[out->len++] = (u8)((v >> 8) & 0xFF);
    } else if (strcmp(form, "#,#") == 0) {
      out->bytes[out->len++] = (u8)nums[1]; /* destination bank */
      out->bytes[out->len++] = (u8)nums[0]; /* source bank */
    } else if (nn == 1) {
      int nb = (ndig[0] + 1) / 2;
      if (strcmp(form, "#") == 0)
        nb = (imm_follows_m(op) && !m) || (imm_follows_x(op) && !x) ? 2 : 1;
      for (int b = 0; b < nb; b++) out->bytes[out->len++] = (u8)(nums[0] >> (8 * b));
    } else if (op == 0x00) {
      out->bytes[out->len++] = 0; /* signature byte */
    }
    return true;
  }
  return false;
}

// --- the case file ----------------------------------------------------------------------

struct MemByte {
  u32 addr;
  u8 value;
};

struct RegSet {
  u16 A, X, Y, S, D;
  u8 P, E, DB;
  bool hasS, hasD, hasDB;
  MemByte mem[24];
  int nmem;
};

struct Case {
  int num;
  char text[64];
  RegSet in, out;
  bool additional;
};

void parse_regs(const char *line, RegSet *r) {
  memset(r, 0, sizeof *r);
  char buf[1024];
  snprintf(buf, sizeof buf, "%s", line);
  for (char *tok = strtok(buf, " \t\r\n"); tok; tok = strtok(nullptr, " \t\r\n")) {
    char *eq = strchr(tok, '=');
    if (!eq) continue;
    *eq = 0;
    const char *val = eq[1] == '$' ? eq + 2 : eq + 1;
    u32 v = (u32)strtoul(val, nullptr, 16);
    if (tok[0] == '(') {
      if (r->nmem < 24) r->mem[r->nmem++] = MemByte{(u32)strtoul(tok + 2, nullptr, 16), (u8)v};
    } else if (!strcmp(tok, "A")) {
      r->A = (u16)v;
    } else if (!strcmp(tok, "X")) {
      r->X = (u16)v;
    } else if (!strcmp(tok, "Y")) {
      r->Y = (u16)v;
    } else if (!strcmp(tok, "P")) {
      r->P = (u8)v;
    } else if (!strcmp(tok, "E")) {
      r->E = (u8)v;
    } else if (!strcmp(tok, "S")) {
      r->S = (u16)v;
      r->hasS = true;
    } else if (!strcmp(tok, "D")) {
      r->D = (u16)v;
      r->hasD = true;
    } else if (!strcmp(tok, "DBR")) {
      r->DB = (u8)v;
      r->hasDB = true;
    }
  }
}

// Reads the whole gzip file through the system's gzip; null when it cannot.
Case *load_cases(const char *path, int *count) {
  FILE *probe = fopen(path, "rb");
  if (!probe) return nullptr;
  fclose(probe);
  char cmd[1024];
  snprintf(cmd, sizeof cmd, "gzip -dc '%s'", path);
  FILE *p = test_popen(cmd, "r");
  if (!p) return nullptr;
  int cap = 2048, n = 0;
  Case *cases = (Case *)calloc((size_t)cap, sizeof(Case));
  char line[1024];
  Case *cur = nullptr;
  while (fgets(line, sizeof line, p)) {
    if (!strncmp(line, "Test ", 5)) {
      if (n == cap) break;
      cur = &cases[n++];
      cur->num = (int)strtol(line + 5, nullptr, 16);
      const char *colon = strchr(line, ':');
      snprintf(cur->text, sizeof cur->text, "%s", colon ? colon + 2 : "");
      char *nl = strpbrk(cur->text, "\r\n");
      if (nl) *nl = 0;
    } else if (cur && strstr(line, "Input:")) {
      parse_regs(strstr(line, "Input:") + 6, &cur->in);
    } else if (cur && strstr(line, "Expected output:")) {
      parse_regs(strstr(line, "Expected output:") + 16, &cur->out);
    } else if (cur && strstr(line, "Additional")) {
      cur->additional = true;
    }
  }
  pclose(p);
  *count = n;
  return cases;
}

// --- cases whose check needs more than the listed output ---------------------------------

// The suite's own program sets up and checks these; here the listed output is checked
// and, where the case is about control flow, where the instruction went (as the chip
// does it). Memory set up below stands in for the suite's own preparation.
enum { kStart = 0x7D8000 }; /* where cases without their own code bytes are assembled */

struct FlowCheck {
  int num;
  u32 end; /* expected PB:PC after the instruction */
};
const FlowCheck kFlow[] = {
    {0x0000, 0x7E0000}, /* NOP at $7E:FFFF: PC wraps within the bank */
    {0x00e6, 0x7E0041}, {0x00e7, 0x7FFFC2}, /* branches wrap within the bank */
    {0x00e8, 0x7E0041}, {0x00e9, 0x7FFFC2}, {0x00ea, kStart + 2},
    {0x00eb, 0x7E0041}, {0x00ec, 0x7FFFC2}, {0x00ed, kStart + 2},
    {0x00ee, 0x7E0041}, {0x00ef, 0x7FFFC2}, {0x00f0, kStart + 2},
    {0x00f1, 0x7E0041}, {0x00f2, 0x7FFFC2}, {0x00f3, kStart + 2},
    {0x00f4, 0x7E0041}, {0x00f5, 0x7FFFC2}, {0x00f6, kStart + 2},
    {0x00f7, 0x7E0041}, {0x00f8, 0x7FFFC2}, {0x00f9, kStart + 2},
    {0x00fa, 0x7E0041}, {0x00fb, 0x7FFFC2}, {0x00fc, kStart + 2},
    {0x00fd, 0x7E0041}, {0x00fe, 0x7FFFC2}, {0x00ff, kStart + 2},
    {0x0100, 0x0080E6}, /* BRK native: $FFE6 */
    {0x0101, 0x0080FE}, /* BRK emulation: $FFFE */
    {0x0102, 0x0080E4}, /* COP native: $FFE4 */
    {0x0103, 0x0080F4}, /* COP emulation on the chip: $FFF4 */
    {0x0104, 0x7E7002}, /* BRL wraps within the bank */
    {0x026a, 0x7E8000}, {0x026b, 0x7E8000},
    {0x026c, 0x7E9000}, /* JMP ($FFA2): pointer in bank 0 */
    {0x026d, 0x7DA000}, /* JML [$FFA4]: pointer and bank in bank 0 */
    {0x026e, 0x7E8000}, {0x026f, 0x7E8000}, {0x0270, 0x7E8000}, /* pointer in PB */
    {0x0271, 0x7E8000}, {0x0272, 0x7E8000}, {0x0273, 0x7E8000}, {0x0274, 0x7E8000},
    {0x0275, 0x7E8000}, {0x0276, 0x7E8000}, {0x0277, 0x7E8000},
    {0x03c5, 0x7E7003}, {0x03c6, 0x7E7003}, {0x03c7, 0x7E7003},
    {0x03ee, 0x7E8001}, {0x03ef, 0x7E8001},
    {0x0443, 0x7E0000}, {0x0444, 0x7E0000}, {0x0445, 0x7E0000},
    {0x0446, 0x7E0000}, /* RTL in emulation mode on the chip pulls from $0200-$0202 */
    {0x0447, 0x7E0000}, {0x0448, 0x7E0000},
};
// TSC cases whose X, Y and P come from the suite's own follow-up code: only A counts.
const int kOnlyA[] = {0x0599, 0x059a};

using cputest::Departure;
using cputest::kDepartures;

const Departure *find_departure(int num) {
  for (const Departure &d : kDepartures)
    if (d.num == num) return &d;
  return nullptr;
}

const FlowCheck *find_flow(int num) {
  for (const FlowCheck &f : kFlow)
    if (f.num == num) return &f;
  return nullptr;
}

u8 status_of(const Cpu65816 *c) { return cpu_flags_pack(c); }

// Runs one case; returns an empty string when it matches, else what differed.
std::string run_case(Flat *f, Cpu65816 *c, const u8 *rom, const Case &k) {
  char why[512];
  Insn ins = {};
  u8 in_m = (k.in.P >> 5 & 1) | k.in.E, in_x = (k.in.P >> 4 & 1) | k.in.E;
  if (!assemble(k.text, in_m, in_x, &ins)) return std::string("cannot assemble '") + k.text + "'";
  flat_clear(f);
  // The suite keeps some pointers in its own ROM: bank $00, $8000-$FFFF (LoROM).
  for (u32 i = 0; i < 0x8000 && rom; i++) {
    if (rom[i]) flat_poke(f, 0x8000 + i, rom[i]);
  }

  static const u16 kVectors[] = {0xFFE4, 0xFFE6, 0xFFEA, 0xFFEE, 0xFFF4, 0xFFFA, 0xFFFE};
  for (u16 v : kVectors) {
    flat_poke(f, v, (u8)v);
    flat_poke(f, (u32)v + 1, 0x80);
  }
  if (k.num == 0x026c) {
    flat_poke(f, 0xFFA2, 0x00);
    flat_poke(f, 0xFFA3, 0x90);
  }
  if (k.num == 0x026d) {
    flat_poke(f, 0xFFA4, 0x00);
    flat_poke(f, 0xFFA5, 0xA0);
    flat_poke(f, 0xFFA6, 0x7D);
  }

  // Code: where the case lists the instruction's own bytes, it runs there.
  u32 start = kStart;
  if (k.additional && k.in.nmem > 0 && k.in.mem[0].value == ins.bytes[0]) start = k.in.mem[0].addr;
  if (k.num == 0x0448) start = 0x7E8000; /* listed as rts, its code byte is RTI's */
  for (int i = 0; i < k.in.nmem; i++) flat_poke(f, k.in.mem[i].addr, k.in.mem[i].value);
  if (start == kStart)
    for (int i = 0; i < ins.len; i++) flat_poke(f, start + (u32)i, ins.bytes[i]);

  c->A = k.in.A;
  c->X = k.in.X;
  c->Y = k.in.Y;
  c->S = k.in.hasS ? k.in.S : 0x01EF;
  c->D = k.in.hasD ? k.in.D : 0;
  c->DB = k.in.hasDB ? k.in.DB : 0;
  c->PB = (u8)(start >> 16);
  c->PC = (u16)start;
  c->e = k.in.E;
  u8 p = k.in.P;
  cpu_flags_unpack(c, p);
  if (c->e) c->m = c->x = 1;
  if (c->e) c->S = (u16)(0x0100 | (c->S & 0xFF));
  if (c->x) {
    c->X &= 0xFF;
    c->Y &= 0xFF;
  }
  c->irq_pending = c->nmi_pending = c->waiting = c->stopped = 0;

  // Block moves repeat themselves: run until PC leaves the instruction.
  int steps = 0;
  do {
    runOpcode(c);
    steps++;
  } while ((ins.bytes[0] == 0x54 || ins.bytes[0] == 0x44) && c->PC == (u16)start && steps < 0x20000);

  std::string diff;
  auto note = [&](const char *fmt, unsigned got, unsigned want) {
    snprintf(why, sizeof why, fmt, got, want);
    diff += why;
  };
  bool only_a = false;
  for (int n : kOnlyA) only_a |= n == k.num;
  if (c->A != k.out.A) note(" A=$%04X want $%04X", c->A, k.out.A);
  if (!only_a && c->X != k.out.X) note(" X=$%04X want $%04X", c->X, k.out.X);
  if (!only_a && c->Y != k.out.Y) note(" Y=$%04X want $%04X", c->Y, k.out.Y);
  if (!only_a && status_of(c) != k.out.P) note(" P=$%02X want $%02X", status_of(c), k.out.P);
  if (c->e != k.out.E) note(" E=%u want %u", c->e, k.out.E);
  if (k.out.hasS && c->S != k.out.S) note(" S=$%04X want $%04X", c->S, k.out.S);
  if (k.out.hasD && c->D != k.out.D) note(" D=$%04X want $%04X", c->D, k.out.D);
  if (k.out.hasDB && c->DB != k.out.DB) note(" DBR=$%02X want $%02X", c->DB, k.out.DB);
  for (int i = 0; i < k.out.nmem; i++) {
    u8 got = f->mem[k.out.mem[i].addr & 0xFFFFFF];
    if (got != k.out.mem[i].value) {
      snprintf(why, sizeof why, " ($%06X)=$%02X want $%02X", k.out.mem[i].addr, got, k.out.mem[i].value);
      diff += why;
    }
  }
  u32 end = (u32)c->PB << 16 | c->PC;
  if (const FlowCheck *fc = find_flow(k.num)) {
    if (end != fc->end) note(" PC=$%06X want $%06X", end, fc->end);
  } else if (!k.additional) {
    u32 want = (start & 0xFF0000) | ((start + (u32)ins.len) & 0xFFFF);
    if (end != want) note(" PC=$%06X want $%06X", end, want);
  }
  return diff;
}

TEST(CpuPublicSuite, EveryCaseMatchesOrIsAListedDeparture) {
  const char *path = MORVEK_SHARED_DIR "/roms/cpu/cputest-tests.txt.gz";
  const char *rom_path = MORVEK_SHARED_DIR "/roms/cpu/cputest.sfc";
  REQUIRE_SHARED_FILE(path);
  REQUIRE_SHARED_FILE(rom_path);
  int n = 0;
  Case *cases = load_cases(path, &n);
  if (!cases || n == 0) {
    free(cases);
    FAIL() << "cannot read the cases of " << path;
  }
  EXPECT_EQ(n, 1610) << "unexpected number of cases in " << path;

  // Its ROM's first 32 KiB holds pointers some cases read from bank $00.
  static u8 rom[0x8000];
  FILE *rf = fopen(rom_path, "rb");
  if (!rf || fread(rom, 1, sizeof rom, rf) != sizeof rom) {
    if (rf) fclose(rf);
    free(cases);
    FAIL() << "cannot read " << rom_path;
  }
  fclose(rf);

  Flat f = {};
  f.mem = (u8 *)calloc(kMemSize, 1);
  f.dirty = (u32 *)calloc(kDirtyCap, sizeof(u32));
  ASSERT_TRUE(f.mem && f.dirty);
  Cpu65816 *c = cpu_new(&f, flat_read, flat_write);
  ASSERT_NE(c, nullptr);
  cpu_set_brk_report(c, 0);

  int failed = 0, departed = 0;
  for (int i = 0; i < n; i++) {
    std::string diff = run_case(&f, c, rom, cases[i]);
    const Departure *d = find_departure(cases[i].num);
    if (d) {
      departed++;
      EXPECT_FALSE(diff.empty()) << "case " << std::hex << cases[i].num << " (" << cases[i].text
                                 << ") is listed as a departure (" << d->why << ") but now matches";
    } else if (!diff.empty()) {
      failed++;
      ADD_FAILURE() << "case " << std::hex << cases[i].num << " (" << cases[i].text << "):" << diff;
    }
  }
  printf("[cputest] %d cases, %d listed departures, %d unexpected failures\n", n, departed, failed);
  free(c);
  free(f.mem);
  free(f.dirty);
  free(cases);
}

}  // namespace
