// Where the host keeps its files: the executable's own folder and the working
// directory anchored to it when that folder is writable, absolute forms of paths given
// relatively, file names next to the executable, and host_getenv, the lookup of the
// host's diagnostic switches under MORVEK_ and the title's own prefix.
#pragma once
#include <cstddef>

#include "platform/types.h"

enum { HOST_PATH_SIZE = 1024 }; /* every path buffer of the host, NUL included */

// The executable's folder with its trailing '/' (from the module file name, cut after
// its last '/' or '\'); "./" when the name cannot be had, is 1,024 characters or longer,
// or has no separator.
void host_exe_dir(char *out, size_t size);
// Makes the executable's folder the working directory when a probe file can be written
// there; 1 when the working directory is that folder now. Messages on standard error.
int host_anchor_to_exe_dir(void);
// The same over a folder text ending in its separator (host_exe_dir's form).
int host_anchor_to_dir(const char *dir);
// 1 and the absolute form of a non-empty path when it fits into size; else 0 and out
// untouched. The file need not exist.
int host_make_absolute(const char *path, char *out, size_t size);
// Copies path into out (size bytes) when it fits whole; otherwise out is emptied and one
// line on standard error says so: "WHAT: the path is too long (N characters; at most
// M): PATH...". A path is kept whole or not at all, never cut to another file's name.
int host_path_fits(const char *path, size_t size, const char *what, char *out);
// The executable's file name without folder and without a trailing ".exe" (any case,
// only when the name is longer than 4 characters); 0 when there is no name or it does
// not fit.
int host_exe_base_name(char *out, size_t size);
// The executable's folder followed by name; 0 when an argument is missing, no real
// folder is known ("./") or the result does not fit.
int host_exe_relative_path(const char *name, char *out, size_t size);
// The working folder's full path, "/" and name: where every file the program writes goes
// (config.ini, saves/, keybinds.ini, rom.cfg); 0 when the folder cannot be had or the
// result does not fit.
int host_working_path(const char *name, char *out, size_t size);
// The executable's full file name; 0 when it is empty or does not fit.
int host_module_path(char *out, size_t size);
// Replaces the module file name the functions above start from (null: the process's
// own again), so that a test can place the executable's folder.
void host_set_module_path(const char *path);

// The value of MORVEK_<name> when set and not empty; otherwise, when the title has an
// environment prefix, of <prefix>_<name> when set and not empty; otherwise null. The
// composed variable name is cut to 95 characters.
const char *host_getenv(const char *name);
