// The page harness: draws one launcher page of any console through the page frame, as a
// launcher would, from a zero-filled context set up from the command line.
//
//   launcher_pages_harness --console KEY --page N [--set F=V]... [--frames N] [--size WxH]
//                          [--script FILE] [--probe FILE] [--screenshot FILE.png]
//
// Headless it runs ImGui with its font atlas and no renderer. --screenshot opens an SDL2
// window with OpenGL 3.3 and ImGui's SDL2 and OpenGL3 back-ends and writes the last frame
// as a PNG. Input comes from the script only (the real pointer is ignored) and every frame
// lasts 1/60 s, so runs repeat exactly.
//
// Script lines: "click LABEL", "rclick LABEL", "hover LABEL", "key NAME", "type TEXT",
// "frames N", and the controller part's "mouse N", "pad button B down|up", "pad axis A V"
// (harness_controllers.h, which also adds --set inputs); "#" starts a comment line. A key
// (an ImGui key name or SDL's key name) and the mouse and pad inputs also go to the
// capture feed. A LABEL is found among the items of the frame
// before: a control first, then a text; the whole label or the part before "##".
// The probe file holds the last frame, one line per item: kind, label, x, y, w, h,
// enabled, colour RRGGBBAA, cut (1: the item cannot be seen whole, see imgui_equiv.h),
// tab-separated. A "column" line gives a column's visible rectangle, a "panel" line the
// rectangle a panel takes; the items after a panel line are that panel's.
//
// Exit status: 0 the frames ran, 1 a script label was not found, 2 a bad argument, 3 the
// window, the picture or the probe could not be made.
//
// [SECTION] the context's fields
// [SECTION] layout
// [SECTION] script
// [SECTION] main
#include <SDL.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <stb_image_write.h>

#include <GL/gl.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher_lib/console_desc.h"
#include "launcher_lib/context.h"
#include "launcher_lib/pages/imgui_equiv.h"
#include "launcher_lib/pages/pages_font.h"
#include "launcher_lib/pages/panels.h"
#include "launcher_lib/pages/widgets.h"
#include "platform/sdl_layer.h"

#include "harness_controllers.h"
#include "harness_game.h"
#include "harness_settings.h"

enum ExitCode { EXIT_RAN = 0, EXIT_LABEL = 1, EXIT_ARGUMENT = 2, EXIT_RUN = 3 };

// ---- [SECTION] the context's fields -----------------------------------------------------

enum FieldKind { F_U8, F_I32, F_F32, F_TEXT, F_CHARS };

struct Field {
  const char *name;
  FieldKind kind;
  size_t offset;
  i32 count;   /* 1, or the elements of an array set as NAME[i] */
  size_t size; /* one element's bytes */
};

#define CTX(kind, f, type) {#f, kind, offsetof(TolvContext, f), 1, sizeof(type)}
#define CTX_U8(f) CTX(F_U8, f, u8)
#define CTX_I32(f) CTX(F_I32, f, i32)
#define CTX_TEXT(f) CTX(F_TEXT, f, const char *)
#define CTX_CHARS(f) {#f, F_CHARS, offsetof(TolvContext, f), 1, sizeof(TolvContext::f)}
#define SET_OFF(f) (offsetof(TolvContext, settings) + offsetof(LauncherSettings, f))
#define SET_I32(f) {"settings." #f, F_I32, SET_OFF(f), 1, sizeof(i32)}
#define SET_F32(f) {"settings." #f, F_F32, SET_OFF(f), 1, sizeof(float)}
#define SET_I32_ARRAY(f, n) {"settings." #f, F_I32, SET_OFF(f), n, sizeof(i32)}
#define SET_CHARS(f) {"settings." #f, F_CHARS, SET_OFF(f), 1, sizeof(LauncherSettings::f)}
#define SET_CHARS_ARRAY(f, n) {"settings." #f, F_CHARS, SET_OFF(f), n, sizeof(LauncherSettings::f[0])}
#define CTX_CHARS_ARRAY(f, n) {#f, F_CHARS, offsetof(TolvContext, f), n, sizeof(TolvContext::f[0])}

