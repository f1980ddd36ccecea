"""What the window tests share: running the X tools with a deadline, finding morvek's game
window on the X server, and reading the binary PPM files morvek writes (MORVEK_SCREENSHOT)
and ImageMagick's `import` makes."""
import subprocess
import sys
import time


# How long a window test waits for an effect before calling it missing: far longer than
# any effect takes, so that only an effect that never comes fails, loaded machine or not.
EFFECT_DEADLINE = 300


# How long one run of an outside tool (xdotool, xwininfo, xprop, xwd, import, convert) may
# take before it is killed: a tool that answers takes well under a second, so only one
# that waits on something that never comes reaches this.
TOOL_DEADLINE = 60


class ToolFailed(Exception):
    """An outside tool that did not finish in time on every try, or failed with check."""


def run_tool(argv, timeout=TOOL_DEADLINE, tries=3, check=True, **kwargs):
    """Runs one outside tool with a deadline: a run that outlives `timeout` seconds is
    killed and tried again, up to `tries` runs in all. Returns the CompletedProcess (text
    output captured unless the caller says otherwise); raises ToolFailed when no run ended
    in time, or, with check, when the last run's status is not 0. What was run and what
    it printed go into the message, so a failing test says what it waited for."""
    kwargs.setdefault("capture_output", True)
    kwargs.setdefault("text", True)
    last = None
    for attempt in range(1, tries + 1):
        try:
            r = subprocess.run(argv, timeout=timeout, **kwargs)
        except subprocess.TimeoutExpired:
            last = "run %d of %d did not end within %ss" % (attempt, tries, timeout)
            print("window_support: %s: %s" % (" ".join(map(str, argv)), last), file=sys.stderr)
            continue
        if check and r.returncode != 0:
            raise ToolFailed("%s ended with status %d: %s%s" % (
                " ".join(map(str, argv)), r.returncode, r.stdout or "", r.stderr or ""))
        return r
    raise ToolFailed("%s: %s" % (" ".join(map(str, argv)), last))


def wait_for(effect, proc=None, timeout=EFFECT_DEADLINE):
    """Polls effect() until it gives a true value, which is returned; None when the
    deadline passes or the process ends first."""
    deadline = time.time() + timeout
    while time.time() < deadline and (proc is None or proc.poll() is None):
        got = effect()
        if got:
            return got
        time.sleep(0.05)
    return None


def find_game_window(proc, timeout=EFFECT_DEADLINE):
    """The X window id of the running morvek's game window, or None when none appears in
    time or the process ends first."""
    deadline = time.time() + timeout
    while time.time() < deadline and proc.poll() is None:
        r = run_tool(["xdotool", "search", "--onlyvisible", "--name", "Recompiled"], check=False)
        ids = r.stdout.split()
        if ids:
            return ids[0]
        time.sleep(0.1)
    return None


def read_ppm(path):
    """(width, height, raw RGB bytes) of an 8-bit binary PPM; raises ValueError otherwise."""
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    at += 1
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError("%s is not an 8-bit binary PPM" % path)
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[at:at + w * h * 3]
