#!/usr/bin/env bash
# Runs every test that starts a window, an X server or the real executable N times
# (default 5) in the normal build and in the sanitizer build, while busy loops keep every
# core loaded, and prints each test's pass and fail counts. A test that fails here fails
# on a loaded machine now and then: mend it at its cause, not with a longer deadline.
#
# usage: scripts/soak.sh [N] [REGEX]
#   N      rounds (default 5)
#   REGEX  only the chosen tests whose names match it (default: all of them)
# The build folders are scripts/test.sh's (build, build-asan): run it first. The exit
# status is 0 when every run passed, 1 otherwise. CI does not run this.
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS="${1:-5}"
FILTER="${2:-}"
case "$ROUNDS" in '' | *[!0-9]*) echo "soak.sh: N must be a whole number: $ROUNDS" >&2; exit 2 ;; esac
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0
JOBS=$(nproc)
OUT="$(mktemp -d "${TMPDIR:-/tmp}/morvek_soak.XXXXXX")"

# The load: one busy loop a core, ended with the script.
LOAD_PIDS=()
stop_load() { for p in "${LOAD_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap stop_load EXIT
for _ in $(seq "$JOBS"); do
  sh -c 'while :; do :; done' &
  LOAD_PIDS+=($!)
done

# The chosen tests of one build folder: those whose command runs the executable or the X
# server helper, whose environment asks for a window, and tests_host's executable cases
# (by ctest's own listing; a window case that skips without its environment is chosen
# through the entry that gives it one).
chosen_tests() {
  (cd "$1" && ctest --show-only=json-v1) | python3 -c '
import json, re, sys
flt = sys.argv[1]
for t in json.load(sys.stdin)["tests"]:
    name = t["name"]
    cmd = " ".join(t.get("command", []))
    env = " ".join(" ".join(p["value"]) if isinstance(p["value"], list) else str(p["value"])
                   for p in t.get("properties", []) if p["name"] == "ENVIRONMENT")
    window = "xvfb_run.sh" in cmd or "/morvek " in cmd + " " or "MORVEK_X11" in env or "MORVEK_PAGES_XVFB" in env
    executable = name.startswith("ExecutableTest.")
    if (window or executable) and not name.endswith("_fuzz") and (not flt or re.search(flt, name)):
        print(name)
' "$FILTER"
}

status=0
for build in build build-asan; do
  if [ ! -f "$build/CTestTestfile.cmake" ]; then
    echo "soak.sh: $build is not built; run scripts/test.sh first" >&2
    exit 2
  fi
  chosen_tests "$build" > "$OUT/$build.names"
  count=$(wc -l < "$OUT/$build.names")
  echo "== $build: $count tests, $ROUNDS rounds, $JOBS busy loops"
  regex="^($(sed 's/[][().*+?^$|\\]/\\&/g' "$OUT/$build.names" | paste -sd '|'))\$"
  for round in $(seq "$ROUNDS"); do
    (cd "$build" && ctest -j "$JOBS" -R "$regex" --output-on-failure) > "$OUT/$build.$round.log" 2>&1 || status=1
    echo "   round $round: $(grep -E 'tests passed' "$OUT/$build.$round.log" || echo 'no summary')"
  done
done

# Per test: passes and failures over the rounds of each build.
python3 - "$OUT" "$ROUNDS" <<'EOF'
import collections, glob, os, re, sys
out, rounds = sys.argv[1], int(sys.argv[2])
line = re.compile(r"Test\s+#\d+: (\S+) \.+\s*(\*\*\*)?(\w+)")
for build in ("build", "build-asan"):
    counts = collections.defaultdict(lambda: collections.Counter())
    for r in range(1, rounds + 1):
        path = os.path.join(out, "%s.%d.log" % (build, r))
        if not os.path.exists(path):
            continue
        for m in line.finditer(open(path, errors="replace").read()):
            counts[m.group(1)]["pass" if m.group(3) == "Passed" else m.group(3).lower()] += 1
    print("\n%s" % build)
    for name in sorted(counts):
        c = counts[name]
        others = ", ".join("%d %s" % (n, k) for k, n in sorted(c.items()) if k != "pass")
        print("  %-72s %d/%d%s" % (name, c["pass"], sum(c.values()), ("  (" + others + ")") if others else ""))
print("\nlogs: %s" % out)
EOF
exit "$status"
