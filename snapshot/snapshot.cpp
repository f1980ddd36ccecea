// In-memory snapshots: the state blob, the title's snapshot extra and the trailer of
// timing state, taken and restored every frame while run-ahead is on. Nothing here
// allocates: the caller's buffer holds the snapshot and the trailer is built on the stack.
//
// [SECTION] Trailer layout
// [SECTION] Trailer capture and restore
// [SECTION] Save and load
#include "snapshot/snapshot.h"

#include <cstddef>
#include <cstring>

#include "core/apu_clock.h"
#include "core/beam.h"
#include "core/bus.h"
#include "core/dma.h"
#include "core/snes.h"
#include "host/emu_lock.h"
#include "runtime/guest_bus.h"
#include "platform/byte_order.h"
#include "snapshot/services.h"
#include "snapshot/state_file.h"

// [SECTION] Trailer layout

static_assert(sizeof(SnapshotTrailer) == SNAPSHOT_TRAILER_SIZE, "trailer size");
// Capture and restore copy the whole struct with memcpy, so a changed CpuState moves each later
// field: 8 + 56 = 64, where apu_queue must start.
static_assert(sizeof(CpuState) == 56, "the trailer's copy of CpuState");
// 17616 + 920 = 18536, the offset of guest_frame_start. A change to this block or to an offset
// below changes the trailer's layout, which a load recognises only by SNAPSHOT_TRAILER_VERSION.
static_assert(sizeof(PpuExtras) == 920, "the trailer's PpuExtras block");
static_assert(offsetof(SnapshotTrailer, version) == 4, "trailer layout");
static_assert(offsetof(SnapshotTrailer, cpu) == 8, "trailer layout");
static_assert(offsetof(SnapshotTrailer, apu_queue) == 64, "trailer layout");
static_assert(offsetof(SnapshotTrailer, clock_stamp) == 16504, "trailer layout");
static_assert(offsetof(SnapshotTrailer, apu_touch_cycles) == 16512, "trailer layout");
static_assert(offsetof(SnapshotTrailer, apu_touch_accounted) == 16520, "trailer layout");
static_assert(offsetof(SnapshotTrailer, apu_touch_stamp) == 16528, "trailer layout");
static_assert(offsetof(SnapshotTrailer, guest_frame_start_capped) == 16536, "trailer layout");
static_assert(offsetof(SnapshotTrailer, io_touch_cycles) == 16544, "trailer layout");
static_assert(offsetof(SnapshotTrailer, frame_counter) == 16552, "trailer layout");
static_assert(offsetof(SnapshotTrailer, guest_clock_active) == 16556, "trailer layout");
static_assert(offsetof(SnapshotTrailer, bridge) == 16560, "trailer layout");
// The bridge block fills 16560 to 17143, 584 bytes. The packed ports start at 17148, after this
// 4-byte tag, and zero1 pads them to fastrom at 17584.
static_assert(offsetof(SnapshotTrailer, ports_tag) == 17144, "the ports follow the bridge block");
static_assert(offsetof(SnapshotTrailer, fastrom) == 17584, "trailer layout");
static_assert(offsetof(SnapshotTrailer, hdmaen_last) == 17585, "trailer layout");
static_assert(offsetof(SnapshotTrailer, ibr_active) == 17586, "trailer layout");
static_assert(offsetof(SnapshotTrailer, refresh_remainder) == 17592, "trailer layout");
static_assert(offsetof(SnapshotTrailer, refresh_last) == 17600, "trailer layout");
static_assert(offsetof(SnapshotTrailer, hdma_pending) == 17608, "trailer layout");
static_assert(offsetof(SnapshotTrailer, ppu_extras) == 17616, "trailer layout");
static_assert(offsetof(SnapshotTrailer, guest_frame_start) == 18536, "trailer layout");
static_assert(offsetof(SnapshotTrailer, guest_base) == 18544, "trailer layout");
static_assert(offsetof(SnapshotTrailer, guest_target) == 18552, "trailer layout");
static_assert(offsetof(SnapshotTrailer, guest_last_frame_advance) == 18560, "trailer layout");

// Four bytes without a terminator, so both tags are copied and compared by length and never as
// strings.
static const char kTrailerMagic[4] = {'R', 'B', 'K', 'W'};
static const char kPortsTag[4] = {'P', 'P', 'R', 'T'};

// [SECTION] Trailer capture and restore

