// Directory listing over opendir/readdir.
#include "platform/dir_list.h"

#include <dirent.h>
#include <cstring>

int platform_list_dir(const char *dir, PlatformDirEntryFn fn, void *ctx) {
  DIR *d = opendir(dir);
  if (!d) return 0;
  while (struct dirent *e = readdir(d)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    // The name lies in readdir's storage, so fn must copy what it keeps.
    fn(e->d_name, ctx);
  }
  closedir(d);
  // An empty folder also gives 1, without a callback.
  return 1;
}
