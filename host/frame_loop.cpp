// The frame loop: one pass per iteration of host_frame_loop, the loop's set-up and its
// end-of-run reports (see frame_loop.h).
//
// [SECTION] set-up
// [SECTION] profile
// [SECTION] one pass
// [SECTION] end of the run
#include "host/frame_loop.h"
#include "host/overlay.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/apu_clock.h"
#include "core/frame.h"
#include "core/joypad.h"
#include "core/snes.h"
#include "host/audio.h"
#include "host/commands.h"
#include "host/settings/settings.h"
#include "host/crash_report.h"
#include "host/desktop_main.h"
#include "host/gamepad.h"
#include "host/host_log.h"
#include "host/paths.h"
#include "host/present.h"
#include "host/script.h"
#include "host/title.h"
#include "platform/env_switch.h"
#include "platform/hash.h"
#include "platform/outside_file.h"
#include "platform/sdl_layer.h"
#include "ppu/ppu.h"
#include "runtime/bridge.h"
#include "snapshot/osd.h"
#include "snapshot/rewind.h"
#include "snapshot/runahead.h"
#include "snapshot/savestate_menu.h"

bool g_host_profile_active; /* owner: this file */
u32 g_host_pass;
bool g_overlay_active;
u32 g_menu_block;

static const char *const k_stage_names[STAGE_COUNT] = {
    "guest",         "raster-capture", "surface-acquire", "compose",       "upload-present",
    "state-trace",   "game-hook",      "event-pump",      "deadline-wait",
};

// A decimal switch: one or more digits, at most 4294967295; fallback when unset. Any
// other value is said (once, when said is given) and gives the fallback.
static u32 env_decimal(const char *name, u32 fallback, bool *said = nullptr) {
  const char *v = host_getenv(name);
  if (!v) return fallback;
  u64 n = 0;
  const char *p = v;
  while (*p >= '0' && *p <= '9' && n <= 0xFFFFFFFFull) n = n * 10 + (u64)(*p++ - '0');
  if (p == v || *p || n > 0xFFFFFFFFull) {
    if (!said || !*said)
      fprintf(stderr, "[main] ignoring MORVEK_%s='%s': not a whole number from 0 to 4294967295\n", name, v);
    if (said) *said = true;
    return fallback;
  }
  return (u32)n;
}

u32 host_run_frames_limit(void) {
  static bool s_said; /* the refusal is said once, however often the limit is read */
  return env_decimal("RUN_FRAMES", 0, &s_said);
}

// The display rate the pacer presents at: the title's refresh-rate hook over the
// display's rate, else the simulation rate.
static f64 display_rate_for(f64 display_hz) {
  const f64 r = host_title_refresh_hz(display_hz);
  return r > 0 ? r : g_sim_hz;
}

// [SECTION] a frame that does not come back
// Guest code may keep a frame for ever (an interrupt handler that never returns). The
// interpreter asks guest_stop_poll while it runs without progress; once the loop has not
// looked at its events for k_event_gap seconds, the window system's and the signals'
// pending events are gathered, and a quit (the window's close box, SIGTERM, SIGINT: SDL's
// handlers only note those and queue the quit at this gathering) ends the frame where the
// guest stands. The quit stays queued, so the loop's next pass ends the run with it. A
// frame that has not come back for k_stuck_frame seconds is said once.

static const f64 k_event_gap = 0.1;
static const f64 k_stuck_frame = 1.0;
static f64 s_events_seen_at;   /* when the loop or the poll last gathered the events */
static f64 s_frame_started_at; /* when the frame now running was started */
static u32 s_frame_number;     /* its number (the frame count after it) */
static u32 s_stuck_said;       /* the frame last said to be stuck, 0 none */

