#!/usr/bin/env bash
# Installs the dependencies, builds morvek and runs it. Arguments are passed to morvek;
# without any it plays the project's demo cartridge.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target morvek
if [ $# -eq 0 ]; then set -- build/assets/demo.sfc; fi
exec ./build/morvek "$@"
