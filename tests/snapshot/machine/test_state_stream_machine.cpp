// The state stream over a whole machine: the size query, a real write, the memory reader
// and the skip reader all consume the same bytes.
#include <gtest/gtest.h>

#include <vector>

#include "core/machine_state.h"
#include "core/snes.h"
#include "snapshot/state_stream.h"
#include "support/machine_fixture.h"

// The whole machine block: the size query, a real write, the memory reader and the skip
// reader all end at the same position.
TEST(StateStream, WholeMachineSizeQueryWriteAndBothReadersAgree) {
  ASSERT_TRUE(machine_fixture_load_test_rom("floor_nmi"));
  machine_fixture_run_frames(8, 0, false);
  snes_set_state_version(SNES_STATE_VERSION);
  StateStream q = state_stream_size_query(0);
  snes_saveload(g_machine, &q);
  ASSERT_FALSE(q.error);
  std::vector<uint8_t> blob((size_t)q.pos);
  StateStream w = state_stream_mem_writer(blob.data(), blob.size(), 0);
  snes_saveload(g_machine, &w);
  ASSERT_FALSE(w.error);
  EXPECT_EQ(w.pos, q.pos);

  StateStream k = state_stream_skip_reader(blob.data(), blob.size(), 0);
  snes_saveload(g_machine, &k); /* the machine's own bytes: nothing changes either way */
  EXPECT_FALSE(k.error);
  EXPECT_EQ(k.pos, blob.size());
  StateStream r = state_stream_mem_reader(blob.data(), blob.size(), 0);
  snes_saveload(g_machine, &r);
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.pos, blob.size());

  // One byte short: both readers fail.
  StateStream ks = state_stream_skip_reader(blob.data(), blob.size() - 1, 0);
  snes_saveload(g_machine, &ks);
  EXPECT_TRUE(ks.error);
  StateStream rs = state_stream_mem_reader(blob.data(), blob.size() - 1, 0);
  snes_saveload(g_machine, &rs);
  EXPECT_TRUE(rs.error);
}
