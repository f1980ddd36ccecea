// The launcher's window: start-up (the reads, SDL, the window and its OpenGL 3.3 context,
// Dear ImGui with its SDL2 and OpenGL3 back-ends, the artwork, the theme), the frame loop
// with its keys, and the shutdown before the write-back; and the ROM picker, which is the
// desktop's file chooser or, where the desktop has none, the launcher library's built-in
// file browser drawn in the launcher's own window.
//
// The loop waits for events and draws only when a frame is due (launcher_frame_wait_ms):
// an idle launcher sleeps in SDL's event wait instead of redrawing without pause. The
// content is laid out at the scale the window's size gives (launcher_fit_scale), and
// again, with its fonts, whenever a new size changes that scale.
//
// The window, its context and its events are SDL's own here, since ImGui's SDL2 back-end
// takes them; the display mode, the cursors and the gamepad list come through the SDL
// layer.
//
// [SECTION] the ROM picker
// [SECTION] artwork
// [SECTION] start-up
// [SECTION] the probe
// [SECTION] the frame loop
// [SECTION] entry
#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <GL/gl.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "host/launcher/launcher_internal.h"
#include "launcher_lib/pages/file_dialogs.h"
#include "launcher_lib/pages/imgui_equiv.h"
#include "launcher_lib/texture.h"
#include "platform/byte_order.h"
#include "platform/env_switch.h"
#include "platform/file_chooser.h"
#include "platform/outside_file.h"
#include "platform/platform.h"
#include "platform/sdl_layer.h"

// ---- [SECTION] the ROM picker -----------------------------------------------------------

static const char k_picker_title[] = "Selecciona la ROM de Super Nintendo (.sfc, .smc)";

// The desktop's chooser into buf: FILE_CHOOSER_NONE, with the window untouched, when the
// desktop has no chooser program.
static FileChooserResult desktop_pick(SDL_Window *win, char *buf, size_t size) {
  if (!platform_file_chooser_present()) return FILE_CHOOSER_NONE;
  // A full-screen window would cover the chooser: it leaves full screen while it is open.
  const bool was_full = win && (SDL_GetWindowFlags(win) & SDL_WINDOW_FULLSCREEN);
  if (was_full) {
    SDL_SetWindowFullscreen(win, 0);
    SDL_Delay(50);
  }
  static const FileChooserFilter k_filters[2] = {
      {"ROMs de Super Nintendo (*.sfc;*.smc)", "*.sfc;*.smc"},
      {"Todos los archivos (*.*)", "*.*"},
  };
  char chosen[LAUNCHER_PATH_SIZE] = "";
  const FileChooserResult r = platform_choose_file(k_picker_title, k_filters, 2, chosen, sizeof chosen);
  if (win) {
    if (was_full) {
      SDL_SetWindowFullscreen(win, SDL_WINDOW_FULLSCREEN_DESKTOP);
      SDL_Delay(50);
    }
    SDL_RaiseWindow(win);
  }
  if (r != FILE_CHOOSER_CHOSEN) return r;
  if (!chosen[0]) return FILE_CHOOSER_CANCELLED;
  const size_t n = strlen(chosen);
  if (n >= size) {
    fprintf(stderr, "launcher: the chosen path is longer than %zu characters; not used\n", size - 1);
    return FILE_CHOOSER_CANCELLED;
  }
  memcpy(buf, chosen, n + 1);
  return FILE_CHOOSER_CHOSEN;
}

bool launcher_pick_rom(void *window, char *buf, size_t size) {
  if (!buf || size == 0) return false;
  return desktop_pick((SDL_Window *)window, buf, size) == FILE_CHOOSER_CHOSEN;
}

// ---- [SECTION] artwork ------------------------------------------------------------------

