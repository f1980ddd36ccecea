"""What the window tests share: running the X tools with a deadline, finding morvek's game
window on the X server, and reading the pictures the tests look at: the binary PPM files
morvek writes (MORVEK_SCREENSHOT) and the XWD dumps `xwd` makes of a window or the screen.

A window is looked at with `xwd -id` (or `xwd -root`), which reads the window's pixels from
the server and neither raises the window nor waits for an event from it: ImageMagick's
`import -window` waits for an event of the window while the program under test may be
waiting in XSync for the server, and the two can wait for each other for ever."""
import struct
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


def xdotool(*args, **kwargs):
    """Runs xdotool with the arguments through run_tool."""
    return run_tool(["xdotool"] + [str(a) for a in args], **kwargs)


def read_xwd(path):
    """(width, height, raw RGB bytes) of an XWD dump of a true-colour window or screen (a
    ZPixmap of 24 or 32 bits a pixel, as Xvfb's 24-bit screen gives); raises ValueError
    for anything else."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 100:
        raise ValueError("%s: %d bytes, no XWD header" % (path, len(data)))
    (header, version, pixmap_format, _depth, width, height, _xoffset, byte_order, _unit, _bit_order, _pad,
     bits, line, _visual, rmask, gmask, bmask, _bits_rgb, _entries, ncolors) = struct.unpack_from(">20I", data, 0)
    bytes_per_pixel = bits // 8
    if version != 7 or pixmap_format != 2 or bytes_per_pixel not in (3, 4) or line < width * bytes_per_pixel:
        raise ValueError("%s: XWD version %d, format %d, %d bits a pixel, %d bytes a line for %d pixels" %
                         (path, version, pixmap_format, bits, line, width))
    start = header + ncolors * 12
    if len(data) < start + line * height:
        raise ValueError("%s: %d bytes, short of %d x %d pixels" % (path, len(data), width, height))

    def shift(mask):
        if not mask:
            raise ValueError("%s: a colour mask is 0" % path)
        n = 0
        while not (mask >> n) & 1:
            n += 1
        return n

    shifts = [(shift(m), m) for m in (rmask, gmask, bmask)]
    order = "big" if byte_order else "little"
    out = bytearray(width * height * 3)
    at = 0
    for y in range(height):
        row = data[start + y * line: start + y * line + width * bytes_per_pixel]
        if (bytes_per_pixel == 4 and order == "little" and (rmask, gmask, bmask) == (0xFF0000, 0xFF00, 0xFF)):
            # Xvfb's usual layout (B, G, R, pad in memory): sliced, not looped over.
            out[at:at + width * 3:3] = row[2::4]
            out[at + 1:at + width * 3:3] = row[1::4]
            out[at + 2:at + width * 3:3] = row[0::4]
            at += width * 3
            continue
        for x in range(width):
            v = int.from_bytes(row[x * bytes_per_pixel:(x + 1) * bytes_per_pixel], order)
            for s, m in shifts:
                out[at] = ((v & m) >> s) & 0xFF
                at += 1
    return width, height, bytes(out)


def shoot(window, path):
    """(width, height, raw RGB bytes) of what the window shows ("root" for the whole
    screen), read from the X server with xwd into path."""
    target = ["-root"] if window == "root" else ["-id", str(window)]
    run_tool(["xwd"] + target + ["-silent", "-out", path])
    return read_xwd(path)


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
