// The stream operations the save copies go through (the ".bak" backup and the chunks of
// an import), so that tests can make a write or a close fail: the tests run as root,
// where file modes stop nothing. Each has the C library's contract.
#pragma once
#include <cstddef>
#include <cstdio>

struct TolvCopyOps {
  size_t (*write)(const void *data, size_t size, size_t count, FILE *f);
  int (*close)(FILE *f);
};

extern TolvCopyOps g_tolv_copy_ops; /* owner launcher_lib/save_media.cpp */
extern const TolvCopyOps k_tolv_copy_ops_real;