// A BMP that stb_image does not read, through SDL's reader: the header's size is checked
// against the loader's limit before SDL sees the file, and the image is read from the
// same bytes that were measured.
static TolvTexture bmp_texture(const char *path) {
  TolvTexture none = {0, 0, 0};
  u64 len = 0;
  u8 *bytes = platform_read_regular(path, (u64)TOLV_TEXTURE_MAX_PIXELS * 4 + (1u << 20), &len, nullptr);
  if (!bytes) return none;
  i64 w = 0, h = 0;
  if (len >= 26 && bytes[0] == 'B' && bytes[1] == 'M') {
    if (le_get32(bytes + 14) == 12) {
      w = le_get16(bytes + 18);
      h = le_get16(bytes + 20);
    } else {
      w = (i32)le_get32(bytes + 18);
      h = (i32)le_get32(bytes + 22);
    }
  }
  if (w < 0) w = -w;
  if (h < 0) h = -h;
  if (w == 0 || h == 0 || w * h > TOLV_TEXTURE_MAX_PIXELS) {
    free(bytes);
    return none;
  }
  SDL_Surface *surf = SDL_LoadBMP_RW(SDL_RWFromConstMem(bytes, (int)len), 1);
  SDL_Surface *rgba = surf ? SDL_ConvertSurfaceFormat(surf, SDL_PIXELFORMAT_RGBA32, 0) : nullptr;
  TolvTexture t = none;
  if (rgba && rgba->pitch == rgba->w * 4 && !SDL_LockSurface(rgba)) {
    t = tolv_texture_upload_rgba((const u8 *)rgba->pixels, rgba->w, rgba->h);
    SDL_UnlockSurface(rgba);
  }
  SDL_FreeSurface(rgba);
  SDL_FreeSurface(surf);
  free(bytes);
  return t;
}

// The banner's artwork: the first file of the list that loads either way.
static TolvTexture load_artwork(const LauncherProfile *profile) {
  static const char *const k_paths[] = {
      "assets/img/poster.png",          "assets/img/poster.bmp",          "assets/img/poster_raw.jpg",
      "assets/img/boxart.png",          "assets/img/boxart.tga",          "assets/img/boxart.bmp",
      "../assets/img/poster.png",       "../assets/img/poster.bmp",       "../assets/img/poster_raw.jpg",
      "../../assets/img/poster.png",    "../../assets/img/poster.bmp",    "../../assets/img/poster_raw.jpg",
      "../../launcher_assets/img/boxart.png", "../../launcher_assets/img/boxart.tga",
  };
  const char *paths[sizeof k_paths / sizeof k_paths[0] + 1];
  size_t n = 0;
  for (const char *p : k_paths) paths[n++] = p;
  if (profile && profile->artwork_path && profile->artwork_path[0]) paths[n++] = profile->artwork_path;
  for (size_t i = 0; i < n; i++) {
    if (!platform_file_exists(paths[i])) continue;
    TolvTexture t = tolv_texture_load(paths[i]);
    if (!t.texture) t = bmp_texture(paths[i]);
    if (t.texture) return t;
  }
  return TolvTexture{0, 0, 0};
}

// ---- [SECTION] start-up -----------------------------------------------------------------

// Test seam, not a setting: MORVEK_LAUNCHER_REFUSE_FULLSCREEN set (not empty) makes the
// full-screen window count as refused, so a test on a desktop can show the 1280 x 720
// window that follows.
static bool fullscreen_refused_for_tests(void) {
  static EnvSwitch s_refuse = ENV_SWITCH("MORVEK_LAUNCHER_REFUSE_FULLSCREEN");
  return env_switch_set(&s_refuse);
}

struct LauncherWindow {
  SDL_Window *window;
  SDL_GLContext gl;
  SdlLayerCursor *hand, *arrow;
  TolvTexture art;
  bool imgui, sdl_backend, gl_backend;
};

