// Write logs: the address write log with its halt, and the per-call write log.
#include "runtime/wlog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cart.h"
#include "core/cpu_state.h"
#include "core/snes.h"
#include "platform/env_switch.h"
#include "platform/outside_file.h"
#include "runtime/bridge.h"
#include "runtime/guest_bus.h"
#include "runtime/recomp_calls.h"

i32 g_wlog_feed = -1;

// [SECTION] State

struct WlogAddr {
  i32 state; /* -1 not read yet, 0 off, 1 on */
  u16 low, high;
  FILE *file;
  u32 cap, lines;
  bool with_state;
  i32 halt_index; /* WRAM index, -1 = no halt */
  u8 halt_min;
};

struct WlogCall {
  i32 open; /* -1 not read yet, 0 no file, 1 file open */
  FILE *file;
  i32 limit, recorded;
  u8 armed, active, header;
  char name[80];
  u16 A, X, Y;
  u8 m, x, DB, PB;
};

struct Wlog {
  WlogAddr addr;
  WlogCall call;
};
static constexpr Wlog wlog_initial(void) {
  Wlog w{};
  w.addr.state = -1;
  w.addr.low = 0xFFFF;
  w.addr.high = 0;
  w.addr.cap = 2000000;
  w.addr.halt_index = -1;
  w.call.open = -1;
  w.call.limit = 3;
  return w;
}
static Wlog s_wlog = wlog_initial();

static EnvSwitch s_addr_env = ENV_SWITCH("MORVEK_WLOG_ADDR");
static EnvSwitch s_addr_cap_env = ENV_SWITCH("MORVEK_WLOG_ADDR_CAP");
static EnvSwitch s_state_env = ENV_SWITCH("MORVEK_WLOG_STATE");
static EnvSwitch s_halt_env = ENV_SWITCH("MORVEK_WLOG_ADDR_HALT");
static EnvSwitch s_call_env = ENV_SWITCH("MORVEK_WLOG");
static EnvSwitch s_maxcalls_env = ENV_SWITCH("MORVEK_WLOG_MAXCALLS");

void wlog_reset(void) {
  if (s_wlog.addr.file) fclose(s_wlog.addr.file);
  if (s_wlog.call.file) fclose(s_wlog.call.file);
  s_wlog = wlog_initial();
  g_wlog_feed = -1;
}

// [SECTION] Guest-bus feed

void wlog_guest_write_slow(u8 bank, u16 offset, u32 value, i32 width) {
  if (g_wlog_feed < 0) {
    wlog_init();
    if (s_wlog.addr.state < 0) wlog_addr_init();
    g_wlog_feed = s_wlog.addr.state == 1 || s_wlog.call.open == 1;
    if (!g_wlog_feed) return;
  }
  if (s_wlog.call.armed) wlog_record_write(bank, offset, value, width);
  if (s_wlog.addr.state == 1) wlog_addr_on_write(bank, offset, value, width, nullptr);
}

// [SECTION] Address log

void wlog_addr_init(void) {
  WlogAddr *a = &s_wlog.addr;
  if (a->file) fclose(a->file);
  a->file = nullptr;
  a->state = 0;
  const char *setting = env_switch_value(&s_addr_env);
  if (!setting || !setting[0]) return;
  unsigned lo = 0, hi = 0;
  int at = 0;
  // The path is the rest of the value up to a newline, whole: a cut one would name
  // another file. A value that is not two 16-bit offsets and a path is said, and logs
  // nothing.
  const bool offsets = sscanf(setting, "%x:%x:%n", &lo, &hi, &at) == 2 && at && lo <= 0xFFFF && hi <= 0xFFFF;
  const char *rest = offsets ? setting + at : "";
  const size_t len = strcspn(rest, "\n");
  if (!len) {
    fprintf(stderr, "[wlog] MORVEK_WLOG_ADDR='%s' is not LO:HI:FILE (16-bit hexadecimal offsets, then a path); no "
                    "address log\n", setting);
    return;
  }
  char *path = (char *)malloc(len + 1);
  if (!path) return;
  memcpy(path, rest, len);
  path[len] = 0;
  a->low = (u16)lo;
  a->high = (u16)hi;
  a->file = platform_open_write_said(path, PLATFORM_WRITE_TRUNCATE, "[wlog] MORVEK_WLOG_ADDR");
  free(path);
  if (!a->file) return;
  setvbuf(a->file, nullptr, _IONBF, 0);
  a->state = 1;
  const char *cap = env_switch_value(&s_addr_cap_env);
  if (cap && cap[0]) a->cap = (u32)strtoul(cap, nullptr, 0);
  a->with_state = env_switch_present(&s_state_env);
  const char *halt = env_switch_value(&s_halt_env);
  unsigned index = 0, min = 0;
  // An index outside WRAM or a minimum above $FF could never match: the halt stays off. A
  // value that is not two numbers is said.
  const bool pair = halt && sscanf(halt, "%x:%x", &index, &min) == 2;
  if (pair && index < SNES_WRAM_SIZE && min <= 0xFF) {
    a->halt_index = (i32)index;
    a->halt_min = (u8)min;
  } else if (halt && halt[0] && !pair) {
    fprintf(stderr, "[wlog] MORVEK_WLOG_ADDR_HALT='%s' is not INDEX:MIN (hexadecimal); the log does not halt\n", halt);
  }
}

