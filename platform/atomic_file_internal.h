// The file operations the atomic writer goes through: the one fault seam of every replace,
// so that tests can make any one step fail, or stop the process after any step. Each has
// the C library's contract (rename, remove and link: 0 on success, -1 with errno set on
// failure; rename_noreplace fails with EEXIST where a name is taken). The temporary file is opened with the mode "wbx": created exclusively, failing
// with EEXIST when the name is taken.
#pragma once
#include <cstddef>
#include <cstdio>

#include "platform/atomic_file.h"

struct AtomicFileOps {
  FILE *(*open)(const char *path, const char *mode);
  size_t (*write)(const void *data, size_t size, size_t count, FILE *f);
  int (*flush)(FILE *f);
  int (*commit)(FILE *f); /* 1 when the data is on the disk */
  int (*close)(FILE *f);
  int (*rename)(const char *from, const char *to);
  int (*remove)(const char *path);
  int (*link)(const char *from, const char *to); /* a second name for a file */
  int (*dir_commit)(const char *dir);            /* 1 when the folder's entries are on the disk; null: none */
  void (*step)(AtomicStep step, const char *path); /* told of each step done (path: the file replaced); null: none */
  // Moves a file to a name that must be free: 0, or -1 with errno EEXIST when something is
  // there (it is never replaced).
  int (*rename_noreplace)(const char *from, const char *to);
};

// The operations in use (the C library's and the platform's commit).
extern AtomicFileOps g_atomic_file_ops; /* owner platform/atomic_file.cpp */
extern const AtomicFileOps k_atomic_file_ops_real;
