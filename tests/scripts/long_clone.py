#!/usr/bin/env python3
"""scripts/test.sh's long checkout under CI=true, run as CI runs it: `CI=true bash
scripts/test.sh` in a git checkout of a small project made of the real scripts/test.sh
and scripts/long_clone.sh, whose scripts/deps.sh counts its runs and whose `cmake` and
`ctest` (first on PATH) write down the folder they were started in. Each checkout has a
HOME of its own, so no one's git settings change.

- A checkout of the runner's own: the build runs in a checkout of the commit whose path
  is at least 200 characters long, scripts/deps.sh runs once, and ../shared is linked
  beside the long checkout.
- The next run after a new commit: the long checkout holds that commit, a file left in it
  is gone, its ignored build folder is kept.
- ../shared moved (now a link to another folder): the link beside the long checkout
  follows; ../shared gone: the link is gone too.
- A shallow checkout, a detached one, one whose long checkout was made by the earlier
  script (a clone with a .git folder of its own), one whose long checkout was removed by
  hand, and one moved to another folder (its long checkout's build folder kept): each
  runs its build in the long checkout at its commit.
- Run as root: a checkout owned by another user (nobody) that git's safe.directory
  trusts, where git refuses a fetch from the checkout ("detected dubious ownership");
  and the same run as that other user in a checkout root owns. Without root these two
  are skipped and said so.

Every command has a deadline.

usage: long_clone.py SCRIPTS_DIR
"""
import os
import pwd
import shutil
import stat
import subprocess
import sys
import tempfile

DEADLINE = 300
LONG = 200


class Failed(Exception):
    pass


def run(argv, cwd, env, user=None):
    if user is not None:
        argv = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups", "--"] + argv
    p = subprocess.run(argv, cwd=cwd, env=env, capture_output=True, text=True, timeout=DEADLINE,
                       stdin=subprocess.DEVNULL)
    if p.returncode != 0:
        raise Failed("%s in %s ended with %d:\n%s%s" % (" ".join(argv), cwd, p.returncode, p.stdout, p.stderr))
    return p.stdout


def git(env, cwd, *args):
    """The test's own git commands: it reads every checkout it made, whoever owns it."""
    return run(["git", "-c", "user.name=morvek test", "-c", "user.email=test@morvek.invalid",
                "-c", "safe.directory=*"] + list(args), cwd, env).strip()


