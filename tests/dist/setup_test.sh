#!/usr/bin/env bash
# setup_test.sh CASE: the setup program and its uninstaller under Wine, each
# case in a private copy (WORK/prefix) of a prepared 32-bit prefix (TEMPLATE),
# with a fake player (PLAYER, as winamp.exe), its winamp.ini and registry keys.
# From the environment: SETUP ZIP DLL (as shipped) PLAYER EARLIER_DLL LATER_DLL DRIVER
# VIS_HOST GOLDEN COMPARE TEMPLATE WORK. Run inside scripts/with-wine.sh (a
# display for vis-host). Exit status 77: the case cannot be run here.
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
unwritable=()
mounted=()
finish() {
  local status=$?
  wineserver -k 2>/dev/null || true
  local path
  for path in "${mounted[@]}"; do
    umount "$path" || status=1
  done
  for path in "${unwritable[@]}"; do
    chattr -i "$path" 2>/dev/null || true
    chmod u+w "$path"
  done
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

# player FOLDER [INI-FILE]: winamp.exe and a winamp.ini in FOLDER (none for -)
player() {
  local dir
  dir=$(unix "$1")
  mkdir -p "$dir/Plugins"
  cp "$PLAYER" "$dir/winamp.exe"
  [[ ${2:-} == - ]] || cp "${2:-$WORK/winamp.ini}" "$dir/winamp.ini"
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
  expect_refused_files
}
expect_refused_files() {
  local found
  found=$(find "$drive" -iname '*tallix*' | head -5)
  [[ -z $found ]] || fail "files left after a refused install: $found"
  ! grep -rqs visplugin_name=vis_tallix "$drive" --include='*.ini' || fail "tallix made active by a refused install"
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
  entry=$(wine reg query "$uninstall_key" /v DisplayIcon 2>/dev/null | tr -d '\r') || fail "no DisplayIcon"
  [[ $entry == *"$1\\tallix-uninstall.exe,0"* ]] || fail "DisplayIcon is not the uninstaller's icon: $entry"
}

# player_lists FOLDER [active]: the player in FOLDER lists tallix among its
# visualization plug-ins (and has it active)
player_lists() {
  local listing
  listing=$(wine "$1\\winamp.exe" --list | tr -d '\r') || fail "the player's --list failed"
  grep -qx 'plugin: vis_tallix.dll Quorvex v1.0' <<<"$listing" \
    || { echo "$listing" >&2; fail "the player in $1 does not list tallix"; }
  if [[ ${2:-} == active ]]; then
    grep -q '^active: vis_tallix.dll ' <<<"$listing" \
      || { echo "$listing" >&2; fail "tallix is not the active visualization of the player in $1"; }
  fi
}

# make_unwritable PATH: as for a user without the right to write there; for
# root, whom permissions do not stop, the file or folder is made immutable.
make_unwritable() {
  chmod a-w "$1"
  unwritable+=("$1")
  if (( $(id -u) == 0 )); then
    chattr +i "$1" 2>/dev/null || { echo "cannot make $1 unwritable here (chattr)"; exit 77; }
  fi
  if [[ -d $1 ]]; then
    ! touch "$1/.probe" 2>/dev/null || { rm -f "$1/.probe"; echo "cannot make $1 unwritable here"; exit 77; }
  else
    ! : 2>/dev/null >>"$1" || { echo "cannot make $1 unwritable here"; exit 77; }
  fi
}

# uninstall FOLDER: the documented command, which returns when it has
# removed tallix; only its own file goes a moment later
uninstall() {
  local status=0
  wine "$1\\tallix-uninstall.exe" /S || status=$?
  (( status == 0 )) || fail "the uninstaller exited with $status, expected 0"
  [[ ! -e $(unix "$1")/vis_tallix.dll ]] || fail "the uninstaller returned before it had removed vis_tallix.dll"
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
  player_lists 'C:\Apps\Winamp'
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
  player_lists 'C:\Apps\Winamp' active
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
    status=0
    wine 'C:\Apps\Winamp\Plugins\tallix-uninstall.exe' /S || status=$?
    (( status == 2 )) || fail "the uninstaller exited with $status while the player ran, expected 2"
    expect_plugin_in 'C:\Apps\Winamp\Plugins'
    same_file "$WORK/active.ini" "$drive/Apps/Winamp/winamp.ini" "a refused uninstall changed winamp.ini"
    ;;
  esac
  ;;

upgrade_from_tallix_dll)
  # what the first setup of 1.0 left: tallix.dll, made active, and its entry
  player 'C:\Apps\Winamp'
  reg_set "$player_uninstall_key" UninstallString '"C:\Apps\Winamp\UninstWA.exe"'
  plugins=$drive/Apps/Winamp/Plugins
  cp "$EARLIER_DLL" "$plugins/tallix.dll"
  printf 'earlier\r\n' >"$plugins/tallix-uninstall.exe"
  ini '[Winamp]' 'volume=200' 'visplugin_name=tallix.dll' 'visplugin_num=0' 'sa=1' >"$drive/Apps/Winamp/winamp.ini"
  reg_set "$uninstall_key" DisplayVersion '1.0'
  reg_set "$uninstall_key" InstallLocation 'C:\Apps\Winamp\Plugins'
  reg_set "$uninstall_key" UninstallString '"C:\Apps\Winamp\Plugins\tallix-uninstall.exe"'
  reg_set "$uninstall_key" PlayerFolder 'C:\Apps\Winamp'
  reg_set "$uninstall_key" 'Kept visplugin_name' 'vis_other.dll'
  reg_set "$uninstall_key" 'Kept visplugin_num' '1'
  # a tallix.dll that no setup put there is not the setup's to remove
  player 'C:\Other\Winamp'
  cp "$EARLIER_DLL" "$drive/Other/Winamp/Plugins/tallix.dll"
  setup /S /ACTIVE
  expect_installed
  expect_plugin_in 'C:\Apps\Winamp\Plugins'
  [[ ! -e $plugins/tallix.dll ]] || fail "the earlier setup's tallix.dll is left"
  [[ -e $drive/Other/Winamp/Plugins/tallix.dll ]] || fail "removed a tallix.dll that no setup installed"
  player_lists 'C:\Apps\Winamp' active
  uninstall 'C:\Apps\Winamp\Plugins'
  expect_uninstalled_from 'C:\Apps\Winamp\Plugins'
  ini '[Winamp]' 'volume=200' 'visplugin_name=vis_other.dll' 'visplugin_num=1' 'sa=1' >"$WORK/before.ini"
  same_ini "$WORK/before.ini" "$drive/Apps/Winamp/winamp.ini" "winamp.ini after uninstalling the upgrade"
  ;;

unwritable_plugins_folder)
  player 'C:\Apps\Winamp'
  reg_set "$player_uninstall_key" UninstallString '"C:\Apps\Winamp\UninstWA.exe"'
  make_unwritable "$drive/Apps/Winamp/Plugins"
  setup /S /ACTIVE
  expect_refused
  same_file "$WORK/winamp.ini" "$drive/Apps/Winamp/winamp.ini" "a failed install changed winamp.ini"
  ;;

