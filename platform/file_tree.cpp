// Folder trees walked through directory descriptors (openat with O_NOFOLLOW, fstatat
// without following links), so that a link met on the way is treated as a file of its own
// and the walk never leaves the tree it was given.
#include "platform/file_tree.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Deeper trees are refused: each level holds one open descriptor.
enum { TREE_MAX_DEPTH = 128 };

// The folder name inside parent as a directory stream, never through a link.
static DIR *open_subdir(int parent, const char *name) {
  const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR *d = fdopendir(fd);
  if (!d) close(fd);
  return d;
}

static int remove_at(int parent, const char *name, int depth) {
  struct stat st;
  if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return unlinkat(parent, name, 0) == 0 || errno == ENOENT;
  if (depth >= TREE_MAX_DEPTH) return 0;
  DIR *d = open_subdir(parent, name);
  if (!d) return 0;
  const int fd = ::dirfd(d);
  int ok = 1;
  // Entries removed while reading may make readdir skip others: read again until a pass
  // finds the folder empty. A pass that fails stops the loop.
  for (int found = 1; ok && found;) {
    found = 0;
    rewinddir(d);
    struct dirent *e;
    while (ok && (e = readdir(d)) != nullptr) {
      if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
      found = 1;
      ok = remove_at(fd, e->d_name, depth + 1);
    }
  }
  closedir(d);
  if (!ok) return 0;
  return unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

int platform_remove_tree(const char *path) {
  if (!path || !path[0]) return 0;
  return remove_at(AT_FDCWD, path, 0);
}

static int link_at(int parent, const char *name, const char *shown, char *found, size_t cap, int depth) {
  struct stat st;
  if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  if (S_ISLNK(st.st_mode)) {
    if (found && cap) snprintf(found, cap, "%s", shown);
    return 1;
  }
  if (!S_ISDIR(st.st_mode) || depth >= TREE_MAX_DEPTH) return 0;
  DIR *d = open_subdir(parent, name);
  if (!d) return 0;
  const int fd = ::dirfd(d);
  int hit = 0;
  struct dirent *e;
  while (!hit && (e = readdir(d)) != nullptr) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    char sub[4096];
    int w = snprintf(sub, sizeof sub, "%s/%s", shown, e->d_name);
    hit = link_at(fd, e->d_name, w > 0 && (size_t)w < sizeof sub ? sub : e->d_name, found, cap, depth + 1);
  }
  closedir(d);
  return hit;
}

int platform_tree_has_link(const char *path, char *found, size_t cap) {
  if (found && cap) found[0] = 0;
  if (!path || !path[0]) return 0;
  return link_at(AT_FDCWD, path, path, found, cap, 0);
}

int platform_replace_dir(const char *staged, const char *target, const char *aside) {
  if (!staged || !target || !aside || !staged[0] || !target[0] || !aside[0]) return 0;
  struct stat st;
  if (lstat(staged, &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  if (lstat(target, &st) != 0) return errno == ENOENT && rename(staged, target) == 0;
  if (renameat2(AT_FDCWD, staged, AT_FDCWD, target, RENAME_EXCHANGE) == 0) {
    platform_remove_tree(staged); /* the old folder now stands at staged */
    return 1;
  }
  // No exchange on this file system: move the old folder aside first.
  if (!platform_remove_tree(aside) || rename(target, aside) != 0) return 0;
  if (rename(staged, target) != 0) {
    rename(aside, target);
    return 0;
  }
  platform_remove_tree(aside);
  return 1;
}

int platform_remove_file(const char *path) {
  if (!path || !path[0]) return 0;
  struct stat st;
  if (lstat(path, &st) != 0) return errno == ENOENT;
  if (S_ISDIR(st.st_mode)) return 0;
  return unlink(path) == 0;
}

int platform_make_link(const char *target, const char *path) {
  return target && path && target[0] && path[0] && symlink(target, path) == 0;
}