class Project:
    """A temporary folder with a HOME, a bin folder of fake tools and the project's git
    repository, `top/project`, beside `top/shared`."""

    def __init__(self, root, scripts, tag):
        self.top = tempfile.mkdtemp(prefix="long_clone_%s_" % tag, dir=root)
        os.chmod(self.top, 0o755)
        self.home = os.path.join(self.top, "home")
        self.bin = os.path.join(self.top, "bin")
        self.log = os.path.join(self.top, "log")
        os.makedirs(self.home)
        os.makedirs(self.log)
        os.chmod(self.log, 0o777)
        os.makedirs(os.path.join(self.top, "shared", "roms"))
        os.makedirs(self.bin)
        for tool in ("cmake", "ctest"):
            path = os.path.join(self.bin, tool)
            with open(path, "w") as f:
                f.write('#!/bin/sh\necho "$PWD" >> "$LONG_CLONE_LOG/%s"\nmkdir -p build build-asan\n' % tool)
            os.chmod(path, 0o755)
        self.env = {
            "PATH": self.bin + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "GIT_CONFIG_NOSYSTEM": "1",
            "CI": "true",
            "LONG_CLONE_LOG": self.log,
            "LANG": "C",
        }
        self.repo = os.path.join(self.top, "project")
        os.makedirs(os.path.join(self.repo, "scripts"))
        for name in ("test.sh", "long_clone.sh"):
            shutil.copy(os.path.join(scripts, name), os.path.join(self.repo, "scripts", name))
        with open(os.path.join(self.repo, "scripts", "deps.sh"), "w") as f:
            f.write('echo "$PWD" >> "$LONG_CLONE_LOG/deps"\n')
        with open(os.path.join(self.repo, ".gitignore"), "w") as f:
            f.write("/build*/\n")
        git(self.env, self.top, "init", "-q", self.repo)
        self.commit("the project")

    def commit(self, what):
        with open(os.path.join(self.repo, "commit.txt"), "w") as f:
            f.write(what + "\n")
        git(self.env, self.repo, "add", "-A")
        git(self.env, self.repo, "commit", "-q", "-m", what)
        return git(self.env, self.repo, "rev-parse", "HEAD")

    def lines(self, name):
        try:
            with open(os.path.join(self.log, name)) as f:
                return f.read().split()
        except FileNotFoundError:
            return []

    def ci(self, checkout=None, user=None):
        """CI=true bash scripts/test.sh in checkout (the repository when None): the long
        checkout's path, after checking that deps.sh ran once and the build ran there at
        the checkout's commit."""
        checkout = checkout or self.repo
        for name in ("deps", "cmake", "ctest"):
            try:
                os.remove(os.path.join(self.log, name))
            except FileNotFoundError:
                pass
        out = run(["bash", os.path.join(checkout, "scripts", "test.sh")], checkout, self.env, user)
        if len(self.lines("deps")) != 1:
            raise Failed("scripts/deps.sh ran %d times, not once: %s" % (len(self.lines("deps")), self.lines("deps")))
        builds = set(self.lines("cmake"))
        if len(builds) != 1:
            raise Failed("cmake ran in %s, not in one folder\n%s" % (sorted(builds), out))
        clone = builds.pop()
        tests = set(self.lines("ctest"))
        if tests != {clone + "/build", clone + "/build-asan"}:
            raise Failed("ctest ran in %s, not in the build folders of %s" % (sorted(tests), clone))
        if len(clone) < LONG or not clone.startswith(os.path.realpath(checkout) + "/build-long/"):
            raise Failed("the build ran in %s (%d characters), not in build-long/ at %d or more" %
                         (clone, len(clone), LONG))
        if "(%d characters)" % len(clone) not in out:
            raise Failed("test.sh did not name the long checkout:\n" + out)
        want = git(self.env, checkout, "rev-parse", "HEAD")
        have = git(self.env, clone, "rev-parse", "HEAD")
        if have != want:
            raise Failed("the long checkout holds %s, the checkout %s" % (have, want))
        if git(self.env, clone, "status", "--porcelain"):
            raise Failed("the long checkout is not clean:\n" + git(self.env, clone, "status", "--porcelain"))
        return clone

    def shared_link(self, clone):
        link = os.path.join(os.path.dirname(clone), "shared")
        return os.readlink(link) if os.path.islink(link) else None


def own_checkout(p):
    clone = p.ci()
    if p.shared_link(clone) != os.path.realpath(os.path.join(p.top, "shared")):
        raise Failed("shared beside the long checkout leads to %s" % p.shared_link(clone))
    with open(os.path.join(clone, "left-over.txt"), "w") as f:
        f.write("a file of the earlier run\n")
    with open(os.path.join(clone, "build", "kept"), "w") as f:
        f.write("the build folder\n")
    p.commit("a second commit")
    clone = p.ci()
    if os.path.exists(os.path.join(clone, "left-over.txt")):
        raise Failed("a file left in the long checkout stays")
    if not os.path.exists(os.path.join(clone, "build", "kept")):
        raise Failed("the long checkout's build folder is gone")
    # ../shared moved elsewhere, then gone.
    moved = os.path.join(p.top, "shared-moved")
    os.rename(os.path.join(p.top, "shared"), moved)
    os.symlink(moved, os.path.join(p.top, "shared"))
    clone = p.ci()
    if p.shared_link(clone) != os.path.realpath(moved):
        raise Failed("after ../shared moved, shared beside the long checkout leads to %s" % p.shared_link(clone))
    os.remove(os.path.join(p.top, "shared"))
    clone = p.ci()
    if os.path.lexists(os.path.join(os.path.dirname(clone), "shared")):
        raise Failed("a shared link stays beside the long checkout after ../shared is gone")


