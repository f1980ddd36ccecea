// The launcher's window: start-up (the reads, SDL, the window and its OpenGL 3.3 context,
// Dear ImGui with its SDL2 and OpenGL3 back-ends, the artwork, the theme), the frame loop
// with its keys, and the shutdown before the write-back; and the ROM picker.
//
// The window, its context and its events are SDL's own here, since ImGui's SDL2 back-end
// takes them; the display mode, the cursors and the gamepad list come through the SDL
// layer.
//
// [SECTION] the ROM picker
// [SECTION] artwork
// [SECTION] start-up
// [SECTION] the frame loop
// [SECTION] entry
#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/launcher/launcher_internal.h"
#include "launcher_lib/texture.h"
#include "platform/byte_order.h"
#include "platform/env_switch.h"
#include "platform/file_chooser.h"
#include "platform/outside_file.h"
#include "platform/platform.h"
#include "platform/sdl_layer.h"

// ---- [SECTION] the ROM picker -----------------------------------------------------------

bool launcher_pick_rom(void *window, char *buf, size_t size) {
  if (!buf || size == 0) return false;
  SDL_Window *win = (SDL_Window *)window;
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
  const FileChooserResult r = platform_choose_file("Selecciona la ROM de Super Nintendo (.sfc, .smc)", k_filters, 2,
                                                   chosen, sizeof chosen);
  if (win) {
    if (was_full) {
      SDL_SetWindowFullscreen(win, SDL_WINDOW_FULLSCREEN_DESKTOP);
      SDL_Delay(50);
    }
    SDL_RaiseWindow(win);
  }
  if (r != FILE_CHOOSER_CHOSEN || !chosen[0]) return false;
  const size_t n = strlen(chosen);
  if (n >= size) {
    fprintf(stderr, "launcher: the chosen path is longer than %zu characters; not used\n", size - 1);
    return false;
  }
  memcpy(buf, chosen, n + 1);
  return true;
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
                           SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!win)
    win = SDL_CreateWindow(caption, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 720,
                           SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI);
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
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  w->window = create_window(caption, v);
  if (!w->window) {
    fprintf(stderr, "launcher: no window: %s\n", SDL_GetError());
    return false;
  }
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
  v->s = launcher_ui_scale(v->height);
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

// ---- [SECTION] the frame loop -----------------------------------------------------------

static void play(LauncherState *st) {
  st->running = 0;
  st->result = LAUNCHER_RESULT_PLAY;
}

// The picker for a play request: an existing file chosen starts the game.
static void pick_and_play(LauncherWindow *w, LauncherState *st) {
  char chosen[LAUNCHER_PATH_SIZE] = "";
  if (!launcher_pick_rom(w->window, chosen, sizeof chosen) || !platform_file_exists(chosen)) return;
  memcpy(st->rom_path, chosen, strlen(chosen) + 1);
  play(st);
}

static void handle_event(LauncherWindow *w, LauncherView *v, const SDL_Event &e) {
  LauncherState *st = v->st;
  if (e.type == SDL_QUIT) {
    st->running = 0;
    st->result = LAUNCHER_RESULT_QUIT;
  } else if (e.type == SDL_KEYDOWN) {
    const SDL_Keycode k = e.key.keysym.sym;
    if (k == SDLK_ESCAPE) {
      st->running = 0;
      st->result = LAUNCHER_RESULT_QUIT;
    } else if (k == SDLK_RETURN || k == SDLK_KP_ENTER) {
      if (platform_file_exists(st->rom_path)) play(st);
      else pick_and_play(w, st);
    } else if (k == SDLK_F11) {
      if (SDL_GetWindowFlags(w->window) & SDL_WINDOW_FULLSCREEN) {
        SDL_SetWindowFullscreen(w->window, 0);
        SDL_SetWindowSize(w->window, (int)(1280 * v->s), (int)(720 * v->s));
        SDL_SetWindowPosition(w->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
      } else {
        SDL_SetWindowFullscreen(w->window, SDL_WINDOW_FULLSCREEN_DESKTOP);
      }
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

static void run_frame(LauncherWindow *w, LauncherView *v) {
  LauncherState *st = v->st;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    ImGui_ImplSDL2_ProcessEvent(&e);
    handle_event(w, v, e);
  }
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  ImGuiIO &io = ImGui::GetIO();
  if (io.DisplaySize.x > 0 && io.DisplaySize.y > 0) v->width = io.DisplaySize.x, v->height = io.DisplaySize.y;
  v->rom_ok = platform_file_exists(st->rom_path);
  v->gamepad_name = first_gamepad_name();
  v->pick = LAUNCHER_PICK_NONE;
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
  // The pickers the pages asked for, once the frame is shown.
  if (v->pick == LAUNCHER_PICK_BROWSE) {
    char chosen[LAUNCHER_PATH_SIZE] = "";
    if (launcher_pick_rom(w->window, chosen, sizeof chosen)) memcpy(st->rom_path, chosen, strlen(chosen) + 1);
  } else if (v->pick == LAUNCHER_PICK_PLAY) {
    pick_and_play(w, st);
  }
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
  LauncherWindow w;
  memset(&w, 0, sizeof w);
  const char *caption = title && title[0] ? title : name ? name : "Launcher";
  if (!start_window(&w, &v, caption, profile)) {
    stop_window(&w, &v);
    return LAUNCHER_RESULT_NO_WINDOW;
  }
  while (st.running) run_frame(&w, &v);
  stop_window(&w, &v);
  launcher_write_back(&st, config_path, settings, out, out_size);
  return st.result;
}
