// Blobs of the running test machine for the state-file tests.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/machine_state.h"
#include "core/snes.h"
#include "snapshot/save_files.h"
#include "snapshot/state_file.h"
#include "snapshot/state_stream.h"

typedef std::vector<u8> Blob;

// snes_state_serialize into a vector of the queried size (empty when it fails).
static inline Blob serialize_now(void) {
  u64 n = snes_state_serialize(nullptr, 0);
  Blob b((size_t)n);
  if (n == 0 || snes_state_serialize(b.data(), n) != n) b.clear();
  return b;
}

// Length of the machine block alone at version 10.
static inline u64 machine_block_len(void) {
  snes_set_state_version(SNES_STATE_VERSION);
  StateStream q = state_stream_size_query(0);
  snes_saveload(g_machine, &q);
  return q.pos;
}

// A plain blob written at an older version: header, the machine block in that version's
// layout, then the title's extra state.
static inline Blob blob_at_version(u32 v) {
  Blob b;
  for (int pass = 0; pass < 2; pass++) {
    StateStream s = pass ? state_stream_mem_writer(b.data(), b.size(), 0) : state_stream_size_query(0);
    u8 head[8] = {'S', 'L', 'T', 'R', (u8)v, 0, 0, 0};
    state_xfer(&s, head, 8);
    snes_set_state_version(v);
    snes_saveload(g_machine, &s);
    if (g_game_info->extra_state_save) g_game_info->extra_state_save(&s);
    snes_set_state_version(SNES_STATE_VERSION);
    EXPECT_FALSE(s.error);
    if (!pass) b.resize((size_t)s.pos);
  }
  return b;
}

// A made-up cartridge for the tag: SHA-256 64 times the letter id, CRC-32 8 times its
// capital; by default another dump than the build's (so its slots carry its CRC-32).
static inline SramCartridge tag_cartridge(char id, int ownership = SRAM_TITLE_OTHER) {
  SramCartridge c = {};
  memset(c.sha256, id, 64);
  memset(c.crc32, id - 'a' + 'A', 8);
  snprintf(c.about, sizeof c.about, "header \"CART %c\" v1.0", id);
  c.ownership = ownership;
  return c;
}