unwritable_ini)
  # the DLL could go in, the ini cannot take the choice: nothing installed
  player 'C:\Apps\Winamp'
  reg_set "$player_uninstall_key" UninstallString '"C:\Apps\Winamp\UninstWA.exe"'
  make_unwritable "$drive/Apps/Winamp/winamp.ini"
  setup /S /ACTIVE
  expect_refused
  # without /ACTIVE the ini is not needed
  setup /S
  expect_installed
  expect_plugin_in 'C:\Apps\Winamp\Plugins'
  ;;

relative_vis_dir)
  # taken from the player's folder, made when missing
  ini '[Winamp]' 'volume=200' 'VisDir=vis' 'visplugin_name=vis_other.dll' 'visplugin_num=1' >"$WORK/relative.ini"
  player 'C:\Apps\Winamp' "$WORK/relative.ini"
  reg_set "$player_uninstall_key" UninstallString '"C:\Apps\Winamp\UninstWA.exe"'
  setup /S /ACTIVE
  expect_installed
  expect_plugin_in 'C:\Apps\Winamp\vis'
  player_lists 'C:\Apps\Winamp' active
  uninstall 'C:\Apps\Winamp\vis'
  expect_uninstalled_from 'C:\Apps\Winamp\vis'
  same_ini "$WORK/relative.ini" "$drive/Apps/Winamp/winamp.ini" "winamp.ini after uninstalling"
  ;;

