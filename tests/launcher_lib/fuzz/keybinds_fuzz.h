// Shared by the keyboard binding files' fuzz targets: the runs write many files and print
// the generic writer's "[Keybinds] Wrote" lines, which go nowhere.
#pragma once
#include <cstdio>

struct FuzzQuietStdout {
  FuzzQuietStdout() { (void)!freopen("/dev/null", "w", stdout); }
};