static SDL_Window *create_window(const char *caption, LauncherView *v) {
  int dw = 1920, dh = 1080;
  f64 hz = 0;
  if (!sdl_layer_get_desktop_mode(&dw, &dh, &hz) || dw <= 0 || dh <= 0) dw = 1920, dh = 1080;
  v->display_hz = hz > 0 ? (i32)lround(hz) : 60;
  SDL_Window *win = nullptr;
  if (!fullscreen_refused_for_tests())
    win = SDL_CreateWindow(caption, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, dw, dh,
                           SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI |
                               SDL_WINDOW_HIDDEN);
  if (!win)
    win = SDL_CreateWindow(caption, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 720,
                           SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
  return win;
}

// SDL, the window, its context, ImGui, the artwork and the theme; false when no window
// could be made (then nothing is left open but SDL itself).
static bool start_window(LauncherWindow *w, LauncherView *v, const char *caption, const LauncherProfile *profile) {
  sdl_layer_set_main_ready();
  if (!sdl_layer_init(SDL_LAYER_INIT_VIDEO | SDL_LAYER_INIT_GAMEPAD)) {
    fprintf(stderr, "launcher: SDL could not start: %s\n", sdl_layer_get_error());
    return false;
  }
  // A desktop that went away since the host looked for it leaves SDL its offscreen
  // driver, whose window nobody would see or close: no window then. The video is let go,
  // so the game's start looks for the desktop afresh.
  char driver[32];
  if (!sdl_layer_video_seen(driver, sizeof driver)) {
    fprintf(stderr, "launcher: no window: SDL found no desktop (video driver %s), so no window would be seen\n",
            driver);
    sdl_layer_quit_subsystems(SDL_LAYER_INIT_VIDEO | SDL_LAYER_INIT_GAMEPAD);
    return false;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  w->window = create_window(caption, v);
  if (!w->window) {
    fprintf(stderr, "launcher: no window: %s\n", SDL_GetError());
    return false;
  }
  /* The caption in UTF-8 for the desktop before the window is mapped, so nothing on the
     desktop sees SDL's raw caption in the meantime (making the context can take a while). */
  sdl_layer_publish_window_title((SdlLayerWindow *)w->window);
  SDL_ShowWindow(w->window);
  int ww = 0, wh = 0;
  SDL_GetWindowSize(w->window, &ww, &wh);
  v->width = (float)ww, v->height = (float)wh;
  w->gl = SDL_GL_CreateContext(w->window);
  if (!w->gl) {
    fprintf(stderr, "launcher: no OpenGL 3.3 context: %s\n", SDL_GetError());
    SDL_DestroyWindow(w->window);
    w->window = nullptr;
    return false;
  }
  SDL_GL_MakeCurrent(w->window, w->gl);
  SDL_GL_SetSwapInterval(1);
  w->hand = sdl_layer_create_system_cursor(SDL_LAYER_CURSOR_HAND);
  w->arrow = sdl_layer_create_system_cursor(SDL_LAYER_CURSOR_ARROW);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  w->imgui = true;
  ImGuiIO &io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NoMouseCursorChange;
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  v->s_created = launcher_ui_scale(v->height);
  v->s = launcher_fit_scale(v->width, v->height);
  launcher_fonts_load(&v->fonts, v->s);
  w->sdl_backend = ImGui_ImplSDL2_InitForOpenGL(w->window, w->gl);
  w->gl_backend = ImGui_ImplOpenGL3_Init("#version 330");

  w->art = load_artwork(profile);
  v->art = w->art.texture ? (ImTextureID)(uintptr_t)w->art.texture : nullptr;
  v->art_w = (float)w->art.width, v->art_h = (float)w->art.height;
  launcher_theme(v->s);
  launcher_initial_preset(v->st);
  return true;
}

static void stop_window(LauncherWindow *w, LauncherView *v) {
  tolv_texture_free(&w->art);
  if (w->gl_backend) ImGui_ImplOpenGL3_Shutdown();
  if (w->sdl_backend) ImGui_ImplSDL2_Shutdown();
  if (w->imgui) ImGui::DestroyContext();
  launcher_fonts_free(&v->fonts);
  if (w->gl) SDL_GL_DeleteContext(w->gl);
  if (w->window) SDL_DestroyWindow(w->window);
  sdl_layer_destroy_cursor(w->hand);
  sdl_layer_destroy_cursor(w->arrow);
}

// ---- [SECTION] the probe -----------------------------------------------------------------

// Test seam, not a setting: MORVEK_LAUNCHER_PROBE names a file that, after every frame
// drawn, holds that frame's layout (each panel, control and text with its rectangle; the
// built-in browser's folder, file name and items while it is open) and the loop's counts
// (frames drawn, events taken, idle looks, the launcher's clock in milliseconds, the
// refresh rate; rewritten at each idle look too), so that a test reads back what the
// window shows and how often it draws.
static const char *probe_path(void) {
  static EnvSwitch s_probe = ENV_SWITCH("MORVEK_LAUNCHER_PROBE");
  return env_switch_set(&s_probe) ? env_switch_value(&s_probe) : nullptr;
}

struct LauncherCounts {
  u64 frames, events, looks; /* frames drawn, events taken, idle looks that drew nothing */
  double clock_ms;           /* the launcher's clock at the last frame or look */
};

static void probe_line(FILE *f, const char *kind, const char *panel, const char *label, float x, float y, float w,
                       float h, float text_w) {
  fprintf(f, "%s\t%s\t%s\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\n", kind, panel, label, x, y, w, h, text_w);
}

// Written whole to a side file and renamed over the probe, so a reader never sees half a
// frame.
static void probe_write(const LauncherView *v, const LauncherCounts &c) {
  const char *path = probe_path();
  if (!path || !v->probe) return;
  char tmp[LAUNCHER_PATH_SIZE];
  const int n = snprintf(tmp, sizeof tmp, "%s.tmp", path);
  if (n < 0 || (size_t)n >= sizeof tmp) return;
  FILE *f = platform_open_write(tmp, PLATFORM_WRITE_TRUNCATE, nullptr);
  if (!f) return;
  fprintf(f, "counts\t%llu\t%llu\t%llu\t%.1f\t%d\n", (unsigned long long)c.frames, (unsigned long long)c.events,
          (unsigned long long)c.looks, c.clock_ms, v->display_hz);
  fprintf(f, "window\t%.0f\t%.0f\t%.3f\t%d\t%d\t%s\n", v->width, v->height, v->s, v->st->page, v->rom_ok ? 1 : 0,
          v->st->rom_path);
  if (g_tolv_file_browser.open)
    fprintf(f, "browser\t%s\t%s\n", g_tolv_file_browser.folder, g_tolv_file_browser.file_name);
  if (v->probe->overflowed || g_tolv_probe.overflowed) fprintf(f, "overflowed\n");
  for (i32 i = 0; i < v->probe->count; i++) {
    const LauncherProbeItem &it = v->probe->items[i];
    probe_line(f, it.kind, it.panel, it.label, it.x, it.y, it.w, it.h, it.text_w);
  }
  if (g_tolv_file_browser.open)
    for (i32 i = 0; i < g_tolv_probe.count; i++) {
      const TolvProbeItem &it = g_tolv_probe.items[i];
      probe_line(f,
                 it.kind == TOLV_PROBE_TEXT    ? "text"
                 : it.kind == TOLV_PROBE_INPUT ? "input"
                                               : "button",
                 "FileBrowser", it.label, it.x, it.y, it.w, it.h, 0.0f);
    }
  const bool ok = fclose(f) == 0;
  if (ok) rename(tmp, path);
  else remove(tmp);
}

// ---- [SECTION] the frame loop -----------------------------------------------------------

static void play(LauncherState *st) {
  st->running = 0;
  st->result = LAUNCHER_RESULT_PLAY;
}

// The folder of a path (through its last '/' or '\\') into out; "" when it has none.
static void folder_of(const char *path, char *out, size_t size) {
  const char *cut = nullptr;
  for (const char *p = path; *p; p++)
    if (*p == '/' || *p == '\\') cut = p;
  const size_t n = cut ? (size_t)(cut - path) : 0;
  snprintf(out, size, "%.*s", n < size ? (int)n : 0, path);
}

static void open_browser(LauncherState *st, i32 pick, const char *start_folder);

// The built-in browser in place of the desktop's chooser, for a LauncherPick: its accept
// hands over the path as the chooser's answer would be taken. A file that cannot be
// played is refused there (its reason goes on the launcher's screen) and the browser
// opens again in its folder.
static void open_browser(LauncherState *st, i32 pick) { open_browser(st, pick, nullptr); }

static void open_browser(LauncherState *st, i32 pick, const char *start_folder) {
  TolvDialogRequest rq;
  rq.kind = TOLV_DIALOG_OPEN;
  rq.title = k_picker_title;
  rq.filters = {"*.sfc", "*.smc"};
  rq.filter_description = "ROMs de Super Nintendo (*.sfc;*.smc)";
  rq.option = 0;
  // It starts at the ROM named now, else in the game's folder.
  char here[LAUNCHER_PATH_SIZE] = "";
  if (start_folder && start_folder[0]) rq.default_path = start_folder;
  else if (platform_file_exists(st->rom_path)) rq.default_path = st->rom_path;
  else if (platform_current_dir(here, sizeof here)) rq.default_path = here;
  rq.callback = [st, pick](const char *path) {
    if (!path || !path[0]) return;
    const size_t n = strlen(path);
    if (n >= sizeof st->rom_path) { /* never cut: cut, it would name another file */
      fprintf(stderr, "launcher: the picked ROM path is too long (%zu characters; at most %zu); it is not used\n", n,
              sizeof st->rom_path - 1);
      return;
    }
    if (!launcher_offer_rom(st, path)) {
      char folder[LAUNCHER_PATH_SIZE];
      folder_of(path, folder, sizeof folder);
      open_browser(st, pick, folder);
      return;
    }
    if (pick == LAUNCHER_PICK_PLAY) play(st);
  };
  tolv_dialog_fallback(nullptr, std::move(rq));
}

// The picker for a LauncherPick: the desktop's chooser, else the built-in browser (whose
// answer comes in a later frame). Only a file that can be played is taken: a play
// request then starts the game with it, "Examinar..." keeps it. A refused one leaves its
// reason on the launcher's screen, and the chooser opens again after the next frame
// shows it.
static void pick_rom(LauncherWindow *w, LauncherView *v, i32 pick) {
  LauncherState *st = v->st;
  char chosen[LAUNCHER_PATH_SIZE] = "";
  const FileChooserResult r = desktop_pick(w->window, chosen, sizeof chosen);
  if (r == FILE_CHOOSER_NONE) {
    open_browser(st, pick);
    return;
  }
  if (r != FILE_CHOOSER_CHOSEN) return;
  if (!launcher_offer_rom(st, chosen)) {
    v->pick_again = pick;
    return;
  }
  if (pick == LAUNCHER_PICK_PLAY) play(st);
}

static void toggle_fullscreen(LauncherWindow *w, LauncherView *v) {
  if (SDL_GetWindowFlags(w->window) & SDL_WINDOW_FULLSCREEN) {
    SDL_SetWindowFullscreen(w->window, 0);
    SDL_SetWindowSize(w->window, (int)(1280 * v->s_created), (int)(720 * v->s_created));
    SDL_SetWindowPosition(w->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  } else {
    SDL_SetWindowFullscreen(w->window, SDL_WINDOW_FULLSCREEN_DESKTOP);
  }
}

static void handle_event(LauncherWindow *w, LauncherView *v, const SDL_Event &e) {
  LauncherState *st = v->st;
  const bool browsing = g_tolv_file_browser.open != 0;
  if (e.type == SDL_QUIT) {
    st->running = 0;
    st->result = LAUNCHER_RESULT_QUIT;
  } else if (e.type == SDL_KEYDOWN) {
    const SDL_Keycode k = e.key.keysym.sym;
    const bool enter = k == SDLK_RETURN || k == SDLK_KP_ENTER;
    if (k == SDLK_ESCAPE) {
      // Escape closes the built-in browser first; with none open it quits.
      if (browsing) {
        tolv_file_browser_cancel();
      } else {
        st->running = 0;
        st->result = LAUNCHER_RESULT_QUIT;
      }
    } else if (k == SDLK_F11 || (enter && (e.key.keysym.mod & KMOD_ALT))) {
      // Alt+Enter toggles the window as F11 does, as the footer says; neither repeats.
      if (!e.key.repeat) toggle_fullscreen(w, v);
    } else if (enter && !browsing) {
      // While the browser is open its own controls take Enter.
      if (platform_file_exists(st->rom_path)) play(st);
      else if (!e.key.repeat) v->pick = LAUNCHER_PICK_PLAY;
    }
  } else if (e.type == SDL_WINDOWEVENT &&
             (e.window.event == SDL_WINDOWEVENT_RESIZED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
    v->width = (float)e.window.data1;
    v->height = (float)e.window.data2;
  }
}

// The first connected gamepad's name, when it has one.
static const char *first_gamepad_name(void) {
  const int n = sdl_layer_num_joysticks();
  for (int i = 0; i < n; i++) {
    if (!sdl_layer_is_gamepad(i)) continue;
    const char *name = sdl_layer_joystick_name_for_index(i);
    return name && name[0] ? name : nullptr;
  }
  return nullptr;
}

// The fonts and the theme at the scale of the window's size now, when that scale differs
// from the one they were made for. Between frames only: the atlas is rebuilt and sent to
// the OpenGL back-end again.
static void rescale(LauncherView *v) {
  const float s = launcher_fit_scale(v->width, v->height);
  if (fabsf(s - v->s) < 0.001f) return;
  v->s = s;
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui::GetIO().Fonts->Clear();
  launcher_fonts_free(&v->fonts);
  launcher_fonts_load(&v->fonts, s);
  ImGui_ImplOpenGL3_CreateFontsTexture();
  launcher_theme(s);
}

// The event as the batching sees it (launcher_batch_take).
static LauncherInput input_of(const SDL_Event &e) {
  LauncherInput in = {LAUNCHER_INPUT_OTHER, 0, 0, 0};
  switch (e.type) {
  case SDL_KEYDOWN:
  case SDL_KEYUP:
    in.kind = e.type == SDL_KEYDOWN ? LAUNCHER_INPUT_KEY_DOWN : LAUNCHER_INPUT_KEY_UP;
    in.code = (i32)e.key.keysym.scancode;
    break;
  case SDL_MOUSEBUTTONDOWN:
  case SDL_MOUSEBUTTONUP: {
    const i32 b = e.button.button == SDL_BUTTON_LEFT    ? 0
                  : e.button.button == SDL_BUTTON_RIGHT ? 1
                  : e.button.button == SDL_BUTTON_MIDDLE ? 2
                                                         : -1;
    if (b < 0) break;
    in.kind = e.type == SDL_MOUSEBUTTONDOWN ? LAUNCHER_INPUT_BUTTON_DOWN : LAUNCHER_INPUT_BUTTON_UP;
    in.code = b, in.x = e.button.x, in.y = e.button.y;
    break;
  }
  case SDL_MOUSEMOTION:
    in.kind = LAUNCHER_INPUT_MOTION, in.x = e.motion.x, in.y = e.motion.y;
    break;
  case SDL_WINDOWEVENT:
    if (e.window.event == SDL_WINDOWEVENT_LEAVE) in.kind = LAUNCHER_INPUT_LEAVE;
    break;
  default:
    break;
  }
  return in;
}

// One event to ImGui and to the launcher's own keys. ImGui's back-end takes the
// modifiers from SDL's state now, which may already hold later keys: the event's own
// modifiers are what went with this key.
static void take_event(LauncherWindow *w, LauncherView *v, const SDL_Event &e) {
  ImGui_ImplSDL2_ProcessEvent(&e);
  if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
    ImGuiIO &io = ImGui::GetIO();
    const Uint16 mod = e.key.keysym.mod;
    io.KeyShift = (mod & KMOD_SHIFT) != 0;
    io.KeyCtrl = (mod & KMOD_CTRL) != 0;
    io.KeyAlt = (mod & KMOD_ALT) != 0;
    io.KeySuper = (mod & KMOD_GUI) != 0;
  }
  handle_event(w, v, e);
}

static void draw_frame(LauncherWindow *w, LauncherView *v, const LauncherCounts &counts, const LauncherBatch &batch) {
  LauncherState *st = v->st;
  // The size now (as ImGui's back-end will take it), so that a frame is never laid out at
  // the scale of the size before.
  int ww = 0, wh = 0;
  SDL_GetWindowSize(w->window, &ww, &wh);
  if (ww > 0 && wh > 0) v->width = (float)ww, v->height = (float)wh;
  rescale(v);
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGuiIO &io = ImGui::GetIO();
  // The back-end reads the pointer and its buttons from SDL's state now, which already
  // holds events a later batch takes: this frame shows them as this batch left them.
  if (batch.at_known && io.MousePos.x != -FLT_MAX) io.MousePos = ImVec2((float)batch.x, (float)batch.y);
  for (i32 i = 0; i < LAUNCHER_BUTTONS; i++) io.MouseDown[i] = launcher_batch_button_down(&batch, i);
  ImGui::NewFrame();
  if (io.DisplaySize.x > 0 && io.DisplaySize.y > 0) v->width = io.DisplaySize.x, v->height = io.DisplaySize.y;
  v->rom_ok = platform_file_exists(st->rom_path);
  v->gamepad_name = first_gamepad_name();
  v->pick = LAUNCHER_PICK_NONE;
  if (v->probe) {
    v->probe->count = 0;
    v->probe->overflowed = false;
    tolv_probe_begin_frame();
  }
  launcher_layout(v);
  const bool hand = ImGui::IsAnyItemHovered() || ImGui::IsAnyItemActive() ||
                    ImGui::GetMouseCursor() == ImGuiMouseCursor_Hand;
  sdl_layer_set_cursor(hand ? w->hand : w->arrow);
  ImGui::Render();
  glViewport(0, 0, (int)(io.DisplaySize.x * io.DisplayFramebufferScale.x),
             (int)(io.DisplaySize.y * io.DisplayFramebufferScale.y));
  glClearColor(0.047f, 0.071f, 0.122f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  SDL_GL_SwapWindow(w->window);
  probe_write(v, counts);
}

static double clock_ms(void) {
  return (double)SDL_GetPerformanceCounter() * 1000.0 / (double)SDL_GetPerformanceFrequency();
}

// Whether an idle window shows something stale: the ROM file came or went, or a text
// field is being typed in (its caret blinks). Everything else changes only with an event.
static bool view_stale(const LauncherView *v) {
  return (platform_file_exists(v->st->rom_path) != 0) != v->rom_ok || ImGui::GetIO().WantTextInput;
}

// Frames until running ends: each waits in SDL's event wait until it is due, taking
// events as they come, so input is answered in the next frame and an idle window
// sleeps; an idle look that finds nothing stale draws nothing. The events taken before
// a frame are one batch (launcher_batch_take): an event the batch cannot take without
// hiding one of its own from ImGui is held back and begins the next frame's batch.
static void run_loop(LauncherWindow *w, LauncherView *v) {
  LauncherState *st = v->st;
  const double period = 1000.0 / (v->display_hz > 0 ? v->display_hz : 60);
  LauncherCounts counts = {0, 0, 0, 0.0};
  double last = -1.0;
  i32 busy = LAUNCHER_SETTLE_FRAMES; /* the first frames lay ImGui out */
  LauncherBatch batch;
  memset(&batch, 0, sizeof batch);
  launcher_batch_start(&batch);
  SDL_Event held;    /* the event the last batch could not take */
  bool holding = false;
  while (st->running) {
    for (;;) {
      if (holding && batch.taken == 0) {
        // The event held back begins this batch (an empty batch takes any event).
        holding = false;
        launcher_batch_take(&batch, input_of(held));
        take_event(w, v, held);
        counts.events++;
        busy = LAUNCHER_SETTLE_FRAMES;
        if (!st->running || v->pick != LAUNCHER_PICK_NONE) break;
      }
      const double now = clock_ms();
      const double wait = launcher_frame_wait_ms(now, last, period, busy > 0);
      if (wait <= 0.0) {
        if (busy > 0 || last < 0.0 || view_stale(v)) break;
        last = counts.clock_ms = now;
        counts.looks++;
        probe_write(v, counts);
        continue;
      }
      if (holding) {
        // This batch is full: nothing more is taken before its frame.
        SDL_Delay((Uint32)ceil(wait));
        continue;
      }
      SDL_Event e;
      if (!SDL_WaitEventTimeout(&e, (int)ceil(wait))) continue;
      do {
        if (!launcher_batch_take(&batch, input_of(e))) {
          held = e, holding = true;
          break;
        }
        take_event(w, v, e);
        counts.events++;
      } while (SDL_PollEvent(&e));
      busy = LAUNCHER_SETTLE_FRAMES;
      if (!st->running || v->pick != LAUNCHER_PICK_NONE) break;
    }
    if (!st->running) break;
    // A pick asked for by a key is run before the frame, one the pages asked for after it.
    if (v->pick != LAUNCHER_PICK_NONE) {
      const i32 pick = v->pick;
      v->pick = LAUNCHER_PICK_NONE;
      pick_rom(w, v, pick);
      if (!st->running) break;
    }
    last = counts.clock_ms = clock_ms();
    counts.frames++;
    draw_frame(w, v, counts, batch);
    if (busy > 0) busy--;
    launcher_batch_start(&batch);
    // A refused choice opens the chooser again once this frame has shown why.
    if (v->pick == LAUNCHER_PICK_NONE && v->pick_again != LAUNCHER_PICK_NONE) {
      v->pick = v->pick_again;
      v->pick_again = LAUNCHER_PICK_NONE;
    }
    if (v->pick != LAUNCHER_PICK_NONE) {
      const i32 pick = v->pick;
      v->pick = LAUNCHER_PICK_NONE;
      pick_rom(w, v, pick);
      busy = LAUNCHER_SETTLE_FRAMES;
    }
  }
  // A browser left open (the window closed over it) drops its request.
  if (g_tolv_file_browser.open) tolv_file_browser_cancel();
}

// ---- [SECTION] entry --------------------------------------------------------------------

int launcher_window_run(const char *title, LauncherSettings *settings, LauncherProfile *profile,
                        const char *base_dir, const char *initial_rom, char *out, size_t out_size) {
  (void)base_dir;
  LauncherState st;
  launcher_state_init(&st, settings);
  const char *config_path = launcher_config_path(profile);
  launcher_read_config(&st, config_path);
  const char *name = profile && profile->title_name && profile->title_name[0] ? profile->title_name : nullptr;
  launcher_find_rom(&st, initial_rom, name ? name : title ? title : "");

  LauncherView v;
  memset(&v, 0, sizeof v);
  v.st = &st;
  v.title_text = launcher_banner_title(profile);
  v.row = launcher_banner_row(v.title_text);
  launcher_publisher_line(v.row, v.publisher, sizeof v.publisher);
  // The Controls page's table: the bindings the game will use, as the host reads them.
  static LauncherBindings s_bindings;
  const bool bound = launcher_read_bindings(config_path, &s_bindings) != 0;
  launcher_key_texts(v.row->keys, bound ? &s_bindings : nullptr, v.keys);
  static LauncherProbe s_probe;
  if (probe_path()) {
    v.probe = &s_probe;
    g_tolv_probe.on = 1;
  }
  LauncherWindow w;
  memset(&w, 0, sizeof w);
  const char *caption = title && title[0] ? title : name ? name : "Launcher";
  if (!start_window(&w, &v, caption, profile)) {
    stop_window(&w, &v);
    return LAUNCHER_RESULT_NO_WINDOW;
  }
  run_loop(&w, &v);
  stop_window(&w, &v);
  launcher_write_back(&st, config_path, settings, out, out_size);
  return st.result;
}