per_user_settings)
  # paths.ini sends the player to the user's Application Data ({26})
  player 'C:\Apps\Winamp' -
  ini '[Winamp]' 'inidir={26}\Winamp' >"$drive/Apps/Winamp/paths.ini"
  reg_set "$player_uninstall_key" UninstallString '"C:\Apps\Winamp\UninstWA.exe"'
  appdata=$(wine cmd /c 'echo %APPDATA%' | tr -d '\r')
  [[ $appdata == C:\\* ]] || fail "no Application Data folder: '$appdata'"
  user_dir=$(unix "$appdata\\Winamp")
  mkdir -p "$user_dir" "$drive/Vis"
  ini '[Winamp]' 'VisDir=C:\Vis' 'visplugin_name=vis_other.dll' 'visplugin_num=1' >"$user_dir/winamp.ini"
  cp "$user_dir/winamp.ini" "$WORK/user.ini"
  setup /S /ACTIVE
  expect_installed
  expect_plugin_in 'C:\Vis'
  [[ ! -e $drive/Apps/Winamp/winamp.ini ]] || fail "a stray winamp.ini beside winamp.exe"
  grep -qx $'visplugin_name=vis_tallix.dll\r' "$user_dir/winamp.ini" || { cat "$user_dir/winamp.ini" >&2; fail "not made active in the user's winamp.ini"; }
  player_lists 'C:\Apps\Winamp' active
  uninstall 'C:\Vis'
  expect_uninstalled_from 'C:\Vis'
  same_ini "$WORK/user.ini" "$user_dir/winamp.ini" "the user's winamp.ini after uninstalling"
  [[ ! -e $drive/Apps/Winamp/winamp.ini ]] || fail "a stray winamp.ini beside winamp.exe after uninstalling"
  ;;

uninstall_waits_and_tells)
  player 'C:\Apps\Winamp'
  reg_set "$player_uninstall_key" UninstallString '"C:\Apps\Winamp\UninstWA.exe"'
  setup /S /ACTIVE
  expect_installed
  mkdir -p "$drive/Elsewhere"
  cp "$drive/Apps/Winamp/Plugins/tallix-uninstall.exe" "$drive/Elsewhere/"
  status=0
  wine 'C:\Apps\Winamp\Plugins\tallix-uninstall.exe' /S || status=$?
  (( status == 0 )) || fail "the uninstaller exited with $status, expected 0"
  # all done when it returns
  [[ ! -e $drive/Apps/Winamp/Plugins/vis_tallix.dll ]] || fail "vis_tallix.dll still there when the uninstaller returned"
  ! has_key "$uninstall_key" || fail "the Add/Remove entry still there when the uninstaller returned"
  same_ini "$WORK/winamp.ini" "$drive/Apps/Winamp/winamp.ini" "winamp.ini not put back when the uninstaller returned"
  wineserver -w
  expect_uninstalled_from 'C:\Apps\Winamp\Plugins'
  # an uninstaller with nothing of its own to remove says so
  status=0
  wine 'C:\Elsewhere\tallix-uninstall.exe' /S || status=$?
  (( status == 2 )) || fail "an uninstaller without an entry exited with $status, expected 2"
  ;;

two_players)
  player 'C:\A\Winamp'
  player 'C:\B\Winamp'
  setup /S /ACTIVE '/D=C:\A\Winamp'
  expect_installed
  setup /S /ACTIVE '/D=C:\B\Winamp'
  expect_installed
  player_lists 'C:\A\Winamp' active
  player_lists 'C:\B\Winamp' active
  entries=$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' | tr -d '\r' | grep -ic '\\tallix') || true
  (( entries == 2 )) || fail "$entries Add/Remove entries for two players, expected 2"
  # a third player taking its plug-ins from B's folder would share B's DLL
  ini '[Winamp]' 'VisDir=C:\B\Winamp\Plugins' >"$WORK/shared.ini"
  player 'C:\C\Winamp' "$WORK/shared.ini"
  setup /S /ACTIVE '/D=C:\C\Winamp'
  (( setup_status == 2 )) || fail "setup into a folder another player's entry owns exited with $setup_status, expected 2"
  same_file "$WORK/shared.ini" "$drive/C/Winamp/winamp.ini" "a refused install changed winamp.ini"
  # each uninstaller removes and puts back its own
  cp "$drive/B/Winamp/winamp.ini" "$WORK/b-active.ini"
  uninstall 'C:\A\Winamp\Plugins'
  [[ ! -e $drive/A/Winamp/Plugins/tallix-uninstall.exe ]] || fail "A's uninstaller left"
  same_ini "$WORK/winamp.ini" "$drive/A/Winamp/winamp.ini" "A's winamp.ini after uninstalling from A"
  same_file "$WORK/b-active.ini" "$drive/B/Winamp/winamp.ini" "uninstalling from A changed B's winamp.ini"
  cmp "$DLL" "$drive/B/Winamp/Plugins/vis_tallix.dll" || fail "uninstalling from A removed B's DLL"
  player_lists 'C:\B\Winamp' active
  uninstall 'C:\B\Winamp\Plugins'
  same_ini "$WORK/winamp.ini" "$drive/B/Winamp/winamp.ini" "B's winamp.ini after uninstalling from B"
  found=$(find "$drive" -iname '*tallix*' | head -5)
  [[ -z $found ]] || fail "files left after uninstalling from both: $found"
  ! wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' | grep -qi '\\tallix' || fail "an entry left"
  ;;

