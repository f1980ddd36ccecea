#!/usr/bin/env bash
# Installs the dependencies, builds morvek and runs it (on the demo cartridge when no ROM
# is given). Arguments are passed to morvek.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target morvek
exec ./build/morvek "$@"
