#!/usr/bin/env python3
"""Writes the config.ini fuzz target's seeds into corpus_config/ beside this script, each a
config.ini with the files it brings along in the target's input form (config.ini first,
then a line "@@file NAME" before each further one: config.local.ini, the overlay, or a
file an "!include" line names):
- the text the program writes at a first start (tests/host/fixtures/config_template.ini,
  which the writer's tests hold equal to host_default_config_text), and its F7/F8 form;
- the files the writer makes: over the template, and from the rows alone;
- the file the launcher writes where there is none (its sections one blank line apart);
- the template with comments beside values and commented-out keys, with CR/LF line ends,
  with a byte-order mark, and both with an overlay;
- duplicate sections and keys, every section name the reader knows (and ones it does
  not), [KeyMap] and [GamepadMap] rows of every kind, the old values the start-up
  migrates, and headers and lines the reader and writer must both take apart alike;
- "!include" lines: a chain, a name in quotes, a file included twice and itself, the
  overlay including config.ini.
Deterministic: running it again writes the same bytes. The inputs the fuzzer found later,
and those that showed a fault, sit beside these under their own names.

usage: make_config_corpus.py
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
FIXTURES = os.path.join(ROOT, "tests", "host", "fixtures")
OUT = os.path.join(HERE, "corpus_config")


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


def seed(config, *files):
    """config.ini's bytes, then (name, bytes) pairs."""
    out = config
    for name, data in files:
        if out and not out.endswith(b"\n"):
            out += b"\n"
        out += b"@@file " + name.encode() + b"\n" + data
    return out


TEMPLATE = fixture("config_template.ini")


def f7f8(text):
    start = text.index(b"SaveStateMenu = F11\n")
    load = text.index(b"\nLoad =", start) + 1
    after = text.index(b"\n", load) + 1
    return (text[:start] + b"SaveStateMenu = F7\nRewind = F8\nLoad = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\n" +
            text[after:])


LAUNCHER_NEW = b"""[General]
Autosave = 0
DisableFrameDelay = 0
SkipLauncher = 0
RunAhead = 0

[Graphics]
DisplayAspect = 16:9
Widescreen = 1
IgnoreAspectRatio = 0
Fullscreen = 1
WindowScale = 4
NewRenderer = 0
LinearFiltering = 0
Shader = assets/shaders/crt-soft.glslp
NoSpriteLimits = 1
OutputMethod = OpenGL
FrameBlend = 0
VSync = 2
Renderer = opengl

[Sound]
EnableAudio = 1
Volume = 85
AudioFreq = 48000
AudioChannels = 2
AudioSamples = 2048

[KeyMap]
Fullscreen = Alt+Return
Turbo = Tab
Reset = Ctrl+r
Pause = Shift+p
ToggleWidescreen = Alt+w
SaveStateMenu = F11
Rewind = F12

[GamepadMap]
EnableGamepad1 = true
EnableGamepad2 = false
Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb
"""

COMMENTED = b"""# My settings. Do not lose these lines.
[General]
Autosave = 1   # keep my progress
# RunAhead = 2
SkipLauncher = yes # straight into the game

[Graphics]
WindowScale = 3   # I want 3x, not bigger
  #  Fullscreen = 1
Fullscreen = 0 # windowed at work
DisplayAspect = 8:7 # pixel-perfect
VSync = adaptive # no stutter
Shader = assets/shaders/crt-soft.glslp # the CRT look
Renderer = auto
LinearFilter = 1 # (a key only [Video] knows)

[Sound]
# EnableAudio = 0
EnableAudio = 1
# AudioFreq = 48000
Volume = 80 # quiet at night
Volume=70#no blanks
Volume =   # set me

[GamepadMap]
EnableGamepad1 = true # the pad on the left
EnableGamepad2 = off
GamepadDeadzone = 4000 # a worn stick

[Netplay]
PlayerName = Ann # that's me

[Controller]
SourceP1 = 2 # pad
SourceP2 = 1
"""

DUPLICATES = b"""[Sound]
Volume = 10
EnableAudio = 1
[Graphics]
Fullscreen = 0
WindowScale = 2
[sound]
volume = 150
[SOUND]
# Volume = 5
AudioFreq = 44100
[Graphics]
windowscale = 4
VSYNC = 0
[GamepadMap]
EnableGamepad1 = true
[gamepadmap]
enablegamepad1 = false
EnableGamepad3 = true
[Controller]
SourceP1 = 1
[Controller]
sourcep1 = 2
SourceP3 = 3
SourceP = 1
SourceP9 = 2
"""

EVERY_SECTION = b"""[General]
Autosave = 2
DisableFrameDelay = 0
RunAhead = 9
DisplayPerfInTitle = true
EnableReferenceOracle = no
SkipLauncher = 1
Unknown = 1
[Graphics]
WindowSize = 1280x720
NewRenderer = 1
IgnoreAspectRatio = 0
DisplayAspect = SteamDeck
Fullscreen = 2
WindowScale = 300
OutputMethod = SDL-Software
LinearFiltering = on
NoSpriteLimits = off
Widescreen = 1
Shader =
FrameBlend = 1
VSync = yes
Renderer = a-renderer-name-longer-than-thirty-one-characters
RunAhead = 1
[Video]
FrameBlend = 0
Vsync = adaptive
Renderer = opengl
RunAhead = 3
LinearFilter = 0
Anything = goes
[Emulation]
VSync = 2
[Sound]
Volume = -5
EnableAudio = maybe
AudioFreq = 110000
AudioChannels = 6
AudioSamples = 3000
Msu1Enabled = 1
[KeyMap]
Turbo = Tab
[Features]
Anything = 1
[GamepadMap]
GamepadDeadzone = 32767
[Netplay]
PlayerName = a name that is longer than sixty-three characters, so it is cut to its field
[Controller]
RewindGesture = L2+R2
LauncherGesture = Back+Start+Guide
SourceP2 = 2
[Controller.030000005e040000e002000000000000]
A = b
[Rewind]
Enabled = 0
Depth = 120
Interval = 3
Other = 1
[Diagnostics]
ExposeCoverageMod = 1
CoverageCapture = true
Other = yes
[Foo]
Volume = 1
[keymap]
Reset = F10
"""