static bool guest_stop_poll(void) {
  const f64 now = host_now_seconds();
  if (now - s_events_seen_at < k_event_gap) return false;
  s_events_seen_at = now;
  const f64 running = now - s_frame_started_at;
  if (running >= k_stuck_frame && s_stuck_said != s_frame_number) {
    s_stuck_said = s_frame_number;
    host_log("frame %u has not come back from the guest for %.1f s: the guest stopped returning (closing the window "
             "or SIGTERM still ends the run)",
             s_frame_number, running);
  }
  if (!sdl_layer_quit_pending()) return false;
  host_log("quit while frame %u had not come back from the guest for %.1f s: the frame ends where the guest stands",
           s_frame_number, running);
  return true;
}

// [SECTION] set-up
// The on-screen display's images for the present path.
static bool osd_strip_image(OverlayImage *img) { return osd_get_strip(&img->pixels, &img->w, &img->h) != 0; }
static bool osd_volume_image(OverlayImage *img) { return osd_get_volume_bar(&img->pixels, &img->w, &img->h) != 0; }
static const HostOsdSource k_osd_source = {osd_strip_image, osd_volume_image, osd_ack_cleared};

void host_loop_setup(HostLoop *loop) {
  memset(loop, 0, sizeof *loop);
  loop->running = true;
  loop->exit_reason = "loop ended";
  loop->run_frames_limit = host_run_frames_limit();
  if (const char *trace = host_getenv("STATE_TRACE")) {
    PlatformFileKind kind;
    loop->state_trace_path = trace;
    loop->state_trace = platform_open_write(trace, PLATFORM_WRITE_TRUNCATE, &kind);
    if (!loop->state_trace) {
      const int e = errno;
      char why[160];
      host_log("state trace: cannot open %s (%s)", trace, platform_write_refusal(kind, e, why, sizeof why));
    }
  }
  loop->state_trace_start = env_decimal("STATE_TRACE_START_FRAME", 1);
  loop->profile.timing_path = host_getenv("FRAME_TIMING");
  if (loop->profile.timing_path) {
    loop->profile.rows = (HostTimingRow *)calloc(HOST_TIMING_ROWS, sizeof *loop->profile.rows);
    if (!loop->profile.rows) host_fatal_error("frame timing rows: out of memory");
  }
  const char *profile = host_getenv("HOST_PROFILE");
  loop->profile.requested = (profile && strtol(profile, nullptr, 10) != 0) || loop->profile.rows;
  loop->profile.start_frame = env_decimal("HOST_PROFILE_START_FRAME", 0);
  if (loop->profile.start_frame == 0) loop->profile.start_frame = 1;
  g_host_profile_active = false;
  loop->start_time = host_now_seconds();
  loop->start_cpu = host_process_cpu_seconds();
  loop->decoupled_possible = host_title_refresh_hz(0) > 0;
  loop->display_hz = display_rate_for(host_display_refresh_hz());
  pacer_reset(&loop->pacer, loop->start_time, g_sim_hz, loop->display_hz);
  loop->next_refresh = loop->start_time + 0.25;
  loop->last_paused = g_paused;
  loop->generation = snes_get_machine_generation();
  snes_rewind_init();
  host_set_osd_source(&k_osd_source);
  const char *osd_fps = host_getenv("OSD_FPS");
  if ((osd_fps && strtol(osd_fps, nullptr, 10) != 0) || g_host_settings.display_perf_in_title) osd_set_fps_visible(true);
  savestate_menu_set_thumb_source(host_capture_frame);
  s_events_seen_at = loop->start_time;
  ibr_set_stop_poll(guest_stop_poll);
}

// [SECTION] profile
static void stage_add(HostLoop *loop, int stage, f64 seconds) {
  if (!g_host_profile_active) return;
  HostStageRecord *r = &loop->profile.stages[stage];
  r->total += seconds;
  r->count++;
  if (seconds > r->max) {
    r->max = seconds;
    r->max_pass = g_host_pass;
  }
}

