// Controller ports: the latch, the serial data lines, the auto-joypad read and the
// multitap. One process-wide record; the multitap flags survive a console reset.
#include "core/joypad.h"
#include "snapshot/state_stream.h"
#include <string.h>

// Pad words set per seat are copied into a latched set when the strobe is written or an auto read
// runs, and the serial reads shift bits out of that copy. Seat numbering depends on which ports
// have a multitap and on each port's iobit, so both reading paths find their seat through the same
// helper. Without any multitap, the machine's own pad words are the source instead.
JoypadState g_joypads; /* owner: this file; zero at start */

static void mark_present(void) {
  int n = joypad_seat_count();
  for (int i = 0; i < n; i++) g_joypads.seat_present[i] = 1;
}

void joypad_reset(void) {
  u8 tap0 = g_joypads.multitap[0], tap1 = g_joypads.multitap[1];
  memset(&g_joypads, 0, sizeof(g_joypads));
  g_joypads.multitap[0] = tap0;
  g_joypads.multitap[1] = tap1;
  mark_present();
}

void joypad_set_multitap(int port, int on) {
  if (port < 0 || port > 1) return;
  u8 v = on ? 1 : 0;
  if (g_joypads.multitap[port] == v) return;
  g_joypads.multitap[port] = v;
  mark_present();
}

bool joypad_has_multitap(int port) {
  if (port < 0 || port > 1) return false;
  return g_joypads.multitap[port] != 0;
}

int joypad_seat_count(void) {
  int taps = (g_joypads.multitap[0] ? 1 : 0) + (g_joypads.multitap[1] ? 1 : 0);
  // A multitap port has four seats and a plain port one: 4+4, 4+1 or 1+1.
  return taps == 2 ? 8 : taps == 1 ? 5 : 2;
}

void joypad_set_pad(int seat, u16 state) {
  if (seat < 0 || seat > 7) return;
  g_joypads.pads[seat] = state & 0xFFF;
}

// Captures every seat for the serial reads; without a multitap seats 0 and 1 come from
// the machine's two pad words.
static void latch(SnesMachine *m) {
  JoypadState *j = &g_joypads;
  if (!j->multitap[0] && !j->multitap[1]) {
    j->pads[0] = m->pad1 & 0xFFF;
    j->pads[1] = m->pad2 & 0xFFF;
  }
  memcpy(j->latched, j->pads, sizeof(j->latched));
  memset(j->bit_count, 0, sizeof(j->bit_count));
  m->port_latched[0] = j->latched[0];
  m->port_latched[1] = j->latched[1];
  m->port_read_count[0] = m->port_read_count[1] = 0;
}

void joypad_write_latch(SnesMachine *m, u8 value) {
  if (!m) return;
  u8 b = value & 1;
  // Both the rising and the falling write latch.
  if (b == 1 || b != m->port_strobe) latch(m);
  m->port_strobe = b;
}

void joypad_write_wrio(SnesMachine *m, u8 value) {
  (void)m;
  g_joypads.iobit[0] = (value >> 6) & 1;
  g_joypads.iobit[1] = (value >> 7) & 1;
}

u8 joypad_read_rdio(void) {
  return (u8)((g_joypads.iobit[0] ? 0x40 : 0) | (g_joypads.iobit[1] ? 0x80 : 0));
}

// Seat wired to data line `line` (0 or 1) of port p, or -1.
static int seat_of(int p, int line) {
  const JoypadState *j = &g_joypads;
  if (j->multitap[p]) {
    int base = p == 0 ? 0 : (j->multitap[0] ? 4 : 1);
    return base + (j->iobit[p] ? 0 : 2) + line;
  }
  if (line == 1) return -1;
  if (p == 1 && j->multitap[0]) return 4;
  return p;
}

// Each iobit level has its own bit counter, so switching pairs midway does not disturb the other
// pair's position.
static int phase_of(int p) {
  return (g_joypads.multitap[p] && !g_joypads.iobit[p]) ? 1 : 0;
}

