#!/usr/bin/env python3
"""The launcher when the desktop goes away between the start's look for a display and the
launcher's own start of SDL: morvek --launcher demo.sfc with SDL_VIDEODRIVER unset, on an
X server of the test's own (Xvfb, without access control) reached through a small relay
in this script. DISPLAY names the relay (127.0.0.1:N); the relay passes the connections
of the start's look to the server and, once the first of them has closed (the look is
over), passes no more: later connections are refused (the listening socket is closed) or
reset (taken and closed at once), as a server that went away or reset as its last client
left. SDL then finds no X server and falls back to its offscreen driver.

- Refused and reset: the launcher says "launcher: no window: SDL found no desktop" and
  morvek goes on without it; the game's start then finds no desktop either and ends
  with "No display" and status 1, within the deadline (never waiting without a window).
- A run that ends by itself (MORVEK_RUN_FRAMES=20) does not look for a display before the
  launcher; with DISPLAY naming a relay that takes no connection at all (the server gone
  before the start), the launcher says the same and the game plays its 20 frames on the
  offscreen driver and ends with status 0.
- The relay passing every connection: the launcher's window appears on the server and
  Escape ends the run with status 0, so the refusals above come from the display gone.

Every run and tool waits with a generous deadline, never for a fixed time.

usage: launcher_display_gone.py MORVEK_EXE DEMO_ROM
"""
import os
import select
import shutil
import socket
import subprocess
import sys
import threading
import time

import window_support
from window_support import EFFECT_DEADLINE, TOOL_DEADLINE, Morvek, fail, run_tool, wait_for

LAUNCHER_GONE = "launcher: no window: SDL found no desktop"
NO_DISPLAY = "No display: morvek found no desktop to open its window on."


def start_xvfb(work):
    """An Xvfb of the test's own on a free display: (process, display number). It does not
    reset when its last client leaves (-noreset): the start's look is the server's only
    client, and a reset just after it would refuse the launcher of the case where the
    display stays (the relay alone decides when the display is gone)."""
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-nolisten", "tcp", "-noreset", "-screen", "0", "1280x800x24"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL,
                            stderr=open(os.path.join(work, "xvfb.log"), "w"))
    os.close(w)
    text = b""
    deadline = time.time() + TOOL_DEADLINE
    while b"\n" not in text and time.time() < deadline and proc.poll() is None:
        ready, _, _ = select.select([r], [], [], 0.1)
        if ready:
            got = os.read(r, 64)
            if not got:
                break
            text += got
    os.close(r)
    if b"\n" not in text:
        proc.kill()
        proc.wait()
        fail("Xvfb did not say its display in time", os.path.join(work, "xvfb.log"))
    return proc, int(text.strip())


def server_socket(display):
    """A connection to the test's Xvfb on its local socket."""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.connect("/tmp/.X11-unix/X%d" % display)
    except OSError:
        s.close()
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.connect("\0/tmp/.X11-unix/X%d" % display)
    return s


class Relay:
    """A TCP listener on 127.0.0.1:6000+N (self.display = N) that passes connections to the
    X server. mode "stays" passes every connection; "refused" and "reset" pass them until
    the first passed one has closed, then close the listener ("refused") or take and close
    each new one at once ("reset"); "none" takes no connection (its port is let go at
    once, so a connection is refused)."""

    def __init__(self, xdisplay, mode):
        self.xdisplay, self.mode = xdisplay, mode
        self.lock = threading.Lock()
        self.clients = []       # the passed connections from morvek still open here
        self.closed_one = False  # a passed connection has closed
        self.passed = self.turned_away = 0
        self.stop = False
        self.listener = None
        for n in range(300, 600):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            try:
                s.bind(("127.0.0.1", 6000 + n))
            except OSError:
                s.close()
                continue
            s.listen(16)
            s.settimeout(0.1)
            self.listener, self.display = s, n
            break
        if not self.listener:
            fail("no free TCP port for the relay")
        if mode == "none":
            self.listener.close()
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def gone(self):
        """Whether a passed connection has closed: read at the moment a new one comes, from
        the sockets themselves (a close shows there at once, before the relay's own
        readers notice it)."""
        with self.lock:
            if self.closed_one:
                return True
            for c in self.clients:
                ready, _, _ = select.select([c], [], [], 0)
                if ready and c.recv(1, socket.MSG_PEEK) == b"":
                    return True
        return False

    def serve(self):
        while not self.stop:
            try:
                conn, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            if self.mode != "stays" and self.gone():
                self.turned_away += 1
                conn.close()
                if self.mode == "refused":
                    self.listener.close()
                    return
                continue
            self.passed += 1
            server = server_socket(self.xdisplay)
            with self.lock:
                self.clients.append(conn)
            threading.Thread(target=self.pump, args=(conn, server, True), daemon=True).start()
            threading.Thread(target=self.pump, args=(server, conn, False), daemon=True).start()

    def pump(self, src, dst, from_client):
        while True:
            try:
                data = src.recv(65536)
            except OSError:
                data = b""
            if not data:
                break
            try:
                dst.sendall(data)
            except OSError:
                break
        with self.lock:
            if from_client:
                self.closed_one = True
                if src in self.clients:
                    self.clients.remove(src)
            for s in (src, dst):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def close(self):
        self.stop = True
        try:
            self.listener.close()
        except OSError:
            pass
        self.thread.join(TOOL_DEADLINE)


