#!/usr/bin/env python3
"""Runs the mod runtime through mods_runtime_driver the way the host and a launcher do:
installs archives that zipfile writes, initialises with bad and good target identities,
commits with ROMs and MSU-1 packs, and reads back what the core's variant registry got.

usage: runtime_driver_check.py DRIVER WORK_DIR
"""

import hashlib
import json
import os
import shutil
import subprocess
import sys
import zipfile

GAME = "title"
ROM = bytes((i * 7 + 3) & 0xFF for i in range(0x8000))
SHA = hashlib.sha256(ROM).hexdigest()
FAILURES = []


def check(what, got, want):
    if got != want:
        FAILURES.append(f"{what}: got {got!r}, want {want!r}")


def q(text):
    """One argument of a verb line."""
    return json.dumps(str(text))


def manifest(pid, version, body=""):
    return (f'format_version = 1\nid = "{pid}"\nversion = "{version}"\nname = "{pid}"\n'
            f'[[target]]\ngame_id = "{GAME}"\nrom_sha256 = "{SHA}"\n' + body)


def archive(path, entries):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            z.writestr(name, data)


class Run:
    """The blocks of one driver run: [(verb line, [(key, value), ...]), ...]."""

    def __init__(self, driver, lines, env, cwd=None):
        proc = subprocess.run([driver], input="\n".join(lines) + "\n", capture_output=True, text=True,
                              env=env, cwd=cwd, timeout=60)
        self.text = proc.stdout
        if proc.returncode != 0:
            FAILURES.append(f"driver exit {proc.returncode}:\n{proc.stdout}{proc.stderr}")
        self.blocks = []
        for line in proc.stdout.splitlines():
            if line.startswith("> "):
                self.blocks.append((line[2:], []))
            elif self.blocks and ": " in line:
                key, _, value = line.partition(": ")
                self.blocks[-1][1].append((key, json.loads(value)))
            else:
                FAILURES.append(f"not a result line: {line!r}")
        if len(self.blocks) != len([l for l in lines if l.strip() and not l.lstrip().startswith("#")]):
            FAILURES.append("not every verb ran:\n" + proc.stdout)
        self.next = 0

    def take(self, verb):
        """The results of the next block, which must be `verb`, as a dict of lists."""
        if self.next >= len(self.blocks):
            FAILURES.append(f"no block {self.next + 1} for {verb}")
            return {}
        line, pairs = self.blocks[self.next]
        self.next += 1
        if line.split(" ", 1)[0] != verb:
            FAILURES.append(f"block {self.next}: {line!r} is not {verb}")
        out = {}
        for k, v in pairs:
            out.setdefault(k, []).append(v)
        return out


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as e:
        return str(e)


def one(block, key):
    values = block.get(key, [])
    return values[0] if len(values) == 1 else ("(missing)" if not values else values)