newer_version_kept)
  player 'C:\Apps\Winamp'
  reg_set "$player_uninstall_key" UninstallString '"C:\Apps\Winamp\UninstWA.exe"'
  cp "$LATER_DLL" "$drive/Apps/Winamp/Plugins/vis_tallix.dll"
  setup /S /ACTIVE
  (( setup_status == 2 )) || fail "setup over a newer tallix exited with $setup_status, expected 2"
  cmp "$LATER_DLL" "$drive/Apps/Winamp/Plugins/vis_tallix.dll" || fail "replaced a newer tallix"
  ! has_key "$uninstall_key" || fail "an Add/Remove entry after a refused install"
  same_file "$WORK/winamp.ini" "$drive/Apps/Winamp/winamp.ini" "a refused install changed winamp.ini"
  setup /S /DOWNGRADE
  expect_installed
  expect_plugin_in 'C:\Apps\Winamp\Plugins'
  ;;

made_ini_removed)
  # /ACTIVE for a player that has never written its winamp.ini
  player 'C:\Apps\Winamp' -
  reg_set "$player_uninstall_key" UninstallString '"C:\Apps\Winamp\UninstWA.exe"'
  ini=$drive/Apps/Winamp/winamp.ini
  setup /S /ACTIVE
  expect_installed
  player_lists 'C:\Apps\Winamp' active
  uninstall 'C:\Apps\Winamp\Plugins'
  [[ ! -e $ini ]] || { cat "$ini" >&2; fail "the winamp.ini that setup made is left"; }
  # one that the player has written to since stays, without tallix
  setup /S /ACTIVE
  expect_installed
  printf 'volume=100\r\n' >>"$ini"
  uninstall 'C:\Apps\Winamp\Plugins'
  grep -qx $'volume=100\r' "$ini" || fail "the player's own setting is gone"
  ! grep -q visplugin "$ini" || { cat "$ini" >&2; fail "tallix left in winamp.ini"; }
  ;;

vis_dir_changed)
  # the player's VisDir moved since the first install: the second one takes
  # tallix out of the old folder, and one uninstall removes everything
  ini '[Winamp]' 'VisDir=C:\Vis' 'visplugin_name=vis_other.dll' 'visplugin_num=1' >"$WORK/first.ini"
  player 'C:\Apps\Winamp' "$WORK/first.ini"
  mkdir -p "$drive/Vis" "$drive/Vis2"
  reg_set "$player_uninstall_key" UninstallString '"C:\Apps\Winamp\UninstWA.exe"'
  setup /S /ACTIVE
  expect_installed
  expect_plugin_in 'C:\Vis'
  sed -i 's/^VisDir=C:\\Vis\r$/VisDir=C:\\Vis2\r/' "$drive/Apps/Winamp/winamp.ini"
  grep -q 'Vis2' "$drive/Apps/Winamp/winamp.ini" || fail "the test's ini edit did not take"
  setup /S /ACTIVE
  expect_installed
  expect_plugin_in 'C:\Vis2'
  found=$(find "$drive/Vis" -iname '*tallix*')
  [[ -z $found ]] || fail "left in the old folder: $found"
  player_lists 'C:\Apps\Winamp' active
  uninstall 'C:\Vis2'
  expect_uninstalled_from 'C:\Vis2'
  grep -qx $'visplugin_name=vis_other.dll\r' "$drive/Apps/Winamp/winamp.ini" || fail "the first choice not put back"
  ;;

