/*
 * Points the process at a private folder of programs by changing its environment, and puts the old
 * values back afterwards. enter() comes first: it sets the folder that program() writes to and
 * saves what leave() restores.
 */
#include "support/fake_desktop.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

void FakeDesktop::save(const char *name) {
  const char *v = getenv(name);
  // The flag keeps an unset variable apart from an empty one.
  saved_.push_back({name, {v != nullptr, v ? v : ""}});
}

void FakeDesktop::enter(const std::string &bin) {
  bin_ = bin;
  mkdir(bin.c_str(), 0777);
  saved_.clear();
  save("PATH");
  save("DISPLAY");
  save("WAYLAND_DISPLAY");
  save("SDL_VIDEODRIVER");
  setenv("PATH", bin.c_str(), 1);
  setenv("DISPLAY", ":97", 1);
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_VIDEODRIVER");
}

void FakeDesktop::leave() {
  for (auto &kv : saved_)
    if (kv.second.first) setenv(kv.first.c_str(), kv.second.second.c_str(), 1);
    else unsetenv(kv.first.c_str());
  saved_.clear();
}

void FakeDesktop::program(const char *name, const std::string &body) const {
  std::string path = bin_ + "/" + name;
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return;
  fprintf(f, "#!/bin/sh\n%s\n", body.c_str());
  fclose(f);
  chmod(path.c_str(), 0755);
}
