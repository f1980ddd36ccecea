"""What the window tests share: a work folder with a copy of morvek and the demo cartridge,
a run of morvek in it with its environment and log, running the X tools with a deadline,
finding morvek's game window and its launcher window on the X server, the present log
(MORVEK_PRESENT_LOG), the launcher's colours on the screen, and reading the pictures the
tests look at: the binary PPM files morvek writes (MORVEK_SCREENSHOT) and the XWD dumps
`xwd` makes of a window or the screen.

A window is looked at with `xwd -id` (or `xwd -root`), which reads the window's pixels from
the server and neither raises the window nor waits for an event from it: ImageMagick's
`import -window` waits for an event of the window while the program under test may be
waiting in XSync for the server, and the two can wait for each other for ever."""
import glob
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time


# How long a window test waits for an effect before calling it missing: far longer than
# any effect takes, so that only an effect that never comes fails, loaded machine or not.
EFFECT_DEADLINE = 300


# How long one run of an outside tool (xdotool, xwininfo, xprop, xwd, import, convert) may
# take before it is killed: a tool that answers takes well under a second, so only one
# that waits on something that never comes reaches this.
TOOL_DEADLINE = 60


def fail(msg, log_path=None, tail=None):
    """Ends the test as failed: the message, then the log at log_path when there is one
    (its last `tail` characters, given a tail)."""
    print("FAIL: " + msg, file=sys.stderr)
    if log_path and os.path.exists(log_path):
        text = read_text(log_path)
        print(text[-tail:] if tail else text, file=sys.stderr)
    sys.exit(1)


def read_text(path):
    """The text of a file morvek wrote (a log, config.ini), "<missing>" while there is none."""
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return "<missing>"


# The host log cuts a message at this many characters (its buffer, HOST_LOG_MSG_SIZE, less
# the terminating zero): a line that names a path is looked for as it is written.
HOST_LOG_MSG_MAX = 191


def log_text(text):
    """text as the host log writes it: its first HOST_LOG_MSG_MAX characters."""
    return text[:HOST_LOG_MSG_MAX]


# ---- the work folder and the runs of morvek in it ------------------------------------

# The fonts the launcher draws with, in assets/fonts/ beside the executable.
LAUNCHER_FONTS = ("LatoLatin-Bold.ttf", "LatoLatin-Regular.ttf")


def copy_morvek(folder, exe, demo):
    """Puts a copy of the executable (folder/morvek) and of the cartridge (folder/demo.sfc)
    into folder."""
    shutil.copy(exe, os.path.join(folder, "morvek"))
    shutil.copy(demo, os.path.join(folder, "demo.sfc"))


def work_folder(prefix, exe, demo, fonts=None):
    """A fresh folder below the current one for one test's runs, holding a copy of the
    executable and of the cartridge (copy_morvek) and, given the build's fonts folder, the
    launcher's fonts in assets/fonts/."""
    work = tempfile.mkdtemp(prefix=prefix, dir=os.getcwd())
    copy_morvek(work, exe, demo)
    if fonts:
        copy_assets(work, "fonts", fonts, LAUNCHER_FONTS)
    return work


def copy_assets(work, sub, from_dir, names):
    """Copies the named files of from_dir into work/assets/sub, where morvek looks for them."""
    os.makedirs(os.path.join(work, "assets", sub), exist_ok=True)
    for name in names:
        shutil.copy(os.path.join(from_dir, name), os.path.join(work, "assets", sub, name))


