#!/usr/bin/env bash
# setup_test.sh CASE: the setup program and its uninstaller under Wine, each
# case in a private copy (WORK/prefix) of a prepared 32-bit prefix (TEMPLATE),
# with a fake player (PLAYER, as winamp.exe), its winamp.ini and registry keys.
# From the environment: SETUP DLL PLAYER EARLIER_DLL VIS_HOST GOLDEN COMPARE
# TEMPLATE WORK. Run inside scripts/with-wine.sh (a display for vis-host).
set -euo pipefail
case=$1

fail() { echo "FAIL: $*" >&2; exit 1; }

# A prefix Wine has finished setting up, shared read-only by the cases.
prepare_prefix() {
  if [[ -f "$TEMPLATE/system.reg" ]] && grep -q '^#arch=win32' "$TEMPLATE/system.reg" && [[ -f "$TEMPLATE/.prepared" ]]; then
    return
  fi
  rm -rf "$TEMPLATE"
  export WINEPREFIX=$TEMPLATE WINEARCH=win32
  wineboot -i >/dev/null 2>&1
  # no window manager on Xvfb: see scripts/with-wine.sh
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  wineserver -w
  touch "$TEMPLATE/.prepared"
}

if [[ $case == prepare_prefix ]]; then
  prepare_prefix
  exit 0
fi

rm -rf "$WORK"
mkdir -p "$WORK"
# Wine only reads the DLLs of system32 (nine tenths of the prefix): those are
# shared as hard links, every other file copied.
export WINEPREFIX=$WORK/prefix
cp -al "$TEMPLATE" "$WINEPREFIX"
find "$WINEPREFIX" -path "$WINEPREFIX/drive_c/windows/system32" -prune -o -type f -print0 |
  while IFS= read -r -d '' file; do
    cp -p "$file" "$file.copy" && mv -f "$file.copy" "$file"
  done
unset WINEARCH
drive=$WINEPREFIX/drive_c
finish() {
  local status=$?
  wineserver -k 2>/dev/null || true
  (( status == 0 )) && rm -rf "$WINEPREFIX"
  exit "$status"
}
trap finish EXIT

