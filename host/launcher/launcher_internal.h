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

// The test probe (MORVEK_LAUNCHER_PROBE names its file): every control, text and panel of
// the last frame drawn with its rectangle, so that a test can read back the layout.
enum : i32 { LAUNCHER_PROBE_ITEMS = 320, LAUNCHER_PROBE_LABEL = 128, LAUNCHER_PROBE_PANEL = 24 };
struct LauncherProbeItem {
  char kind[8];                     /* "panel", "button", "input", "combo", "slider", "text", "cell" */
  char panel[LAUNCHER_PROBE_PANEL]; /* the panel it is drawn in (a panel: its own name) */
  char label[LAUNCHER_PROBE_LABEL]; /* the label or text, without its "##" part */
  float x, y, w, h;                 /* screen rectangle (a cell: its column's width) */
  float text_w;                     /* the width its text needs, padding included for controls */
};
struct LauncherProbe {
  i32 count;
  bool overflowed;
  LauncherProbeItem items[LAUNCHER_PROBE_ITEMS];
};

struct LauncherView {
  LauncherState *st;
  float s;             /* the UI scale */
  float s_created;     /* the scale right after the window was made: the windowed size is 1280 x 720 times it */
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
  i32 pick_again;           /* a LauncherPick to run again after the next frame (its file was refused) */
  LauncherKeyText keys[LAUNCHER_KEY_ROWS]; /* the Controls page's table, from the bindings */
  LauncherProbe *probe;                    /* null unless a test asked for the probe */
  const char *panel;                       /* the panel being drawn, for the probe */
};

// The probe: the last item drawn (kind, label) in the current panel; the current window
// as a panel; a text cell of the table with its column's width. Nothing without a probe.
void launcher_probe_item(LauncherView *v, const char *kind, const char *label);
void launcher_probe_panel(LauncherView *v, const char *name);
void launcher_probe_cell(LauncherView *v, const char *text, float column_w);

// Loads the fonts at the scale into the current ImGui context's atlas.
void launcher_fonts_load(LauncherFonts *fonts, float s);
void launcher_fonts_free(LauncherFonts *fonts);
// The theme's colours and sizes on the current ImGui style.
void launcher_theme(float s);
// The window "SNESLauncherMain" of one frame, between ImGui::NewFrame and ImGui::Render.
void launcher_layout(LauncherView *v);