from_the_zip)
  # by hand, as the zip's README.txt says: its folder's DLL into Plugins
  player 'C:\Apps\Winamp'
  unzip -q "$ZIP" -d "$WORK/unzipped"
  dlls=("$WORK"/unzipped/tallix-*/vis_tallix.dll)
  [[ -f ${dlls[0]} ]] || fail "no tallix-VERSION/vis_tallix.dll in the zip"
  cp "${dlls[0]}" "$drive/Apps/Winamp/Plugins/"
  player_lists 'C:\Apps\Winamp'
  renders_reference_frame 'C:\Apps\Winamp\Plugins'
  ;;

full_disk_during_upgrade)
  # the new DLL does not fit: the earlier install is as it was
  player 'C:\Apps\Winamp'
  reg_set "$player_uninstall_key" UninstallString '"C:\Apps\Winamp\UninstWA.exe"'
  setup /S /ACTIVE
  expect_installed
  plugins=$drive/Apps/Winamp/Plugins
  cp "$EARLIER_DLL" "$plugins/vis_tallix.dll"
  cp -a "$plugins" "$WORK/before"
  cp "$drive/Apps/Winamp/winamp.ini" "$WORK/before.ini"
  version_before=$(wine reg query "$uninstall_key" /v DisplayName | tr -d '\r')
  (( $(id -u) == 0 )) || { echo "needs root to mount a small file system"; exit 77; }
  size=$(( $(du -sk "$plugins" | cut -f1) + 400 ))
  mount -t tmpfs -o "size=${size}k" tmpfs "$plugins" || { echo "cannot mount a small file system here"; exit 77; }
  mounted+=("$plugins")
  cp -a "$WORK/before/." "$plugins/"
  setup /S /ACTIVE
  (( setup_status == 2 )) || fail "setup exited with $setup_status on a full disk, expected 2"
  diff -r "$WORK/before" "$plugins" >&2 || fail "the plug-in folder is not as it was"
  same_ini "$WORK/before.ini" "$drive/Apps/Winamp/winamp.ini" "winamp.ini after a failed upgrade"
  [[ $(wine reg query "$uninstall_key" /v DisplayName | tr -d '\r') == "$version_before" ]] \
    || fail "the Add/Remove entry changed by a failed upgrade"
  ;;

full_disk_for_winamp_ini)
  # the DLL and the entry are written, the choice in winamp.ini is not: all undone
  player 'C:\Apps\Winamp' -
  ini '[Winamp]' 'inidir=C:\Settings' >"$drive/Apps/Winamp/paths.ini"
  reg_set "$player_uninstall_key" UninstallString '"C:\Apps\Winamp\UninstWA.exe"'
  (( $(id -u) == 0 )) || { echo "needs root to mount a small file system"; exit 77; }
  mkdir -p "$drive/Settings"
  mount -t tmpfs -o size=4k tmpfs "$drive/Settings" || { echo "cannot mount a small file system here"; exit 77; }
  mounted+=("$drive/Settings")
  head -c 1M /dev/zero >"$drive/Settings/filler" 2>/dev/null || true
  setup /S /ACTIVE
  expect_refused
  ;;

non_ascii_folder)
  # found through the player's uninstaller, made active, removed again
  player 'C:\Müsik\Wïnamp Ω'
  reg_set "$player_uninstall_key" UninstallString '"C:\Müsik\Wïnamp Ω\UninstWA.exe"'
  setup /S /ACTIVE
  expect_installed
  dir="$drive/Müsik/Wïnamp Ω"
  cmp "$DLL" "$dir/Plugins/vis_tallix.dll" || fail "no vis_tallix.dll in the player's Plugins folder"
  player_lists 'C:\Müsik\Wïnamp Ω' active
  uninstall 'C:\Müsik\Wïnamp Ω\Plugins'
  expect_uninstalled_from 'C:\Müsik\Wïnamp Ω\Plugins'
  same_ini "$WORK/winamp.ini" "$dir/winamp.ini" "winamp.ini after uninstalling"
  ;;

