// The cover gallery: the artwork above the game page's status. A disc console shows the
// cover images kept in a folder named after the disc's serial, front cover first, with
// arrows to step through them and a modal window that shows the current one large; a
// cartridge console shows the box art the page frame publishes, or a drawn cartridge.
// Covers are outside input: only regular files (no symbolic links) of at most 32 MiB with
// an image extension are considered, each is decoded once per serial, and the textures kept
// hold at most 33,554,432 pixels together.
#pragma once
#include <string>
#include <vector>

#include "launcher_lib/context.h"
#include "launcher_lib/texture.h"

enum : i64 {
  TOLV_COVER_MAX_FILE_BYTES = 33554432,
  TOLV_COVER_MAX_PIXELS = 33554432, /* all kept textures together */
};

struct TolvCoverGallery {
  std::string key;                   /* the disc serial the lists were built for */
  std::vector<std::string> files;    /* image files found for the key, in gallery order */
  std::vector<TolvTexture> textures; /* the loaded covers, in gallery order */
  unsigned index;                    /* the cover shown */
  bool open;                         /* the large-cover window is open */
};
extern TolvCoverGallery g_tolv_cover_gallery; /* owner: launcher_lib/pages/cover_gallery.cpp */

// How the gallery makes and frees its textures: tolv_texture_load and tolv_texture_free,
// unless a test puts its own in. Owner: cover_gallery.cpp.
struct TolvCoverLoader {
  TolvTexture (*load)(const char *path);
  void (*free)(TolvTexture *tex);
};
extern TolvCoverLoader g_tolv_cover_loader;

// Draws the gallery of the context's disc in a box of that size (the game page passes a
// height of 96 to 368 pixels and its full width); rebuilds it when the serial changed.
void tolv_cover_gallery(TolvContext *ctx, float box_height, float box_width);
// The texture fitted into the box with rounded corners and an outline, or the cartridge
// placeholder when it has no name or no size.
void tolv_box_art(const TolvTexture &tex, float box_height, float box_width);
// The texture fitted into the box, centred, under an invisible button of its drawn size
// with the id; true when it was clicked.
bool tolv_cover_draw_fitted(const TolvTexture &tex, float box_width, float box_height, const char *id);
// The image files of folder/id in gallery order; empty for an id tolv_id_valid refuses or
// a folder that cannot be listed.
std::vector<std::string> tolv_cover_scan(const std::string &folder, const std::string &id);
// 0 "front", 1 "back", 2 "disc", 3 anything else, from the lowered file name.
int tolv_cover_class(const std::string &path);
// a before b: the lower class first, then the full paths as bytes.
bool tolv_cover_order(const std::string &a, const std::string &b);
// Frees every texture and empties the gallery (key "", index 0, closed).
void tolv_cover_gallery_reset(void);
std::string tolv_lowercase(const std::string &text);