// A row of the frame-timing file at a presentation: per stage the growth since the last row.
static void timing_row(HostLoop *loop, f64 now) {
  if (!g_host_profile_active || !loop->profile.rows || loop->profile.row_count >= HOST_TIMING_ROWS) return;
  HostTimingRow *row = &loop->profile.rows[loop->profile.row_count++];
  row->frame = g_host_frame;
  row->present_seconds = now - loop->profile.start_time;
  row->guest_periods = snes_apu_frame_ratio();
  for (int s = 0; s < STAGE_COUNT; s++) {
    row->stage_seconds[s] = loop->profile.stages[s].total - loop->profile.stage_at_last_row[s];
    loop->profile.stage_at_last_row[s] = loop->profile.stages[s].total;
  }
}

// [SECTION] one pass
// What the stages of one pass hand on to each other (the pass's own state; the loop's
// lasting state is in HostLoop).
struct HostPass {
  f64 now;                        /* the pass's clock, read again where a stage says so */
  bool pacing;                    /* neither turbo nor DisableFrameDelay */
  bool decoupled;                 /* pacing, and presentation runs at the title's own rate */
  f64 input_time;                 /* when the frame's input was gathered */
  u16 keyboard[HOST_MAX_PLAYERS]; /* the keyboard words of players 3-8 (entries 2-7) */
  u32 filtered;                   /* players 1-2 through the save-state menu's filter */
  ScriptStep script;              /* the input script's word for this frame */
  bool ahead;                     /* run-ahead ran the frame and made its picture */
};

// The simulation rate's blend weight: 1 unless presentation runs at its own rate.
static void set_blend_alpha(const HostLoop *loop, f64 now) {
  g_blend_alpha = loop->display_hz == g_sim_hz ? 1.0 : pacer_blend_alpha(&loop->pacer, now);
}

static void present_frame(HostLoop *loop, f64 now) {
  set_blend_alpha(loop, now);
  const f64 t = host_now_seconds();
  host_present();
  stage_add(loop, STAGE_UPLOAD_PRESENT, host_now_seconds() - t);
  loop->presents++;
  pacer_advance_present(&loop->pacer, now);
  timing_row(loop, now);
}

// The host commands a controller event decided; none while an overlay holds the guest
// frozen.
static void run_pad_commands(const PadCommands *c) {
  if (g_overlay_active) return;
  for (int i = 0; i < c->count; i++) host_command(c->id[i], c->pressed[i]);
}

static void handle_events(HostLoop *loop) {
  s_events_seen_at = host_now_seconds();
  SdlLayerEvent e;
  while (sdl_layer_poll_event(&e)) {
    PadCommands pad;
    if (host_handle_pad_event(&e, &pad)) {
      run_pad_commands(&pad);
      continue;
    }
    switch (e.type) {
    case SDL_LAYER_EVENT_QUIT:
      loop->running = false;
      loop->exit_reason = "SDL_QUIT event";
      break;
    case SDL_LAYER_EVENT_KEY_DOWN:
    case SDL_LAYER_EVENT_KEY_UP: host_key_event(&e); break;
    case SDL_LAYER_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_LAYER_EVENT_MOUSE_WHEEL: host_window_mouse_event(&e, sdl_layer_get_mod_state()); break;
    default: break;
    }
  }
}

// MORVEK_VOLUME_DEMO: at that frame, once a process, the volume steps down by 5.
static void volume_demo(u32 frame) {
  static EnvSwitch sw = ENV_SWITCH("MORVEK_VOLUME_DEMO");
  static long at = -1;
  if (env_switch_refresh(&sw)) at = sw.value ? strtol(sw.value, nullptr, 10) : -1;
  if (at < 0 || (long)frame != at) return;
  at = -1;
  g_host_settings.volume -= 5;
  host_apply_volume();
  g_config_dirty = true;
  osd_show_volume(g_host_settings.volume);
}

