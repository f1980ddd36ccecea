// Directory listing: the names of a folder's entries, one callback each ("." and ".."
// left out), in the order the file system returns them.
#pragma once

typedef void (*PlatformDirEntryFn)(const char *name, void *ctx);

// Calls fn for every entry of the directory dir; 1 when the directory could be opened.
int platform_list_dir(const char *dir, PlatformDirEntryFn fn, void *ctx);
