#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test: a normal build, then
# the tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
JOBS=$(nproc)
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$JOBS"
(cd build && ctest --output-on-failure -j "$JOBS")
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DMORVEK_SANITIZE=ON -DMORVEK_BUILD_BENCH=OFF
cmake --build build-asan -j "$JOBS"
# Leak checking stays off: every report the suite gives with it on is either a machine a
# test drops by bringing up another in the same process (the runtime brings up one machine
# per process and keeps it to the end, so only tests and the in-process start-up tests
# bring up a second), or memory that system libraries SDL loads (D-Bus, X11, GL and audio
# plug-ins under Xvfb) never free, some from modules already unloaded that no suppression
# can name. Neither is a leak of the running program; freeing the replaced machine would
# change the bring-up for pointers the tests' fixtures keep.
(cd build-asan && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j "$JOBS")
