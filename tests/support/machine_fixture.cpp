// Headless machine for tests (being filled in).
#include "support/machine_fixture.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

MachineFixture g_fixture;

u8 *machine_fixture_read_file(const char *path, size_t *size) {
  FILE *f = fopen(path, "rb");
  if (!f) return nullptr;
  fseek(f, 0, SEEK_END);
  long n = ftell(f);
  fseek(f, 0, SEEK_SET);
  if (n <= 0) { fclose(f); return nullptr; }
  u8 *buf = (u8 *)malloc((size_t)n);
  if (buf && fread(buf, 1, (size_t)n, f) != (size_t)n) { free(buf); buf = nullptr; }
  fclose(f);
  if (buf) *size = (size_t)n;
  return buf;
}
int machine_fixture_load_bytes(const u8 *, size_t) { return 0; }
int machine_fixture_load_file(const char *) { return 0; }
int machine_fixture_load_test_rom(const char *) { return 0; }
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
void machine_fixture_run_frames(int, u32, bool) {}
u8 machine_fixture_wram(u32 offset) { return g_ram[offset & 0x1FFFF]; }
u16 machine_fixture_wram16(u32 offset) {
  return (u16)(machine_fixture_wram(offset) | machine_fixture_wram(offset + 1) << 8);
}
u64 machine_fixture_wram_hash(void) {
  u64 h = 1469598103934665603ull;
  for (u32 i = 0; i < SNES_WRAM_SIZE; i++) h = (h ^ g_ram[i]) * 1099511628211ull;
  return h;
}
size_t machine_fixture_save(u8 **out) { *out = nullptr; return 0; }
int machine_fixture_load(const u8 *, size_t) { return 0; }
