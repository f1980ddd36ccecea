#!/usr/bin/env python3
"""Runs the provider table through mods_runtime_driver the way a launcher does: installs
archives that zipfile writes, lists packages, versions, features, options, resources and
diagnostics, selects and enables, sets options and paths, removes versions (and never
anything else), commits, and starts again over what the commit wrote.

usage: provider_driver_check.py DRIVER WORK_DIR
"""

import os
import shutil
import sys

from runtime_driver_check import FAILURES, GAME, SHA, Run, archive, check, manifest, one, q

ENGINE = "morvek.diagnostics.coverage"


def feature(fid, extra=""):
    return f'[[feature]]\nid = "{fid}"\nname = "{fid}"\n{extra}'


def resource(fid, rid, extra=""):
    return f'[[resource]]\nfeature = "{fid}"\nid = "{rid}"\nlabel = "{rid}"\n{extra}'


def main():
    driver, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    shutil.rmtree(work, ignore_errors=True)
    mods = os.path.join(work, "mods")
    os.makedirs(work)
    env = {k: v for k, v in os.environ.items() if k != "MORVEK_MSU1"}
    init = f"init {q(mods)} {q(GAME)} {q(SHA)}"

    keep = os.path.join(mods, "keep")
    os.makedirs(keep)
    with open(os.path.join(keep, "file"), "w") as f:
        f.write("kept")
    media = os.path.join(work, "media")
    os.makedirs(media)

    options = ('[[option]]\nfeature = "main"\nid = "fast"\nlabel = "Fast mode"\n'
               '[[option]]\nfeature = "main"\nid = "lang"\nlabel = "Language"\ntype = "choice"\ndefault = "en"\n'
               '[[option.choice]]\nvalue = "en"\nlabel = "English"\n[[option.choice]]\nvalue = "de"\nlabel = "Deutsch"\n')
    author = "w" * 200
    arc = {}
    for name, text in [
        ("v19", manifest("a.b", "1.9.0", feature("main") + options)),
        ("v110", manifest("a.b", "1.10.0", feature("main") + options)),
        ("engine", manifest(ENGINE, "2.0", feature("main"))),
        ("needs", manifest("n.r", "1.0", feature("f", "default_enabled = true\n") + resource("f", "r1") +
                           resource("f", "r2"))),
        ("shared_a", manifest("s.a", "1", feature("f") + resource("f", "pack", 'shared_key = "k"\nformat = "folder"\n'))),
        ("shared_b", manifest("s.b", "1", feature("g") + resource("g", "media", 'shared_key = "k"\nformat = "folder"\n'))),
        ("author", f'format_version = 1\nid = "w.w"\nversion = "1"\nname = "w"\nauthor = "{author}"\n'
                   f'[[target]]\ngame_id = "{GAME}"\nrom_sha256 = "{SHA}"\n' + feature("main")),
    ]:
        arc[name] = os.path.join(work, name + ".snesmod")
        archive(arc[name], [("manifest.toml", text)])

    bad_removals = [("..", ".."), ("a.b", "../../keep"), ("a/b", "1.9.0"), ("a.b", ".."), (keep, "x"), ("a.b", keep)]
    r = Run(driver, [
        "provider",
        init,
        "provider_packages",
        "provider_features",
        f"provider_install {q(arc['v19'])}",
        f"provider_install {q(arc['v19'])}",
        f"provider_install {q(arc['v110'])}",
        "provider_versions a.b",
        "provider_select a.b 1.9.0",
        "provider_select a.b 2.0",
        "provider_versions a.b",
        f"provider_install {q(arc['engine'])}",
        f"exists {q(os.path.join(mods, 'packages', ENGINE))}",
        "provider_enable a.b 1",
        "provider_versions a.b",
        "provider_remove a.b 1.9.0",
        *[f"provider_remove {q(i)} {q(v)}" for i, v in bad_removals],
        f"ls {q(keep)}",
        f"provider_remove {ENGINE} 1.0.0",
        "provider_remove a.b 1.10.0",
        "provider_feature_set_option a.b main fast yes",
        "provider_feature_set_option a.b main lang de",
        "provider_set_option a.b fast true",
        "provider_options a.b main",
        f"provider_install {q(arc['needs'])}",
        "provider_diagnostics n.r f",
        "provider_commit \"\"",
        "provider_feature_enable n.r f 0",
        f"provider_install {q(arc['shared_a'])}",
        f"provider_install {q(arc['shared_b'])}",
        f"provider_set_path s.a f pack {q(media)}",
        "provider_resources s.b g",
        f"provider_install {q(arc['author'])}",
        "provider_packages",
        "provider_commit \"\"",
    ], env)

    check("no table before init", one(r.take("provider"), "provider"), None)
    check("init", one(r.take("init"), "result"), 1)
    check("engine alone: no package", one(r.take("provider_packages"), "count"), 0)
    b = r.take("provider_features")
    check("engine alone: one feature", one(b, "count"), 1)
    f = one(b, "feature")
    check("engine alone: the capture feature", (f["package_id"], f["feature_id"], f["status"], f["locked"], f["enabled"]),
          (ENGINE, "capture", "Disabled (default)", 1, 0))
    b = r.take("provider_install")
    check("install 1.9.0", (one(b, "result"), one(b, "error")), (1, ""))
    b = r.take("provider_install")
    check("install twice", (one(b, "result"), one(b, "error")), (0, "a.b 1.9.0 is already installed"))
    check("install 1.10.0", one(r.take("provider_install"), "result"), 1)
    check("the new version is active", r.take("provider_versions").get("version"),
          [{"version": "1.10.0", "selected": 1, "removable": 1}, {"version": "1.9.0", "selected": 0, "removable": 1}])
    check("select", one(r.take("provider_select"), "result"), 1)
    b = r.take("provider_select")
    check("select an unknown version", (one(b, "result"), one(b, "error")), (0, "Unknown package version."))
    check("selected", [v["selected"] for v in r.take("provider_versions").get("version", [])], [0, 1])
    b = r.take("provider_install")
    check("the engine-owned id is refused", (one(b, "result"), one(b, "error")),
          (0, "Coverage Capture is an engine-owned mod; it cannot be replaced by a package."))
    check("and taken back out", one(r.take("exists"), "exists"), 0)
    check("enable", one(r.take("provider_enable"), "result"), 1)
    check("the enabled active version is kept", [v["removable"] for v in r.take("provider_versions").get("version", [])],
          [1, 0])
    b = r.take("provider_remove")
    check("remove the enabled active version", (one(b, "result"), one(b, "error")),
          (0, "Disable this package's features before removing it."))
    for i, v in bad_removals:
        b = r.take("provider_remove")
        check(f"remove {i!r} {v!r}", (one(b, "result"), one(b, "error")), (0, "Cannot remove package version."))
    check("the sentinel folder is intact", r.take("ls").get("entry"), ["file"])
    b = r.take("provider_remove")
    check("the engine-owned package is not removed", (one(b, "result"), one(b, "error")),
          (0, "Cannot remove package version."))
    b = r.take("provider_remove")
    check("remove the other version", (one(b, "result"), one(b, "error")), (1, ""))
    b = r.take("provider_feature_set_option")
    check("boolean yes", (one(b, "result"), one(b, "error")), (0, "Fast mode must be true or false"))
    check("choice", one(r.take("provider_feature_set_option"), "result"), 1)
    b = r.take("provider_set_option")
    check("package option", (one(b, "result"), one(b, "error")),
          (0, "Package-level options are not used; edit the feature."))
    opts = {o["id"]: o for o in r.take("provider_options").get("option", [])}
    check("option values", (opts["fast"]["value"], opts["lang"]["value"], opts["lang"]["default_value"]),
          ("false", "de", "en"))
    check("choices", opts["lang"]["choices"], [{"value": "en", "label": "English"}, {"value": "de", "label": "Deutsch"}])
    r.take("provider_install")
    b = r.take("provider_diagnostics")
    check("two diagnostics", (one(b, "count"), [d["key"] for d in b.get("diagnostic", [])], one(b, "past_end")),
          (2, ["resource:r1", "resource:r2"], 0))
    b = r.take("provider_commit")
    check("a diagnostic refuses the commit", (one(b, "result"), one(b, "error")),
          (0, "Resolve the highlighted mod conflicts before Play."))
    r.take("provider_feature_enable")
    r.take("provider_install")
    r.take("provider_install")
    check("set a shared path", one(r.take("provider_set_path"), "result"), 1)
    res = one(r.take("provider_resources"), "resource")
    check("the other package sees it", (res["path"], res["status"], res["ok"]), (media, "Selected", 1))
    r.take("provider_install")
    pkgs = {p["id"]: p for p in r.take("provider_packages").get("package", [])}
    check("listed packages", sorted(pkgs), ["a.b", "n.r", "s.a", "s.b", "w.w"])
    check("a 200-byte author", pkgs["w.w"]["author"], author[:95])
    check("enabled package", (pkgs["a.b"]["status"], pkgs["a.b"]["version"]), ("Enabled", "1.9.0"))
    b = r.take("provider_commit")
    check("commit", (one(b, "result"), one(b, "error")), (1, ""))

    # The next start reads back what the commit wrote; versions the scan leaves out are
    # listed and can be removed.
    def put(path, text):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    put(os.path.join(mods, "packages/a.b/3.0/manifest.toml"), manifest("a.b", "3.0.0", feature("main")))
    broken = os.path.join(mods, "packages/broken/1.0/manifest.toml")
    put(broken, manifest("other", "1.0", feature("main")))
    r = Run(driver, [init, "provider_versions a.b", "provider_options a.b main", "provider_packages",
                     "provider_versions broken", "provider_package -1", "provider_remove a.b 3.0",
                     "provider_remove broken 1.0", "provider_packages", f"exists {q(os.path.dirname(broken))}"], env)
    check("restart", one(r.take("init"), "result"), 1)
    check("versions after the restart", r.take("provider_versions").get("version"),
          [{"version": "1.9.0", "selected": 1, "removable": 0}, {"version": "3.0", "selected": 0, "removable": 1}])
    opts = {o["id"]: o["value"] for o in r.take("provider_options").get("option", [])}
    check("option kept by the state file", opts["lang"], "de")
    pkgs = {p["id"]: p for p in r.take("provider_packages").get("package", [])}
    p = pkgs.get("broken", {})
    check("package without a good version",
          (p.get("needs_attention"), p.get("status"), p.get("description"), p.get("not_engine_owned")),
          (1, "Needs attention", "package directory does not match manifest: " + broken, 1))
    check("its version", r.take("provider_versions").get("version"),
          [{"version": "1.0", "selected": 0, "removable": 1}])
    check("a negative index", one(r.take("provider_package"), "result"), 0)
    check("remove a left-out version", one(r.take("provider_remove"), "result"), 1)
    check("remove the package without a good version", one(r.take("provider_remove"), "result"), 1)
    check("left-out package gone", sorted(p["id"] for p in r.take("provider_packages").get("package", [])),
          ["a.b", "n.r", "s.a", "s.b", "w.w"])
    check("its folder gone", one(r.take("exists"), "exists"), 0)

    if FAILURES:
        print("\n".join(FAILURES))
        return 1
    print("ok: provider driver sequence")
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