class Morvek:
    """One run of morvek in a work folder: `exe ARGS` (./morvek unless said otherwise)
    started there with this process's environment and a window test's SDL drivers (x11 video, dummy audio), the
    names in `unset` taken out and `env` put over it, its standard output and error in
    log_path. A run with a name says it in its failures ("NAME run: ..."). As a context
    manager it is killed at the end of the block if it still runs (a failed step
    included)."""

    log_tail = None  # how much of the log a failure prints: its last log_tail characters, or all

    def __init__(self, work, args, log_path, env=None, unset=(), exe="./morvek", name=None):
        full = dict(os.environ, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy")
        for var in unset:
            full.pop(var, None)
        full.update(env or {})
        self.name = name
        self.log_path = log_path
        self.log = open(log_path, "w")
        self.proc = subprocess.Popen([exe] + list(args), cwd=work, env=full, stdout=self.log,
                                     stderr=subprocess.STDOUT)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill()
        return False

    def text(self):
        """What the run has logged so far."""
        return read_text(self.log_path)

    def kill(self):
        """Kills the run if it still runs, and closes its log."""
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.log.close()

    def fail(self, msg):
        """Kills the run and fails the test with the message and the run's log."""
        self.kill()
        fail("%s run: %s" % (self.name, msg) if self.name else msg, self.log_path, self.log_tail)

    def finish(self, what, timeout=EFFECT_DEADLINE):
        """Waits for the run to end by itself after `what` (a key, its frames, SIGTERM);
        (status, log). A run that does not end in time is killed and fails the test."""
        try:
            status = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.fail("morvek did not end after %s" % what)
        self.log.close()
        return status, self.text()


# ---- the present log -------------------------------------------------------------------

def present_lines(path):
    """The whole lines of a present log (MORVEK_PRESENT_LOG: present, frame, alpha, crc32,
    luma) after its header, each as its list of fields; [] before the file is there. A
    line still being written is left out."""
    try:
        with open(path) as f:
            lines = f.read().split("\n")[1:-1]
    except OSError:
        return []
    return [line.split(",") for line in lines if line.count(",") == 4]


def last_frame(path):
    """The frame number of the last whole line of the present log, 0 before the first."""
    lines = present_lines(path)
    return int(lines[-1][1]) if lines else 0


def read_trace(path):
    """The state trace's lines as {frame: the rest of the line}."""
    out = {}
    with open(path) as f:
        for line in f:
            fields = line.strip().split(",", 1)
            if len(fields) == 2:
                out[int(fields[0])] = fields[1]
    return out


def first_difference(trace, reference):
    """The first frame of a state trace whose line differs from the reference's, or None."""
    for f in sorted(trace):
        if reference.get(f) != trace[f]:
            return f
    return None


def presented_crcs(path):
    """The present log's pictures as {frame: CRC-32 in hex}."""
    return {int(f[1]): f[3] for f in present_lines(path)}


def presented_a_picture(path):
    """Whether the present log holds a picture that is not black (the demo starts black)."""
    return any(f[3] != "00000000" for f in present_lines(path))


def whole_screenshots(work, width, height):
    """The screenshots/screenshot_*.bmp of the work folder that have the whole size of a
    32-bit BMP of width x height (a file still being written has not)."""
    return [p for p in glob.glob(os.path.join(work, "screenshots", "screenshot_*.bmp"))
            if os.path.getsize(p) == 54 + width * height * 4]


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


# The close box of a window manager, which Xvfb has none of: a WM_PROTOCOLS client message
# holding WM_DELETE_WINDOW sent to the window (xdotool's windowclose destroys the window,
# which no program sees as a request to close). Run as a process of its own: argv[1] is
# the window id.
_CLOSE_BOX = r"""
import ctypes, sys
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
d = x.XOpenDisplay(None)
if not d:
    sys.exit("cannot open the display")
e = Event()
e.xclient.type = 33  # ClientMessage
e.xclient.window = int(sys.argv[1])
e.xclient.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
e.xclient.format = 32
e.xclient.l[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
if not x.XSendEvent(d, int(sys.argv[1]), 0, 0, ctypes.byref(e)):
    sys.exit("XSendEvent failed")
x.XFlush(d)
x.XCloseDisplay(d)
"""


def close_window(window):
    """Clicks the window's close box, as a window manager would ask the window to close;
    sent once (a try that ran out of time may already have sent it)."""
    return run_tool([sys.executable, "-c", _CLOSE_BOX, str(window)], tries=1)


def press_key(window, name, check=False):
    """Focuses the window and types the key (an xdotool key name or chord) into the focused
    window, sent once: a try that ran out of time may already have pressed it. The press
    and the release both go through the X server's test extension, as a keyboard's would:
    sent to the window itself, a release that comes after a key closed the window (Escape,
    Return) goes to a window that is gone, the server keeps the key down, and the next
    window the server focuses reads it as pressed (a launcher started next quits on that
    Escape). Neither step is checked unless asked: a focus or key that did not take leaves
    the key without its effect, which every caller waits for."""
    xdotool("windowfocus", "--sync", window, check=False)
    xdotool("key", name, check=check, tries=1)


# ---- the launcher on the screen ---------------------------------------------------------

LAUNCHER_TITLE = "Elvarin: Vandry \u2014 Launcher"
LAUNCHER_CLEAR = b"\x0c\x12\x1f"       # (12, 18, 31), the window's clear colour
LAUNCHER_GRADIENT = b"\x0e\x18\x2d"    # (14, 24, 45), the banner gradient's top left
LAUNCHER_PLAY = b"\xff\x76\x00"        # (255, 118, 0), the Play button
LAUNCHER_PLAY_PIXELS = 240 * 56


def find_launcher_window(proc, title=LAUNCHER_TITLE, timeout=EFFECT_DEADLINE):
    """The X window id of the launcher once a visible window has exactly its title (other
    windows may hold "Launcher" in theirs); None when none does in time or the process ends
    first."""
    def look():
        r = xdotool("search", "--onlyvisible", "--name", "Launcher", check=False)
        for wid in r.stdout.split():
            name = xdotool("getwindowname", wid, check=False).stdout
            if name.rstrip("\n") == title:
                return wid
        return None
    return wait_for(look, proc, timeout)


def launcher_colours(width, height, px):
    """What a screenshot of the screen (raw RGB) holds of the launcher's colours: (clear
    pixels among every 97th pixel, the top-left pixel, Play-colour pixels in the lower
    half, right of the first 30 % of the width)."""
    clear = sum(1 for i in range(0, len(px), 3 * 97) if px[i:i + 3] == LAUNCHER_CLEAR)
    play = 0
    for y in range(height // 2, height):
        row = px[(y * width + int(width * 0.3)) * 3:(y + 1) * width * 3]
        play += sum(1 for i in range(0, len(row), 3) if row[i:i + 3] == LAUNCHER_PLAY)
    return clear, px[0:3], play


def shows_launcher(colours):
    """Whether launcher_colours found the launcher: some clear colour, the gradient at the
    top left and at least half of the Play button."""
    clear, top_left, play = colours
    return bool(clear) and top_left == LAUNCHER_GRADIENT and play >= LAUNCHER_PLAY_PIXELS // 2


def launcher_picture(path, seen):
    """One look at the screen (xwd into path): (width, height, raw RGB, launcher_colours)
    when it shows the launcher, None while it does not yet. What the look found is kept in
    seen (a list, for launcher_missed)."""
    w, h, px = shoot("root", path)
    colours = launcher_colours(w, h, px)
    seen[:] = [colours]
    return (w, h, px, colours) if shows_launcher(colours) else None


LAUNCHER_WHITE = b"\xff\xff\xff"    # the header's title
BUILTIN_FONT_HEIGHT = 13             # ImGui's own font: 13 pixels a line; Lato's title is 40


def launcher_title_height(width, height, px):
    """How tall the launcher's header title is drawn on a screenshot of the screen (raw
    RGB): the longest run of rows that hold a white pixel in the top quarter right of the
    banner (at most a third of the width), where the title is. Lato's 40-pixel title font
    is far taller than ImGui's own 13-pixel font, which the launcher falls back to."""
    tallest = run = 0
    for y in range(height // 4):
        row = px[(y * width + width // 3) * 3:(y + 1) * width * 3]
        white = any(row[i:i + 3] == LAUNCHER_WHITE for i in range(0, len(row), 3))
        run = run + 1 if white else 0
        tallest = max(tallest, run)
    return tallest


def launcher_missed(seen):
    """The failure words for a screen that never showed the launcher: what was waited for
    and what the last look (launcher_picture's seen) found."""
    return ("the screen never showed the launcher's colours: waited for clear pixels, the top-left pixel %r and "
            "%d Play pixels, saw (clear pixels, top-left pixel, Play pixels) %s" % (
                LAUNCHER_GRADIENT, LAUNCHER_PLAY_PIXELS // 2, seen[0] if seen else "no screenshot"))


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