// Waits until the target time: sleeps while more than 1.5 ms remain (the rest less
// 0.5 ms), then yields until the time has come. A wait longer than k_event_gap (after a
// frame that covered much guest time, as one whose interrupt handler ran to the step cap)
// sleeps k_event_gap at a time and ends early, said in the log, when a quit is pending,
// which the next pass then takes. Such a wait is said when it begins, so whoever watches
// the log knows the game stands still on purpose.
static void wait_until(f64 target, u32 frame) {
  bool said = false;
  for (f64 now = host_now_seconds(); target > now; now = host_now_seconds()) {
    const f64 r = (target - now) * 1000.0;
    if (r > k_event_gap * 1000.0) {
      if (!said) {
        said = true;
        host_log("the loop waits %.1f s for the guest time of frame %u", target - now, frame);
      }
      sdl_layer_delay((u32)(k_event_gap * 1000.0));
      if (sdl_layer_quit_pending()) {
        host_log("quit while the loop waited for the guest time of frame %u (%.1f s more): the wait ends", frame,
                 target - host_now_seconds());
        return;
      }
      continue;
    }
    sdl_layer_delay(r > 1.5 ? (u32)(r - 0.5) : 0);
  }
}

static int player_count(void) {
  int n = g_title && g_title->player_count > 2 ? g_title->player_count : 2;
  if (n > 8) n = 8;
  int seats = joypad_seat_count();
  if (seats < 2) seats = 2;
  return seats < n ? seats : n;
}

bool host_frame_presents(bool turbo, u32 frame) { return !turbo || (frame & 15) == 0; }

// The pass number, the start of profiling, a new timeline after a reset or a state
// load (the sound queued for the old one goes, rewind starts over), the crash drill.
static void pass_begin(HostLoop *loop) {
  g_host_pass = loop->frames + 1;
  if (loop->profile.requested && !g_host_profile_active && g_host_pass >= loop->profile.start_frame) {
    g_host_profile_active = true;
    loop->profile.start_time = host_now_seconds();
    loop->profile.first_frame = g_host_pass;
  }
  const u64 gen = snes_get_machine_generation();
  if (gen != loop->generation) {
    host_audio_flush();
    snes_rewind_free();
    snes_rewind_init();
    loop->generation = gen;
  }
  host_crash_test_tick(loop->frames);
}

// The events, the self-test pad and the volume demo; false when a quit ends the loop.
static bool pass_events(HostLoop *loop) {
  const f64 t = host_now_seconds();
  handle_events(loop);
  if (!loop->running) return false;
  selftest_pad_frame(loop->frames);
  volume_demo(loop->frames);
  stage_add(loop, STAGE_EVENT_PUMP, host_now_seconds() - t);
  return true;
}

// Whether the MORVEK_RUN_FRAMES limit is reached: by the frames simulated and the passes
// that ended paused, so that a run the limit bounds ends however long it stays paused.
static bool run_frames_reached(const HostLoop *loop) {
  return loop->run_frames_limit && (u64)loop->frames + loop->paused_passes >= loop->run_frames_limit;
}

// The audio device follows the pause state; true when the pass ends paused (no
// overlay asked for): the pacer stays anchored to now, so resuming runs no backlog.
// A paused pass counts toward the MORVEK_RUN_FRAMES limit.
static bool pass_paused(HostLoop *loop) {
  if (g_paused != loop->last_paused) {
    loop->last_paused = g_paused;
    host_audio_pause(g_paused);
  }
  const f64 now = host_now_seconds();
  if (!g_paused || g_request_savestate_menu || g_request_rewind || g_request_launcher) return false;
  pacer_reset(&loop->pacer, now, g_sim_hz, loop->display_hz);
  if (loop->run_frames_limit) {
    loop->paused_passes++;
    if (run_frames_reached(loop)) {
      loop->running = false;
      loop->exit_reason = "RUN_FRAMES reached while paused";
      return true;
    }
  }
  sdl_layer_delay(16);
  return true;
}

