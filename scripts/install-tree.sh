#!/usr/bin/env bash
# `make install` and `make uninstall` of a build tree, without asking the
# package manager for anything: the tree must have been configured (the
# Makefile builds it first).
#   DESTDIR=... install-tree.sh install BUILD PREFIX
#   DESTDIR=... install-tree.sh uninstall BUILD
# CMake notes every file it installs in BUILD/install_manifest.txt; the
# folders the install had to make are noted in BUILD/install_folders.txt,
# so uninstall removes those too when nothing else is left in them.  Both
# lists name paths without DESTDIR: give uninstall the same DESTDIR (the
# folder list notes it on its first line).
set -eu
export LC_ALL=C

what=${1:-}
build=${2:-}
if [ -z "$what" ] || [ -z "$build" ]; then
  echo "usage: DESTDIR=... $0 install BUILD PREFIX | uninstall BUILD" >&2
  exit 2
fi
dest=${DESTDIR:-}
manifest="$build/install_manifest.txt"
folders="$build/install_folders.txt"

# Every folder above each listed file, up to the root, without DESTDIR.
parents() {
  local f d
  while IFS= read -r f || [ -n "$f" ]; do
    [ -n "$f" ] || continue
    d=${f%/*}
    while [ -n "$d" ] && [ "$d" != / ]; do
      printf '%s\n' "$d"
      d=${d%/*}
    done
  done
}

case "$what" in
  install)
    prefix=${3:-}
    [ -n "$prefix" ] || { echo "install-tree: no PREFIX" >&2; exit 2; }
    while [ "${#prefix}" -gt 1 ] && [ "${prefix%/}" != "$prefix" ]; do prefix=${prefix%/}; done
    before=$(mktemp)
    trap 'rm -f "$before" "$before.p" "$before.n"' EXIT
    # The folders there before: the prefix, all under it, and above it.
    {
      d=$prefix
      while [ -n "$d" ] && [ "$d" != / ]; do
        [ -d "$dest$d" ] && printf '%s\n' "$d"
        d=${d%/*}
      done
      if [ -d "$dest$prefix" ]; then
        find "$dest$prefix" -type d -print | while IFS= read -r d; do printf '%s\n' "${d#"$dest"}"; done
      fi
    } | sort -u >"$before"
    DESTDIR="$dest" cmake --install "$build" --prefix "$prefix"
    parents <"$manifest" | sort -u >"$before.p"
    # Folders made now, and those an earlier install into the same
    # DESTDIR made that still hold what this one installed.  The first
    # line says which DESTDIR the list is for.
    {
      comm -23 "$before.p" "$before"
      if [ -f "$folders" ] && [ "$(head -n 1 "$folders")" = "DESTDIR=$dest" ]; then
        tail -n +2 "$folders" | sort -u | comm -12 - "$before.p"
      fi
    } | sort -u >"$before.n"
    { printf 'DESTDIR=%s\n' "$dest"; cat "$before.n"; } >"$folders"
    ;;
  uninstall)
    if [ ! -f "$manifest" ]; then
      echo "uninstall: no $manifest: nothing was installed from $build" >&2
      exit 1
    fi
    while IFS= read -r f || [ -n "$f" ]; do
      [ -n "$f" ] || continue
      if [ -e "$dest$f" ] || [ -L "$dest$f" ]; then
        echo "-- Removing: $dest$f"
        rm -f "$dest$f"
      fi
    done <"$manifest"
    # Deepest first, so a folder is empty once its own folders are gone;
    # one that holds anything else stays.
    if [ -f "$folders" ] && [ "$(head -n 1 "$folders")" != "DESTDIR=$dest" ]; then
      echo "uninstall: the folders were made under another DESTDIR ($(head -n 1 "$folders")); they stay" >&2
    elif [ -f "$folders" ]; then
      tail -n +2 "$folders" | sort -ru | while IFS= read -r d; do
        [ -n "$d" ] || continue
        if [ -d "$dest$d" ] && rmdir "$dest$d" 2>/dev/null; then echo "-- Removing folder: $dest$d"; fi
      done
    fi
    ;;
  *)
    echo "install-tree: $what: neither install nor uninstall" >&2
    exit 2
    ;;
esac
