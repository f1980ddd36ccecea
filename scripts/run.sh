#!/usr/bin/env bash
# Installs the dependencies, builds morvek and plays it in a window. Arguments are passed
# to morvek; without any it plays the project's demo cartridge. On a machine without a
# display it runs under xvfb-run for a fixed number of frames (MORVEK_RUN_FRAMES, 600 by
# default) and writes the last presented picture as a screenshot.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target morvek
if [ $# -eq 0 ]; then set -- "$PWD/build/assets/demo.sfc"; fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then exec ./build/morvek "$@"; fi
# The help needs no window: printed as it is, with morvek's own status.
for arg in "$@"; do
  if [ "$arg" = "--help" ] || [ "$arg" = "-h" ]; then exec ./build/morvek "$@"; fi
done

frames="${MORVEK_RUN_FRAMES:-600}"
mkdir -p build/screenshots
ppm="$PWD/build/screenshots/run_headless.ppm"
png="$PWD/build/screenshots/run_headless.png"
rm -f "$ppm" "$png"
MORVEK_RUN_FRAMES="$frames" MORVEK_SCREENSHOT="$ppm" MORVEK_SCREENSHOT_FRAME="$frames" \
  SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" \
  xvfb-run -a -s "-screen 0 1920x1080x24" ./build/morvek "$@"
if [ ! -s "$ppm" ]; then
  echo "run.sh: no display, and morvek presented no picture to write" >&2
  exit 1
fi
convert "$ppm" "$png" && rm -f "$ppm" || png="$ppm"
echo "run.sh: no display here, so morvek ran $frames frames under xvfb-run; screenshot: $png"