// Keyboard directions over the sticks, the stall test, the display rate, a
// re-anchored pacer when asked; the pass's clock and pacing mode.
static void pass_clock(HostLoop *loop, HostPass *pass) {
  if (g_command_pads & 0xF0) gamepad_clear_stick_directions(0);
  if (g_command_pads & 0xF0000) gamepad_clear_stick_directions(1);
  // A stall (the process was stopped, a debugger held it) shows between two readings.
  const f64 a = host_now_seconds(), b = host_now_seconds();
  if (b - a > 0.05) g_pacer_resync = 1;
  const f64 now = b;
  if (now >= loop->next_refresh) {
    const f64 rate = display_rate_for(host_display_refresh_hz());
    if (rate != loop->display_hz) {
      loop->display_hz = rate;
      loop->pacer.display_hz = rate;
      loop->pacer.present_deadline = now;
    }
    loop->next_refresh = now + 0.25;
  }
  if (g_pacer_resync) {
    pacer_reset(&loop->pacer, now, g_sim_hz, loop->display_hz);
    g_pacer_resync = 0;
  }
  pass->now = now;
  pass->pacing = !g_turbo && !g_host_settings.disable_frame_delay;
  pass->decoupled = pass->pacing && loop->decoupled_possible;
}

// No frame is due yet: a presentation when one is due at its own rate, then the
// wait for the next deadline. true when the pass ends here.
static bool pass_not_due(HostLoop *loop, const HostPass *pass) {
  if (!pass->pacing || pacer_sim_due(&loop->pacer, pass->now)) return false;
  f64 target = pass->decoupled ? pacer_next_deadline(&loop->pacer) : loop->pacer.sim_deadline;
  if (pass->decoupled && pacer_present_due(&loop->pacer, pass->now)) {
    present_frame(loop, pass->now);
    target = pacer_next_deadline(&loop->pacer);
  }
  const f64 t = host_now_seconds();
  wait_until(target, loop->frames);
  stage_add(loop, STAGE_DEADLINE_WAIT, host_now_seconds() - t);
  return true;
}

static const u8 *s_keyboard_state; /* a test's own keyboard state, null for SDL's (owner: this file) */

void host_set_keyboard_state(const u8 *state) { s_keyboard_state = state; }

const u8 *host_keyboard_state(void) { return s_keyboard_state ? s_keyboard_state : sdl_layer_get_keyboard_state(); }

bool host_player_reads_keyboard(int player) {
  if (player < 0 || player >= HOST_MAX_PLAYERS) return false;
  const i32 source = g_host_settings.source[player];
  return source == 1 || (player == 0 && source == 2);
}

u32 host_keyboard_pads(const u8 *keys, u16 *p3_p8) {
  keybinds_let_go_released(keys);
  const u32 kb1 = host_player_reads_keyboard(0) ? keybinds_pad_mask(keys, 1) : 0;
  const u32 kb2 = host_player_reads_keyboard(1) ? keybinds_pad_mask(keys, 2) : 0;
  if (p3_p8)
    for (int p = 2; p < HOST_MAX_PLAYERS; p++)
      p3_p8[p - 2] = host_player_reads_keyboard(p) ? keybinds_pad_mask(keys, p + 1) : 0;
  return kb1 | kb2 << 12;
}

// The keyboard words, the browser's self-tests, and players 1-2 through the save-state
// menu's filter.
static void gather_input(const HostLoop *loop, HostPass *pass) {
  pass->input_time = pass->now;
  g_command_pads = host_keyboard_pads(host_keyboard_state(), &pass->keyboard[2]);
  host_overlay_selftest_load_at(loop->frames);
  pass->filtered = savestate_menu_filter_pad(gamepad_stick_bits(0) | g_command_pads | g_gamepad_pads);
  g_menu_block &= pass->filtered;
  host_overlay_selftest(loop->frames);
}

// A fresh press of a pad gesture: held now and not on the previous due pass.
static bool gesture_pressed(PadGesture *g, u32 pad_word) {
  const bool held = pad_gesture_held(g, pad_word, g_host_pads[0].buttons);
  const bool pressed = held && !g->held;
  g->held = held;
  return pressed;
}