// I/O registers and the coprocessor register windows of bank $00: reading them for the
// log would move the PPU and APU ports, counter latches or a coprocessor's state.
static bool dp_is_register(u16 a) {
  if (a >= 0x2000 && a < 0x6000) return true;
  if (a < 0x6000 || a >= 0x8000 || !g_machine || !g_machine->cart) return false;
  u8 t = g_machine->cart->cartType;
  return t == CART_CX4 || t == CART_DSP1 || t == CART_DSP1_HIROM;
}

// A direct-page byte or word in bank $00 for the state suffix: memory through the guest
// bus (moving mdr as a CPU read would), registers as the open-bus byte, untouched.
static u8 dp_read8(u16 a) { return dp_is_register(a) ? g_cpu.mdr : aot_read8(&g_cpu, 0x00, a); }
static u16 dp_read16(u16 a) {
  const u16 b = (u16)(a + 1);
  if (!dp_is_register(a) && !dp_is_register(b)) return aot_read16(&g_cpu, 0x00, a);
  const u8 lo = dp_read8(a);
  return (u16)(lo | dp_read8(b) << 8);
}

static void wlog_addr_state_suffix(FILE *f) {
  const CpuState *c = &g_cpu;
  const u16 d = c->D;
  // Read from the highest address down, the byte at D + $36 last.
  const u8 p57 = dp_read8((u16)(d + 0x57)), p56 = dp_read8((u16)(d + 0x56));
  const u16 p54 = dp_read16((u16)(d + 0x54));
  const u8 p53 = dp_read8((u16)(d + 0x53)), p52 = dp_read8((u16)(d + 0x52));
  const u8 p4E = dp_read8((u16)(d + 0x4E)), p4A = dp_read8((u16)(d + 0x4A));
  const u8 p46 = dp_read8((u16)(d + 0x46)), p42 = dp_read8((u16)(d + 0x42));
  const u16 p3E = dp_read16((u16)(d + 0x3E)), p3C = dp_read16((u16)(d + 0x3C));
  const u16 p38 = dp_read16((u16)(d + 0x38)), p34 = dp_read16((u16)(d + 0x34));
  const u8 p36 = dp_read8((u16)(d + 0x36));
  fprintf(f,
          " A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X M=%u Xf=%u IPC=%06X p34=%02X%04X p38=%04X"
          " p3C=%04X p3E=%04X p42=%02X p46=%02X p4A=%02X p4E=%02X p52=%02X p53=%02X p54=%04X"
          " p56=%02X p57=%02X",
          (unsigned)c->A, (unsigned)c->X, (unsigned)c->Y, (unsigned)c->S, (unsigned)d, (unsigned)c->DB,
          (unsigned)(c->m & 1), (unsigned)(c->x & 1), (unsigned)(g_ibr_current_pc & 0xFFFFFF),
          (unsigned)p36, (unsigned)p34, (unsigned)p38, (unsigned)p3C, (unsigned)p3E, (unsigned)p42,
          (unsigned)p46, (unsigned)p4A, (unsigned)p4E, (unsigned)p52, (unsigned)p53, (unsigned)p54,
          (unsigned)p56, (unsigned)p57);
}

static void wlog_addr_halt(u8 value) {
  fprintf(stderr,
          "[wlog_addr] HALT: write of %02X to g_ram[%04lX] at frame=%d func=%s IPC=%06X -- exiting for "
          "post-mortem\n",
          (unsigned)value, (long)s_wlog.addr.halt_index, (int)g_frame_counter,
          g_recomp_current_func ? g_recomp_current_func : "?", (unsigned)(g_ibr_current_pc & 0xFFFFFF));
  /* the bridge diagnostics' post-mortem dump (interp_recent once installed) */
  if (g_post_mortem_dump) g_post_mortem_dump(512, stderr);
  fflush(nullptr);
  exit(42);
}

