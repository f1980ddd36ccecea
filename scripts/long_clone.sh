#!/usr/bin/env bash
# The long checkout of scripts/test.sh under CI=true: this checkout's commit, checked out
# detached in a folder whose path is at least 200 characters long (build-long/..., ignored
# by git, the same path each run so that ccache finds its objects again and the build
# folders inside it are kept), with the public test material beside the checkout
# (../shared) linked beside it. Prints the checkout's path.
#
# It is a worktree of this checkout's repository (`git worktree add`), so it works where a
# fetch from the checkout does not: a checkout owned by another user, trusted through
# git's safe.directory (a fetch runs git in the checkout's .git folder, a path that
# setting does not name), a shallow checkout and a detached one. A worktree of an earlier
# run is brought to the commit; one that lost its repository (the checkout moved) is
# repaired; anything else at its place (a clone of an earlier build of this script, a
# worktree of another repository) is replaced.
set -euo pipefail
cd "$(dirname "$0")/.."
top="$(pwd -P)"
long="$top/build-long"
while [ $(( ${#long} + 7 )) -lt 200 ]; do
  long="$long/a-folder-of-a-long-name-that-puts-the-checkout-far-from-the-root"
done
clone="$long/morvek"
commit="$(git rev-parse --verify HEAD)"
common="$(git rev-parse --path-format=absolute --git-common-dir)"

# Whether $clone is a worktree of this repository, at its own top.
is_ours() {
  [ -f "$clone/.git" ] || return 1
  [ "$(git -C "$clone" rev-parse --show-toplevel 2>/dev/null)" = "$clone" ] || return 1
  [ "$(git -C "$clone" rev-parse --path-format=absolute --git-common-dir 2>/dev/null)" = "$common" ]
}

if [ -f "$clone/.git" ] && ! is_ours; then
  git worktree repair "$clone" >/dev/null 2>&1 || true
fi
if is_ours; then
  git -C "$clone" checkout -q -f --detach "$commit"
  git -C "$clone" clean -q -f -d
else
  rm -rf "$clone"
  mkdir -p "$long"
  # -f: a worktree of an earlier run whose folder was removed is still registered there.
  git worktree add -q -f --detach "$clone" "$commit" >&2
fi
rm -rf "$long/shared"
if [ -e ../shared ]; then ln -s "$(cd ../shared && pwd -P)" "$long/shared"; fi
printf '%s\n' "$clone"
