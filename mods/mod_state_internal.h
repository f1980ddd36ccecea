// The file operations the state writer goes through, so that tests can make any step fail.
// Each has the C library's contract (rename: 0 on success; commit and sync_dir: 1).
#pragma once
#include <cstddef>
#include <cstdio>

struct ModStateFileOps {
  FILE *(*open)(const char *path, const char *mode);
  size_t (*write)(const void *data, size_t size, size_t count, FILE *f);
  int (*commit)(FILE *f); /* flushes and puts the data on the disk */
  int (*close)(FILE *f);
  int (*rename)(const char *from, const char *to);
  int (*sync_dir)(const char *path);
};

extern ModStateFileOps g_mod_state_file_ops; /* owner mods/mod_state.cpp */
extern const ModStateFileOps k_mod_state_file_ops_real;