void wlog_addr_on_write(u8 bank, u16 offset, u32 value, i32 width, const char *tag) {
  WlogAddr *a = &s_wlog.addr;
  if (a->state != 1) return;
  if (offset < a->low || offset > a->high) return;
  if (a->lines >= a->cap) return; /* the cap reached: neither lines nor the halt */
  a->lines++;
  const u32 v = width == 2 ? value & 0xFFFF : value & 0xFF;
  fprintf(a->file, "f%-6d %02X:%04X=%0*X w%d %s%s%s", (int)g_frame_counter, (unsigned)bank, (unsigned)offset,
          (int)(2 * width), (unsigned)v, (int)width, g_recomp_current_func ? g_recomp_current_func : "?",
          tag ? " via=" : "", tag ? tag : "");
  if (a->with_state) wlog_addr_state_suffix(a->file);
  fputc('\n', a->file);
  if (a->halt_index < 0) return;
  const i32 index = snes_wram_offset(bank, offset);
  if (index < 0) return;
  if (index == a->halt_index) {
    if ((u8)v >= a->halt_min) wlog_addr_halt((u8)v);
  } else if (width == 2 && a->halt_index == index + 1) {
    if ((u8)(v >> 8) >= a->halt_min) wlog_addr_halt((u8)(v >> 8));
  }
}

void wlog_addr_hook(u32 wram_index, u8 value, const char *tag) {
  if (s_wlog.addr.state < 0) {
    // A DMA or WMDATA write before any guest-bus write reads the variables.
    wlog_init();
    wlog_addr_init();
    g_wlog_feed = s_wlog.addr.state == 1 || s_wlog.call.open == 1;
  }
  if (s_wlog.addr.state != 1) return;
  wlog_addr_on_write(wram_index < 0x10000 ? 0x7E : 0x7F, (u16)wram_index, value, 1, tag);
}

// [SECTION] Per-call log

void wlog_init(void) {
  WlogCall *c = &s_wlog.call;
  if (c->open >= 0) return;
  c->open = 0;
  const char *path = env_switch_value(&s_call_env);
  if (path && path[0]) c->file = platform_open_write_said(path, PLATFORM_WRITE_TRUNCATE, "[wlog] MORVEK_WLOG");
  c->open = c->file ? 1 : 0;
  const char *max = env_switch_value(&s_maxcalls_env);
  if (max && max[0]) {
    long n = strtol(max, nullptr, 10);
    c->limit = n < 0 ? 0 : n > 0x7FFFFFFF ? 0x7FFFFFFF : (i32)n;
  }
}

bool wlog_can_arm(void) {
  wlog_init();
  return s_wlog.call.open == 1 && s_wlog.call.recorded < s_wlog.call.limit;
}

void wlog_call_begin(const char *name) {
  wlog_init();
  WlogCall *c = &s_wlog.call;
  if (!c->file) return;
  if (c->recorded >= c->limit) {
    c->active = 0;
    return;
  }
  c->A = g_cpu.A;
  c->X = g_cpu.X;
  c->Y = g_cpu.Y;
  c->m = g_cpu.m & 1;
  c->x = g_cpu.x & 1;
  c->DB = g_cpu.DB;
  c->PB = g_cpu.PB;
  snprintf(c->name, sizeof c->name, "%s", name ? name : "(null)");
  c->armed = 1;
  c->header = 0;
  c->active = 1;
}

void wlog_record_write(u8 bank, u16 offset, u32 value, i32 width) {
  WlogCall *c = &s_wlog.call;
  if (!c->active || !c->file) return;
  if (!c->header) {
    c->header = 1;
    fprintf(c->file, "# CALL %d %s A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X PB=%02X\n", (int)c->recorded,
            c->name, (unsigned)c->A, (unsigned)c->X, (unsigned)c->Y, (int)c->m, (int)c->x, (unsigned)c->DB,
            (unsigned)c->PB);
  }
  const u32 v = width == 2 ? value & 0xFFFF : value & 0xFF;
  fprintf(c->file, "%02X:%04X=%0*X w%d\n", (unsigned)bank, (unsigned)offset, (int)(2 * width), (unsigned)v,
          (int)width);
}

void wlog_call_end(void) {
  WlogCall *c = &s_wlog.call;
  if (!c->armed) return;
  c->armed = c->active = 0;
  if (!c->header || !c->file) return;
  fprintf(c->file, "# EXIT %d A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X\n", (int)c->recorded, (unsigned)g_cpu.A,
          (unsigned)g_cpu.X, (unsigned)g_cpu.Y, (int)(g_cpu.m & 1), (int)(g_cpu.x & 1), (unsigned)g_cpu.DB);
  c->recorded++;
  fflush(c->file);
}