def shallow_and_detached(p):
    shallow = os.path.join(p.top, "shallow")
    git(p.env, p.top, "clone", "-q", "--depth", "1", "file://" + p.repo, shallow)
    p.ci(shallow)
    git(p.env, p.repo, "checkout", "-q", "--detach", "HEAD")
    p.commit("a commit on a detached head")
    p.ci()


def earlier_leftovers(p):
    # The earlier script's long checkout: a clone with a .git folder of its own.
    clone = p.ci()
    shutil.rmtree(clone)
    os.makedirs(clone)
    git(p.env, clone, "init", "-q")
    git(p.env, clone, "fetch", "-q", p.repo, "HEAD")
    git(p.env, clone, "checkout", "-q", "-f", "--detach", "FETCH_HEAD")
    clone = p.ci()
    if not os.path.isfile(os.path.join(clone, ".git")):
        raise Failed("the earlier clone was not replaced by a worktree")
    # Removed by hand: still registered in the repository.
    shutil.rmtree(clone)
    p.ci()
    # The checkout moved to another folder: its long checkout (and its build) comes along.
    clone = p.ci()
    with open(os.path.join(clone, "build", "kept"), "w") as f:
        f.write("the build folder\n")
    moved = os.path.join(p.top, "movedto")  # as long a name: the same depth of long folders
    os.rename(p.repo, moved)
    p.repo = moved
    clone = p.ci()
    if not os.path.exists(os.path.join(clone, "build", "kept")):
        raise Failed("the moved checkout's long checkout lost its build folder")


def other_owner(p):
    """A checkout owned by nobody, trusted through safe.directory, run as root."""
    nobody = pwd.getpwnam("nobody").pw_uid
    for path, dirs, files in os.walk(p.repo):
        for name in dirs + files + [""]:
            os.lchown(os.path.join(path, name), nobody, -1)
    git(p.env, p.top, "config", "--global", "--add", "safe.directory", p.repo)
    probe = os.path.join(p.top, "probe")
    git(p.env, p.top, "init", "-q", probe)
    try:
        git(p.env, probe, "fetch", "-q", p.repo, "HEAD")
        print("note: git fetches from a checkout of another owner here; the run below still has to pass")
    except Failed:
        pass
    p.ci()


def as_other_user(p):
    """The same run as nobody, in a checkout root owns that nobody may write, with nobody's
    own HOME trusting it."""
    nobody = pwd.getpwnam("nobody").pw_uid
    for path, dirs, files in os.walk(p.top):
        for name in dirs + files + [""]:
            full = os.path.join(path, name)
            if not os.path.islink(full):
                os.chmod(full, os.stat(full).st_mode | stat.S_IRWXO)
    git(p.env, p.top, "config", "--global", "--add", "safe.directory", p.repo)
    os.chown(p.home, nobody, -1)
    os.chown(os.path.join(p.home, ".gitconfig"), nobody, -1)
    p.ci(user=nobody)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    scripts = os.path.abspath(argv[1])
    root = tempfile.mkdtemp(prefix="long_clone_", dir=os.getcwd())
    os.chmod(root, 0o755)
    cases = [("a checkout of the runner's own", own_checkout),
             ("a shallow and a detached checkout", shallow_and_detached),
             ("long checkouts of earlier runs", earlier_leftovers)]
    if os.geteuid() == 0 and shutil.which("setpriv"):
        cases += [("a checkout of another owner", other_owner),
                  ("a run as another user", as_other_user)]
    else:
        print("skipped: a checkout of another owner and a run as another user need root (and setpriv)")
    failures = []
    try:
        for i, (what, case) in enumerate(cases):
            try:
                case(Project(root, scripts, str(i)))
                print("ok: " + what)
            except (Failed, subprocess.TimeoutExpired) as e:
                failures.append("%s: %s" % (what, e))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for f in failures:
        print("FAIL: " + f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
