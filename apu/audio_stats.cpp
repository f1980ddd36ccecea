// Audio telemetry: the port-event ring, the per-port tracking, the frame counters with
// their drop runs and the per-second line.
#include "apu/audio_stats.h"

#include <cstdio>
#include <cstring>

#include "apu/apu_stats_hooks.h"
#include "core/snes.h"
#include "platform/env_switch.h"
#include "platform/outside_file.h"

namespace {

// Gathers audio telemetry in one record, g_audio_stats. Once audio_stats_install registers kOps,
// the hooks' reports land in the listeners here, while the resampler reports underflows and
// priming directly. Port traffic goes through record into an event ring stamped with the count of
// frames produced; frame, consumption, sync and touch reports update running totals. Frame reports
// also drive tick, which about once a second stores the totals and, if the environment asks,
// prints them. Readers copy events out or get pointers into the live record.
struct AudioStats {
  ApuPortEvent events[AUDIO_STATS_EVENT_RING];
  u64 write; /* only grows; entry = write & 65535 */
  u8 last_spc_read[4], last_cpu_read[4], last_spc_write[4];
  u8 cpu_value_new[4], cpu_value_unread[4], spc_wrote[4];
  AudioStatsCounters c;
  int phase;
  u64 seq;        /* advanced by every event, consumption, S-DSP register write, drop run */
  u64 run_seq;    /* sequence number of the open drop run */
  u8 run_open;
  u8 ticked;      /* the first tick happened */
  u64 last_tick_ms;
  AudioStatsSecond seconds[AUDIO_STATS_SECOND_RING];
  u32 second_count;
  FILE *out;      /* the per-second line's stream, or null when printing is off */
  u8 out_owned;
};

AudioStats g_audio_stats; /* owner: this file */
AudioStatsPositionFn s_position_fn;
EnvSwitch s_stats_env = ENV_SWITCH("MORVEK_AUDIO_STATS");

// The clock is read every 32nd frame (1 ms of sound): the line is about a second apart
// either way, and a frame costs no clock query.
constexpr u64 kTickCheckMask = 31;

void record(u8 kind, u8 port, u8 value) {
  AudioStats *s = &g_audio_stats;
  ApuPortEvent *e = &s->events[s->write & (AUDIO_STATS_EVENT_RING - 1)];
  // This count includes dropped frames, so the stamp keeps advancing while sound is being dropped.
  e->sample_clock = s->c.produced;
  e->frame = g_frame_counter;
  i16 line = 0, h = 0;
  if (s_position_fn) s_position_fn(&line, &h);
  e->scanline = line;
  e->hclock = (u16)h;
  e->kind = kind;
  e->port = port & 3;
  e->value = value;
  e->pad = 0;
  s->write++;
  s->seq++;
}

// The next dropped frame then opens a new run, so drops parted by a kept frame, a register write
// or a consumption count separately.
void end_drop_run(void) { g_audio_stats.run_open = 0; }

void decide_printing(void) {
  AudioStats *s = &g_audio_stats;
  const char *v = env_switch_value(&s_stats_env);
  if (!v || !v[0] || !strcmp(v, "0")) return;
  if (!strcmp(v, "1")) {
    s->out = stderr;
  } else {
    s->out = platform_open_write_said(v, PLATFORM_WRITE_APPEND, "[audio] MORVEK_AUDIO_STATS");
    // Only a file opened here is closed on reset; stderr leaves this at 0. A failed open leaves
    // out null, which keeps printing off until that reset.
    s->out_owned = s->out != nullptr;
  }
  if (s->out) {
    fputs("# ms produced consumed dropped dropped_audible drop_runs underflows consume_calls "
          "occupancy hiwater prod_cpu prod_audio missing_frames priming\n",
          s->out);
    fflush(s->out);
  }
}

void tick(u32 fill) {
  AudioStats *s = &g_audio_stats;
  u64 now = audio_stats_ticks();
  if (s->ticked && now - s->last_tick_ms < 1000) return;
  if (!s->ticked) decide_printing();
  s->ticked = 1;
  s->last_tick_ms = now;
  // Entries hold totals since the reset, not amounts per second, so a rate is the difference of
  // two entries. They are stored even when printing is off.
  AudioStatsSecond *sec = &s->seconds[s->second_count++ % AUDIO_STATS_SECOND_RING];
  sec->ms = now;
  sec->produced = s->c.produced;
  sec->dropped = s->c.dropped;
  sec->consumed = s->c.consumed;
  sec->occupancy = fill;
  if (!s->out) return;
  const AudioStatsCounters *c = &s->c;
  fprintf(s->out, "%llu %llu %llu %llu %llu %llu %llu %llu %u %u %llu %llu %llu %llu\n",
          (unsigned long long)now, (unsigned long long)c->produced, (unsigned long long)c->consumed,
          (unsigned long long)c->dropped, (unsigned long long)c->dropped_audible,
          (unsigned long long)c->drop_runs, (unsigned long long)c->underflows,
          (unsigned long long)c->consume_calls, fill, c->hiwater, (unsigned long long)c->prod_cpu,
          (unsigned long long)c->prod_audio, (unsigned long long)c->missing_frames,
          (unsigned long long)c->priming);
  fflush(s->out);
}

// The entries must follow the field order of ApuStatsOps; several share a signature, so a swapped
// pair would compile and misfile its reports.
const ApuStatsOps kOps = {
    audio_stats_on_spc_read, audio_stats_on_spc_write, audio_stats_on_port_applied,
    audio_stats_on_dsp_write, audio_stats_on_sample,    audio_stats_on_consume,
    audio_stats_set_phase,    audio_stats_add_sync_cycles, audio_stats_on_cpu_write,
    audio_stats_on_cpu_read,  audio_stats_on_touch,
};

} // namespace

