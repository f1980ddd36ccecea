"""What the window tests share: finding morvek's game window on the X server, and reading
the binary PPM files morvek writes (MORVEK_SCREENSHOT) and ImageMagick's `import` makes."""
import subprocess
import time


# How long a window test waits for an effect before calling it missing: far longer than
# any effect takes, so that only an effect that never comes fails, loaded machine or not.
EFFECT_DEADLINE = 300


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
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Recompiled"],
                           capture_output=True, text=True)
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