void snes_snapshot_trailer_capture(SnapshotTrailer *t) {
  // Clears the padding and the fields skipped below when there is no machine, APU or PPU. A zero
  // ports_tag is what tells the restore that no ports were stored.
  memset(t, 0, sizeof *t);
  memcpy(t->magic, kTrailerMagic, 4);
  t->version = SNAPSHOT_TRAILER_VERSION;
  // The copy includes the RAM pointer of this moment, which the restore discards.
  memcpy(&t->cpu, &g_cpu, sizeof t->cpu);
  SnesMachine *m = g_machine;
  if (m && m->apu) apu_save_port_queue(m->apu, &t->apu_queue);
  t->clock_stamp = m ? m->clock_stamp : 0;
  t->apu_touch_cycles = g_apu_touch_cycles;
  t->apu_touch_accounted = g_apu_touch.accounted;
  t->apu_touch_stamp = g_apu_touch.stamp;
  t->guest_frame_start_capped = g_guest_clock.frame_start_capped;
  t->io_touch_cycles = g_io_touch_cycles;
  t->frame_counter = g_frame_counter;
  t->guest_clock_active = g_guest_clock.active ? 1 : 0;
  ibr_save_state(&t->bridge);
  // The tag is written only together with the packed ports, so its presence vouches for the bytes
  // behind it.
  if (m && m->ppu) {
    PpuPorts ports;
    ppu_save_ports(m->ppu, &ports);
    memcpy(t->ports_tag, kPortsTag, 4);
    ppu_ports_pack(&ports, t->ppu_ports);
  }
  t->fastrom = g_fastrom;
  t->hdmaen_last = g_hdmaen_last;
  t->ibr_active = g_ibr_active ? 1 : 0;
  snes_refresh_get_state(&t->refresh_remainder, &t->refresh_last);
  t->hdma_pending = m ? dma_get_hdma_pending(m->dma) : 0;
  if (m && m->ppu) ppu_save_extras(m->ppu, &t->ppu_extras);
  t->guest_frame_start = g_guest_clock.frame_start;
  t->guest_base = g_guest_clock.base;
  t->guest_target = g_guest_clock.target;
  t->guest_last_frame_advance = g_guest_clock.last_frame_advance;
}

void snes_snapshot_trailer_restore(const SnapshotTrailer *t) {
  SnesMachine *m = g_machine;
  // Must be read before the memcpy overwrites g_cpu: the live RAM pointer is kept and the one in
  // the trailer is dropped.
  u8 *ram = g_cpu.ram;
  memcpy(&g_cpu, &t->cpu, sizeof g_cpu);
  g_cpu.ram = ram;
  if (m && m->apu) apu_restore_port_queue(m->apu, &t->apu_queue);
  if (m) m->clock_stamp = t->clock_stamp;
  g_frame_counter = t->frame_counter;
  g_apu_touch_cycles = t->apu_touch_cycles;
  g_guest_clock.active = t->guest_clock_active ? 1 : 0;
  g_apu_touch.accounted = t->apu_touch_accounted;
  g_apu_touch.stamp = t->apu_touch_stamp;
  g_io_touch_cycles = t->io_touch_cycles;
  g_fastrom = t->fastrom;
  g_hdmaen_last = t->hdmaen_last;
  g_guest_clock.frame_start_capped = t->guest_frame_start_capped;
  g_ibr_active = t->ibr_active ? 1 : 0;
  snes_refresh_set_state(t->refresh_remainder, t->refresh_last);
  ibr_load_state(&t->bridge); /* ignores a block without "WKBI" */
  if (m) dma_set_hdma_pending(m->dma, t->hdma_pending);
  if (m && m->ppu) ppu_load_extras(m->ppu, &t->ppu_extras);
  PpuPorts ports;
  // Without the tag, or when the unpacking refuses the bytes, the PPU's ports stay as they were;
  // the rest of the trailer is still restored.
  if (m && m->ppu && memcmp(t->ports_tag, kPortsTag, 4) == 0 && ppu_ports_unpack(t->ppu_ports, &ports))
    ppu_load_ports(m->ppu, &ports);
  g_guest_clock.frame_start = t->guest_frame_start;
  g_guest_clock.base = t->guest_base;
  g_guest_clock.target = t->guest_target;
  g_guest_clock.last_frame_advance = t->guest_last_frame_advance;
}