const ApuStatsOps *g_apu_stats_ops; /* owner: this file; null = no telemetry listens */

void apu_stats_set_ops(const ApuStatsOps *ops) { g_apu_stats_ops = ops; }

void audio_stats_install(void) { apu_stats_set_ops(&kOps); }

void audio_stats_reset(void) {
  AudioStats *s = &g_audio_stats;
  // The stream must be closed before the memset wipes its pointer. The listener table and the
  // position callback live outside the record and survive.
  if (s->out_owned) fclose(s->out);
  memset(s, 0, sizeof *s);
  s_stats_env.generation = 0; /* the next first tick reads MORVEK_AUDIO_STATS again */
}

u64 audio_stats_ticks(void) { return apu_stats_ticks_ms(); }

void audio_stats_on_cpu_write(u8 port, u8 value) { record(AUDIO_EV_CPU_WR, port, value); }

void audio_stats_on_port_applied(u8 port, u8 value) {
  AudioStats *s = &g_audio_stats;
  port &= 3;
  record(AUDIO_EV_CPU_AP, port, value);
  // Marks a fresh arrival so the SPC700's next read is logged even when the value is the same:
  // after a 5, a second 5 gives one more read event, while further polling of it gives none.
  s->cpu_value_new[port] = 1;
  s->cpu_value_unread[port] = value != 0;
}

void audio_stats_on_spc_read(u8 port, u8 value) {
  AudioStats *s = &g_audio_stats;
  port &= 3;
  s->cpu_value_unread[port] = 0;
  if (s->cpu_value_new[port] || value != s->last_spc_read[port]) record(AUDIO_EV_SPC_RD, port, value);
  s->cpu_value_new[port] = 0;
  s->last_spc_read[port] = value;
}

void audio_stats_on_spc_write(u8 port, u8 value) {
  AudioStats *s = &g_audio_stats;
  port &= 3;
  // Set even for an unchanged value, which is not logged here, so that the S-CPU's next read of
  // the port still is.
  s->spc_wrote[port] = 1;
  if (value != s->last_spc_write[port]) {
    record(AUDIO_EV_SPC_WR, port, value);
    s->last_spc_write[port] = value;
  }
}

void audio_stats_on_cpu_read(u8 port, u8 value) {
  AudioStats *s = &g_audio_stats;
  port &= 3;
  if (s->spc_wrote[port] || value != s->last_cpu_read[port]) record(AUDIO_EV_CPU_RD, port, value);
  s->spc_wrote[port] = 0;
  s->last_cpu_read[port] = value;
}

void audio_stats_on_dsp_write(u8 reg, u8 value) {
  (void)reg, (void)value;
  g_audio_stats.seq++;
  end_drop_run();
}

