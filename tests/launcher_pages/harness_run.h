// Running the page harness from a test, and looking at the pictures it writes. A run works
// in the test's own folder: the controller pages read and write the binding files of the
// working directory (keybinds.ini, input.ini, config.ini), so a run anywhere else would
// read that folder's files and leave its own there.
#pragma once
#include <string>

// Runs the harness with args in dir (relative paths in args are dir's), its standard error
// appended to dir/stderr.txt. env: what the run needs besides SDL_AUDIODRIVER=dummy, as
// env(1) takes it (options such as "-u NAME" first, then NAME=VALUE): the video driver at
// least, "SDL_VIDEODRIVER=dummy" headless or "SDL_VIDEODRIVER=x11" for a picture. The
// exit status, or -1 when it did not exit.
int harness_run(const std::string &dir, const std::string &args, const std::string &env = "SDL_VIDEODRIVER=dummy");
// The number of colours in a picture (ImageMagick's identify), or -1 when it cannot be read.
int picture_colours(const std::string &png);
// With MORVEK_PAGES_KEEP naming a folder, a copy of the picture there (to look at it).
void picture_keep(const std::string &png);