interactive_install|interactive_no_player|interactive_unwritable_dll)
  # the pages as a user goes through them (DRIVER clicks, prints each window)
  to_folder_page=('Welcome to tallix=>Next >' 'License Agreement=>I Agree' 'Choose Components=>Next >')
  if [[ $case != interactive_no_player ]]; then
    player 'C:\Apps\Winamp'
    reg_set "$player_uninstall_key" UninstallString '"C:\Apps\Winamp\UninstWA.exe"'
  fi
  case $case in
  interactive_install)
    steps=("${to_folder_page[@]}" 'Choose the Player=>Install' 'tallix 1.0 is installed=>Finish') ;;
  interactive_no_player)
    # said on the folder page, and Install tells what is missing
    mkdir -p "$drive/Empty"
    steps=("${to_folder_page[@]}" 'Setup found no Winamp=>Install' 'There is no winamp.exe in=>OK'
           'Choose the Player=>Cancel' 'Are you sure=>Yes') ;;
  interactive_unwritable_dll)
    # a write refused for a reason other than use says that reason, and
    # stops the install: no Ignore, no "completed successfully"
    cp "$EARLIER_DLL" "$drive/Apps/Winamp/Plugins/vis_tallix.dll"
    make_unwritable "$drive/Apps/Winamp/Plugins/vis_tallix.dll"
    steps=("${to_folder_page[@]}" 'Choose the Player=>Install' 'vis_tallix.dll cannot be written: =>Cancel'
           'Installation Aborted=>Cancel') ;;
  esac
  status=0
  wine "$DRIVER" "${steps[@]}" -- "$(winepath -w "$SETUP")" >"$WORK/windows.txt" || status=$?
  tr -d '\r' <"$WORK/windows.txt" | cut -c1-300
  (( status != 100 )) || fail "the setup program's windows were not as expected"
  case $case in
  interactive_install)
    (( status == 0 )) || fail "the setup program exited with $status, expected 0"
    grep -q 'Options > Preferences > Plug-ins > Visualization, choose "Quorvex v1.0"' "$WORK/windows.txt" \
      || fail "the finish page does not say where to start tallix"
    grep -q '| Start Winamp' "$WORK/windows.txt" || fail "the finish page does not offer to start the player"
    expect_plugin_in 'C:\Apps\Winamp\Plugins'
    player_lists 'C:\Apps\Winamp' active
    # and removed as from Add/Remove Programs (UninstallString, with a window)
    status=0
    wine "$DRIVER" 'Remove tallix 1.0 from C:\Apps\Winamp\Plugins=>Yes' 'tallix is removed=>Close' \
      -- 'C:\Apps\Winamp\Plugins\tallix-uninstall.exe' >"$WORK/windows.txt" || status=$?
    tr -d '\r' <"$WORK/windows.txt" | cut -c1-300
    (( status == 0 )) || fail "the uninstaller exited with $status, expected 0"
    wineserver -w
    expect_uninstalled_from 'C:\Apps\Winamp\Plugins'
    same_ini "$WORK/winamp.ini" "$drive/Apps/Winamp/winamp.ini" "winamp.ini after uninstalling"
    ;;
  interactive_no_player|interactive_unwritable_dll)
    ! grep -q 'Setup was completed successfully' "$WORK/windows.txt" \
      || fail "'Setup was completed successfully' shown when nothing was installed"
    ;;&
  interactive_no_player)
    (( status == 1 )) || fail "the setup program exited with $status after the user cancelled, expected 1"
    expect_refused_files
    ;;
  interactive_unwritable_dll)
    (( status == 2 )) || fail "the setup program exited with $status, expected 2"
    ! grep -q 'in use' "$WORK/windows.txt" || fail "'in use' said of a file that is not in use"
    ! grep -qi 'Ignore' "$WORK/windows.txt" || fail "an Ignore button"
    cmp "$EARLIER_DLL" "$drive/Apps/Winamp/Plugins/vis_tallix.dll" || fail "the file was changed"
    [[ ! -e $drive/Apps/Winamp/Plugins/tallix-uninstall.exe ]] || fail "an uninstaller after a refused install"
    ! has_key "$uninstall_key" || fail "an Add/Remove entry after a refused install"
    same_file "$WORK/winamp.ini" "$drive/Apps/Winamp/winamp.ini" "a refused install changed winamp.ini"
    ;;
  esac
  ;;

*)
  fail "unknown case '$case'"
  ;;
esac
echo "ok: $case"