void audio_stats_on_sample(i16 l, i16 r, bool dropped, u32 fill) {
  AudioStats *s = &g_audio_stats;
  AudioStatsCounters *c = &s->c;
  if (dropped) {
    // A run is also split once seq has moved on by more than 16384: one opened at seq 100 gives
    // way at 16485. Dropped frames advance seq only when they open a run, so other reports drive
    // this.
    if (!s->run_open || s->seq - s->run_seq > 16384) {
      s->run_open = 1;
      s->run_seq = s->seq;
      c->drop_runs++;
      s->seq++;
    }
    c->dropped++;
    if (l > 256 || l < -256 || r > 256 || r < -256) c->dropped_audible++;
  } else {
    end_drop_run();
  }
  c->produced++;
  // Frames made in phase 0 count in neither, so the two can add up to less than produced.
  if (s->phase == 1) c->prod_cpu++;
  else if (s->phase == 2) c->prod_audio++;
  if (fill > c->hiwater) c->hiwater = fill;
  c->occupancy = fill;
  if (!s->ticked || (c->produced & kTickCheckMask) == 0) tick(fill);
}

void audio_stats_on_consume(u32 old_read, u32 n, u32 left) {
  (void)old_read;
  AudioStats *s = &g_audio_stats;
  s->c.consumed += n;
  s->c.consume_calls++;
  s->c.occupancy = left;
  s->seq++;
  end_drop_run();
}

void audio_stats_on_underflow(u32 fill, u32 missing) {
  AudioStatsCounters *c = &g_audio_stats.c;
  c->underflows++;
  c->missing_frames += missing;
  c->occupancy = fill;
}

void audio_stats_on_priming(u32 fill) {
  AudioStatsCounters *c = &g_audio_stats.c;
  // Counts blocks, not frames. The resampler takes nothing from the ring meanwhile, so the fill is
  // noted here.
  c->priming++;
  c->occupancy = fill;
}

void audio_stats_set_phase(int phase) { g_audio_stats.phase = phase; }

void audio_stats_add_sync_cycles(bool frame_boundary, u64 cycles) {
  AudioStatsCounters *c = &g_audio_stats.c;
  if (frame_boundary) c->sync_cycles_frame += cycles;
  else c->sync_cycles_other += cycles;
}

void audio_stats_on_touch(bool moved, f64 credit) {
  AudioStatsCounters *c = &g_audio_stats.c;
  if (moved) c->touch_moved++;
  // The fraction is cut on each call, so 2.9 adds 2. A negative credit adds 0, because converting
  // it to an unsigned type would be undefined.
  c->touch_credit_ms += (u64)(credit > 0 ? credit : 0);
}

void audio_stats_set_position_callback(AudioStatsPositionFn fn) { s_position_fn = fn; }
AudioStatsPositionFn audio_stats_position_callback(void) { return s_position_fn; }

u32 audio_stats_copy_port_events(u64 start, u32 max, ApuPortEvent *out, u64 *oldest, u64 *write) {
  const AudioStats *s = &g_audio_stats;
  u64 w = s->write;
  // With 70000 events written and 65536 kept, the oldest is 4464, so a start of 0 begins there. A
  // caller that compares its start with *oldest learns how many it missed, and continues from the
  // first index copied plus the count returned.
  u64 old = w > AUDIO_STATS_EVENT_RING ? w - AUDIO_STATS_EVENT_RING : 0;
  if (oldest) *oldest = old;
  if (write) *write = w;
  u64 from = start > old ? start : old;
  if (from >= w || !out) return 0;
  u64 n = w - from;
  if (n > max) n = max;
  for (u64 i = 0; i < n; i++) out[i] = s->events[(from + i) & (AUDIO_STATS_EVENT_RING - 1)];
  return (u32)n;
}

const char *audio_stats_event_kind_name(u8 kind) {
  switch (kind) {
  case AUDIO_EV_CPU_WR: return "cpu_wr";
  case AUDIO_EV_SPC_RD: return "spc_rd";
  case AUDIO_EV_SPC_WR: return "spc_wr";
  case AUDIO_EV_CPU_RD: return "cpu_rd";
  case AUDIO_EV_CPU_AP: return "cpu_ap";
  default: return "?";
  }
}

int dma_event_log_copy(u32 frame, void *buffer, int capacity, int *overflow) {
  (void)frame, (void)buffer, (void)capacity;
  if (overflow) *overflow = 0;
  return 0;
}

const AudioStatsCounters *audio_stats_counters(void) { return &g_audio_stats.c; }

const AudioStatsSecond *audio_stats_seconds(u32 *count) {
  // This counts the entries stored since the reset and can exceed the ring size; the newest is at
  // (count - 1) % AUDIO_STATS_SECOND_RING.
  if (count) *count = g_audio_stats.second_count;
  return g_audio_stats.seconds;
}