// The fields a page run may set. Each page adds the fields its rows read; the parts'
// headers name the whole inputs they set up beyond these.
static const Field k_fields[] = {
    // Capability bytes.
    CTX_U8(has_msu1), CTX_U8(sram_panel), CTX_U8(has_solar_sensor), CTX_U8(has_launcher_hotkey),
    CTX_U8(has_integer_scaling), CTX_U8(has_hd_textures), CTX_U8(has_zapper_options), CTX_U8(has_render_threads),
    CTX_U8(no_linear_filter), CTX_U8(hide_bindings), CTX_U8(has_mouse), CTX_U8(has_gyro),
    CTX_U8(has_fractional_scaling), CTX_U8(has_affine_smoothing), CTX_U8(has_frame_blend), CTX_U8(has_run_ahead),
    CTX_U8(has_shaders), CTX_U8(online_mode), CTX_U8(aspect_experimental), CTX_U8(aspect_locked),
    CTX_U8(assist_tools), CTX_U8(has_virtual_stylus), CTX_U8(keybinds_in_settings), CTX_U8(stylus_or_multitap_a),
    CTX_U8(stylus_or_multitap_b), CTX_U8(pak_panel), CTX_U8(has_window_size), CTX_U8(has_renderer_choice),
    CTX_U8(has_internal_resolution), CTX_U8(has_antialiasing), CTX_U8(has_texture_filter), CTX_U8(has_fmv_filter),
    CTX_U8(has_screen_model), CTX_U8(has_scanlines), CTX_U8(has_frame_interpolation), CTX_U8(has_hq_spu),
    CTX_U8(has_rewind), CTX_U8(has_vsync_modes), CTX_U8(has_skip_fmvs), CTX_U8(uses_bios), CTX_U8(has_identity),
    CTX_U8(bios_builtin), CTX_U8(bios_ok), CTX_U8(rom_selected), CTX_U8(selection_locked), CTX_U8(quick_mods_tile),
    CTX_U8(rebuild_available), CTX_U8(build_busy),
    // Counts and numbers.
    CTX_I32(port_count), CTX_I32(max_ports), CTX_I32(multitap_mode), CTX_I32(aspect_mask), CTX_I32(ff_min),
    CTX_I32(ff_max), CTX_I32(ff_base), CTX_I32(capture_row_count), CTX_I32(config_page), CTX_I32(config_seat),
    CTX_I32(rom_status),
    // Texts.
    CTX_TEXT(title_name), CTX_TEXT(region), CTX_TEXT(console_name), CTX_TEXT(media_noun), CTX_TEXT(bios_name),
    CTX_TEXT(renderer_note), CTX_TEXT(aspect_row_label), CTX_TEXT(aspect_help), CTX_TEXT(identity_note),
    CTX_CHARS(rom_path), CTX_CHARS(rom_file_name), CTX_CHARS(rom_message), CTX_CHARS(status_message),
    CTX_CHARS(notice), CTX_CHARS(bios_status),
    // Settings.
    SET_I32(output_method), SET_I32(window_scale), SET_I32(fullscreen_mode), SET_I32(linear_filter),
    SET_I32(audio_rate), SET_I32(volume), SET_I32_ARRAY(input_source, TOLV_SEATS),
    SET_I32_ARRAY(deadzone, TOLV_SEATS), SET_I32(msu1_enabled), SET_I32(display_mode), SET_I32(window_width),
    SET_I32(renderer_index), SET_I32(supersampling), SET_I32(antialiasing), SET_I32(texture_filter),
    SET_I32(screen_model), SET_I32(frame_interpolation), SET_I32(presentation_target), SET_I32(hq_spu),
    SET_I32(skip_fmvs), SET_I32(language_index), SET_I32_ARRAY(memcard_enabled, TOLV_MEMCARD_SLOTS),
    SET_I32(mouse_for_keyboard), SET_F32(mouse_sensitivity), SET_F32(gyro_sensitivity), SET_I32(integer_scaling),
    SET_I32(hd_textures), SET_I32(rewind_buffer), SET_I32(rewind_interval), SET_I32(fmv_filter),
    SET_I32(vsync_mode), SET_I32(rewind_enabled), SET_I32(frame_blend), SET_I32(run_ahead), SET_I32(scanlines),
    SET_I32(scanline_strength), SET_I32(multitap), SET_I32(multitap_sticks), SET_I32(virtual_stylus),
    SET_I32_ARRAY(controller_type, TOLV_SEATS), SET_CHARS(msu1_folder), SET_CHARS(bios_path),
    SET_CHARS(audio_device), SET_CHARS(shader_path), SET_CHARS(player_name),
    // The game page, the cover gallery and the saves block.
    CTX_U8(msu1_patch_offered), CTX_U8(msu1_patch_done), CTX_U8(disc_identified), CTX_U8(no_selection_files),
    CTX_I32(disc_count), CTX_I32(disc_selected), CTX_I32(disc_state), CTX_I32(disc_probe_a), CTX_I32(disc_probe_b),
    CTX_I32(disc_probe_c), CTX_I32(password_offset), CTX_I32(password_region_size),
    CTX_TEXT(msu1_offer_text), CTX_TEXT(msu1_ips_path), CTX_TEXT(sram_path), CTX_TEXT(password_text_path),
    CTX_TEXT(password_save_path), CTX_TEXT(password_label), CTX_TEXT(password_label_alt), CTX_TEXT(cover_dir),
    CTX_TEXT(game_pattern_description), CTX_CHARS(disc_serial), CTX_CHARS(disc_region), CTX_CHARS(disc_tracks),
    CTX_CHARS(password_text),
    // The controller pages (settings.key_codes and pad_codes indexed seat * 24 + row).
    SET_CHARS_ARRAY(pad_guid, TOLV_SEATS), CTX_CHARS_ARRAY(pad_name, TOLV_SEATS),
    CTX_CHARS_ARRAY(hotkey_labels, TOLV_HOTKEY_ROWS), SET_I32_ARRAY(saved_pad_instance, TOLV_SEATS),
    SET_I32_ARRAY(mouse_buttons, 3), SET_I32_ARRAY(assist_key_codes, TOLV_ASSIST_CODES),
    SET_I32_ARRAY(assist_pad_codes, TOLV_ASSIST_CODES), SET_I32_ARRAY(key_codes, TOLV_SEATS * TOLV_BINDING_ROWS),
    SET_I32_ARRAY(pad_codes, TOLV_SEATS * TOLV_BINDING_ROWS), SET_I32(ff_value), SET_I32(ff_toggle),
    SET_CHARS(local_player_name),
    // The settings and save pages.
    SET_I32(render_thread), SET_I32(present_thread), SET_I32(smooth_motion), SET_I32_ARRAY(pak_kind, TOLV_TPAK_SEATS),
    SET_I32(solar_fixed), SET_I32(solar_level), SET_I32(solar_full_sun),
    SET_CHARS_ARRAY(memcard_paths, TOLV_MEMCARD_SLOTS), SET_CHARS_ARRAY(tpak_cart_paths, TOLV_TPAK_SEATS),
    SET_CHARS_ARRAY(tpak_save_paths, TOLV_TPAK_SEATS), SET_CHARS(hd_pack_folder), SET_CHARS(solar_postal_code),
    SET_CHARS(solar_country), CTX_CHARS(rom_size_text),
};

