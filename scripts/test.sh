#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test: a normal build, then
# the tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
#
# Made to fit a small machine (CI may have two cores):
# - debug information only where something reads it: none in the normal build, line
#   tables in the sanitizer build (its reports name file and line from them);
# - the libraries of the sanitizer build at -O1, where its tests run several times faster
#   than at -O0 (without -Wformat-truncation, which the normal build keeps);
# - the test binaries' own sources (GoogleTest's macros: most of the compile time, little
#   of the run time) at -O0 in both builds, the libraries they test as the build says;
# - the fuzz targets, built with clang the same way for both builds, built once (the
#   sanitizer build runs the normal build's);
# - from CMakeLists.txt: GoogleTest's header precompiled once per test binary, lld links.
# With ccache installed (scripts/deps.sh installs it) the objects are kept between runs
# on one machine, in ccache's own folder (CCACHE_DIR when set), with paths relative to the
# project folder, so another clone on the same machine finds them too.
# Under CI=true the suite runs from a checkout of the checkout's commit whose path is at
# least 200 characters long (scripts/long_clone.sh), so that a test that leans on a short
# path fails here. The public test material beside the checkout (../shared) is linked
# beside it. The dependencies are installed once a run, before the long checkout's own
# copy of this script takes over.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${MORVEK_LONG_CLONE:-}" ]; then
  bash scripts/deps.sh
fi
if [ "${CI:-}" = "true" ] && [ -z "${MORVEK_LONG_CLONE:-}" ]; then
  clone="$(bash scripts/long_clone.sh)"
  echo "test.sh: testing commit $(git rev-parse --short HEAD) from $clone (${#clone} characters)"
  MORVEK_LONG_CLONE=1 exec bash "$clone/scripts/test.sh"
fi
JOBS=$(nproc)
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
  # The precompiled header is used only with these (its macros and dates are the test
  # sources' own).
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DMORVEK_TEST_COMPILE_OPTIONS=-O0 \
  "${LAUNCHER[@]}"
cmake --build build -j "$JOBS"
(cd build && ctest --output-on-failure -j "$JOBS")
# -Wformat-truncation stays with the normal build: at -O1 GCC knows too little of the
# values to judge a snprintf (it warns of every "player%d" of a small loop), at -O2 it does.
SAN_FLAGS="-O1 -g1 -Wno-format-truncation"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DMORVEK_SANITIZE=ON -DMORVEK_BUILD_BENCH=OFF \
  "-DCMAKE_C_FLAGS_DEBUG=$SAN_FLAGS" "-DCMAKE_CXX_FLAGS_DEBUG=$SAN_FLAGS" -DMORVEK_TEST_COMPILE_OPTIONS=-O0 \
  "-DMORVEK_FUZZ_FROM=$PWD/build" "${LAUNCHER[@]}"
cmake --build build-asan -j "$JOBS"
# Leak checking stays off: every report the suite gives with it on is either a machine a
# test drops by bringing up another in the same process (the runtime brings up one machine
# per process and keeps it to the end, so only tests and the in-process start-up tests
# bring up a second), or memory that system libraries SDL loads (D-Bus, X11, GL and audio
# plug-ins under Xvfb) never free, some from modules already unloaded that no suppression
# can name. Neither is a leak of the running program; freeing the replaced machine would
# change the bring-up for pointers the tests' fixtures keep.
(cd build-asan && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j "$JOBS")
