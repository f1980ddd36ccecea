#!/bin/sh
# Runs a command on a fresh Xvfb server of its own (xvfb-run -a), once the server answers.
#
# Several window tests start their servers at the same moment, and now and then one of them
# is handed a display that does not take connections (a server that lost the race for the
# number, or one still starting), or xvfb-run's own server does not start at all, so the
# program under test fails for a reason that has nothing to do with it. Each server is
# asked first (xdpyinfo, as the test would connect: the same DISPLAY and XAUTHORITY, with a
# deadline); one that does not start or answer is dropped and another started. The server
# does not reset between clients (-noreset), so a test that starts its program twice never
# connects while the server regenerates.
#
# usage: xvfb_run.sh COMMAND [ARG]...     exit status: the command's, or 1 when no server answered
mark=$(mktemp "${TMPDIR:-/tmp}/xvfb_run.XXXXXX") || exit 1
trap 'rm -f "$mark"' EXIT
tries=5
while [ "$tries" -gt 0 ]; do
  tries=$((tries - 1))
  echo no > "$mark"
  # The mark file is emptied only once the server answered and just before the command
  # runs, so a server that did not answer, and one that did not start at all (xvfb-run
  # lost the race for the display number), are both tried again, and no exit status of
  # the command itself is ever taken for either.
  xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
    sh -c 'if ! timeout -k 5 60 xdpyinfo >/dev/null 2>&1; then exit 1; fi; : > "$0"; exec "$@"' "$mark" "$@"
  status=$?
  [ -s "$mark" ] || exit "$status"
  echo "xvfb_run.sh: the X server did not start or did not answer; starting another" >&2
done
echo "xvfb_run.sh: no X server answered" >&2
exit 1
