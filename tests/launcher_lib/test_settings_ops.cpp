// Setting operations: measuring a cycling row on a private copy, the cycling and setter
// rules as one table, every gate held shut, the seats and controller types (with the seat
// clamp that once fell to 0..1), the text setters that refuse a cut path, the renderer
// list, the captures, the Zapper switches and the VSync override through a fake provider.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "binding_test_dir.h"
#include "launcher_lib/input_bridge.h"
#include "launcher_lib/settings_ops.h"

namespace {

// The contexts come from calloc, so they go back through free and no destructor runs. Arrays,
// descriptors and providers that a context points at are borrowed: releasing the context leaves
// them alone.
struct CtxFree {
  void operator()(TolvContext *c) const { free(c); }
};
using CtxPtr = std::unique_ptr<TolvContext, CtxFree>;

// A zero-filled context on the heap (the record is some 40 KiB).
CtxPtr new_ctx(const TolvConsoleDesc *console = &g_tolv_console_snes) {
  // The zeroed record is the common starting point of the tests: has_ bytes clear, counts 0, lists
  // null. A test therefore opens just the gates it needs. Zeroed padding also matters, because
  // several tests compare whole records byte by byte.
  CtxPtr c((TolvContext *)calloc(1, sizeof(TolvContext)));
  // Stored as a plain pointer, so a descriptor passed in must live at least as long as the context
  // uses it.
  c->console = console;
  return c;
}

// The user pointer is the vector the test handed to tolv_option_measure. Each label is copied into
// a std::string here, so a label built in a reused static buffer, as counter_label's is, keeps its
// text after the next one is written.
void collect(const char *label, void *user) { ((std::vector<std::string> *)user)->push_back(label); }

// ---- measuring -------------------------------------------------------------------------

struct MeasureCase {
  const char *what;
  TolvAdvanceFn advance;
  TolvLabelFn label;
  // A pointer to member lets one loop set a different setting in each case.
  i32 LauncherSettings::*field;
  i32 start;
  // The labels in the order they are visited, the starting one first. Their number is also the
  // expected return value.
  std::vector<std::string> labels;
};

// The walk has to stop at a label it has already seen, not just at the one it began with. From
// antialiasing 3 it gives "On", then "Off", "2x", "4x", "8x"; the next step is "Off" again while
// "On" never returns, so waiting for the first label would not end the walk at five.
TEST(SettingsMeasure, WalksEachLabelOnceOnAPrivateCopy) {
  const MeasureCase cases[] = {
      {"antialiasing from 0", tolv_antialiasing_next, tolv_antialiasing_label, &LauncherSettings::antialiasing, 0,
       {"Off", "2x", "4x", "8x"}},
      {"antialiasing from 3", tolv_antialiasing_next, tolv_antialiasing_label, &LauncherSettings::antialiasing, 3,
       {"On", "Off", "2x", "4x", "8x"}},
      {"presentation target from 0", tolv_presentation_target_next, tolv_presentation_target_label,
       &LauncherSettings::presentation_target, 0,
       {"Display refresh", "90 fps", "120 fps", "144 fps", "165 fps", "240 fps"}},
      {"sample rate from 22050", tolv_audio_rate_next, tolv_audio_rate_label, &LauncherSettings::audio_rate, 22050,
       {"22050 Hz", "32000 Hz", "44100 Hz", "48000 Hz", "32040 Hz"}},
      {"window size", tolv_window_width_next, tolv_window_size_label, &LauncherSettings::window_width, 1920,
       {"1920 \xc3\x97 1440", "960 \xc3\x97 720", "1280 \xc3\x97 960", "1600 \xc3\x97 1200"}},
  };
  for (const MeasureCase &c : cases) {
    CtxPtr ctx = new_ctx();
    ctx->settings.*c.field = c.start;
    ctx->has_rewind = 1;
    CtxPtr before = new_ctx();
    // A byte copy rather than a fresh setup, so that padding matches as well and the memcmp below
    // can differ only where the measuring wrote.
    memcpy(before.get(), ctx.get(), sizeof(TolvContext));
    std::vector<std::string> seen;
    EXPECT_EQ(tolv_option_measure(ctx.get(), c.advance, c.label, collect, &seen), (int)c.labels.size()) << c.what;
    EXPECT_EQ(seen, c.labels) << c.what;
    // The advance functions write to the context they are given, so an unchanged record shows that
    // they were run on another one.
    EXPECT_EQ(memcmp(before.get(), ctx.get(), sizeof(TolvContext)), 0) << c.what << ": the caller's context changed";
  }
}

// Shared by the label function and the test, which must set it to 0 before measuring because it
// outlives a single run.
int s_counter_label_calls;
// Volume climbs without wrapping, so no label ever repeats and only the measurer's own limit can
// end the walk.
void counter_next(TolvContext *ctx) { ctx->settings.volume++; }
const char *counter_label(const TolvContext *ctx) {
  // One buffer for every call: the previous label is overwritten by the next, so whoever wants to
  // keep a label has to copy it first.
  static char buf[16];
  s_counter_label_calls++;
  snprintf(buf, sizeof buf, "%d", ctx->settings.volume);
  return buf;
}
const char *long_label(const TolvContext *) {
  // Static, so the returned pointer stays valid after the call.
  static std::string s(100, 'w');
  return s.c_str();
}
const char *null_label(const TolvContext *) { return nullptr; }
// Leaves the setting alone, so the second label equals the first and a walk ends with a single
// entry.
void no_step(TolvContext *) {}

TEST(SettingsMeasure, StopsAtSixtyFourCutsLongLabelsAndRefusesNulls) {
  CtxPtr ctx = new_ctx();
  std::vector<std::string> seen;
  s_counter_label_calls = 0;
  // Volume runs from 0, giving "0" to "63", which is 64 labels; without a limit the counter would
  // go on climbing.
  EXPECT_EQ(tolv_option_measure(ctx.get(), counter_next, counter_label, collect, &seen), 64);
  // Exactly as many label calls as labels reported: the limit has to be tested before a 65th label
  // is asked for.
  EXPECT_EQ(s_counter_label_calls, 64);
  EXPECT_EQ(seen.back(), "63");
  EXPECT_EQ(ctx->settings.volume, 0);

  seen.clear();
  EXPECT_EQ(tolv_option_measure(ctx.get(), no_step, long_label, collect, &seen), 1);
  // The 100 characters arrive as 63. The count of 1 also shows that a cut label is recognised when
  // it comes round again; comparing the cut copy with the full text would never match and the walk
  // would run on to 64.
  EXPECT_EQ(seen, std::vector<std::string>{std::string(63, 'w')});
  seen.clear();
  EXPECT_EQ(tolv_option_measure(ctx.get(), no_step, null_label, collect, &seen), 1);
  // A null label has to reach the callback as an empty string, because collect builds a
  // std::string from it and that is not allowed from a null pointer.
  EXPECT_EQ(seen, std::vector<std::string>{""});

  // Context, advance, label and callback are null in turn while the other three are valid, so each
  // 0 is due to that one argument.
  EXPECT_EQ(tolv_option_measure(nullptr, no_step, null_label, collect, &seen), 0);
  EXPECT_EQ(tolv_option_measure(ctx.get(), nullptr, null_label, collect, &seen), 0);
  EXPECT_EQ(tolv_option_measure(ctx.get(), no_step, nullptr, collect, &seen), 0);
  EXPECT_EQ(tolv_option_measure(ctx.get(), no_step, null_label, nullptr, &seen), 0);
}

// ---- cycling rows and setters ----------------------------------------------------------

struct StepCase {
  const char *what;
  // May be left empty, in which case the operation meets the zero-filled context as it is.
  std::function<void(TolvContext *)> setup;
  std::function<void(TolvContext *)> op;
  // Reads the one value under test; usually made by the at helper, or written out where the value
  // is an array element.
  std::function<i32(const TolvContext *)> get;
  i32 expect;
};

// A console whose descriptor lists screen-model labels with a count of 0.
TolvConsoleDesc screen_models_without_count() {
  // Static, because the returned descriptor carries only a pointer to this array and is used long
  // after the function has ended.
  static const char *const models[] = {"One", "Two"};
  // Works on a copy, so the shared SNES descriptor keeps its own screen models.
  TolvConsoleDesc d = g_tolv_console_snes;
  d.screen_models = models;
  d.screen_model_count = 0;
  return d;
}
// At namespace scope because contexts in two tests store its address.
const TolvConsoleDesc k_no_count_desc = screen_models_without_count();

TEST(SettingsOps, CyclingAndSetterRules) {
  using S = LauncherSettings;
  // Both helpers return closures that capture by value: their parameters are gone by the time the
  // table is run. set writes one setting before the operation, at reads one afterwards.
  auto set = [](i32 S::*f, i32 v) { return [f, v](TolvContext *c) { c->settings.*f = v; }; };
  auto at = [](i32 S::*f) { return [f](const TolvContext *c) { return c->settings.*f; }; };
  auto mask4 = [](i32 mode) {
    return [mode](TolvContext *c) {
      // Bit n of the mask offers display mode n, and mode 0 is there regardless. Mask 4 is binary
      // 100, so the row goes 0, 2, 0 and passes over 1; mask 6 is binary 110 and lets 0 step to 1.
      c->aspect_mask = 4;
      c->settings.display_mode = mode;
    };
  };
  auto rewind = [](i32 v) {
    return [v](TolvContext *c) {
      // Opens the gate, since a shut has_rewind would leave the interval as it was and the case
      // would show nothing about the step.
      c->has_rewind = 1;
      c->settings.rewind_interval = v;
    };
  };
  auto scan = [](i32 strength) {
    return [strength](TolvContext *c) {
      c->has_scanlines = 1;
      c->settings.scanline_strength = strength;
    };
  };
  auto aspect_labels = [](i32 mode) {
    return [mode](TolvContext *c) {
      // Static, as the context keeps the pointer and the operation reads it after this lambda has
      // returned.
      static const char *const labels[] = {"A", "B", "C", "D"};
      c->aspect_labels = labels;
      // With four labels the index is first brought into 0..3 and then stepped: 9 becomes 3 and
      // wraps to 0, while -3 becomes 0 and steps to 1.
      c->aspect_count = 4;
      c->settings.display_mode = mode;
    };
  };
  // The starting values are picked at the edges: the last entry, a value the row does not list,
  // and numbers outside the range. Volume 95 plus 10 stops at 100, supersampling 0 counts as 1 and
  // goes to 2, window scale 0 and 9 become 1 and 6, and a solar value of 50 is raised to 300. A
  // new rule needs only another row here.
  const StepCase cases[] = {
      {"aspect mask 4: 4:3 skips 16:9", mask4(0), tolv_aspect_next, at(&S::display_mode), 2},
      {"aspect mask 4: 21:9 wraps to 4:3", mask4(2), tolv_aspect_next, at(&S::display_mode), 0},
      {"aspect mask 6: 4:3 to 16:9", [](TolvContext *c) { c->aspect_mask = 6; }, tolv_aspect_next, at(&S::display_mode), 1},
      {"aspect labels: index clamped then stepped", aspect_labels(9), tolv_aspect_next, at(&S::display_mode), 0},
      {"aspect labels: below 0 counts as 0", aspect_labels(-3), tolv_aspect_next, at(&S::display_mode), 1},
      {"aspect without labels or mask stays", set(&S::display_mode, 1), tolv_aspect_next, at(&S::display_mode), 1},
      {"aspect locked in fullscreen",
       [](TolvContext *c) {
         // The lock needs three things together: the aspect_locked byte, the aspect_lock setting
         // and a fullscreen mode. Mask 6 would otherwise move 0 to 1, as an earlier row shows, so
         // the expected 0 can come only from the lock.
         c->aspect_mask = 6;
         c->aspect_locked = 1;
         c->settings.aspect_lock = 1;
         c->settings.fullscreen_mode = 1;
       },
       tolv_aspect_next, at(&S::display_mode), 0},
      {"rewind interval 12", rewind(12), tolv_rewind_interval_next, at(&S::rewind_interval), 15},
      {"rewind interval 15", rewind(15), tolv_rewind_interval_next, at(&S::rewind_interval), 30},
      {"rewind interval 30", rewind(30), tolv_rewind_interval_next, at(&S::rewind_interval), 1},
      {"rewind interval 7", rewind(7), tolv_rewind_interval_next, at(&S::rewind_interval), 30},
      {"rewind buffer 75",
       [](TolvContext *c) {
         c->has_rewind = 1;
         // 75 is not a listed length. It counts as 50, which is also what its label shows, and so
         // the next step is 100.
         c->settings.rewind_buffer = 75;
       },
       tolv_rewind_buffer_next, at(&S::rewind_buffer), 100},
      {"sample rate 22050", set(&S::audio_rate, 22050), tolv_audio_rate_next, at(&S::audio_rate), 32000},
      {"sample rate 48000", set(&S::audio_rate, 48000), tolv_audio_rate_next, at(&S::audio_rate), 32040},
      {"window width 1000", set(&S::window_width, 1000), tolv_window_width_next, at(&S::window_width), 1280},
      {"supersampling 0", set(&S::supersampling, 0), tolv_supersampling_next, at(&S::supersampling), 2},
      {"supersampling 9", set(&S::supersampling, 9), tolv_supersampling_next, at(&S::supersampling), 1},
      {"fmv filter 7",
       [](TolvContext *c) {
         c->has_fmv_filter = 1;
         // An out-of-range filter must come back into the row: 7 steps to 1, not to 8.
         c->settings.fmv_filter = 7;
       },
       tolv_fmv_filter_next, at(&S::fmv_filter), 1},
      {"presentation target 60", set(&S::presentation_target, 60), tolv_presentation_target_next,
       at(&S::presentation_target), 90},
      {"screen model: built-in four", set(&S::screen_model, 3), tolv_screen_model_next, at(&S::screen_model), 0},
      {"screen model: labels with a count of 0 use the built-in four",
       [](TolvContext *c) {
         c->console = &k_no_count_desc;
         // Two labels could not lead from 2 to 3. Reaching 3 shows that a count of 0 makes the
         // step ignore the descriptor's list.
         c->settings.screen_model = 2;
       },
       tolv_screen_model_next, at(&S::screen_model), 3},
      {"screen model: the console's seven", [](TolvContext *c) { c->console = &g_tolv_console_gbc; c->settings.screen_model = 6; },
       tolv_screen_model_next, at(&S::screen_model), 0},
      {"language wraps",
       [](TolvContext *c) {
         c->language_count = 3;
         c->settings.language_index = 2;
       },
       tolv_language_next, at(&S::language_index), 0},
      {"language from a negative index",
       [](TolvContext *c) {
         c->language_count = 3;
         // The result has to be a true wrap. One step from -5 is -4, and the C++ remainder of -4
         // by 3 is -1, no valid index; adding 3 gives the expected 2.
         c->settings.language_index = -5;
       },
       tolv_language_next, at(&S::language_index), 2},
      {"texture filter without a list", set(&S::texture_filter, 1), tolv_texture_filter_next, at(&S::texture_filter), 0},
      {"texture filter: an unlisted value takes the first",
       [](TolvContext *c) {
         static const int values[] = {5, 7, 9};
         static const char *const labels[] = {"Five", "Seven", "Nine"};
         c->filter_values = values;
         c->filter_labels = labels;
         c->filter_count = 3;
         // 6 lies between the listed 5 and 7. The step goes neither to the nearest nor to the next
         // larger value but starts the list again at 5.
         c->settings.texture_filter = 6;
       },
       tolv_texture_filter_next, at(&S::texture_filter), 5},
      {"window scale 0", {}, [](TolvContext *c) { tolv_set_window_scale(c, 0); }, at(&S::window_scale), 1},
      {"window scale 9", {}, [](TolvContext *c) { tolv_set_window_scale(c, 9); }, at(&S::window_scale), 6},
      {"fullscreen mode 5", {}, [](TolvContext *c) { tolv_set_fullscreen_mode(c, 5); }, at(&S::fullscreen_mode), 2},
      {"volume step clamps", set(&S::volume, 95), [](TolvContext *c) { tolv_volume_step(c, 10); }, at(&S::volume), 100},
      {"volume step huge negative", set(&S::volume, 5), [](TolvContext *c) { tolv_volume_step(c, -2147483647 - 1); },
       at(&S::volume), 0},
      {"scanlines on from strength 0", scan(0), tolv_toggle_scanlines, at(&S::scanline_strength), 50},
      {"scanlines on keeps strength 30", scan(30), tolv_toggle_scanlines, at(&S::scanline_strength), 30},
      {"scanline strength 0", scan(40), [](TolvContext *c) { tolv_set_scanline_strength(c, 0); },
       at(&S::scanline_strength), 1},
      {"vsync mode 4 ignored",
       [](TolvContext *c) {
         // The gate is open, so the mode that stays at 3 is due to how the value 4 is treated and
         // not to a closed gate.
         c->has_vsync_modes = 1;
         c->settings.vsync_mode = 3;
       },
       [](TolvContext *c) { tolv_set_vsync_mode(c, 4); }, at(&S::vsync_mode), 3},
      {"vsync toggle from adaptive",
       [](TolvContext *c) {
         c->has_vsync_modes = 1;
         c->settings.vsync_mode = 3;
       },
       tolv_toggle_vsync, at(&S::vsync_mode), 2},
      {"stylus off turns on",
       [](TolvContext *c) {
         c->has_virtual_stylus = 1;
         // Three states: -1 is off, while 0 and 1 both count as on, so a zero-filled setting means
         // on. Toggling writes 1 or -1 and never 0, as this row and the next show.
         c->settings.virtual_stylus = -1;
       },
       tolv_toggle_stylus, at(&S::virtual_stylus), 1},
      {"stylus 0 is on and turns off", [](TolvContext *c) { c->has_virtual_stylus = 1; }, tolv_toggle_stylus,
       at(&S::virtual_stylus), -1},
      {"mouse button negative row", {}, [](TolvContext *c) { tolv_set_mouse_button(c, 2, -7); }, [](const TolvContext *c) { return c->settings.mouse_buttons[2]; }, -1},
      {"linear on clears sharp",
       [](TolvContext *c) {
         c->has_fractional_scaling = 1;
         // Linear and sharp scaling exclude each other, so switching one on must clear the other.
         // The row after this one checks the move from linear to sharp.
         c->settings.sharp_fractional = 1;
       },
       tolv_toggle_linear_filter, at(&S::sharp_fractional), 0},
      {"scaling filter: linear to sharp",
       [](TolvContext *c) {
         c->has_fractional_scaling = 1;
         c->settings.linear_filter = 1;
       },
       tolv_scaling_filter_next, at(&S::sharp_fractional), 1},
      {"solar full sun 50",
       [](TolvContext *c) { c->has_solar_sensor = 1; },
       [](TolvContext *c) { tolv_set_solar_full_sun(c, 50); }, at(&S::solar_full_sun), 300},
  };
  for (const StepCase &c : cases) {
    // A fresh context for each row, so that no gate or setting of an earlier row reaches a later
    // one and the rows may stand in any order.
    CtxPtr ctx = new_ctx();
    // Calling an empty std::function throws, and several rows have no setup.
    if (c.setup) c.setup(ctx.get());
    c.op(ctx.get());
    EXPECT_EQ(c.get(ctx.get()), c.expect) << c.what;
  }
}

TEST(SettingsOps, Labels) {
  CtxPtr ctx = new_ctx();
  ctx->settings.window_width = 1280;
  ctx->settings.display_mode = 1;
  // The height follows from width and display mode: mode 1 is 16:9, so 1280 * 9 / 16 = 720.
  EXPECT_STREQ(tolv_window_size_label(ctx.get()), "1280 \xc3\x97 720");
  ctx->settings.window_width = 0;
  ctx->settings.display_mode = 0;
  // A width of 0 is shown as 960, and at 4:3 that gives 960 * 3 / 4 = 720.
  EXPECT_STREQ(tolv_window_size_label(ctx.get()), "960 \xc3\x97 720");
  ctx->settings.window_width = 2147483647;
  ctx->settings.display_mode = 2;
  // At 21:9 the height is 2147483647 * 9 / 21, cut to 920350134. The product before the division
  // is about 19 billion, far beyond 32 bits, so the sum has to be done in a wider type.
  EXPECT_STREQ(tolv_window_size_label(ctx.get()), "2147483647 \xc3\x97 920350134") << "no overflow";
  ctx->settings.display_mode = 7;
  // Mode 7 is beyond the last one and is labelled as 2.
  EXPECT_STREQ(tolv_aspect_label(ctx.get()), "21:9 (Ultrawide)");
  // Rows 0 to 17 have names; one past the end and one before the start give a placeholder instead
  // of reading outside the table.
  EXPECT_STREQ(tolv_hotkey_name(18), "?");
  EXPECT_STREQ(tolv_hotkey_name(-1), "?");
  EXPECT_STREQ(tolv_hotkey_name(0), "Fullscreen");
  EXPECT_STREQ(tolv_hotkey_name(17), "Fast-forward toggle");
  ctx->settings.supersampling = 12;
  EXPECT_STREQ(tolv_supersampling_label(ctx.get()), "4x");
  ctx->settings.rewind_buffer = 75;
  ctx->settings.rewind_interval = 7;
  // Labels and steps must agree on unlisted values. A buffer of 75 reads "50" and steps to 100, an
  // interval of 7 reads "15" and steps to 30, so the row always moves on from what it shows.
  EXPECT_STREQ(tolv_rewind_buffer_label(ctx.get()), "50");
  EXPECT_STREQ(tolv_rewind_interval_label(ctx.get()), "15");
  ctx->settings.fullscreen_mode = -3;
  EXPECT_STREQ(tolv_fullscreen_label(ctx.get()), "Off");
  ctx->settings.fullscreen_mode = 9;
  EXPECT_STREQ(tolv_fullscreen_label(ctx.get()), "Exclusive");
  // The label functions called here with a null context answer with a default text.
  EXPECT_STREQ(tolv_vsync_label(nullptr), "On");
  EXPECT_STREQ(tolv_fmv_filter_label(nullptr), "Bicubic");
  EXPECT_STREQ(tolv_scaling_filter_label(nullptr), "Nearest");
  EXPECT_STREQ(tolv_audio_device_label(ctx.get()), "(system default)");
  ctx->settings.screen_model = 3;
  ctx->console = &k_no_count_desc;
  // The same zero-count descriptor as in the cycling table: index 3 must be named from the
  // built-in four, as the two-entry list has no such index.
  EXPECT_STREQ(tolv_screen_model_label(ctx.get()), "Trinitron");
  ctx->console = &g_tolv_console_gba;
  ctx->settings.screen_model = 40;
  EXPECT_STREQ(tolv_screen_model_label(ctx.get()), "Classic");
  // Neither a layout nor a language list is set on this context: layouts fall back to a word,
  // languages to an empty text.
  EXPECT_STREQ(tolv_screen_layout_label(ctx.get()), "Default");
  EXPECT_STREQ(tolv_language_label(ctx.get()), "");
}

// ---- gates -----------------------------------------------------------------------------

class SettingsGates : public BindingDirTest {};

TEST_F(SettingsGates, EveryGateHeldShutLeavesTheContextAsItWas) {
  // A context in which every gated change would show: values off their defaults, lists
  // given, a psx-free console, every gate byte clear.
  CtxPtr base = new_ctx();
  static const char *const layouts[] = {"L1", "L2"};
  static const char *const languages[] = {"en", "fr"};
  static const char *const res_labels[] = {"1x", "2x"};
  static const int res_values[] = {1, 2};
  base->layout_labels = layouts; /* layout_count 0: the row is not offered */
  // language_count stays 0, so having labels alone must not open the row.
  base->language_labels = languages;
  base->resolution_labels = res_labels;
  base->resolution_values = res_values;
  base->resolution_count = 2;
  base->max_ports = 8;
  base->port_count = 8;
  // With 0 assist rows even row 0 is out of range, which the capture_row_count entry below relies
  // on.
  base->capture_row_count = 0;
  base->config_seat = 5;
  LauncherSettings &s = base->settings;
  // Chosen so that a leaking operation leaves a mark: the entry below would write 2 over this 9,
  // and the scanline toggle would raise the 0 to 50.
  s.run_ahead = 9;
  s.scanline_strength = 0;
  s.vsync_mode = 1;
  s.gyro_sensitivity = 9.0f;
  s.solar_level = 20;
  s.solar_full_sun = 5;
  s.rewind_interval = 7;
  s.rewind_buffer = 75;
  s.fmv_filter = 9;
  s.display_mode = 1;
  s.aspect_lock = 1;
  s.fullscreen_mode = 1;
  s.input_source[1] = 1;
  s.controller_type[1] = 1;
  s.virtual_stylus = -1;
  s.multitap = 1;
  snprintf(s.shader_path, sizeof s.shader_path, "old.glslp");
  snprintf(s.solar_country, sizeof s.solar_country, "SE");
  // Seat 1's live codes are zero, so copying these defaults over them would be visible in the
  // comparison.
  for (int i = 0; i < TOLV_BINDING_ROWS; i++) base->default_key_codes[1][i] = 40 + i;
  // Mask 6 would let mode 1 step to 2; only the lock, with aspect_lock and fullscreen_mode set
  // above, holds it.
  base->aspect_mask = 6;
  base->aspect_locked = 1;
  g_tolv_bindings_path = nullptr;
  const std::string keybinds = path("keybinds.ini");
  // The global borrows this string's characters, so it is set back to null before the string goes
  // out of scope at the end of the test.
  g_tolv_bindings_path = keybinds.c_str();

  // The gate text is only for the failure message. The last rows are not closed by a has_ byte but
  // by an index one past the end: 12 camera rows, 18 hotkeys, 12 keys on this console.
  const struct {
    const char *gate;
    std::function<void(TolvContext *)> op;
  } ops[] = {
      {"has_run_ahead", [](TolvContext *c) { tolv_set_run_ahead(c, 2); }},
      {"has_scanlines", [](TolvContext *c) { tolv_set_scanline_strength(c, 30); }},
      {"has_scanlines", tolv_toggle_scanlines},
      {"has_vsync_modes", [](TolvContext *c) { tolv_set_vsync_mode(c, 2); }},
      {"has_vsync_modes", tolv_toggle_vsync},
      {"has_gyro", [](TolvContext *c) { tolv_set_gyro_sensitivity(c, 1.0f); }},
      {"has_solar_sensor", [](TolvContext *c) { tolv_set_solar_level(c, 3); }},
      {"has_solar_sensor", [](TolvContext *c) { tolv_set_solar_full_sun(c, 900); }},
      {"has_solar_sensor", [](TolvContext *c) { tolv_set_solar_fixed(c, 1); }},
      {"has_solar_sensor", [](TolvContext *c) { tolv_set_solar_country(c, "NO"); }},
      {"has_solar_sensor", [](TolvContext *c) { tolv_set_solar_postal_code(c, "12345"); }},
      {"has_internal_resolution", [](TolvContext *c) { tolv_set_resolution(c, 1); }},
      {"has_affine_smoothing", tolv_toggle_affine_smoothing},
      {"has_frame_blend", tolv_toggle_frame_blend},
      {"has_hd_textures", tolv_toggle_hd_textures},
      {"has_integer_scaling", tolv_toggle_integer_scaling},
      {"has_rewind", tolv_toggle_rewind},
      {"has_rewind", tolv_rewind_interval_next},
      {"has_rewind", tolv_rewind_buffer_next},
      {"has_msu1", tolv_toggle_msu1},
      {"has_virtual_stylus", tolv_toggle_stylus},
      {"multitap (not a PlayStation)", tolv_toggle_multitap},
      {"multitap sticks (not a PlayStation)", tolv_toggle_multitap_sticks},
      {"has_zapper_options", tolv_toggle_zapper_mouse},
      {"has_zapper_options", tolv_toggle_zapper_crosshair},
      {"has_fractional_scaling", tolv_scaling_filter_next},
      {"has_fmv_filter", tolv_fmv_filter_next},
      {"layout_count", tolv_screen_layout_next},
      {"language_count", tolv_language_next},
      {"aspect lock in fullscreen", tolv_aspect_next},
      {"has_renderer_choice", [](TolvContext *c) { tolv_set_renderer(c, 1); }},
      {"has_shaders", [](TolvContext *c) { tolv_set_shader(c, "new.glslp"); }},
      {"has_shaders", tolv_clear_shader},
      {"controller-type bytes", [](TolvContext *c) { tolv_set_controller_type(c, 1, 2); }},
      {"controller-type bytes", [](TolvContext *c) { tolv_sync_controller_type(c, 1); }},
      {"has_mouse", [](TolvContext *c) { tolv_set_keyboard_mouse(c, 1); }},
      {"keybinds_in_settings", [](TolvContext *c) { tolv_reset_seat_codes(c, 1); }},
      {"PlayStation only", tolv_map_all_bindings},
      {"capture_row_count", [](TolvContext *c) { tolv_capture_assist(c, 0, 1); }},
      {"memory card slot 2", [](TolvContext *c) { tolv_toggle_memcard(c, 2); }},
      {"mouse button 3", [](TolvContext *c) { tolv_set_mouse_button(c, 3, 1); }},
      {"camera row 12", [](TolvContext *c) { tolv_capture_camera(c, 12); }},
      {"hotkey row 18", [](TolvContext *c) { tolv_capture_hotkey(c, 18); }},
      {"key row 12 of 12", [](TolvContext *c) { tolv_capture_key(c, 12); }},
  };
  CtxPtr ctx = new_ctx();
  for (const auto &o : ops) {
    // Starts each operation from the same bytes, so a change made by one is reported once and does
    // not carry over to the rest.
    memcpy(ctx.get(), base.get(), sizeof(TolvContext));
    o.op(ctx.get());
    EXPECT_EQ(memcmp(ctx.get(), base.get(), sizeof(TolvContext)), 0) << "gate " << o.gate;
  }
  // The record comparison cannot see writes to disk, so the Zapper entries need this separate look
  // at the file.
  EXPECT_FALSE(exists("keybinds.ini")) << "a shut Zapper gate wrote the file";
  g_tolv_bindings_path = nullptr;
}

// ---- seats -----------------------------------------------------------------------------

TEST(SettingsSeats, PlayStationMultitapLimitsAndMovesTheConfigSeat) {
  CtxPtr ctx = new_ctx(&g_tolv_console_psx);
  ctx->max_ports = 8;
  ctx->port_count = 8;
  // Eight ports are reported, yet without the multitap the console takes two players and shows two
  // seat tabs.
  EXPECT_EQ(tolv_player_limit(ctx.get()), 2);
  EXPECT_EQ(tolv_seat_tab_count(ctx.get()), 2);
  EXPECT_TRUE(tolv_multitap_offered(ctx.get()));
  tolv_toggle_multitap(ctx.get());
  EXPECT_TRUE(tolv_multitap_on(ctx.get()));
  EXPECT_EQ(tolv_player_limit(ctx.get()), 4) << "never above 4";
  // The tabs go further than the player limit: eight seats can be configured while at most four
  // play.
  EXPECT_EQ(tolv_seat_tab_count(ctx.get()), 8);
  ctx->config_seat = 5;
  tolv_toggle_multitap(ctx.get());
  EXPECT_FALSE(tolv_multitap_on(ctx.get()));
  // Switching the multitap off leaves two tabs, so the open seat 5 must move to the last remaining
  // one, index 1; otherwise the page would show a seat without a tab.
  EXPECT_EQ(ctx->config_seat, 1);

  // The port count bounds the seats unless the console's are fixed.
  ctx->port_count = 1;
  EXPECT_EQ(tolv_player_limit(ctx.get()), 1);
  ctx->console = &g_tolv_console_n64;
  ctx->max_ports = 4;
  // port_count is still 1 from the step above, so the 4 can come only from max_ports.
  EXPECT_EQ(tolv_player_limit(ctx.get()), 4);
  ctx->max_ports = 0;
  // With no ports given there is still one seat; only a null context yields 0.
  EXPECT_EQ(tolv_player_limit(ctx.get()), 1);
  EXPECT_EQ(tolv_seat_tab_count(ctx.get()), 1);
  EXPECT_EQ(tolv_player_limit(nullptr), 0);

  // The sticks need a mode other than 2, or the second byte.
  ctx->console = &g_tolv_console_psx;
  ctx->max_ports = 8;
  ctx->multitap_mode = 2;
  EXPECT_FALSE(tolv_multitap_sticks_offered(ctx.get()));
  ctx->stylus_or_multitap_b = 1;
  // The mode is still 2 here, so the second byte alone makes the offer.
  EXPECT_TRUE(tolv_multitap_sticks_offered(ctx.get()));
}

TEST(SettingsSeats, ControllerTypesByTheSeatsOwnSource) {
  CtxPtr ctx = new_ctx();
  // Both bytes open the controller-type row; with them clear the setter does nothing, as the gates
  // test checks.
  ctx->stylus_or_multitap_a = ctx->stylus_or_multitap_b = 1;
  ctx->settings.input_source[0] = 1;
  tolv_set_controller_type(ctx.get(), 0, 1);
  // Source 1 is the keyboard. Type 1 is refused and the old 0 stays, while type 2 is accepted just
  // below.
  EXPECT_EQ(ctx->settings.controller_type[0], 0) << "a keyboard seat refuses analog";
  tolv_set_controller_type(ctx.get(), 0, 2);
  EXPECT_EQ(ctx->settings.controller_type[0], 2);
  ctx->settings.input_source[1] = 2;
  tolv_set_controller_type(ctx.get(), 1, 7);
  // On a gamepad seat the types clamp to 1..2: 7 becomes 2 and -4 becomes 1, so the setter does
  // not bring back 0.
  EXPECT_EQ(ctx->settings.controller_type[1], 2);
  tolv_set_controller_type(ctx.get(), 1, -4);
  EXPECT_EQ(ctx->settings.controller_type[1], 1);

  // Seat 5 is seat 5, not seat 1 (the seat was once clamped to 0..1).
  ctx->settings.input_source[5] = 2;
  tolv_set_controller_type(ctx.get(), 5, 2);
  EXPECT_EQ(ctx->settings.controller_type[5], 2);
  // Seat 1 was left at type 1 above, so a write landing on the wrong seat would show here.
  EXPECT_EQ(ctx->settings.controller_type[1], 1);
  tolv_set_controller_type(ctx.get(), 40, 1);
  EXPECT_EQ(ctx->settings.controller_type[7], 1) << "seats above 7 clamp to 7";

  // A console with a type list takes only its ids, and the seat's type sets its rows.
  ctx->console = &g_tolv_console_genesis;
  // Seats 1 and 3 are given different types so that the row counts below, 8 and 12, show that each
  // seat is looked up by its own type and not by that of the open page.
  ctx->settings.controller_type[1] = 0; /* 3-Button */
  tolv_set_controller_type(ctx.get(), 3, 1);
  EXPECT_EQ(ctx->settings.controller_type[3], 1);
  tolv_set_controller_type(ctx.get(), 3, 2);
  EXPECT_EQ(ctx->settings.controller_type[3], 1) << "2 is not a Genesis pad type";
  EXPECT_EQ(tolv_binding_row_count(ctx.get(), 3), 12);
  EXPECT_EQ(tolv_binding_row_count(ctx.get(), 1), 8);
  ctx->settings.controller_type[3] = 9;
  EXPECT_EQ(tolv_binding_row_count(ctx.get(), 3), 12) << "an unknown type keeps the console's buttons";
  ctx->console = nullptr;
  // Without a console the count falls back to 12.
  EXPECT_EQ(tolv_binding_row_count(ctx.get(), 0), 12);

  // Without a type list a source change brings the matching type.
  ctx->console = &g_tolv_console_snes;
  tolv_set_input_source(ctx.get(), 6, 1, 0, nullptr, nullptr);
  // Source 1, the keyboard, brings type 2, and source 2, a gamepad, brings type 1. This matches
  // the rule above that a keyboard seat cannot be type 1.
  EXPECT_EQ(ctx->settings.controller_type[6], 2);
  tolv_set_input_source(ctx.get(), 6, 2, 3, "Pad", "abc");
  EXPECT_EQ(ctx->settings.controller_type[6], 1);
}

TEST(SettingsSeats, InputSourcesAndTheirTexts) {
  CtxPtr ctx = new_ctx();
  // Both are longer than their fields, to show where each is cut.
  const std::string long_guid(60, 'g'), long_name(90, 'n');
  tolv_set_input_source(ctx.get(), 3, 2, 17, long_name.c_str(), long_guid.c_str());
  EXPECT_EQ(ctx->settings.input_source[3], 2);
  EXPECT_EQ(ctx->pad_instance[3], 17);
  // The saved copy is the instance plus one, 17 becoming 18, so that 0 can mean no pad even though
  // 0 is itself a possible instance number.
  EXPECT_EQ(ctx->settings.saved_pad_instance[3], 18);
  // 63 characters and 39 for the GUID, each leaving room for the terminating zero. Unlike the
  // folder paths, these texts may be cut.
  EXPECT_EQ(std::string(ctx->pad_name[3]), long_name.substr(0, 63));
  EXPECT_EQ(std::string(ctx->settings.pad_guid[3]), long_guid.substr(0, 39));
  EXPECT_EQ(std::string(tolv_input_source_text(ctx.get(), 3)), long_name.substr(0, 63));
  tolv_set_input_source(ctx.get(), 3, 2, 4, nullptr, "0300beef");
  EXPECT_STREQ(ctx->pad_name[3], "Gamepad");
  EXPECT_STREQ(tolv_input_source_text(ctx.get(), 3), "0300beef") << "the GUID stands in for \"Gamepad\"";
  tolv_set_input_source(ctx.get(), 3, 2, 4, nullptr, nullptr);
  EXPECT_STREQ(tolv_input_source_text(ctx.get(), 3), "Gamepad");
  tolv_set_input_source(ctx.get(), 3, 9, 4, "x", "y");
  EXPECT_EQ(ctx->settings.input_source[3], 2) << "kinds clamp to 0..2";
  // Leaving the gamepad has to clear the instance, the saved instance, the name and the GUID
  // together, even though the caller passed values for them; a leftover would tie the seat to a
  // pad it no longer uses.
  tolv_set_input_source(ctx.get(), 3, 1, 4, "x", "y");
  EXPECT_EQ(ctx->pad_instance[3], 0);
  EXPECT_EQ(ctx->settings.saved_pad_instance[3], 0);
  EXPECT_STREQ(ctx->pad_name[3], "");
  EXPECT_STREQ(ctx->settings.pad_guid[3], "");
  EXPECT_STREQ(tolv_input_source_text(ctx.get(), 3), "Keyboard");
  tolv_set_input_source(ctx.get(), 3, -1, 4, "x", "y");
  // Kind -1 clamps to 0, which is no input.
  EXPECT_STREQ(tolv_input_source_text(ctx.get(), 3), "None");

  // Seat 0's keyboard with the mouse.
  tolv_set_input_source(ctx.get(), 0, 2, 8, "Pad", "guid0");
  tolv_set_keyboard_mouse(ctx.get(), 1);
  EXPECT_EQ(ctx->settings.input_source[0], 2) << "without has_mouse nothing changes";
  ctx->has_mouse = 1;
  tolv_set_keyboard_mouse(ctx.get(), 5);
  EXPECT_EQ(ctx->settings.input_source[0], 1);
  EXPECT_STREQ(ctx->settings.pad_guid[0], "");
  // The 5 is stored as 1: the setting keeps a plain on or off.
  EXPECT_EQ(ctx->settings.mouse_for_keyboard, 1);
  EXPECT_STREQ(tolv_input_source_text(ctx.get(), 0), "Keyboard + Mouse");
  tolv_set_keyboard_mouse(ctx.get(), 0);
  EXPECT_STREQ(tolv_input_source_text(ctx.get(), 0), "Keyboard");

  // The controller page's seat.
  tolv_open_controller_config(ctx.get(), 11);
  EXPECT_EQ(ctx->config_page, 2);
  // Seat 11 clamps to 7, the last of the eight seats.
  EXPECT_EQ(ctx->config_seat, 7);
  EXPECT_FALSE(tolv_config_seat_uses_pad(ctx.get()));
  tolv_set_input_source(ctx.get(), 7, 2, 1, "P", "g7");
  EXPECT_TRUE(tolv_config_seat_uses_pad(ctx.get()));

  // Code defaults, with both bytes.
  ctx->keybinds_in_settings = ctx->has_code_defaults = 1;
  // Element 23 lies beyond the 12 rows this console shows, so the check below proves that the copy
  // is not limited to the visible rows.
  ctx->default_key_codes[7][23] = 99;
  ctx->default_pad_codes[7][0] = 5;
  tolv_reset_seat_codes(ctx.get(), 9);
  EXPECT_EQ(ctx->settings.key_codes[7][23], 99);
  EXPECT_EQ(ctx->settings.pad_codes[7][0], 5);
}

// ---- text setters, renderers, resolution ----------------------------------------------

TEST(SettingsText, APathThatDoesNotFitIsRefusedWhole) {
  CtxPtr ctx = new_ctx();
  ctx->has_shaders = 1;
  // 511 characters are the longest path that fits. The longer one begins with the same 511, so
  // cutting it would store a valid-looking path to a different place; that is why these setters
  // refuse it and keep the old value.
  const std::string fits(511, 'a'), too_long = std::string(511, 'a') + "/other";
  tolv_set_hd_pack_folder(ctx.get(), "packs/hd");
  tolv_set_msu1_folder(ctx.get(), "msu");
  tolv_set_shader(ctx.get(), "crt.glslp");
  // Set back to 0 because accepting a shader switches the output method. The check further down
  // can then tell whether the refused one did so too.
  ctx->settings.output_method = 0;
  tolv_set_hd_pack_folder(ctx.get(), too_long.c_str());
  tolv_set_msu1_folder(ctx.get(), too_long.c_str());
  tolv_set_shader(ctx.get(), too_long.c_str());
  EXPECT_STREQ(ctx->settings.hd_pack_folder, "packs/hd");
  EXPECT_STREQ(ctx->settings.msu1_folder, "msu");
  EXPECT_STREQ(ctx->settings.shader_path, "crt.glslp");
  EXPECT_EQ(ctx->settings.output_method, 0) << "a refused shader switches nothing";
  tolv_set_hd_pack_folder(ctx.get(), fits.c_str());
  EXPECT_EQ(std::string(ctx->settings.hd_pack_folder), fits);
  // Null is not refused like a long path: it clears the folder.
  tolv_set_msu1_folder(ctx.get(), nullptr);
  EXPECT_STREQ(ctx->settings.msu1_folder, "");

  // The device name keeps its cut; the solar texts are trimmed and cut.
  const std::string device(200, 'd');
  tolv_set_audio_device(ctx.get(), device.c_str());
  EXPECT_EQ(std::string(ctx->settings.audio_device), device.substr(0, 127));
  EXPECT_EQ(std::string(tolv_audio_device_label(ctx.get())), device.substr(0, 127));
  tolv_set_audio_device(ctx.get(), nullptr);
  EXPECT_STREQ(tolv_audio_device_label(ctx.get()), "(system default)");
  ctx->has_solar_sensor = 1;
  tolv_set_solar_country(ctx.get(), " \tSweden\t ");
  EXPECT_STREQ(ctx->settings.solar_country, "Sweden");
  tolv_set_solar_postal_code(ctx.get(), "  1234567890123456789 ");
  // Trimming comes before the cut to 15. Done the other way round, the two leading spaces would
  // use up places and only 13 digits would remain.
  EXPECT_STREQ(ctx->settings.solar_postal_code, "123456789012345");
  tolv_set_solar_country(ctx.get(), nullptr);
  EXPECT_STREQ(ctx->settings.solar_country, "");
}

TEST(SettingsRenderers, ListsShaderAndResolution) {
  CtxPtr ctx = new_ctx();
  // No list is set, so two built-in names serve, and their order depends on the console: index 0
  // is "Software" here but "Accelerated" on the NES.
  EXPECT_EQ(tolv_renderer_count(ctx.get()), 2);
  EXPECT_STREQ(tolv_renderer_name(ctx.get(), 0), "Software");
  EXPECT_STREQ(tolv_renderer_name(ctx.get(), 5), "OpenGL");
  ctx->console = &g_tolv_console_nes;
  EXPECT_STREQ(tolv_renderer_name(ctx.get(), 0), "Accelerated");
  EXPECT_STREQ(tolv_renderer_name(ctx.get(), 1), "Software");

  static const char *const ids[] = {"soft", "gl", "vk"};
  // One proper label, one empty and one null; the last two both fall back to the identifier at the
  // same index.
  static const char *const labels[] = {"Software", "", nullptr};
  ctx->renderer_ids = ids;
  ctx->renderer_labels = labels;
  ctx->renderer_count = 3;
  ctx->has_renderer_choice = 1;
  EXPECT_EQ(tolv_renderer_count(ctx.get()), 3);
  EXPECT_STREQ(tolv_renderer_name(ctx.get(), 0), "Software");
  EXPECT_STREQ(tolv_renderer_name(ctx.get(), 1), "gl") << "an empty label gives the identifier";
  EXPECT_STREQ(tolv_renderer_name(ctx.get(), 3), "");
  tolv_set_renderer(ctx.get(), 9);
  // 9 clamps to the last entry, and the index and the identifier text have to change together.
  EXPECT_EQ(ctx->settings.renderer_index, 2);
  EXPECT_STREQ(ctx->settings.renderer_id, "vk");
  EXPECT_STREQ(tolv_renderer_label(ctx.get()), "vk");
  ctx->renderer_count = 0;
  EXPECT_FALSE(tolv_renderer_editable(ctx.get()));
  tolv_set_renderer(ctx.get(), 0);
  // An empty list makes the row uneditable, so the earlier choice stays although 0 was asked for.
  EXPECT_EQ(ctx->settings.renderer_index, 2);

  // Labels alone: the current index clamps into the list.
  ctx->renderer_ids = nullptr;
  ctx->renderer_count = 2;
  ctx->settings.renderer_index = 5;
  static const char *const two[] = {"A", "B"};
  ctx->renderer_labels = two;
  // The label of the current choice clamps 5 to the last entry, whereas asking for the name at
  // index 5 gives an empty text.
  EXPECT_STREQ(tolv_renderer_label(ctx.get()), "B");
  EXPECT_STREQ(tolv_renderer_name(ctx.get(), 5), "");

  // A shader switches to OpenGL and refreshes the identifier; clearing changes nothing else.
  ctx->renderer_ids = ids;
  ctx->renderer_count = 3;
  ctx->has_shaders = 1;
  tolv_set_shader(ctx.get(), "crt.glslp");
  EXPECT_EQ(ctx->settings.output_method, 2);
  // The index was 5 before. Choosing a shader moves it to the "gl" entry so that renderer,
  // identifier and output method agree.
  EXPECT_EQ(ctx->settings.renderer_index, 1);
  EXPECT_STREQ(ctx->settings.renderer_id, "gl");
  ctx->has_render_threads = 1;
  ctx->settings.render_thread = 1;
  EXPECT_TRUE(tolv_render_thread_on(ctx.get()));
  tolv_clear_shader(ctx.get());
  EXPECT_STREQ(ctx->settings.shader_path, "");
  // Clearing the shader does not go back to the earlier output method.
  EXPECT_EQ(ctx->settings.output_method, 2);

  static const char *const res_labels[] = {"Native", "2x", "4x"};
  static const int res_values[] = {1, 2, 4};
  ctx->resolution_labels = res_labels;
  ctx->resolution_values = res_values;
  ctx->resolution_count = 3;
  ctx->resolution_help = "help";
  // The lists alone are not enough: until has_internal_resolution is set the row is not offered
  // and the index is -1.
  EXPECT_FALSE(tolv_resolution_offered(ctx.get()));
  EXPECT_EQ(tolv_resolution_index(ctx.get()), -1);
  ctx->has_internal_resolution = 1;
  EXPECT_EQ(tolv_resolution_count(ctx.get()), 3);
  EXPECT_STREQ(tolv_resolution_label(ctx.get()), "") << "0 is not listed";
  tolv_set_resolution(ctx.get(), 2);
  // The setter takes an index but stores the value at that index: index 2 stores 4, not 2.
  EXPECT_EQ(ctx->settings.internal_resolution, 4);
  EXPECT_STREQ(tolv_resolution_label(ctx.get()), "4x");
  tolv_set_resolution(ctx.get(), 3);
  EXPECT_EQ(ctx->settings.internal_resolution, 4);
  EXPECT_STREQ(tolv_resolution_help(ctx.get()), "help");
}

// ---- captures --------------------------------------------------------------------------

TEST(SettingsCapture, EachStartEndsTheOthers) {
  CtxPtr ctx = new_ctx();
  // Opens assist rows 0 to 3, so that the capture of row 3 at the end of this test is accepted.
  ctx->capture_row_count = 4;
  tolv_capture_camera(ctx.get(), 3);
  EXPECT_EQ(tolv_capture_key(ctx.get(), 11), 12);
  // Only one capture may wait at a time. Each start below is made while another is still running,
  // and the checks look at the flags of both the new one and the one it replaces.
  EXPECT_TRUE(ctx->capture_active && ctx->capture_grid);
  EXPECT_FALSE(ctx->camera_capture);
  EXPECT_EQ(ctx->capture_row, 11);
  tolv_capture_key_alt(ctx.get(), 2, 1);
  EXPECT_EQ(ctx->capture_alt, 1);
  tolv_capture_pad(ctx.get(), 4);
  EXPECT_TRUE(ctx->capture_pad);
  // The alternate-key mark belongs to the key capture just ended; if it stayed set it would carry
  // over to the pad capture.
  EXPECT_EQ(ctx->capture_alt, 0);
  tolv_capture_hotkey(ctx.get(), 17);
  EXPECT_FALSE(ctx->capture_active);
  EXPECT_TRUE(ctx->hotkey_capture);
  tolv_capture_camera(ctx.get(), 0);
  EXPECT_FALSE(ctx->hotkey_capture);
  // An assist capture ends the camera's and the grid's, so one key lands in one row.
  tolv_capture_key(ctx.get(), 1);
  tolv_capture_camera(ctx.get(), 2);
  tolv_capture_assist(ctx.get(), 3, 1);
  EXPECT_TRUE(ctx->capture_active && ctx->capture_assist && ctx->capture_pad);
  EXPECT_FALSE(ctx->camera_capture);
  EXPECT_FALSE(ctx->capture_grid);
  EXPECT_EQ(ctx->capture_row, 3);
}

TEST(SettingsCapture, MapAllStartsFromRowZeroOnThePlayStation) {
  CtxPtr ctx = new_ctx(&g_tolv_console_psx);
  // Left over from an earlier run on purpose: mapping all must reset the step and the release
  // flag, or it would begin in the middle.
  ctx->capture_map_step = 9;
  ctx->capture_release = 1;
  tolv_map_all_bindings(ctx.get());
  EXPECT_TRUE(ctx->capture_map_all && ctx->capture_active && ctx->capture_grid);
  // Seat 0 has no gamepad as its source, so the run waits for keys; the second half gives seat 2 a
  // pad and expects the opposite.
  EXPECT_FALSE(ctx->capture_release || ctx->capture_pad);
  EXPECT_EQ(ctx->capture_map_step, 0);
  EXPECT_EQ(ctx->capture_row, 0);
  ctx->config_seat = 2;
  tolv_set_input_source(ctx.get(), 2, 2, 1, "Pad", "0300");
  tolv_map_all_bindings(ctx.get());
  EXPECT_TRUE(ctx->capture_pad) << "a seat on a gamepad captures pad inputs";
}

// ---- the Zapper switches ---------------------------------------------------------------

class SettingsZapper : public BindingDirTest {};

TEST_F(SettingsZapper, WrittenToTheFileOrKeptInTheSettings) {
  CtxPtr ctx = new_ctx(&g_tolv_console_nes);
  ctx->has_zapper_options = 1;
  const std::string file = path("keybinds.ini");
  g_tolv_bindings_path = file.c_str();
  tolv_toggle_zapper_mouse(ctx.get());
  EXPECT_EQ(ctx->zapper_mouse, 1);
  const std::string text = read("keybinds.ini");
  EXPECT_NE(text.find("[zapper]"), std::string::npos) << text;
  tolv_toggle_zapper_crosshair(ctx.get());
  EXPECT_NE(read("keybinds.ini"), text) << "the second switch is written too";
  // Where the switches are kept depends on keybinds_in_settings. While it is clear they go to the
  // file and to the context's own field, and the settings stay 0.
  EXPECT_EQ(ctx->settings.zapper_mouse, 0) << "the file holds them, not the settings";

  ctx->keybinds_in_settings = 1;
  const std::string before = read("keybinds.ini");
  tolv_toggle_zapper_mouse(ctx.get());
  // Here 0 counts as on, so the first toggle gives -1 and a second one gives 1, the same coding as
  // the stylus setting.
  EXPECT_EQ(ctx->settings.zapper_mouse, -1);
  tolv_toggle_zapper_crosshair(ctx.get());
  EXPECT_EQ(ctx->settings.zapper_crosshair, -1);
  tolv_toggle_zapper_crosshair(ctx.get());
  EXPECT_EQ(ctx->settings.zapper_crosshair, 1);
  // With the settings holding the switches, three toggles must leave the file as it was.
  EXPECT_EQ(read("keybinds.ini"), before);
}

// ---- the VSync override ----------------------------------------------------------------

struct FakeFeature {
  const char *id, *name;
  // fetch_fails makes the get callback return 0 for an entry that the count still includes.
  int enabled, vsync_off, fetch_fails;
};
// The callbacks ignore their context pointer and read this list instead, so a test fills it before
// asking and empties it afterwards.
std::vector<FakeFeature> s_features;

int fake_feature_count(void *) { return (int)s_features.size(); }
int fake_feature_get(void *, int index, TolvModFeatureInfo *out) {
  // at() throws on a bad index, so a caller running past the reported count fails the test instead
  // of reading stray memory.
  const FakeFeature &f = s_features.at((size_t)index);
  // Returns before writing to out, so a caller that ignored the 0 would work with whatever the
  // record held before.
  if (f.fetch_fails) return 0;
  snprintf(out->feature_id, sizeof out->feature_id, "%s", f.id);
  snprintf(out->name, sizeof out->name, "%s", f.name);
  out->enabled = f.enabled;
  out->vsync_off = f.vsync_off;
  return 1;
}

TEST(SettingsVsync, TheFirstEnabledFeatureThatTurnsVsyncOff) {
  CtxPtr ctx = new_ctx();
  EXPECT_EQ(tolv_vsync_override_feature(ctx.get()), nullptr);
  TolvModProvider provider;
  // Leaves the callbacks null, which the next check needs: a provider that offers no feature
  // callbacks must count as having no override.
  memset(&provider, 0, sizeof provider);
  ctx->mod_provider = &provider;
  EXPECT_EQ(tolv_vsync_override_feature(ctx.get()), nullptr) << "a provider without feature callbacks";
  provider.feature_count = fake_feature_count;
  provider.feature_get = fake_feature_get;

  // Each entry before the match fails for one reason: "a" is not enabled, "b" leaves VSync alone,
  // "c" cannot be fetched. "d" is the first to pass, and "e" would pass too, so the order decides.
  // A failed fetch skips the entry and does not end the search.
  s_features = {{"a", "Off but vsync", 0, 1, 0}, {"b", "Enabled", 1, 0, 0}, {"c", "Broken", 1, 1, 1},
                {"d", "Fast Scroll", 1, 1, 0}, {"e", "Later", 1, 1, 0}};
  EXPECT_STREQ(tolv_vsync_override_feature(ctx.get()), "Fast Scroll");
  s_features[3].name = "";
  // An empty name falls back to the feature's id, so the caller still has something to show.
  EXPECT_STREQ(tolv_vsync_override_feature(ctx.get()), "d");
  s_features = {{"a", "A", 1, 0, 0}, {"b", "B", 0, 1, 0}};
  EXPECT_EQ(tolv_vsync_override_feature(ctx.get()), nullptr);
  EXPECT_EQ(tolv_vsync_override_feature(nullptr), nullptr);
  s_features.clear();
}

TEST(SettingsPregame, TheHostsFlag) {
  // Reads the value the global starts with, so nothing earlier in the same process may have left
  // it at 0.
  EXPECT_EQ(g_tolv_pregame, 1) << "before the game until the host says otherwise";
  tolv_set_pregame_mode(0);
  EXPECT_EQ(g_tolv_pregame, 0);
  tolv_set_pregame_mode(7);
  // Any nonzero argument should be stored as 1; 7 is used to show that the raw number is not kept.
  EXPECT_EQ(g_tolv_pregame, 1);
  // Puts the starting value back, as the flag is global and outlives this test.
  tolv_set_pregame_mode(1);
}

} // namespace
