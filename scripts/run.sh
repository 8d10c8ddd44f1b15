#!/usr/bin/env bash
# Starts Zelwave on the desktop; without a display, writes a screenshot instead.
set -eu
prog="$1"; shift || true
if [ ! -x "$prog" ]; then
  echo "run: $prog has not been built" >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  out="$(dirname "$prog")/zelwave-screenshot.png"
  echo "run: no display here; writing a screenshot of the main window to $out"
  "$prog" --screenshot "$out" "$@"
  echo "$out"
  exit 0
fi
exec "$prog" "$@"