# C:\A\B -> its Unix path in the prefix
unix() { local path=${1#C:\\}; echo "$drive/${path//\\//}"; }

uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\tallix'
player_uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Winamp'

reg_set() {  # KEY VALUE-NAME (empty: the default value) DATA
  if [[ -z $2 ]]; then
    wine reg add "$1" /ve /d "$3" /f >/dev/null 2>&1
  else
    wine reg add "$1" /v "$2" /d "$3" /f >/dev/null 2>&1
  fi
}
has_key() { wine reg query "$1" >/dev/null 2>&1; }

# player FOLDER [INI-FILE]: winamp.exe and a winamp.ini in FOLDER
player() {
  local dir
  dir=$(unix "$1")
  mkdir -p "$dir/Plugins"
  cp "$PLAYER" "$dir/winamp.exe"
  cp "${2:-$WORK/winamp.ini}" "$dir/winamp.ini"
  # a plug-in of another kind, which must stay
  printf 'other\r\n' >"$dir/Plugins/vis_other.dll"
}

# ini LINES...: a winamp.ini with Windows line ends
ini() { printf '%s\r\n' "$@"; }

ini '[Winamp]' 'volume=200' 'visplugin_name=vis_other.dll' 'visplugin_num=1' 'sa=1' \
    '; a comment' '' '[Other]' 'visplugin_name=not this one' >"$WORK/winamp.ini"

setup_status=0
setup() { setup_status=0; wine "$SETUP" "$@" || setup_status=$?; }
expect_installed() {
  (( setup_status == 0 )) || fail "setup exited with $setup_status, expected 0"
}
expect_refused() {
  (( setup_status == 2 )) || fail "setup exited with $setup_status, expected 2 (nothing installed)"
  local found
  found=$(find "$drive" -iname 'tallix*' | head -5)
  [[ -z $found ]] || fail "files left after a refused install: $found"
  ! has_key "$uninstall_key" || fail "an Add/Remove entry after a refused install"
}

# Checks what an install into FOLDER (the plug-in folder) has left.
expect_plugin_in() {
  local dir
  dir=$(unix "$1")
  cmp "$DLL" "$dir/vis_tallix.dll" || fail "$1\\vis_tallix.dll is not the shipped DLL"
  [[ -f "$dir/tallix-uninstall.exe" ]] || fail "no uninstaller in $1"
  local entry
  entry=$(wine reg query "$uninstall_key" /v UninstallString 2>/dev/null | tr -d '\r') || fail "no Add/Remove entry"
  [[ $entry == *"\"$1\\tallix-uninstall.exe\""* ]] || fail "UninstallString is not the uninstaller in $1: $entry"
}

# uninstall FOLDER: the uninstaller runs from a copy of itself; wait for it
uninstall() {
  wine "$1\\tallix-uninstall.exe" /S || fail "the uninstaller did not start"
  wineserver -w
}
expect_uninstalled_from() {
  local dir
  dir=$(unix "$1")
  [[ ! -e $dir/vis_tallix.dll ]] || fail "vis_tallix.dll left in $1"
  [[ ! -e $dir/tallix-uninstall.exe ]] || fail "the uninstaller left in $1"
  ! has_key "$uninstall_key" || fail "the Add/Remove entry left"
}
same_file() { cmp "$1" "$2" || { diff <(tr -d '\r' <"$1") <(tr -d '\r' <"$2") >&2 || true; fail "$3"; }; }
# The same lines, blank ones aside: Wine's profile functions drop those when
# they write a file (Windows keeps them).
same_ini() {
  cmp <(grep -v $'^\r$' "$1") <(grep -v $'^\r$' "$2") >/dev/null \
    || { diff <(tr -d '\r' <"$1") <(tr -d '\r' <"$2") >&2 || true; fail "$3"; }
}

# vis-host loads the installed DLL: its first loud frame is the reference one
renders_reference_frame() {
  local out=$WORK/capture
  rm -rf "$out"
  wine "$VIS_HOST" "$1\\vis_tallix.dll" --waveform "$GOLDEN/max-3.u8" --frames 1 --capture "$out" --quiet \
    || fail "vis-host failed on the installed DLL"
  "$COMPARE" "$out/frame-0001.bmp" "$GOLDEN/max-3-frame-0001.png" || fail "the installed DLL's frame differs"
}

case $case in
into_plugins_folder)
  # found through the player's uninstaller, its path quoted, arguments after it
  player 'C:\Apps\Winamp'
  reg_set "$player_uninstall_key" UninstallString '"C:\Apps\Winamp\UninstWA.exe" /quiet'
  setup /S
  expect_installed
  expect_plugin_in 'C:\Apps\Winamp\Plugins'
  same_file "$WORK/winamp.ini" "$drive/Apps/Winamp/winamp.ini" "a silent install without /ACTIVE changed winamp.ini"
  renders_reference_frame 'C:\Apps\Winamp\Plugins'
  uninstall 'C:\Apps\Winamp\Plugins'
  expect_uninstalled_from 'C:\Apps\Winamp\Plugins'
  [[ -f $drive/Apps/Winamp/Plugins/vis_other.dll ]] || fail "the uninstaller removed another plug-in"
  same_file "$WORK/winamp.ini" "$drive/Apps/Winamp/winamp.ini" "the uninstaller changed winamp.ini"
  ;;

into_vis_dir_made_active)
  ini '[Winamp]' 'volume=200' 'VisDir=C:\Vis' 'visplugin_name=vis_other.dll' 'visplugin_num=2' 'sa=1' \
      '; a comment' '' '[Other]' 'visplugin_name=not this one' >"$WORK/vis-dir.ini"
  ini '[Winamp]' 'volume=200' 'VisDir=C:\Vis' 'visplugin_name=vis_tallix.dll' 'visplugin_num=0' 'sa=1' \
      '; a comment' '' '[Other]' 'visplugin_name=not this one' >"$WORK/active.ini"
  player 'C:\Apps\Winamp' "$WORK/vis-dir.ini"
  mkdir -p "$drive/Vis"
  reg_set "$player_uninstall_key" UninstallString '"C:\Apps\Winamp\UninstWA.exe"'
  setup /S /ACTIVE
  expect_installed
  expect_plugin_in 'C:\Vis'
  [[ ! -e $drive/Apps/Winamp/Plugins/vis_tallix.dll ]] || fail "installed into Plugins despite VisDir"
  same_ini "$WORK/active.ini" "$drive/Apps/Winamp/winamp.ini" "winamp.ini after /ACTIVE"
  # a second install keeps what was active before the first
  setup /S /ACTIVE
  expect_installed
  same_ini "$WORK/active.ini" "$drive/Apps/Winamp/winamp.ini" "winamp.ini after a second /ACTIVE"
  renders_reference_frame 'C:\Vis'
  uninstall 'C:\Vis'
  expect_uninstalled_from 'C:\Vis'
  same_ini "$WORK/vis-dir.ini" "$drive/Apps/Winamp/winamp.ini" "winamp.ini after uninstalling"
  ;;