// The in-game launcher, where the title offers it: true when it ran (the pass ends).
static bool serve_ingame_launcher(HostLoop *loop, bool launcher_press) {
  const bool asked = g_request_launcher || launcher_press;
  g_request_launcher = 0;
  if (!g_title->ingame_launcher || snes_rewind_is_open() || savestate_menu_is_open()) return false;
  static HostSelftestSwitch selftest_switch = {"INGAME_LAUNCHER_SELFTEST", -2};
  const bool selftest = host_selftest_due(&selftest_switch, loop->frames);
  if (selftest) fprintf(stderr, "[ingame_launcher_selftest] opening the launcher at frame %ld\n", (long)loop->frames);
  if (!asked && !selftest) return false;
  u8 running = 1;
  const char *reason = nullptr;
  host_ingame_launcher(&running, &reason);
  if (!running) {
    loop->running = false;
    loop->exit_reason = reason;
  }
  return true;
}

// A quit while an overlay was open ends the loop.
static void overlay_stopped(HostLoop *loop, u8 running, const char *reason) {
  if (running) return;
  loop->running = false;
  loop->exit_reason = reason;
}

// The overlay requests of the commands and the pad gestures (the in-game
// launcher and the rewind filmstrip open only where the title and the build have them).
static bool serve_overlays(HostLoop *loop, const HostPass *pass) {
  const u32 gesture_word = gamepad_stick_bits(0) | g_command_pads | g_gamepad_pads;
  const bool launcher_press = gesture_pressed(&g_launcher_gesture, gesture_word);
  const bool rewind_press = gesture_pressed(&g_rewind_gesture, gesture_word);
  if (serve_ingame_launcher(loop, launcher_press)) return true;
  u8 running = 1;
  if ((g_request_rewind || rewind_press) && !snes_rewind_is_open() && !savestate_menu_is_open() &&
      snes_rewind_open()) {
    g_request_rewind = 0;
    host_rewind_filmstrip(&running);
    // A committed rewind is the ring's own change, not a foreign one that resets it.
    loop->generation = snes_get_machine_generation();
    overlay_stopped(loop, running, "SDL_QUIT event");
    return true;
  }
  g_request_rewind = 0;
  savestate_menu_open_gesture(pass->filtered & ~g_menu_block);
  if (g_request_savestate_menu) {
    g_request_savestate_menu = 0;
    if (!savestate_menu_is_open()) savestate_menu_open_gesture(0x804);
  }
  if (!savestate_menu_is_open()) return false;
  host_savestate_browser(&running);
  overlay_stopped(loop, running, "SDL_QUIT event");
  return true;
}

// The script's word, players 3-8, the title's per-frame hook, then one
// console frame (through run-ahead unless turbo). false when the script ended the loop.
static bool run_frame(HostLoop *loop, HostPass *pass) {
  if (script_active()) {
    pass->script = script_step(loop->frames);
    if (pass->script.finished) {
      loop->running = false;
      loop->script_timed_out = pass->script.timed_out;
      loop->exit_reason = pass->script.reason;
      return false;
    }
  }
  const int players = player_count();
  for (int j = 2; j < players; j++)
    snes_set_pad(j, gamepad_stick_bits(j) | g_gamepad_pads_p3_p8[j - 2] | pass->keyboard[j] |
                        g_command_pads_p3_p8[j - 2]);
  if (g_title->per_frame) g_title->per_frame(pass->now);
  if (pass->pacing && g_audio_stream) host_emu_lock_arm_backpressure(true);
  const i32 *source = g_host_settings.source;
  u32 input = (pass->filtered & ~g_menu_block) | pass->script.pad | (u32)gamepad_stick_bits(1) << 12;
  if (gamepad_slot_assigned(0) || source[0] != 0 || pass->script.connect_p1) input |= 1u << 30;
  if (gamepad_slot_assigned(1) || source[1] != 0 || pass->script.connect_p2) input |= 1u << 31;

  const f64 t = host_now_seconds();
  s_frame_started_at = t;
  s_frame_number = loop->frames + 1;
  pass->ahead = !g_turbo && runahead_run_frame(input);
  if (!pass->ahead) snes_run_frame(input);
  host_apply_pokes();
  osd_fps_tick();
  host_audio_drain_muted();
  stage_add(loop, STAGE_GUEST, host_now_seconds() - t);
  loop->frames++;
  g_host_frame = loop->frames;
  return true;
}

