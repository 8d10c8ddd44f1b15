#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Zelwave need.
# Idempotent: does nothing when everything is already there.
set -eu

PKGS=(
  build-essential cmake pkg-config
  libsdl2-dev libsdl2-ttf-dev fonts-dejavu-core zlib1g-dev libasound2-dev libpulse-dev
  libfontconfig-dev fonts-droid-fallback
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-dev
  sox ffmpeg python3 xvfb xauth x11-utils x11-xkb-utils xdotool openbox man-db
  dpkg-dev appstream lintian desktop-file-utils
  x11-xserver-utils
  pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber libpulse-dev
)

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  SUDO=""
elif command -v sudo >/dev/null 2>&1; then
  SUDO="sudo"
else
  echo "install-deps: missing packages and no root rights. Run as root:" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if ! $SUDO apt-get install -y -q "${missing[@]}"; then
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q "${missing[@]}" || {
    echo "install-deps: apt-get failed. Run by hand:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  }
fi