BINDINGS = b"""[KeyMap]
Fullscreen = Alt+Return, F11
Reset = Ctrl+r
Pause = Shift+p
PauseDimmed = p
Turbo = Tab
Load = F1, None, F3, (unbound), , F6, F7, F8
Save = Shift+F1,Shift+F2,Ctrl+Shift+F3,Alt+Ctrl+Shift+F4
SaveStateMenu = F5
Rewind = Backspace
Screenshot = F9
OpenLauncher = Ctrl+L
ToggleVSync = Alt+V
ToggleFrameBlend = Alt+B
ToggleRunAhead = Alt+R
ToggleWidescreen = Alt+W
DisplayPerf = Shift+Shift+Shift+F
ToggleRenderer = NoSuchKey
Controls = Up, Down, Left, Right, Right Shift, Return, X, Z, S, A, C, V
ControlsP2 = Keypad 8, Keypad 2, Keypad 4, Keypad 6, Keypad 0, Keypad Enter, L, K, O, I, U, P
[GamepadMap]
EnableGamepad1 = true
EnableGamepad2 = true
EnableGamepad3 = true
GamepadDeadzone = 3277
Controls =   DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb
ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, L1, R1
ControlsP3 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, L2, R2
ControlsP8 = Up, DpadDown
Reset = Back+A
Rewind = L2+R2 + A
Turbo = Back +Start
Pause = Guide
Screenshot = L3+R3
Load = Back+DpadUp, Back+DpadDown
"""

MIGRATIONS = b"""[Sound]
Msu1Enabled = 1
# Msu1Dir = msu
VolumeStep = 5
Volume=1
[KeyMap]
VolumeUp = Shift+=
VolumeDown = Shift+-, F6
[GamepadMap]
GamepadDeadzone = 10000
"""

ODD = (b"\xef\xbb\xbf[Sound] x\nVolume = 5\n[Sound\nVolume = 6\n  [Sound]  # the real one\r\r\n"
       b"Volume = 7\0 and a NUL\n" + b"# " + b"c" * 3000 + b"\n" + b"Odd = a\0b = c\n" +
       b"Latin1 = \xe9t\xe9 \xff\xfe\xc3\n[Graphics]]\nFullscreen = 1\n[Graphics\0]\nWindowScale = 9\n"
       b"[ Graphics ]\nVSync = 0\n[Graphics]\n\tFullscreen\t=\t2\t\nFullscreen# = 3\n#Fullscreen = 4\n"
       b"# last line without a line feed")

INCLUDE_TOP = b"""[Sound]
Volume = 10
!include extra.ini
Volume = 20
!include "my settings.ini"
!include extra.ini
!include config.ini
!include missing.ini
[Graphics]
Fullscreen = 1
!include a.ini
"""
INCLUDE_FILES = [
    ("extra.ini", b"AudioChannels = 1\n[Sound]\nVolume = 30\n[Graphics]\nWindowScale = 5\n"),
    ("my settings.ini", b"[GamepadMap]\nEnableGamepad2 = false\n!include a.ini\n"),
    ("a.ini", b"[Graphics]\nVSync = 0\n!include b.ini\n"),
    ("b.ini", b"[Sound]\nVolume = 40\n!include a.ini\n"),
]

OVERLAY = b"""[Graphics]
WindowScale = 5
DisplayAspect = 16:10
[Sound]
Volume = 40
[KeyMap]
Screenshot = F6
[GamepadMap]
GamepadDeadzone = 10000
Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, A, B, X, Y, Lb, Rb
"""

OVERLAY_INCLUDES_CONFIG = b"[General]\nRunAhead = 2\n!include config.ini\n[Sound]\nVolume = 55\n"


def crlf(text):
    return text.replace(b"\n", b"\r\n")


SEEDS = {
    "template.ini": TEMPLATE,
    "template_f7f8.ini": f7f8(TEMPLATE),
    "template_written.ini": fixture("config_template_written.ini"),
    "from_defaults.ini": fixture("config_from_defaults.ini"),
    "launcher_new_file.ini": LAUNCHER_NEW,
    "comments_beside_values.ini": COMMENTED,
    "template_crlf.ini": crlf(TEMPLATE),
    "template_bom.ini": b"\xef\xbb\xbf" + TEMPLATE,
    "bom_crlf_overlay.ini": seed(b"\xef\xbb\xbf" + crlf(COMMENTED), ("config.local.ini", b"\xef\xbb\xbf" + crlf(OVERLAY))),
    "template_overlay.ini": seed(TEMPLATE, ("config.local.ini", OVERLAY)),
    "duplicate_sections.ini": DUPLICATES,
    "every_section.ini": EVERY_SECTION,
    "bindings.ini": BINDINGS,
    "migrations.ini": seed(MIGRATIONS, ("config.local.ini", b"[KeyMap]\nVolumeUp = Shift+=\n")),
    "odd_lines.ini": ODD,
    "includes.ini": seed(INCLUDE_TOP, *INCLUDE_FILES),
    "overlay_includes_config.ini": seed(COMMENTED, ("config.local.ini", OVERLAY_INCLUDES_CONFIG)),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, data in sorted(SEEDS.items()):
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