// The title's frame statistics, the first-frame and heartbeat lines, turbo's
// skipped pictures.
static void frame_hooks(HostLoop *loop, const HostPass *pass) {
  const f64 t = host_now_seconds();
  if (g_title->frame_stats) {
    const HostFrameStats stats = {loop->frames, t - loop->start_time, t - pass->input_time,
                                  g_audio_stream || host_audio_muted() ? (i32)snes_get_output_rate() : 0};
    g_title->frame_stats(&stats, t - loop->start_time);
  }
  stage_add(loop, STAGE_GAME_HOOK, host_now_seconds() - t);
  if (loop->frames == 1) host_log("first frame simulated");
  if (loop->frames % 3600 == 0) host_log("heartbeat: frame=%u", loop->frames);
  g_machine->skip_render = host_frame_presents(g_turbo, loop->frames) ? 0 : 1;
  osd_set_turbo(g_turbo);
}

// The frame's picture (unless run-ahead made it), the save-state menu's and
// rewind's thumbnails (of the picture shown, run-ahead's too), the rewind capture; the
// back-pressure flag is disarmed.
static void capture_frame(HostLoop *loop, const HostPass *pass) {
  const f64 t = host_now_seconds();
  if (!pass->ahead) host_frame_end(loop->frames);
  const int w = g_title->widescreen ? g_render_width : 256;
  savestate_menu_capture(g_frame_buffer, w, g_render_height);
  snes_rewind_set_thumb(g_frame_buffer, w, g_render_height);
  snes_rewind_capture();
  host_emu_lock_arm_backpressure(false);
  stage_add(loop, STAGE_RASTER_CAPTURE, host_now_seconds() - t);
}

// Closes the state trace and says, once, a write that failed (write_error, its errno) or
// a close that failed: the stream is gone after either. A trace cut short must not pass
// for a whole one, as two runs whose traces both stopped early would compare equal.
static void state_trace_close(HostLoop *loop, int write_error) {
  if (!loop->state_trace) return;
  errno = 0;
  const bool closed = fclose(loop->state_trace) == 0;
  const int e = write_error ? write_error : closed ? 0 : (errno ? errno : EIO);
  loop->state_trace = nullptr;
  if (e)
    host_log("state trace: cannot write %s (%s); the file holds only part of the trace", loop->state_trace_path,
             strerror(e));
}

// The state-trace line, then the pacer's next deadline; the pass's clock is
// read again.
static void after_frame(HostLoop *loop, HostPass *pass) {
  frame_hooks(loop, pass);
  capture_frame(loop, pass);
  if (loop->state_trace && loop->frames >= loop->state_trace_start) {
    const f64 t = host_now_seconds();
    char line[96];
    host_state_trace_line(line, sizeof line, loop->frames);
    errno = 0;
    if (fputs(line, loop->state_trace) < 0) state_trace_close(loop, errno ? errno : EIO);
    stage_add(loop, STAGE_STATE_TRACE, host_now_seconds() - t);
  }
  pass->now = host_now_seconds();
  if (pass->pacing) {
    const bool tolerant = g_title->pacing_tolerant && g_title->pacing_tolerant();
    pacer_advance_sim(&loop->pacer, pass->now, tolerant, snes_apu_frame_ratio());
  } else {
    pacer_reset(&loop->pacer, pass->now, g_sim_hz, loop->display_hz);
  }
}

// The presentation (every frame, or at the title's own rate when decoupled;
// none for a frame turbo skips), and the MORVEK_RUN_FRAMES limit.
static void present_after_frame(HostLoop *loop, const HostPass *pass) {
  const bool limit_reached = run_frames_reached(loop);
  if (!g_machine->skip_render && (!pass->decoupled || pacer_present_due(&loop->pacer, pass->now) || limit_reached))
    present_frame(loop, pass->now);
  if (limit_reached) {
    loop->running = false;
    loop->exit_reason = "RUN_FRAMES reached";
  }
}

