// Folder trees: removal that never follows a link (a link is removed, never what it points
// at), a search for links inside a tree, and the swap of a staged folder into the place of
// another so that a reader sees either the old folder or the new one, never neither.
#pragma once
#include <cstddef>

// Removes path and, when it is a folder, everything below it. Links are removed
// themselves; folders they point to stay untouched. 1 when path is gone afterwards
// (also when it never existed).
int platform_remove_tree(const char *path);
// 1 when path, or anything below it, is a symbolic link; the first link's path goes to
// found (cut to fit, when found is given). 0 as well when path cannot be read.
int platform_tree_has_link(const char *path, char *found, size_t cap);
// Puts the folder staged in the place of target and removes what stood there before:
// an atomic exchange where the file system offers one, else target is moved aside to
// aside, staged moved in and aside removed; a failed move puts target back. 1 when
// staged now stands at target.
int platform_replace_dir(const char *staged, const char *target, const char *aside);
// Creates a symbolic link at path pointing to target; 1 on success.
int platform_make_link(const char *target, const char *path);
// Removes a file (not a folder); 1 when it is gone afterwards.
int platform_remove_file(const char *path);