made_active_where_none_was)
  ini '[Winamp]' 'volume=200' 'sa=1' '[Other]' 'key=value' >"$WORK/none.ini"
  player 'C:\Apps\Winamp' "$WORK/none.ini"
  reg_set "$player_uninstall_key" UninstallString 'C:\Apps\Winamp\UninstWA.exe'
  setup /S /ACTIVE
  expect_installed
  ini=$drive/Apps/Winamp/winamp.ini
  grep -qx $'visplugin_name=vis_tallix.dll\r' "$ini" && grep -qx $'visplugin_num=0\r' "$ini" \
    || { cat "$ini" >&2; fail "not made active"; }
  uninstall 'C:\Apps\Winamp\Plugins'
  expect_uninstalled_from 'C:\Apps\Winamp\Plugins'
  same_ini "$WORK/none.ini" "$ini" "winamp.ini after uninstalling"

  # a visualization chosen in the player after the install stays
  setup /S /ACTIVE
  expect_installed
  sed -i 's/^visplugin_name=vis_tallix.dll/visplugin_name=vis_later.dll/' "$ini"
  cp "$ini" "$WORK/later.ini"
  uninstall 'C:\Apps\Winamp\Plugins'
  expect_uninstalled_from 'C:\Apps\Winamp\Plugins'
  same_ini "$WORK/later.ini" "$ini" "the uninstaller changed a choice that was not tallix"
  ;;

player_from_settings_key)
  # the player's uninstaller names a folder without winamp.exe: the next place counts
  player 'C:\Players\Winamp 5'
  mkdir -p "$drive/Old/Winamp"
  reg_set "$player_uninstall_key" UninstallString '"C:\Old\Winamp\UninstWA.exe"'
  reg_set 'HKCU\Software\Winamp' '' 'C:\Players\Winamp 5'
  setup /S
  expect_installed
  expect_plugin_in 'C:\Players\Winamp 5\Plugins'
  ;;

player_in_program_files)
  player 'C:\Program Files\Winamp'
  setup /S
  expect_installed
  expect_plugin_in 'C:\Program Files\Winamp\Plugins'
  ;;

player_from_command_line)
  player 'C:\Apps\Winamp'
  player 'C:\Other\Winamp'
  reg_set "$player_uninstall_key" UninstallString '"C:\Apps\Winamp\UninstWA.exe"'
  setup /S '/D=C:\Other\Winamp'
  expect_installed
  expect_plugin_in 'C:\Other\Winamp\Plugins'
  [[ ! -e $drive/Apps/Winamp/Plugins/vis_tallix.dll ]] || fail "installed into the found player, not /D's"
  ;;

no_player)
  setup /S
  expect_refused
  mkdir -p "$drive/Empty/Plugins" "$drive/Old/Winamp"
  setup /S /ACTIVE '/D=C:\Empty'
  expect_refused
  reg_set "$player_uninstall_key" UninstallString '"C:\Old\Winamp\UninstWA.exe"'
  reg_set 'HKCU\Software\Winamp' '' 'C:\Empty'
  setup /S
  expect_refused
  ;;

player_running|dll_in_use|uninstall_while_player_runs)
  player 'C:\Apps\Winamp'
  reg_set "$player_uninstall_key" UninstallString '"C:\Apps\Winamp\UninstWA.exe"'
  if [[ $case == uninstall_while_player_runs ]]; then
    setup /S /ACTIVE
    expect_installed
  fi
  ready='C:\ready'
  if [[ $case == dll_in_use ]]; then
    # an earlier vis_tallix.dll, loaded by a program without the player's window
    cp "$EARLIER_DLL" "$drive/Apps/Winamp/Plugins/vis_tallix.dll"
    wine "$PLAYER" --load 'C:\Apps\Winamp\Plugins\vis_tallix.dll' --ready "$ready" &
  else
    wine "$PLAYER" --window --ready "$ready" &
  fi
  for _ in $(seq 300); do
    [[ -e $drive/ready ]] && break
    sleep 0.1
  done
  [[ -e $drive/ready ]] || fail "the fake player did not start"
  rm "$drive/ready"
  case $case in
  player_running)
    setup /S
    expect_refused
    ;;
  dll_in_use)
    setup /S
    (( setup_status == 2 )) || fail "setup exited with $setup_status, expected 2"
    cmp "$EARLIER_DLL" "$drive/Apps/Winamp/Plugins/vis_tallix.dll" || fail "replaced a DLL in use"
    [[ ! -e $drive/Apps/Winamp/Plugins/tallix-uninstall.exe ]] || fail "an uninstaller after a refused install"
    ! has_key "$uninstall_key" || fail "an Add/Remove entry after a refused install"
    ;;
  uninstall_while_player_runs)
    cp "$drive/Apps/Winamp/winamp.ini" "$WORK/active.ini"
    # run in place (_?=), not from a copy, for its exit status
    status=0
    wine 'C:\Apps\Winamp\Plugins\tallix-uninstall.exe' /S '_?=C:\Apps\Winamp\Plugins' || status=$?
    (( status == 2 )) || fail "the uninstaller exited with $status while the player ran, expected 2"
    expect_plugin_in 'C:\Apps\Winamp\Plugins'
    same_file "$WORK/active.ini" "$drive/Apps/Winamp/winamp.ini" "a refused uninstall changed winamp.ini"
    ;;
  esac
  ;;

*)
  fail "unknown case '$case'"
  ;;
esac
echo "ok: $case"
