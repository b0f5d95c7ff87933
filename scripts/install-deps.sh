#!/usr/bin/env bash
# Installs the Debian packages a tallix build needs, for the named parts:
#   native  compiler, CMake, GoogleTest, libpng, libsndfile, CLI11, ffmpeg
#   win32   the i686 mingw-w64 cross compiler, GoogleTest's sources, Wine with its 32-bit part, Xvfb
#   bench   Google Benchmark          fuzz   clang with libFuzzer
#   check   valgrind
#   dist    NSIS (makensis) and zip, for the setup program and the release archive
#   web     emscripten, Chromium and node with npm (the web page and its tests)
#   live    SDL2 and PulseAudio's client (tallix-live); a PulseAudio daemon
#           and its tools, Xvfb and Xlib (its tests)
# Only what is missing is installed. As root it runs apt-get; otherwise it
# prints the exact command to run and fails. The package lists are fetched at
# most once per make run (TALLIX_RUN_ID, set by the Makefile), however many
# targets of that run ask for packages.
set -euo pipefail

declare -A parts=(
  [native]="build-essential cmake ninja-build pkg-config googletest libgtest-dev libpng-dev libsndfile1-dev libcli11-dev ffmpeg"
  [win32]="g++-mingw-w64-i686-posix binutils-mingw-w64-i686 googletest wine wine32:i386 xvfb xauth"
  [bench]="libbenchmark-dev"
  [fuzz]="clang libclang-rt-14-dev"
  [check]="valgrind"
  [dist]="nsis zip unzip"
  [web]="emscripten chromium nodejs npm"
  [live]="libsdl2-dev libpulse-dev libasound2-dev pulseaudio pulseaudio-utils xvfb xauth libx11-dev man-db"
)

wanted=()
needs_i386=0
for part in "${@:-native}"; do
  [[ -n "${parts[$part]:-}" ]] || { echo "install-deps: unknown part '$part' (one of: ${!parts[*]})" >&2; exit 2; }
  for pkg in ${parts[$part]}; do
    [[ "$pkg" == *:i386 ]] && needs_i386=1
    wanted+=("$pkg")
  done
done

missing=()
for pkg in "${wanted[@]}"; do
  # Some node builds (NodeSource's) carry npm and conflict with Debian's package.
  [[ $pkg == npm ]] && command -v npm >/dev/null && continue
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
arch_missing=0
if (( needs_i386 )) && ! dpkg --print-foreign-architectures | grep -qx i386; then arch_missing=1; fi

(( ${#missing[@]} == 0 && arch_missing == 0 )) && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "tallix needs these Debian packages: ${missing[*]}" >&2
  echo "Install them with:" >&2
  (( arch_missing )) && echo "  sudo dpkg --add-architecture i386" >&2
  echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}" >&2
(( arch_missing )) && dpkg --add-architecture i386
export DEBIAN_FRONTEND=noninteractive
# A later call of the same run finds the lists it fetched, unless it has just
# added the i386 architecture, whose lists are not among them.
stamp=/var/lib/apt/lists/tallix-run-id
if (( arch_missing )) || [[ -z "${TALLIX_RUN_ID:-}" || "$(cat "$stamp" 2>/dev/null)" != "$TALLIX_RUN_ID" ]]; then
  apt-get update -q
  [[ -n "${TALLIX_RUN_ID:-}" ]] && echo "$TALLIX_RUN_ID" > "$stamp"
fi
apt-get install -y -q --no-install-recommends "${missing[@]}"
