// What the launcher's window loop and its pages share inside this library: the fonts,
// the view of one frame (sizes, artwork, title texts) and the requests the pages leave
// for the loop. Includes ImGui; only host/launcher/ sees it.
#pragma once
#include <imgui.h>

#include "host/launcher/live_launcher.h"

// Five font handles; an absent one draws with the current font.
struct LauncherFonts {
  ImFont *title, *heading, *subheading, *body, *small;
  u8 *data[2]; /* the two font files' bytes, kept while the atlas uses them */
};

enum LauncherPick : i32 {
  LAUNCHER_PICK_NONE = 0,
  LAUNCHER_PICK_BROWSE, /* "Examinar...": any path the picker gives */
  LAUNCHER_PICK_PLAY,   /* the large button without a ROM: an existing file starts the game */
};

struct LauncherView {
  LauncherState *st;
  float s;             /* the UI scale */
  float width, height; /* the window in pixels */
  i32 display_hz;      /* the display's refresh rate */
  ImTextureID art;     /* null: the banner is a gradient */
  float art_w, art_h;
  LauncherFonts fonts;
  const char *title_text; /* the banner's and the header's title */
  const LauncherTitleRow *row;
  char publisher[LAUNCHER_PUBLISHER_SIZE];
  bool rom_ok;              /* the ROM path names an existing file this frame */
  const char *gamepad_name; /* the first connected gamepad's name; null: none */
  i32 pick;                 /* a LauncherPick the pages asked for this frame */
};

// Loads the fonts at the scale into the current ImGui context's atlas.
void launcher_fonts_load(LauncherFonts *fonts, float s);
void launcher_fonts_free(LauncherFonts *fonts);
// The theme's colours and sizes on the current ImGui style.
void launcher_theme(float s);
// The window "SNESLauncherMain" of one frame, between ImGui::NewFrame and ImGui::Render.
void launcher_layout(LauncherView *v);
