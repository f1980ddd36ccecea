// Shader presets: the "Shader" row of the video page, the scan that lists the GLSL presets
// found under "assets/shaders", their display names, and how a preset is matched against
// the current choice and stored. The list is scanned again every time the row is drawn
// (and when its combo opens), so presets dropped into the folder show at once.
//
// The scan walks the folder recursively without following directory links; a preset in a
// folder whose name begins with '_' or '.', or whose own name does, is never listed, and
// nor is a file whose real path lies outside the folder (a link pointing elsewhere). The
// files are only listed, never read.
#pragma once
#include <string>
#include <vector>

#include "launcher_lib/pages/panels.h"

// A file's identity: two paths name one file when their identities are equal.
struct TolvFileIdentity {
  u64 device, inode;
};

struct TolvShaderPreset {
  std::string name;    /* the display name */
  std::string path;    /* the file's full path, '/' separators */
  TolvFileIdentity id; /* the file's identity when it was scanned, for matching */
};

// The presets of the last scan, sorted by name in byte order. Owner:
// launcher_lib/pages/shader_presets.cpp; rebuilt by tolv_shader_scan.
extern std::vector<TolvShaderPreset> g_tolv_shader_presets;

// The row, drawn only when the context has_shaders: the muted "Shader" label, then the
// combo at label_column (0: after label_gap), "Browse", "Folder" and "Clear".
void tolv_shader_row(TolvContext *ctx, const TolvPageLayout *layout, float label_column);

// Empties g_tolv_shader_presets and fills it from the shaders folder (empty when the
// folder is missing or unreadable; a walk error keeps what was found before it).
void tolv_shader_scan(void);

// "crt/crt-royale.glslp" -> "Crt Crt Royale": the extension dropped, '-', '_' and '/'
// made blanks, the first character of every word upper-cased.
std::string tolv_shader_display_name(const char *relative_path);

// False for an empty current path; true when both name one existing file, directly or
// with the current path made absolute by tolv_resolve_path.
bool tolv_shader_matches(const char *preset_path, const char *current_path);

// The identities of the existing files the current path names: as it stands, then made
// absolute by tolv_resolve_path (0, 1 or 2 of them; a null or empty path names none). A
// preset matches when its identity is one of them; the row works them out once a frame
// and tolv_shader_matches is the same test for one preset path.
int tolv_shader_current_identities(const char *current_path, TolvFileIdentity out[2]);

// True when a component of the relative path ('/' or '\' separated) begins with '_' or '.'.
bool tolv_path_hidden(const char *relative_path);

// The shaders folder: tolv_resolve_path of "assets/shaders", worked out once and kept.
// Empty when it cannot be formed.
const char *tolv_shader_folder(void);
// Tests point the folder elsewhere (null or "" goes back to the resolved one).
void tolv_shader_set_folder_for_tests(const char *folder);
