// Headless machine for tests: a floor title over a ROM image, driven frame by frame the
// way the host drives it (snes_run_frame, then the render hook).
#include "support/machine_fixture.h"
#include "apu/apu.h"
#include "core/apu_clock.h"
#include "core/cart.h"
#include "core/frame.h"
#include "core/machine_state.h"
#include "ppu/ppu.h"
#include "runtime/bring_up.h"
#include "runtime/floor.h"
#include "snapshot/state_stream.h"
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The one fixture all these functions share. It owns the ROM copy and the game info whose address
// is handed to the runtime.
MachineFixture g_fixture;

u8 *machine_fixture_read_file(const char *path, size_t *size) {
  FILE *f = fopen(path, "rb");
  if (!f) return nullptr;
  fseek(f, 0, SEEK_END);
  long n = ftell(f);
  fseek(f, 0, SEEK_SET);
  // Covers both an empty file and a failed ftell; either gives null and leaves the caller's size
  // alone.
  if (n <= 0) {
    fclose(f);
    return nullptr;
  }
  u8 *buf = (u8 *)malloc((size_t)n);
  if (buf && fread(buf, 1, (size_t)n, f) != (size_t)n) {
    free(buf);
    buf = nullptr;
  }
  fclose(f);
  if (buf) *size = (size_t)n;
  return buf;
}

// Copies the ROM, so the caller keeps its own buffer and may free it at once. The old copy is
// freed first, so rom must not point into g_fixture.rom.
int machine_fixture_load_bytes(const u8 *rom, size_t size) {
  free(g_fixture.rom);
  // Asking for at least one byte keeps an empty ROM from looking like a failed allocation, since
  // malloc(0) may return null.
  g_fixture.rom = (u8 *)malloc(size ? size : 1);
  if (!g_fixture.rom) return 0;
  memcpy(g_fixture.rom, rom, size);
  g_fixture.rom_size = size;
  floor_game_info_fill(&g_fixture.game_info, "fixture");
  snes_set_game_info(&g_fixture.game_info);
  floor_reset();
  snes_set_skip_output(0);
  snes_enable_continuous_guest_clock(); /* as the host does at start-up */
  g_fixture.machine = SnesInit(g_fixture.rom, (i32)size);
  if (!g_fixture.machine) return 0;
  // The pitch given here is the one machine_fixture_frame_row steps by, so the two must change
  // together.
  ppu_set_render_target(g_fixture.machine->ppu, g_frame_buffer, PPU_FB_MIN_PITCH, PPU_RENDER_WHOLE_LINE);
  return 1;
}

int machine_fixture_load_file(const char *path) {
  size_t n = 0;
  u8 *buf = machine_fixture_read_file(path, &n);
  if (!buf) return 0;
  int ok = machine_fixture_load_bytes(buf, n);
  free(buf);
  return ok;
}

int machine_fixture_load_test_rom(const char *name) {
  char path[PATH_MAX];
  snprintf(path, sizeof path, "%s/%s.sfc", MORVEK_TEST_ROM_DIR, name);
  return machine_fixture_load_file(path);
}

const char *machine_fixture_shared_path(const char *rel, char *buf, size_t cap) {
  snprintf(buf, cap, "%s/%s", MORVEK_SHARED_DIR, rel);
  return buf;
}

bool machine_fixture_file_exists(const char *path) {
  FILE *f = fopen(path, "rb");
  if (!f) return false;
  fclose(f);
  return true;
}

// The same input is held for all n frames. With render false the guest still runs and only the
// title's render hook is left out.
void machine_fixture_run_frames(int n, u32 input, bool render) {
  for (int i = 0; i < n; i++) {
    snes_run_frame(input);
    if (render && g_game_info->render) g_game_info->render();
  }
}

// The mask wraps offsets at 128 KiB, so 0x20000 reads byte 0. A 16-bit read at 0x1FFFF therefore
// takes its high byte from offset 0.
u8 machine_fixture_wram(u32 offset) { return g_ram[offset & 0x1FFFF]; }

u16 machine_fixture_wram16(u32 offset) {
  return (u16)(machine_fixture_wram(offset) | machine_fixture_wram(offset + 1) << 8);
}