def env_for(work, relay, extra):
    """The run's environment: the relay as the display, no video driver asked for, and the
    X and cache files in the work folder."""
    env = {"DISPLAY": "127.0.0.1:%d" % relay.display, "XAUTHORITY": os.path.join(work, "no-xauthority"),
           "XDG_RUNTIME_DIR": os.path.join(work, "runtime"), "XDG_CACHE_HOME": os.path.join(work, "cache"),
           "PATH": os.path.join(work, "nobin")}
    env.update(extra)
    return env


UNSET = ("SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "MORVEK_RUN_FRAMES", "MORVEK_NO_LAUNCHER",
         "MORVEK_LAUNCHER_REFUSE_FULLSCREEN")


def gone_case(work, xdisplay, tag, mode, extra, status_wanted, said):
    """A launcher run with the display gone after the start's look: the launcher says so,
    and the run ends with status_wanted having said `said`."""
    relay = Relay(xdisplay, mode)
    try:
        log = os.path.join(work, "%s.log" % tag)
        run = Morvek(work, ["--launcher", "demo.sfc"], log, env_for(work, relay, extra), unset=UNSET, name=tag)
        status, text = run.finish("the display went away")
    finally:
        relay.close()
    if mode != "none" and (relay.passed < 1 or relay.turned_away < 1):
        fail("%s: the relay passed %d and turned away %d connections; the case did not happen" %
             (tag, relay.passed, relay.turned_away), log)
    if "launcher: opening GUI" not in text or LAUNCHER_GONE not in text:
        fail("%s: the launcher did not say that it found no desktop" % tag, log)
    if status != status_wanted or said not in text:
        fail("%s: status %d (not %d) or %r not said" % (tag, status, status_wanted, said), log)


def stays_case(work, xdisplay):
    """The relay passing everything: the launcher's window shows, Escape ends the run."""
    relay = Relay(xdisplay, "stays")
    log = os.path.join(work, "stays.log")
    env = env_for(work, relay, {})
    try:
        with Morvek(work, ["--launcher", "demo.sfc"], log, env, unset=UNSET, name="stays") as run:
            tool_env = dict(os.environ, DISPLAY=env["DISPLAY"], XAUTHORITY=env["XAUTHORITY"])

            def window():
                r = run_tool(["xdotool", "search", "--onlyvisible", "--name", "Launcher"], check=False, env=tool_env)
                return r.stdout.split()[0] if r.stdout.split() else None
            win = wait_for(window, run.proc)
            if not win:
                run.fail("no launcher window appeared through the relay")
            run_tool(["xdotool", "windowfocus", "--sync", win], check=False, env=tool_env)
            run_tool(["xdotool", "key", "Escape"], check=False, tries=1, env=tool_env)
            status, text = run.finish("Escape", timeout=EFFECT_DEADLINE)
    finally:
        relay.close()
    if status != 0 or "exit: player quit from the launcher" not in text or LAUNCHER_GONE in text:
        fail("stays: the launcher through the relay ended with status %d" % status, log)


def main():
    exe, demo = sys.argv[1], sys.argv[2]
    if not shutil.which("Xvfb") or not shutil.which("xdotool"):
        print("skipped: Xvfb or xdotool is not installed")
        return
    work = window_support.work_folder("display_gone_", exe, demo)
    for sub in ("nobin", "runtime", "cache"):
        os.makedirs(os.path.join(work, sub))
    os.chmod(os.path.join(work, "runtime"), 0o700)
    xvfb, xdisplay = start_xvfb(work)
    try:
        cases = [
            ("refused", "refused", {}, 1, NO_DISPLAY),
            ("reset", "reset", {}, 1, NO_DISPLAY),
            ("bounded", "none", {"MORVEK_RUN_FRAMES": "20"}, 0, "exit: RUN_FRAMES reached after 20 frames"),
        ]
        for tag, mode, extra, status, said in cases:
            gone_case(work, xdisplay, tag, mode, extra, status, said)
        stays_case(work, xdisplay)
    finally:
        xvfb.terminate()
        try:
            xvfb.wait(timeout=TOOL_DEADLINE)
        except subprocess.TimeoutExpired:
            xvfb.kill()
            xvfb.wait()
    print("ok: with the display gone after the start's look (%d cases) the launcher says it found no desktop and "
          "the run goes on and ends; with the display there its window opens and Escape ends the run" % len(cases))
    shutil.rmtree(work)


main()
