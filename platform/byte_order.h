// Little-endian reads and writes of 16, 32 and 64-bit values at any byte address: the
// byte order of the console and of every file the runtime writes.
#pragma once
#include "platform/types.h"

static inline u16 le_get16(const u8 *b) { return (u16)(b[0] | b[1] << 8); }
static inline u32 le_get32(const u8 *b) { return (u32)le_get16(b) | (u32)le_get16(b + 2) << 16; }
static inline u64 le_get64(const u8 *b) { return (u64)le_get32(b) | (u64)le_get32(b + 4) << 32; }
static inline void le_put16(u8 *b, u16 v) {
  b[0] = (u8)v;
  b[1] = (u8)(v >> 8);
}
static inline void le_put32(u8 *b, u32 v) {
  le_put16(b, (u16)v);
  le_put16(b + 2, (u16)(v >> 16));
}
static inline void le_put64(u8 *b, u64 v) {
  le_put32(b, (u32)v);
  le_put32(b + 4, (u32)(v >> 32));
}