static bool set_field(TolvContext *ctx, const Field &f, bool indexed, long index, const char *value);

// Applies "NAME=VALUE" or "NAME[i]=VALUE"; texts point into the argument itself.
static bool apply_set(TolvContext *ctx, char *arg) {
  char *eq = strchr(arg, '=');
  if (!eq) return false;
  *eq = 0;
  const char *value = eq + 1;
  long index = 0;
  char *br = strchr(arg, '[');
  if (br) {
    char *close = strchr(br, ']');
    if (!close || close[1]) return false;
    *close = 0;
    if (!harness_number(br + 1, 0, 1 << 20, &index)) return false;
    *br = 0;
  }
  for (const Field &f : k_fields) {
    if (strcmp(f.name, arg) != 0) continue;
    return set_field(ctx, f, br != nullptr, index, value);
  }
  if (!br) {
    int controllers = harness_controllers_set(ctx, arg, value);
    if (controllers != 0) return controllers == 1;
  }
  return harness_extra_set(ctx, arg, br ? index : -1, value);
}

// Stores one value into a field of the table.
static bool set_field(TolvContext *ctx, const Field &f, bool indexed, long index, const char *value) {
  if ((indexed && f.count < 2) || index >= f.count) return false;
  u8 *at = (u8 *)ctx + f.offset + (size_t)index * f.size;
  long v = 0;
  switch (f.kind) {
  case F_U8:
    if (!harness_number(value, 0, 255, &v)) return false;
    *at = (u8)v;
    return true;
  case F_I32:
    if (!harness_number(value, -2147483647L - 1, 2147483647L, &v)) return false;
    {
      i32 x = (i32)v;
      memcpy(at, &x, sizeof x);
    }
    return true;
  case F_F32: {
    char *end = nullptr;
    errno = 0;
    float x = strtof(value, &end);
    if (errno || !*value || *end) return false;
    memcpy(at, &x, sizeof x);
    return true;
  }
  case F_TEXT:
    *(const char **)at = value;
    return true;
  case F_CHARS:
    return harness_text((char *)at, f.size, value);
  }
  return false;
}