u64 machine_fixture_wram_hash(void) {
  u64 h = 1469598103934665603ull;
  // Each byte is mixed in before the multiply, so the result depends on the order of the bytes as
  // well as their values. Changing either constant makes any stored hash useless.
  for (u32 i = 0; i < SNES_WRAM_SIZE; i++) h = (h ^ g_ram[i]) * 1099511628211ull;
  return h;
}

u8 machine_fixture_apu_port(int port) {
  // Without a machine the answer is 0, which a test cannot tell from a port that holds 0.
  if (!g_fixture.machine || !g_fixture.machine->apu) return 0;
  return g_fixture.machine->apu->out_ports[port & 3];
}

const u32 *machine_fixture_frame_row(int y) {
  int margin = (g_fixture.machine && g_fixture.machine->ppu) ? g_fixture.machine->ppu->left_margin : 0;
  // The pitch is in bytes and a pixel takes four, hence the division. The left margin is then
  // skipped, so x = 0 is the first pixel after it.
  return g_frame_buffer + (size_t)y * (PPU_FB_MIN_PITCH / 4) + margin;
}

static void fixture_save_pass(StateStream *s) {
  // The version is global, so the caller's value is kept and put back once both blocks are
  // written.
  u32 old = snes_get_state_version();
  snes_set_state_version(SNES_STATE_VERSION);
  snes_saveload(g_fixture.machine, s);
  if (g_game_info && g_game_info->extra_state_save) g_game_info->extra_state_save(s);
  snes_set_state_version(old);
}

size_t machine_fixture_save(u8 **out) {
  *out = nullptr;
  if (!g_fixture.machine) return 0;
  StateStream q = state_stream_mem_writer(nullptr, 0, 0);
  // The first pass only counts. The second must write the same number of bytes, because its buffer
  // has exactly that size and a longer pass would end in an error.
  fixture_save_pass(&q);
  if (q.error || q.pos == 0) return 0;
  u8 *buf = (u8 *)malloc((size_t)q.pos);
  if (!buf) return 0;
  StateStream w = state_stream_mem_writer(buf, q.pos, 0);
  fixture_save_pass(&w);
  if (w.error) {
    free(buf);
    return 0;
  }
  *out = buf;
  return (size_t)w.pos;
}

// The machine block, then the title's extra state when the blob goes on. On a skip stream
// both only check their fields.
static void fixture_load_pass(StateStream *s, size_t size) {
  snes_saveload(g_fixture.machine, s);
  // A blob that ends with the machine block is valid: the position then equals size and the
  // title's loader is not called.
  if (!s->error && s->pos < size && g_game_info && g_game_info->extra_state_load)
    g_game_info->extra_state_load(s, SNES_STATE_VERSION);
}

int machine_fixture_load(const u8 *blob, size_t size) {
  if (!g_fixture.machine) return 0;
  u32 old = snes_get_state_version();
  snes_set_state_version(SNES_STATE_VERSION);
  // Every block is checked before the first byte of the machine changes.
  StateStream v = state_stream_skip_reader(blob, size, 0);
  fixture_load_pass(&v, size);
  StateStream r = state_stream_mem_reader(blob, size, 0);
  // The real pass runs only if the dry run found no error, so a blob it refuses leaves the machine
  // as it was.
  if (!v.error) fixture_load_pass(&r, size);
  snes_set_state_version(old);
  if (v.error || r.error) return 0;
  // As the state apply does: the beam and the clocks a state does not carry follow the
  // master clock.
  g_fixture.machine->clock_stamp = g_cpu.master_cycles;
  cart_after_load(g_fixture.machine->cart, g_cpu.master_cycles);
  return 1;
}

int machine_fixture_save_file(const char *path) {
  if (!g_fixture.machine) return 0;
  FILE *f = fopen(path, "wb");
  if (!f) return 0;
  StateStream w = state_stream_file_writer(f);
  fixture_save_pass(&w);
  int ok = !w.error;
  // Buffered bytes may reach the disk only at the close, so a failure there also counts as a
  // failed save.
  if (fclose(f) != 0) ok = 0;
  return ok;
}

int machine_fixture_load_state_file(const char *path) {
  size_t n = 0;
  u8 *buf = machine_fixture_read_file(path, &n);
  if (!buf) return 0;
  // The load goes over the blob twice, so the whole file is held in memory until it returns.
  int ok = machine_fixture_load(buf, n);
  free(buf);
  return ok;
}