// [SECTION] Save and load

static size_t title_extra_size(void) {
  // A title without the size hook adds nothing to the buffer size.
  return g_game_info && g_game_info->snapshot_extra_size ? g_game_info->snapshot_extra_size() : 0;
}

// Without an extra this is 1,048,576 + 18,572 = 1,067,148 bytes. It is a size to allocate, not the
// length of a snapshot, which snes_snapshot_save returns.
size_t snes_snapshot_size(void) { return (size_t)SNAPSHOT_BLOB_ROOM + SNAPSHOT_TAIL_SIZE + title_extra_size(); }

size_t snes_snapshot_save(u8 *buf, size_t cap) {
  if (!buf || !g_machine) return 0;
  const u64 blob = snes_state_serialize(buf, cap);
  // The serializer was offered all of cap, so the tail's room is checked afterwards. Testing cap
  // first keeps the unsigned subtraction from wrapping. On a failure here or below, buf may
  // already hold part of a snapshot.
  if (blob == 0 || cap < SNAPSHOT_TAIL_SIZE || blob > cap - SNAPSHOT_TAIL_SIZE) return 0;
  const size_t room = cap - (size_t)blob - SNAPSHOT_TAIL_SIZE;
  size_t n = 0;
  // With no hook n stays 0, which is valid. A hook that is present must write at least one byte,
  // since its 0 means failure.
  if (g_game_info && g_game_info->snapshot_save) {
    n = g_game_info->snapshot_save(buf + blob, room);
    if (n == 0 || n > room || n > 0xFFFFFFFFu) return 0; /* a hook that claims more than it was given fails too */
  }
  // The length follows the extra rather than preceding it, so a load can find it at a fixed
  // distance from the end.
  le_put32(buf + blob + n, (u32)n);
  // Built on the stack and copied in with memcpy because blob + n can leave its place in buf
  // unaligned for the u64 fields. The lock covers only the reading of the live state.
  SnapshotTrailer t;
  host_emu_lock_enter();
  snes_snapshot_trailer_capture(&t);
  host_emu_lock_leave();
  memcpy(buf + blob + n + 4, &t, sizeof t);
  return (size_t)blob + n + SNAPSHOT_TAIL_SIZE;
}

bool snes_snapshot_load(const u8 *buf, size_t len) {
  // At least one byte must precede the tail, which also keeps the subtractions from len below from
  // wrapping.
  if (!buf || !g_machine || len <= SNAPSHOT_TAIL_SIZE) return false;
  SnapshotTrailer t;
  // The snapshot is parsed from its end, as only the tail has a fixed size. All these checks come
  // before the machine is changed.
  memcpy(&t, buf + len - SNAPSHOT_TRAILER_SIZE, sizeof t);
  if (memcmp(t.magic, kTrailerMagic, 4) != 0 || t.version != SNAPSHOT_TRAILER_VERSION) return false;
  const size_t n = le_get32(buf + len - SNAPSHOT_TAIL_SIZE);
  if (n > len - SNAPSHOT_TAIL_SIZE) return false;
  // For len 300,000 and n 100 the blob is 300,000 - 18,572 - 100 = 281,328 bytes; the extra starts
  // there, its length is at 281,428 and the trailer at 281,432.
  const size_t blob = len - SNAPSHOT_TAIL_SIZE - n;

  // The earlier flag value is put back instead of 0, so a caller that had already set it still
  // finds it set. The generation is put back whether or not the blob was applied.
  const u8 loading = g_snapshot_loading;
  const u64 generation = g_machine_generation;
  g_snapshot_loading = 1;
  const bool applied = snes_state_apply(buf, blob);
  g_snapshot_loading = loading;
  g_machine_generation = generation;

  bool ok = applied;
  // An extra that no hook can take makes the result false; with n = 0 the hook is not called.
  if (applied && n > 0)
    ok = g_game_info && g_game_info->snapshot_load && g_game_info->snapshot_load(buf + blob, n);
  // The trailer comes back whenever the blob was applied: without it a refused extra
  // would leave the blob's state with the clocks, port queue and guest clock of later.
  host_emu_lock_enter();
  // Runs after the blob and the title's hook, so the trailer's values replace whatever those two
  // left in the same fields. A refused blob skips it.
  if (applied) snes_snapshot_trailer_restore(&t);
  host_emu_lock_leave();
  return ok;
}
