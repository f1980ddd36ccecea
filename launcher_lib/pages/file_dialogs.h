// File picking services: every page control that chooses a file or a folder goes through
// here. Three pickers over the desktop's dialogs (platform/file_chooser: zenity, else
// kdialog) with the extension check, a request record that says what to pick and whom to
// tell, the runner that shows the picker and hands the path to the request's callback, the
// builders (open, save, folder), the game-file and BIOS-file pickers with their defaults,
// the start-location rule, and the built-in file browser that takes over when no desktop
// dialog can run. Main thread only: the result buffer and the browser are single
// process-wide objects, so one picker runs at a time.
//
// A chosen path longer than the 511 characters of the result buffer is refused like a file
// of a refused type (warning, null callback), never cut into the name of another file.
//
// [SECTION] request and browser state
// [SECTION] pickers
// [SECTION] requests
// [SECTION] the built-in browser
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "launcher_lib/context.h"
#include "platform/types.h"

// ---- [SECTION] request and browser state -----------------------------------------------

typedef std::function<void(const char *path)> TolvDialogCallback; /* null path: nothing chosen */

enum : i32 {
  TOLV_DIALOG_OPEN = 0,
  TOLV_DIALOG_SAVE = 1,
  TOLV_DIALOG_FOLDER = 2,
  TOLV_DIALOG_PATH_SIZE = 512,    /* g_tolv_dialog_path */
  TOLV_BROWSER_TITLE_SIZE = 96,
  TOLV_BROWSER_PATH_SIZE = 1024,  /* the browser's file-name and folder fields */
  TOLV_BROWSER_MAX_ENTRIES = 4096, /* a folder listing stops here */
  TOLV_PICKER_NOT_RUN = -2,       /* a picker's result when the desktop dialog could not run */
};

// One request: built by a builder, moved into the runner.
struct TolvDialogRequest {
  i32 kind;                         /* TOLV_DIALOG_* */
  std::string title;                /* "": the picker's default title */
  std::vector<std::string> filters; /* "*.bin", "*" or "*.*" */
  std::string filter_description;   /* "BIOS image (.bin .rom)"; "" none */
  std::string default_path;         /* start file or folder: folder pickers and the built-in browser */
  u8 option;                        /* carried to the browser; every caller passes 0 */
  TolvDialogCallback callback;      /* may be empty */
};

// Receives every picked path; the callback's argument points here and is valid only
// during the call. Owner: launcher_lib/pages/file_dialogs.cpp.
extern char g_tolv_dialog_path[TOLV_DIALOG_PATH_SIZE];
// (g_tolv_picker_failed, set when a desktop dialog fails to run, is in panels.h.)

struct TolvBrowserEntry {
  std::string name;
  bool folder;
};

// The built-in browser, drawn by the page frame while open. Owner: file_dialogs.cpp.
struct TolvFileBrowser {
  u8 open;
  u8 option;
  u8 refresh; /* the folder must be listed again */
  i32 kind;
  char title[TOLV_BROWSER_TITLE_SIZE]; /* the request's; "": the window and its warnings say "Select file" */
  std::vector<std::string> filters;
  std::string filter_description;
  TolvDialogCallback callback;
  char file_name[TOLV_BROWSER_PATH_SIZE]; /* full path of a preselected file, or a typed name */
  char folder[TOLV_BROWSER_PATH_SIZE];    /* the folder listed */
  std::vector<TolvBrowserEntry> entries;  /* the listing: folders first, then files; each by name */
};
extern TolvFileBrowser g_tolv_file_browser;

// ---- [SECTION] pickers -----------------------------------------------------------------

// Whether desktop dialogs exist: a desktop and zenity or kdialog on PATH.
bool tolv_native_pickers_present(void);

// The open-file dialog (title null or "": "Select file"). -1 for a null buffer or size 0;
// 1 when a file was chosen and passed the extension check (path in out); 0 otherwise with
// out empty; TOLV_PICKER_NOT_RUN when the dialog could not run.
int tolv_pick_file(const char *title, const char *const *patterns, int count, const char *description, char *out,
                   size_t size);
// The save-file dialog ("Save file"): as above, without the extension check.
int tolv_pick_save_file(const char *title, const char *const *patterns, int count, const char *description,
                        char *out, size_t size);
// The folder dialog ("Select folder"), starting at default_folder when given.
int tolv_pick_folder(const char *title, const char *default_folder, char *out, size_t size);
// Whether the patterns accept the path's extension, compared case-insensitively from the
// dot ("*" and "*.*" accept anything; no patterns accept anything). Shows nothing.
bool tolv_picker_patterns_accept(const char *const *patterns, int count, const char *path);
// 0: accepted. 1: refused, after a warning box titled title ("Select file" when empty),
// with path emptied.
int tolv_picker_filter_check(const char *title, const char *const *patterns, int count, char *path);

// ---- [SECTION] requests ----------------------------------------------------------------

// Shows the picker the request asks for and calls its callback with the path or null;
// without desktop dialogs, or when one could not run (then g_tolv_picker_failed is set),
// the request goes to the built-in browser, whose accept or cancel calls it instead.
void tolv_dialog_run(TolvContext *ctx, TolvDialogRequest request);
void tolv_dialog_open_file(TolvContext *ctx, const char *title, std::vector<std::string> patterns,
                           const char *description, TolvDialogCallback callback);
void tolv_dialog_save_file(TolvContext *ctx, const char *title, std::vector<std::string> patterns,
                           const char *description, TolvDialogCallback callback);
void tolv_dialog_pick_folder(TolvContext *ctx, const char *title, TolvDialogCallback callback);
// The game-file request (title "Select game file" by default); its default path is the
// selected ROM when it is a regular file, else TOLVANE_DISC_HINT when that names one.
// No callback is set.
TolvDialogRequest tolv_game_file_request(TolvContext *ctx, const char *title, const char *const *patterns, int count,
                                         const char *description, u8 option);
// That request with tolv_select_game_file as its callback, run.
void tolv_pick_game_file(TolvContext *ctx, const char *title, const char *const *patterns, int count,
                         const char *description, u8 option);
// The BIOS-file request (the console's BIOS patterns, else "*.bin" and "*.rom"), with
// tolv_select_bios as its callback, run.
void tolv_pick_bios_file(TolvContext *ctx, const char *title, u8 option);
// Where the built-in browser starts: the default path when it names a regular file or a
// folder; else the selected ROM; else the folder of TOLVANE_APPIMAGE_PATH when it exists;
// else HOME; else the current folder.
std::string tolv_dialog_start_path(const TolvContext *ctx, const std::string &default_path);
// Fills g_tolv_file_browser from the request and opens it.
void tolv_dialog_fallback(TolvContext *ctx, TolvDialogRequest request);

// ---- [SECTION] the built-in browser ----------------------------------------------------

// Draws the browser as a modal window while it is open (the page frame calls this every
// frame): the folder, "..", its entries filtered by the patterns (folders only for a
// folder request), the file-name field for open and save requests, and the accept and
// "Cancel" buttons.
void tolv_file_browser_draw(void);
// What the window's controls do, callable without a window.
void tolv_file_browser_list(void);               /* reads the folder into entries; clears refresh */
void tolv_file_browser_enter(const char *name);  /* a folder of the listing, or ".." */
void tolv_file_browser_pick(const char *name);   /* a file of the listing into the file-name field */
void tolv_file_browser_accept(void);
void tolv_file_browser_cancel(void);