// ---- [SECTION] layout ------------------------------------------------------------------

static TolvPageLayout harness_layout(void) {
  TolvPageLayout l;
  memset(&l, 0, sizeof l);
  l.color_frame_a = {0.08f, 0.09f, 0.11f, 1.0f};
  l.color_frame_b = {0.10f, 0.11f, 0.14f, 1.0f};
  l.color_face = {0.85f, 0.86f, 0.88f, 1.0f};
  l.color_panel = {0.13f, 0.14f, 0.17f, 1.0f};
  l.color_fill = {0.18f, 0.19f, 0.23f, 1.0f};
  l.color_fill_hover = {0.24f, 0.26f, 0.31f, 1.0f};
  l.color_border = {0.32f, 0.34f, 0.40f, 1.0f};
  l.color_value = {0.26f, 0.52f, 0.90f, 1.0f};
  l.color_inset = {0.06f, 0.06f, 0.08f, 1.0f};
  l.color_value_text = {1.0f, 1.0f, 1.0f, 1.0f};
  l.color_accent = {0.96f, 0.66f, 0.22f, 1.0f};
  l.color_text = {0.90f, 0.91f, 0.93f, 1.0f};
  l.color_muted = {0.60f, 0.62f, 0.67f, 1.0f};
  l.color_ok = {0.35f, 0.80f, 0.45f, 1.0f};
  l.color_warn = {0.93f, 0.38f, 0.32f, 1.0f};
  l.color_frame_c = {0.32f, 0.34f, 0.40f, 1.0f};
  l.color_frame_d = {0.12f, 0.13f, 0.16f, 1.0f};
  l.button_gap = 6.0f;
  l.item_spacing = 8.0f;
  l.label_gap = 12.0f;
  l.label_gap_wide = 24.0f;
  l.rounding = 4.0f;
  return l;
}

static void harness_style(const TolvPageLayout &l) {
  ImGuiStyle &s = ImGui::GetStyle();
  ImGui::StyleColorsDark(&s);
  s.Colors[ImGuiCol_WindowBg] = tolv_vec4(l.color_frame_a);
  s.Colors[ImGuiCol_ChildBg] = tolv_vec4(l.color_frame_d);
  s.Colors[ImGuiCol_Border] = tolv_vec4(l.color_frame_c);
  s.Colors[ImGuiCol_Text] = tolv_vec4(l.color_text);
  s.ChildBorderSize = 1.0f;
  s.ItemSpacing = ImVec2(l.item_spacing, l.item_spacing * 0.75f);
}

