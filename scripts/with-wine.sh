#!/usr/bin/env bash
# with-wine.sh CMD [ARGS...]: runs CMD with Wine ready for tallix's Windows
# programs and returns CMD's status.
#   - a display: the current DISPLAY if it answers, else a private Xvfb;
#   - a 32-bit prefix (WINEPREFIX, default build/wine-prefix), created once;
#   - one persistent wineserver for the whole run, so that each program
#     starts in a fraction of a second;
#   - WINEDEBUG=-all, and no Mono or Gecko installer dialog to block a test;
#   - no debugger started for a program that crashes.
# Whatever it started (Xvfb, wineserver) is stopped again at the end.
set -euo pipefail

if (( $# == 0 )); then
  echo "usage: $0 CMD [ARGS...]   (e.g. $0 ctest --preset win32)" >&2
  exit 2
fi
for tool in wine wineserver wineboot; do
  command -v "$tool" >/dev/null || { echo "with-wine: '$tool' not found; run scripts/install-deps.sh win32" >&2; exit 2; }
done

root=$(cd "$(dirname "$0")/.." && pwd)
export WINEARCH=win32
export WINEPREFIX=${WINEPREFIX:-$root/build/wine-prefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="

xvfb_pid=
server_pid=
workdir=$(mktemp -d)
cleanup() {
  if [[ -n "$server_pid" ]] && kill -0 "$server_pid" 2>/dev/null; then
    wineserver -k 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  if [[ -n "$xvfb_pid" ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

display_works() {
  [[ -n "${DISPLAY:-}" ]] || return 1
  if command -v xdpyinfo >/dev/null; then
    xdpyinfo >/dev/null 2>&1
  else
    local number=${DISPLAY#*:}
    [[ -S /tmp/.X11-unix/X${number%%.*} ]]
  fi
}

if ! display_works; then
  command -v Xvfb >/dev/null || { echo "with-wine: no display and no Xvfb; run scripts/install-deps.sh win32" >&2; exit 2; }
  # Xvfb picks a free display number and writes it to fd 3 once it listens.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$workdir/display" 2>"$workdir/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [[ -s "$workdir/display" ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [[ ! -s "$workdir/display" ]]; then
    echo "with-wine: Xvfb did not start:" >&2
    cat "$workdir/xvfb.log" >&2
    exit 2
  fi
  export DISPLAY=":$(tr -d '[:space:]' <"$workdir/display")"
fi

if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  echo "with-wine: creating the 32-bit Wine prefix $WINEPREFIX" >&2
  mkdir -p "$(dirname "$WINEPREFIX")"
  wineboot -i >/dev/null 2>&1
  wineserver -w
elif ! grep -q '^#arch=win32' "$WINEPREFIX/system.reg"; then
  echo "with-wine: $WINEPREFIX is not a 32-bit prefix; remove it or set WINEPREFIX" >&2
  exit 2
fi

# In the foreground of its own job, so that it is ours to stop; if a server
# already runs for this prefix, this one exits at once and that one is used.
wineserver -p -f 2>/dev/null &
server_pid=$!
# Top-level windows not handed to a window manager: with none on Xvfb, Wine
# would wait 2 s for one at every window shown or destroyed. This first
# program also brings up Wine's own background processes (services,
# explorer, ...), which live as long as the server: they start here, with no
# tie to CMD's output, or ctest would wait on them as part of its first test.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1 || true
# A program that crashes ends at once with the exception's status (under
# Wine, its low byte: 5 for an access violation) instead of starting winedbg,
# which waits for minutes in an unattended run: the debugger named here does
# not exist, and a failed start is a crash without a debugger.
wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d false /f \
  </dev/null >/dev/null 2>&1 || true

status=0
"$@" || status=$?
exit "$status"