static u8 line_bit(SnesMachine *m, int p, int line, int count) {
  const JoypadState *j = &g_joypads;
  int seat = seat_of(p, line);
  if (seat < 0) return 0;
  if (m->port_strobe) {
    if (j->multitap[p]) return line == 0 ? 0 : 1;
    if (!j->multitap[0] && !j->multitap[1]) return (u8)((seat == 0 ? m->pad1 : m->pad2) & 1);
    return (u8)(j->pads[seat] & 1);
  }
  // Counts 0-15 shift out the latched word from bit 0; its top four bits are zero because pads
  // keep 12 bits. Count 16 on a multitap reports seat presence, and later reads give 1.
  if (count < 16) return (u8)((j->latched[seat] >> count) & 1);
  if (count == 16 && j->multitap[p]) return j->seat_present[seat];
  return 1;
}

u8 joypad_read_serial(SnesMachine *m, int port) {
  if (!m || port < 0 || port > 1) return 1;
  JoypadState *j = &g_joypads;
  int phase = phase_of(port);
  int n = j->bit_count[port][phase];
  u8 d1 = line_bit(m, port, 0, n), d2 = line_bit(m, port, 1, n);
  if (!m->port_strobe) {
    // Stopping at 255 keeps the u8 from wrapping to 0, which would send the buttons again.
    if (j->bit_count[port][phase] != 255) j->bit_count[port][phase]++;
    if (!j->multitap[port] && m->port_read_count[port] != 16) m->port_read_count[port]++;
  }
  return (u8)(d1 | d2 << 1);
}

// Swaps neighbouring bits, pairs, nibbles, then bytes, so the first serial bit becomes the
// highest: 0x0001 turns into 0x8000.
static u16 reverse16(u16 v) {
  v = (u16)(((v & 0x5555) << 1) | ((v >> 1) & 0x5555));
  v = (u16)(((v & 0x3333) << 2) | ((v >> 2) & 0x3333));
  v = (u16)(((v & 0x0F0F) << 4) | ((v >> 4) & 0x0F0F));
  return (u16)((v << 8) | (v >> 8));
}

void joypad_auto_read(SnesMachine *m) {
  if (!m) return;
  JoypadState *j = &g_joypads;
  latch(m);
  for (int p = 0; p < 2; p++) {
    int s1 = seat_of(p, 0);
    j->tap_auto[p] = s1 >= 0 ? reverse16(j->latched[s1]) : 0;
    int s2 = j->multitap[p] ? seat_of(p, 1) : -1;
    j->tap_auto[p + 2] = s2 >= 0 ? reverse16(j->latched[s2]) : 0;
    // The auto read stands for sixteen serial reads, so a manual read that follows continues at
    // count 16.
    j->bit_count[p][phase_of(p)] = 16;
  }
  m->port_read_count[0] = m->port_read_count[1] = 16;
  j->tap_auto_valid = 1;
}

u8 joypad_reverse_byte(u16 value, u16 addr) {
  u16 r = reverse16(value);
  return (u8)((addr & 1) ? r >> 8 : r);
}

u8 joypad_read_auto_reg(SnesMachine *m, u16 addr) {
  if (addr < 0x4218 || addr > 0x421F || !m) return 0;
  // Two addresses share a word, the odd one being its high byte: 0x421B gives index 1, high byte.
  int index = (addr - 0x4218) / 2;
  const JoypadState *j = &g_joypads;
  if (!j->multitap[0] && !j->multitap[1]) {
    // Without a multitap the two registers follow the live pad words.
    if (index == 0) return joypad_reverse_byte(m->pad1, addr);
    if (index == 1) return joypad_reverse_byte(m->pad2, addr);
    return 0;
  }
  if (!j->tap_auto_valid) return 0;
  u16 w = j->tap_auto[index];
  return (u8)((addr & 1) ? w >> 8 : w);
}

void joypad_saveload(StateStream *s) {
  if (!s) return;
  // The record goes through as raw bytes, multitap flags included, so changing the layout of
  // JoypadState changes the saved form.
  state_xfer(s, &g_joypads, sizeof(g_joypads));
}