def main():
    driver, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    shutil.rmtree(work, ignore_errors=True)
    mods = os.path.join(work, "mods")
    state_file = os.path.join(mods, "state.toml")
    os.makedirs(work)
    env = {k: v for k, v in os.environ.items() if k != "MORVEK_MSU1"}

    headered = os.path.join(work, "headered.smc")
    other = os.path.join(work, "other.sfc")
    with open(headered, "wb") as f:
        f.write(bytes(512) + ROM)
    with open(other, "wb") as f:
        f.write(ROM[:-1] + b"\x00")
    pack_dir = os.path.join(work, "msu_pack")
    os.makedirs(pack_dir)

    pokes = ",".join(f"{0x7E0000 + i}={i + 1}" for i in range(8))
    body = ('[[feature]]\nid = "music"\nname = "Music"\n'
            '[[resource]]\nfeature = "music"\nid = "pack"\nlabel = "MSU-1 pack"\nformat = "folder"\n'
            'identity = "snes.msu1.pack"\nrequired = false\n'
            f'[[resource]]\nfeature = "music"\nid = "src"\nlabel = "Source"\nsha256 = "{SHA}"\nrequired = false\n'
            '[[patch]]\nfeature = "music"\nid = "fix"\nfile = "patches/fix.ips"\n'
            f'target_sha256 = "{SHA}"\n'
            '[[variant]]\nfeature = "music"\nid = "first"\nmodule = "m_first"\nsource_rom = "src"\n'
            'patch = "fix"\nselector_wram = "0x100=3"\nboot_entry = 0x008000\n'
            '[[variant]]\nfeature = "music"\nid = "builtin_v"\nmodule = "m_builtin"\n'
            f'[[variant]]\nfeature = "music"\nid = "poked"\nmodule = "m_poked"\nboot_pokes = "{pokes}"\n')
    good = os.path.join(work, "a.snesmod")
    archive(good, [("manifest.toml", manifest("a.b", "1.0", body)), ("patches/fix.ips", b"PATCHEOF")])
    nested = os.path.join(work, "nested.snesmod")
    archive(nested, [("inner/manifest.toml", manifest("n.n", "1.0"))])
    as_zip = os.path.join(work, "a.zip")
    shutil.copy(good, as_zip)
    hooks = os.path.join(work, "hooks.snesmod")
    archive(hooks, [("manifest.toml", manifest(
        "c.d", "1.0", '[[feature]]\nid = "hooks"\nname = "Hooks"\ndefault_enabled = true\n'
        '[[plugin]]\nfeature = "hooks"\nid = "test.a"\n[[plugin]]\nfeature = "hooks"\nid = "test.b"\n'
        '[[plugin]]\nfeature = "hooks"\nid = "test.c"\n'))])

    # The start of a run: bad identities first, then installation and a good start.
    r = Run(driver, [
        f"init {q(mods)} {q(GAME)} {q(SHA.upper())}",
        "provider",
        f"commit {q(other)}",
        f"exists {q(state_file)}",
        f'init {q(mods)} "" {q(SHA)}',
        f"install {q(mods)} {q(as_zip)}",
        f"install {q(mods)} {q(nested)}",
        f"install {q(mods)} {q(good)}",
        f"install {q(mods)} {q(good)}",
        f"ls {q(mods)}",
        "builtin builtin_v",
        f"init {q(mods)} {q(GAME)} {q(SHA)}",
        "packages",
        "variants",
        "setenv MORVEK_MSU1 /user/pack",
        f"commit {q(other)}",
        f"exists {q(state_file)}",
        f"commit {q(headered)}",
        f"exists {q(state_file)}",
        "env MORVEK_MSU1",
        "variants",
    ], env)
    b = r.take("init")
    check("upper-case digest", (one(b, "result"), one(b, "last_error")), (0, "invalid SNES mod target identity"))
    check("no provider while unavailable", one(r.take("provider"), "provider"), None)
    b = r.take("commit")
    check("commit while unavailable", (one(b, "result"), one(b, "last_error")), (1, "invalid SNES mod target identity"))
    check("nothing written while unavailable", one(r.take("exists"), "exists"), 0)
    b = r.take("init")
    check("empty game id", (one(b, "result"), one(b, "last_error")), (0, "invalid SNES mod target identity"))
    b = r.take("install")
    check(".zip refused", (one(b, "result"), one(b, "error"), one(b, "id")),
          (0, "SNES mod archives must use the .snesmod extension", "(unset)"))
    b = r.take("install")
    check("nested manifest", (one(b, "result"), one(b, "error")), (0, "archive has no root manifest.toml"))
    b = r.take("install")
    check("install", (one(b, "result"), one(b, "id"), one(b, "version"), one(b, "error")), (1, "a.b", "1.0", ""))
    b = r.take("install")
    check("installed twice", (one(b, "result"), one(b, "error")), (0, "a.b 1.0 is already installed"))
    check("only packages/ in the mods folder", r.take("ls").get("entry"), ["packages"])
    check("the patch file is in place", read(os.path.join(mods, "packages/a.b/1.0/patches/fix.ips")), b"PATCHEOF")
    check("builtin added", one(r.take("builtin"), "result"), 1)
    b = r.take("init")
    check("good start", (one(b, "result"), one(b, "last_error")), (1, ""))
    check("the title's variant is kept",
          "[variant] package variant 'builtin_v' collides with the title's builtin variant; ignored" in b.get("stderr", []),
          True)
    b = r.take("packages")
    check("packages", [p for p in b.get("package", []) if p["id"] == "a.b"], [{"id": "a.b", "version": "1.0", "enabled": []}])
    check("resolution", one(b, "resolution_ok"), 1)

    def check_variants(b, when):
        got = {v["id"]: v for v in b.get("variant", [])}
        check(when + ": variant ids", [v["id"] for v in b.get("variant", [])], ["builtin_v", "first", "poked"])
        check(when + ": the title's variant is untouched", (got["builtin_v"]["builtin"], got["builtin_v"]["module"]),
              (True, "builtin"))
        first = got["first"]
        check(when + ": first", (first["module"], first["package_id"], first["feature_id"], first["source_rom"],
                                 first["source_rom_sha256"], first["patch_sha256"], first["selector_wram"],
                                 first["boot_entry"], first["boot_poke_count"]),
              ("m_first", "a.b", "music", "src", SHA, SHA, [0x100, 3], 0x8000, 0))
        check(when + ": defaults", (first["display_name"], first["save_namespace"], first["selector_group"]),
              ("first", "first", "default"))
        check(when + ": patch path", os.path.realpath(first["patch_path"]),
              os.path.realpath(os.path.join(mods, "packages/a.b/1.0/patches/fix.ips")))
        check(when + ": boot pokes", got["poked"]["boot_pokes"], [[0x7E0000 + i, i + 1] for i in range(8)])

    check_variants(r.take("variants"), "after init")
    r.take("setenv")
    b = r.take("commit")
    check("another ROM", (one(b, "result"), one(b, "last_error")),
          (0, "The selected ROM does not match this mod catalog target."))
    check("refused commit writes no state", one(r.take("exists"), "exists"), 0)
    b = r.take("commit")
    check("the dump behind a copier header", (one(b, "result"), one(b, "last_error")), (1, ""))
    check("state written", one(r.take("exists"), "exists"), 1)
    check("no enabled pack removes MORVEK_MSU1", one(r.take("env"), "env"), None)
    check_variants(r.take("variants"), "after commit")

    # The pack enabled through the state file: a missing folder fails the commit and leaves
    # the variable alone; an existing one is exported.
    def state(path):
        with open(os.path.join(mods, "state.toml"), "w") as f:
            f.write('format_version = 1\n[[package]]\nid = "a.b"\nversion = "1.0"\n'
                    '[[feature]]\npackage_id = "a.b"\nid = "music"\nenabled = true\n'
                    f'[[resource]]\npackage_id = "a.b"\nfeature_id = "music"\nid = "pack"\npath = {q(path)}\n')

    for folder, ok, want_env, want_error in [(os.path.join(work, "no_such_pack"), 0, "/user/pack", "Folder not found"),
                                             (pack_dir, 1, pack_dir, "")]:
        state(folder)
        r = Run(driver, [f"init {q(mods)} {q(GAME)} {q(SHA)}", "setenv MORVEK_MSU1 /user/pack", 'commit ""',
                         "env MORVEK_MSU1"], env)
        check("pack: init", one(r.take("init"), "result"), 1)
        r.take("setenv")
        b = r.take("commit")
        check(f"pack {folder}: commit", (one(b, "result"), one(b, "last_error")), (ok, want_error))
        check(f"pack {folder}: MORVEK_MSU1", one(r.take("env"), "env"), want_env)

    # Plugins: a diagnostic for an unknown one refuses the plan; registered, the first tick hook
    # throws and the next is skipped; the filter consumes only $2141.
    os.remove(state_file)
    r = Run(driver, [
        f"install {q(mods)} {q(hooks)}",
        f"init {q(mods)} {q(GAME)} {q(SHA)}",
        'commit ""',
        f"exists {q(state_file)}",
        "plugin test.a throw", "plugin test.b tick", "plugin test.c filter",
        f"init {q(mods)} {q(GAME)} {q(SHA)}",
        'commit ""',
        "activate",
        "tick",
        "apu 0x2141 7",
        "apu $2142 8",
    ], env)
    check("hooks installed", one(r.take("install"), "result"), 1)
    check("unknown plugins do not stop the start", one(r.take("init"), "result"), 1)
    b = r.take("commit")
    check("unknown plugins refuse the plan", (one(b, "result"), one(b, "last_error")),
          (0, "Resolve the highlighted mod conflicts before Play."))
    check("no state after a refused plan", one(r.take("exists"), "exists"), 0)
    for _ in range(3):
        check("plugin registered", one(r.take("plugin"), "result"), 1)
    r.take("init")
    check("plan with plugins", one(r.take("commit"), "result"), 1)
    b = r.take("activate")
    check("activation", (one(b, "frame_tick_hooks"), one(b, "apu_write_filters")), (2, 1))
    b = r.take("tick")
    check("throwing tick", (b.get("stderr"), b.get("hook"), one(b, "last_error")),
          (["mods: snes_mod_runtime_frame_tick_c failed: test plugin tick failed"], None,
           "Mods are unavailable: test plugin tick failed"))
    b = r.take("apu")
    check("filter consumes $2141", (one(b, "result"), b.get("hook")), (1, [{"filter": 0x2141, "value": 7}]))
    b = r.take("apu")
    check("filter passes $2142", (one(b, "result"), b.get("hook")), (0, [{"filter": 0x2142, "value": 8}]))

    # A null mods folder is "mods" below the working directory; replacing an installed
    # version swaps it whole.
    with open(os.path.join(mods, "packages/a.b/1.0/stale.txt"), "w") as f:
        f.write("old copy")
    r = Run(driver, [f"init @null {q(GAME)} {q(SHA)}", "packages", f"install mods {q(good)} replace",
                     f"exists {q(os.path.join(mods, 'packages/a.b/1.0/stale.txt'))}", "ls mods"], env, cwd=work)
    check("null mods folder", one(r.take("init"), "result"), 1)
    check("null mods folder: packages", sorted(p["id"] for p in r.take("packages").get("package", [])
                                               if not p["id"].startswith("morvek.")), ["a.b", "c.d"])
    b = r.take("install")
    check("replace", (one(b, "result"), one(b, "id"), one(b, "version")), (1, "a.b", "1.0"))
    check("replace: the old copy is gone", one(r.take("exists"), "exists"), 0)
    check("replace: nothing left beside packages/", [e for e in r.take("ls").get("entry", []) if e != "state.toml"],
          ["packages"])

    # A line that is not a verb ends the run with status 2 and the help.
    proc = subprocess.run([driver, "no_such_verb", "last_error"], capture_output=True, text=True, timeout=60)
    check("unknown verb status", proc.returncode, 2)
    check("unknown verb stops the run", "last_error:" in proc.stdout, False)

    if FAILURES:
        print("\n".join(FAILURES))
        return 1
    print("ok: runtime driver sequence")
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