// ---- [SECTION] script ------------------------------------------------------------------

// The centre of the item a script names, from the frame before.
static bool find_item(const char *label, ImVec2 *centre) {
  const TolvProbeItem *text = nullptr;
  size_t n = strlen(label);
  for (i32 i = 0; i < g_tolv_probe.count; i++) {
    const TolvProbeItem *it = &g_tolv_probe.items[i];
    bool same = strcmp(it->label, label) == 0 || (strncmp(it->label, label, n) == 0 && strncmp(it->label + n, "##", 2) == 0);
    if (!same || it->w <= 0.0f || it->h <= 0.0f || it->kind == TOLV_PROBE_PANEL || it->kind == TOLV_PROBE_COLUMN)
      continue;
    if (it->kind != TOLV_PROBE_TEXT) {
      *centre = ImVec2(it->x + it->w * 0.5f, it->y + it->h * 0.5f);
      return true;
    }
    if (!text) text = it;
  }
  if (!text) return false;
  *centre = ImVec2(text->x + text->w * 0.5f, text->y + text->h * 0.5f);
  return true;
}

// One frame's input: the pointer, its buttons, a key and typed text.
struct FrameInput {
  ImVec2 mouse;
  bool left, right;
  int key; /* ImGuiKey held this frame, or -1 */
  const char *typed;
};

// ---- [SECTION] main --------------------------------------------------------------------

struct Options {
  const char *console, *script, *probe, *screenshot;
  int page, frames, width, height;
};

static int usage(const char *why) {
  fprintf(stderr, "launcher_pages_harness: %s\n", why);
  fprintf(stderr, "usage: launcher_pages_harness --console KEY --page N [--set F=V]... [--frames N] [--size WxH] "
                  "[--script FILE] [--probe FILE] [--screenshot FILE.png]\n");
  return EXIT_ARGUMENT;
}

struct Window {
  SDL_Window *window;
  SDL_GLContext gl;
};

static bool window_open(Window *w, int width, int height) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  w->window = SDL_CreateWindow("launcher pages", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                               SDL_WINDOW_OPENGL);
  if (!w->window) return false;
  w->gl = SDL_GL_CreateContext(w->window);
  if (!w->gl) return false;
  SDL_GL_MakeCurrent(w->window, w->gl);
  SDL_GL_SetSwapInterval(0);
  return ImGui_ImplSDL2_InitForOpenGL(w->window, w->gl) && ImGui_ImplOpenGL3_Init("#version 330");
}

static bool write_png(const char *path, int width, int height) {
  size_t bytes = (size_t)width * (size_t)height * 4;
  unsigned char *px = (unsigned char *)malloc(bytes);
  if (!px) return false;
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, px);
  for (size_t i = 3; i < bytes; i += 4) px[i] = 255; /* the picture as seen: opaque */
  stbi_flip_vertically_on_write(1);
  int ok = stbi_write_png(path, width, height, 4, px, width * 4);
  free(px);
  return ok != 0;
}

static bool write_probe(const char *path) {
  FILE *f = fopen(path, "w");
  if (!f) return false;
  for (i32 i = 0; i < g_tolv_probe.count; i++) {
    const TolvProbeItem *it = &g_tolv_probe.items[i];
    fprintf(f, "%s\t%s\t%.1f\t%.1f\t%.1f\t%.1f\t%d\t%08X\t%d\n", tolv_probe_kind_name(it->kind), it->label, it->x,
            it->y, it->w, it->h, it->enabled, it->colour, it->cut);
  }
  bool ok = !ferror(f);
  return fclose(f) == 0 && ok;
}

