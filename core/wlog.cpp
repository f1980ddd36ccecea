// Write logs (interim): both logs stay off, so every entry point returns at once.
#include "core/wlog.h"

void wlog_addr_init(void) {}
void wlog_addr_on_write(u8 bank, u16 offset, u32 value, i32 width, const char *tag) {
  (void)bank, (void)offset, (void)value, (void)width, (void)tag;
}
void wlog_addr_hook(u32 wram_index, u8 value, const char *tag) {
  wlog_addr_on_write(wram_index < 0x10000 ? 0x7E : 0x7F, (u16)wram_index, value, 1, tag);
}
void wlog_init(void) {}
bool wlog_can_arm(void) { return false; }
void wlog_call_begin(const char *name) { (void)name; }
void wlog_record_write(u8 bank, u16 offset, u32 value, i32 width) {
  (void)bank, (void)offset, (void)value, (void)width;
}
void wlog_call_end(void) {}
