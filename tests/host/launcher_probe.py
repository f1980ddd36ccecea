"""The live launcher read back through its probe file (MORVEK_LAUNCHER_PROBE: every panel,
control and text of the last frame drawn with its rectangle, the page, the ROM and the
loop's counts of frames drawn, events taken and the launcher's clock), shared by the
window tests that drive the launcher: one run of `morvek --launcher ROM` in a work folder
(Launcher), a read of its probe (Probe), its controls clicked and its keys pressed
through xdotool, each effect waited for with window_support's deadlines."""
import os
import signal

import window_support
from window_support import LAUNCHER_TITLE as TITLE, fail, find_launcher_window, run_tool, wait_for

PAGES = ("Play", "Picture", "Controls", "Audio")


class Probe:
    """One read of the probe file: the counts, the window line and the items."""

    def __init__(self, text):
        self.items = []
        self.counts = self.window = self.browsing = None
        for line in text.splitlines():
            f = line.split("\t")
            if f[0] == "counts":
                self.counts = {"frames": int(f[1]), "events": int(f[2]), "looks": int(f[3]),
                               "clock": float(f[4]), "hz": int(f[5])}
            elif f[0] == "window":
                self.window = {"w": float(f[1]), "h": float(f[2]), "scale": float(f[3]), "page": int(f[4]),
                               "rom_ok": f[5] == "1", "rom": f[6]}
            elif f[0] == "browser":
                self.browsing = {"folder": f[1], "file": f[2]}
            elif f[0] == "overflowed":
                raise ValueError("the probe overflowed")
            elif len(f) == 8:
                self.items.append({"kind": f[0], "panel": f[1], "label": f[2], "x": float(f[3]), "y": float(f[4]),
                                   "w": float(f[5]), "h": float(f[6]), "text_w": float(f[7])})

    def find(self, label, panel=None, kind=None):
        for it in self.items:
            if (it["label"] == label and (panel is None or it["panel"] == panel) and
                    (kind is None or it["kind"] == kind)):
                return it
        return None

    def browser(self):
        return [it for it in self.items if it["panel"] == "FileBrowser"]

    def __str__(self):
        return "counts %s window %s, %d items" % (self.counts, self.window, len(self.items))


class Launcher(window_support.Morvek):
    """One run of ./morvek --launcher ROM (or ./morvek ARGS) in the work folder, with its
    probe."""

    def __init__(self, work, tag, rom, extra_env=None, args=None):
        self.work, self.tag = work, tag
        self.probe_path = os.path.join(work, "probe_%s.txt" % tag)
        # No zenity or kdialog: a PATH with nothing on it.
        nobin = os.path.join(work, "nobin")
        os.makedirs(nobin, exist_ok=True)
        args = ["--launcher", rom] if args is None else args
        super().__init__(work, args, os.path.join(work, "morvek_%s.log" % tag),
                         dict({"MORVEK_RUN_FRAMES": "36000", "MORVEK_LAUNCHER_PROBE": self.probe_path,
                               "PATH": nobin}, **(extra_env or {})),
                         unset=("MORVEK_NO_LAUNCHER", "MORVEK_LAUNCHER_REFUSE_FULLSCREEN"),
                         exe=os.path.join(work, "morvek"), name=tag)
        self.window = find_launcher_window(self.proc)
        if not self.window:
            self.fail("no window named %r appeared" % TITLE)

    def read(self):
        try:
            with open(self.probe_path, encoding="utf-8") as f:
                p = Probe(f.read())
        except (OSError, ValueError, IndexError):
            return None
        return p if p.counts and p.window else None

    def wait(self, what, pred):
        """The first probe for which pred holds; fails with the last probe seen otherwise."""
        seen = [None]

        def look():
            p = self.read()
            seen[0] = p
            return p if p and pred(p) else None
        got = wait_for(look, self.proc)
        if not got:
            self.fail("waited for %s; the last probe: %s" % (what, seen[0]))
        return got

    def settled(self, what, pred):
        """A probe for which pred holds once the loop has gone idle after it (an idle look
        came after the frame): the layout of the last frame drawn, which ImGui has settled."""
        p = self.wait(what, pred)
        return self.wait(what + " (settled)", lambda q: q.counts["looks"] > p.counts["looks"] and pred(q))

    def after(self, p0, what, pred):
        """The first probe of a frame drawn after p0 for which pred holds."""
        return self.wait(what, lambda p: p.counts["frames"] > p0.counts["frames"] and pred(p))

    def click(self, item):
        if item is None:
            self.fail("the control to click is not on the page")
        x, y = int(item["x"] + item["w"] / 2), int(item["y"] + item["h"] / 2)
        run_tool(["xdotool", "mousemove", "--window", self.window, str(x), str(y), "click", "1"])

    def key(self, name):
        # A key that closes the window (Escape, Enter) can make the release land on a window
        # that is gone, which xdotool reports as a failure: what the key did is waited for.
        window_support.press_key(self.window, name)

    def page(self, index):
        p0 = self.wait("the tab %s" % PAGES[index], lambda p: p.find(PAGES[index], "RightPanel", "button"))
        if p0.window["page"] == index:
            return p0
        self.click(p0.find(PAGES[index], "RightPanel", "button"))
        return self.after(p0, "page %s" % PAGES[index], lambda p: p.window["page"] == index)

    def plays(self, rom):
        """The game started from the launcher with rom: its first frame, then SIGTERM ends
        it with status 0."""
        if not wait_for(lambda: "first frame simulated" in self.text(), self.proc):
            self.fail("the game never ran a frame")
        self.proc.send_signal(signal.SIGTERM)
        status, text = self.finish("SIGTERM")
        if status != 0 or window_support.log_text("launcher: action=0 rom=%s" % rom) not in text:
            fail("the game started from the launcher with %s ended with status %d" % (rom, status), self.log_path)

    def quit(self):
        self.key("Escape")
        status, _ = self.finish("Escape")
        if status != 0:
            fail("%s run: Escape ended morvek with status %d" % (self.tag, status), self.log_path)