int main(int argc, char **argv) {
  Options o = {nullptr, nullptr, nullptr, nullptr, -1, 2, 1280, 720};
  static TolvContext context; /* zero-filled, as a launcher's context starts */
  TolvContext *ctx = &context;
  char **sets[64];
  int set_count = 0;
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    bool has_value = i + 1 < argc;
    long v = 0;
    if (!has_value) return usage("an option needs a value");
    if (strcmp(a, "--console") == 0) {
      o.console = argv[++i];
    } else if (strcmp(a, "--page") == 0) {
      if (!harness_number(argv[++i], 0, 2, &v)) return usage("--page takes 0, 1 or 2");
      o.page = (int)v;
    } else if (strcmp(a, "--frames") == 0) {
      if (!harness_number(argv[++i], 1, 100000, &v)) return usage("--frames takes 1 to 100000");
      o.frames = (int)v;
    } else if (strcmp(a, "--size") == 0) {
      const char *s = argv[++i];
      int w = 0, h = 0;
      char tail = 0;
      if (sscanf(s, "%dx%d%c", &w, &h, &tail) != 2 || w < 64 || h < 64 || w > 8192 || h > 8192)
        return usage("--size takes WxH, 64 to 8192 each");
      o.width = w;
      o.height = h;
    } else if (strcmp(a, "--set") == 0) {
      if (set_count >= 64) return usage("at most 64 --set options");
      sets[set_count++] = &argv[++i];
    } else if (strcmp(a, "--script") == 0) {
      o.script = argv[++i];
    } else if (strcmp(a, "--probe") == 0) {
      o.probe = argv[++i];
    } else if (strcmp(a, "--screenshot") == 0) {
      o.screenshot = argv[++i];
    } else if (int g = harness_game_option(ctx, a, argv[i + 1])) {
      if (g < 0) return usage("bad value for a game page option");
      i++;
    } else {
      return usage("unknown option");
    }
  }
  if (!o.console || o.page < 0) return usage("--console and --page are needed");
  ctx->console = tolv_console_desc_find(o.console);
  if (!ctx->console) return usage("unknown console");
  for (int i = 0; i < set_count; i++)
    if (!apply_set(ctx, *sets[i])) return usage("bad --set (unknown field, index or value)");

  if (!harness_controllers_ready(ctx)) {
    harness_controllers_done();
    return EXIT_RUN;
  }

  // The script, read whole before anything is drawn.
  static char script[65536];
  size_t script_len = 0;
  if (o.script) {
    FILE *f = fopen(o.script, "rb");
    if (!f) return usage("the script cannot be read");
    script_len = fread(script, 1, sizeof script - 1, f);
    bool full = !feof(f) && fgetc(f) != EOF;
    fclose(f);
    if (full) return usage("the script is longer than 64 KiB");
    script[script_len] = 0;
  }

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.Fonts->AddFontDefault();
  if (!tolv_pages_font_add(io.Fonts, 13.0f, true)) fprintf(stderr, "launcher_pages_harness: no pages font\n");
  TolvPageLayout layout = harness_layout();
  harness_style(layout);

  Window win = {nullptr, nullptr};
  if (o.screenshot) {
    if (!window_open(&win, o.width, o.height)) {
      fprintf(stderr, "launcher_pages_harness: no window: %s\n", SDL_GetError());
      return EXIT_RUN;
    }
  } else {
    unsigned char *px = nullptr;
    int tw = 0, th = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &tw, &th);
    tolv_imgui_identity_key_map();
  }
  // The page state a launcher would publish (the pads: the controller part's --set
  // fields); the frame publishes the layout.
  g_tolv_game_fill = 0;
  g_tolv_probe.on = 1;
  harness_game_start(ctx, o.screenshot != nullptr);
  harness_pictures_start(o.screenshot != nullptr);

  FrameInput in = {ImVec2(-1.0f, -1.0f), false, false, -1, nullptr};
  auto frame = [&](const FrameInput &fi) {
    harness_controllers_frame(ctx);
    if (o.screenshot) {
      SDL_Event e;
      while (SDL_PollEvent(&e)) {
      }
      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplSDL2_NewFrame();
    }
    io.DisplaySize = ImVec2((float)o.width, (float)o.height);
    io.DeltaTime = 1.0f / 60.0f;
    tolv_imgui_mouse(fi.mouse.x, fi.mouse.y, fi.left, fi.right);
    for (int k = 0; k < ImGuiKey_COUNT; k++) tolv_imgui_key(k, k == fi.key);
    if (fi.typed) io.AddInputCharactersUTF8(fi.typed);
    tolv_probe_begin_frame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("##launcher_pages", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    tolv_page_frame_draw(ctx, &layout, o.page);
    ImGui::End();
    ImGui::Render();
    if (o.screenshot) {
      glViewport(0, 0, o.width, o.height);
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    }
  };
  auto swap = [&]() {
    if (o.screenshot) SDL_GL_SwapWindow(win.window);
  };

  for (int i = 0; i + 1 < o.frames; i++) {
    frame(in);
    swap();
  }
  int status = EXIT_RAN;
  for (char *line = script; o.script && line && *line;) {
    char *next = strchr(line, '\n');
    if (next) *next++ = 0;
    size_t n = strlen(line);
    while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == ' ')) line[--n] = 0;
    char *arg = strchr(line, ' ');
    if (arg) *arg++ = 0;
    const char *cmd = line;
    if (!*cmd || *cmd == '#') {
      line = next;
      continue;
    }
    if (strcmp(cmd, "click") == 0 || strcmp(cmd, "rclick") == 0 || strcmp(cmd, "hover") == 0) {
      ImVec2 c;
      if (!arg || !find_item(arg, &c)) {
        fprintf(stderr, "launcher_pages_harness: no item \"%s\"\n", arg ? arg : "");
        status = EXIT_LABEL;
        break;
      }
      in.mouse = c;
      frame(in), swap();
      if (cmd[0] != 'h') {
        bool right = cmd[0] == 'r';
        in.left = !right, in.right = right;
        frame(in), swap();
        in.left = in.right = false;
        frame(in), swap();
      }
    } else if (strcmp(cmd, "key") == 0) {
      int k = tolv_imgui_key_by_name(arg);
      if (k < 0 && (!arg || sdl_layer_get_scancode_from_name(arg) <= 0)) {
        status = usage("the script names an unknown key");
        break;
      }
      harness_controllers_key(ctx, arg); /* the capture takes the key as the event arrives */
      in.key = k;
      frame(in), swap();
      in.key = -1;
      frame(in), swap();
    } else if (strcmp(cmd, "type") == 0) {
      in.typed = arg ? arg : "";
      frame(in), swap();
      in.typed = nullptr;
    } else if (strcmp(cmd, "frames") == 0) {
      long count = 0;
      if (!harness_number(arg, 1, 100000, &count)) {
        status = usage("frames takes 1 to 100000");
        break;
      }
      for (long k = 0; k < count; k++) frame(in), swap();
    } else if (int handled = harness_controllers_command(ctx, cmd, arg)) {
      if (handled < 0) {
        status = usage("a bad argument of a mouse or pad command");
        break;
      }
      frame(in), swap();
    } else {
      status = usage("unknown script command");
      break;
    }
    line = next;
  }
  if (status == EXIT_RAN) frame(in); /* the last frame, which the picture and the probe show */
  if (status == EXIT_RAN && o.screenshot && !write_png(o.screenshot, o.width, o.height)) {
    fprintf(stderr, "launcher_pages_harness: cannot write %s\n", o.screenshot);
    status = EXIT_RUN;
  }
  if (status != EXIT_ARGUMENT && o.probe && !write_probe(o.probe)) {
    fprintf(stderr, "launcher_pages_harness: cannot write %s\n", o.probe);
    if (status == EXIT_RAN) status = EXIT_RUN;
  }
  if (status != EXIT_ARGUMENT && !harness_game_finish(ctx) && status == EXIT_RAN) status = EXIT_RUN;
  if (o.screenshot) {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
  }
  ImGui::DestroyContext();
  harness_controllers_done();
  if (win.gl) SDL_GL_DeleteContext(win.gl);
  if (win.window) SDL_DestroyWindow(win.window);
  if (o.screenshot) SDL_Quit();
  return status;
}