// A frame is due.
static void due_frame(HostLoop *loop, HostPass *pass) {
  gather_input(loop, pass);
  if (serve_overlays(loop, pass)) return;
  if (g_paused) return;
  if (!run_frame(loop, pass)) return;
  after_frame(loop, pass);
  present_after_frame(loop, pass);
}

static void run_pass(HostLoop *loop) {
  pass_begin(loop);
  if (!pass_events(loop)) return;
  if (pass_paused(loop)) return;
  HostPass pass = {};
  pass_clock(loop, &pass);
  if (pass_not_due(loop, &pass)) return;
  due_frame(loop, &pass);
}

void host_frame_loop(HostLoop *loop) {
  while (loop->running) run_pass(loop);
}

// [SECTION] end of the run
int host_state_trace_line(char *out, size_t size, u32 frame) {
  CpuState c = g_cpu;
  const u8 p = cpu_state_pack_p(&c);
  return snprintf(out, size, "%u,%08x,%04x,%04x,%04x,%04x,%04x,%02x,%02x,%02x\n", frame,
                  crc32_compute(g_ram, SNES_WRAM_SIZE), c.A, c.X, c.Y, c.S, c.D, c.DB, c.PB, p);
}

int host_write_frame_timing(const char *path, const HostTimingRow *rows, u32 count) {
  FILE *f = platform_open_write_said(path, PLATFORM_WRITE_TRUNCATE, "frame timing");
  if (!f) return 0;
  fputs("frame,present_seconds,guest_periods,guest_ms,raster_ms,acquire_ms,compose_ms,present_ms,trace_ms,hook_ms,"
        "events_ms,wait_ms\n",
        f);
  for (u32 i = 0; i < count; i++) {
    const HostTimingRow *r = &rows[i];
    fprintf(f, "%u,%.9f,%.6f", r->frame, r->present_seconds, r->guest_periods);
    for (int s = 0; s < STAGE_COUNT; s++) fprintf(f, ",%.6f", r->stage_seconds[s] * 1000.0);
    fputc('\n', f);
  }
  return fclose(f) == 0;
}

void host_loop_finish(HostLoop *loop) {
  ibr_set_stop_poll(nullptr);
  const f64 end = host_now_seconds();
  const f64 end_cpu = host_process_cpu_seconds();
  state_trace_close(loop, 0);
  if (loop->profile.rows) {
    if (!host_write_frame_timing(loop->profile.timing_path, loop->profile.rows, loop->profile.row_count))
      host_log("could not write frame timing file: %s", loop->profile.timing_path);
    free(loop->profile.rows);
    loop->profile.rows = nullptr;
  }
  const f64 secs = end - loop->start_time;
  const f64 cpu = loop->start_cpu < 0 || end_cpu < 0 || end_cpu < loop->start_cpu ? -1.0 : end_cpu - loop->start_cpu;
  host_log("exit: %s after %u frames", loop->exit_reason, loop->frames);
  host_log("video totals: simulations=%u presentations=%llu seconds=%.3f", loop->frames,
           (unsigned long long)loop->presents, secs);
  host_log("frame service: implementation=%s seconds=%.9f fps=%.3f cpu_seconds=%.9f", "HLE", secs,
           secs > 0 ? loop->frames / secs : 0.0, cpu);
  if (!g_host_profile_active) return;
  host_log("video profile window: first=%u last=%u seconds=%.6f presentations=%u", loop->profile.first_frame,
           loop->frames, end - loop->profile.start_time, loop->profile.stages[STAGE_UPLOAD_PRESENT].count);
  for (int s = 0; s < STAGE_COUNT; s++) {
    const HostStageRecord *r = &loop->profile.stages[s];
    host_log("video profile: stage=%s count=%u total_ms=%.3f mean_ms=%.3f max_ms=%.3f max_frame=%u", k_stage_names[s],
             r->count, r->total * 1000.0, r->count ? r->total * 1000.0 / r->count : 0.0, r->max * 1000.0,
             r->max_pass);
  }
}
