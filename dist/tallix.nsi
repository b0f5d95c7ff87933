; The setup program of tallix.dll, built by dist/package.cmake:
;   makensis -DVERSION=1.0 -DVERSION4=1.0.0.0 -DDLL=... -DLICENSE=... -DOUTFILE=... tallix.nsi
;
; $INSTDIR is the player's folder (the one holding winamp.exe); the DLL goes
; into the visualization folder that the player's winamp.ini names, else into
; its Plugins folder, with the uninstaller beside it.
;
; Command line: /S silent, /ACTIVE make tallix the active visualization in
; silent mode (the page's box is ticked by default otherwise), /D=FOLDER the
; player's folder (last, unquoted). Exit status 0 when installed, 1 when the
; user cancelled, 2 when nothing was installed (no player in the folder, the
; player running, tallix.dll in use).

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

!define PLAYER_CLASS "Winamp v1.x"
!define PLAYER_UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Winamp"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\tallix"
!define UNINSTALLER "tallix-uninstall.exe"
!define PLUGIN "vis_tallix.dll"

Name "tallix ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "tallix ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

Var VisFolder

!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_PAGE_HEADER_TEXT "Choose the Player"
!define MUI_PAGE_HEADER_SUBTEXT "Choose the Winamp that tallix ${VERSION} is to be installed into."
!define MUI_DIRECTORYPAGE_TEXT_TOP "Setup puts tallix.dll into the visualization plug-in folder of the Winamp in the folder below. Choose the folder that holds winamp.exe."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "Winamp folder"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION4}"
VIAddVersionKey /LANG=${LANG_ENGLISH} ProductName "tallix"
VIAddVersionKey /LANG=${LANG_ENGLISH} ProductVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} FileVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} FileDescription "tallix ${VERSION} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} CompanyName "the tallix developers"
VIAddVersionKey /LANG=${LANG_ENGLISH} LegalCopyright "Copyright (c) 2026 the tallix developers"

; Both programs refuse to go on while the player runs or the DLL is loaded;
; in silent mode nobody can close them, so they stop with status 2.
!macro InUseChecks un
Function ${un}WaitForPlayerToClose
  retry:
  FindWindow $0 "${PLAYER_CLASS}"
  ${If} $0 <> 0
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Winamp is running. Close it, then choose Retry." /SD IDCANCEL IDRETRY retry
    SetErrorLevel 2
    Abort "Winamp is running."
  ${EndIf}
FunctionEnd

; Stack: the DLL's path. A loaded DLL cannot be opened for writing.
Function ${un}RefuseDllInUse
  Exch $1
  Push $0
  ${If} ${FileExists} $1
    retry:
    ClearErrors
    FileOpen $0 $1 a
    ${If} ${Errors}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$1 is in use. Close the program that uses it, then choose Retry." /SD IDCANCEL IDRETRY retry
      SetErrorLevel 2
      Abort "$1 is in use."
    ${EndIf}
    FileClose $0
  ${EndIf}
  Pop $0
  Pop $1
FunctionEnd
!macroend
!insertmacro InUseChecks ""
!insertmacro InUseChecks "un."

; Stack: a folder; leaves it in $INSTDIR when it holds winamp.exe.
Function AcceptPlayerFolder
  Exch $0
  ${If} $INSTDIR == ""
  ${AndIf} $0 != ""
  ${AndIf} ${FileExists} "$0\winamp.exe"
    StrCpy $INSTDIR $0
  ${EndIf}
  Pop $0
FunctionEnd

; The player's own uninstaller names its folder, else its settings key does,
; else it is in the usual place.
Function FindPlayer
  ReadRegStr $0 HKLM "${PLAYER_UNINST_KEY}" "UninstallString"
  ; "C:\...\Winamp\UninstWA.exe" /args: the quoted part, then its folder
  StrCpy $1 $0 1
  ${If} $1 == '"'
    StrCpy $0 $0 "" 1
    StrCpy $2 0
    ${Do}
      StrCpy $1 $0 1 $2
      ${IfThen} $1 == '"' ${|} ${ExitDo} ${|}
      ${IfThen} $1 == "" ${|} ${ExitDo} ${|}
      IntOp $2 $2 + 1
    ${Loop}
    StrCpy $0 $0 $2
  ${EndIf}
  ${If} $0 != ""
    ${GetParent} $0 $0
    Push $0
    Call AcceptPlayerFolder
  ${EndIf}
  ReadRegStr $0 HKCU "Software\Winamp" ""
  Push $0
  Call AcceptPlayerFolder
  Push "$PROGRAMFILES\Winamp"
  Call AcceptPlayerFolder
FunctionEnd

; winamp.ini's [Winamp] KEY, kept as "Kept KEY" in the uninstall key; none
; kept where the ini has none, so that the uninstaller removes the key again.
!macro KeepIniValue key
  ClearErrors
  ReadINIStr $1 "$INSTDIR\winamp.ini" "Winamp" "${key}"
  ${If} ${Errors}
    DeleteRegValue HKLM "${UNINST_KEY}" "Kept ${key}"
  ${Else}
    WriteRegStr HKLM "${UNINST_KEY}" "Kept ${key}" $1
  ${EndIf}
!macroend

; The uninstaller's counterpart; the player's folder in $R0.
!macro RestoreIniValue key
  ClearErrors
  ReadRegStr $1 HKLM "${UNINST_KEY}" "Kept ${key}"
  ${If} ${Errors}
    DeleteINIStr "$R0\winamp.ini" "Winamp" "${key}"
  ${Else}
    WriteINIStr "$R0\winamp.ini" "Winamp" "${key}" $1
  ${EndIf}
!macroend

Section "tallix.dll (Quorvex v1.0)" SecPlugin
  SectionIn RO
  Call WaitForPlayerToClose
  ClearErrors
  ReadINIStr $VisFolder "$INSTDIR\winamp.ini" "Winamp" "VisDir"
  ${If} $VisFolder == ""
    StrCpy $VisFolder "$INSTDIR\Plugins"
  ${EndIf}
  Push "$VisFolder\${PLUGIN}"
  Call RefuseDllInUse

  SetOutPath $VisFolder
  File "${DLL}"
  WriteUninstaller "$VisFolder\${UNINSTALLER}"

  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "tallix ${VERSION} (Quorvex v1.0 visualization for Winamp)"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "the tallix developers"
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$VisFolder"
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$VisFolder\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$VisFolder\${UNINSTALLER}" /S'
  WriteRegStr HKLM "${UNINST_KEY}" "PlayerFolder" "$INSTDIR"
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
  ${GetSize} "$VisFolder" "/M=tallix*.* /S=0K /G=0" $0 $1 $2
  WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" $0
SectionEnd

; What was active before tallix is kept in the uninstall key, for the
; uninstaller to put back; when tallix is active already (a second install)
; the values kept from the first stay.
Section "Make tallix the active visualization" SecActive
  ReadINIStr $0 "$INSTDIR\winamp.ini" "Winamp" "visplugin_name"
  ${If} $0 != "${PLUGIN}"
    !insertmacro KeepIniValue "visplugin_name"
    !insertmacro KeepIniValue "visplugin_num"
  ${EndIf}
  WriteINIStr "$INSTDIR\winamp.ini" "Winamp" "visplugin_name" "${PLUGIN}"
  WriteINIStr "$INSTDIR\winamp.ini" "Winamp" "visplugin_num" "0"
  FlushINI "$INSTDIR\winamp.ini"
  DetailPrint "Made tallix the active visualization in $INSTDIR\winamp.ini"
SectionEnd

Function .onInit
  ${If} ${Silent}
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/ACTIVE" $1
    ${If} ${Errors}
      !insertmacro UnselectSection ${SecActive}
    ${EndIf}
  ${EndIf}
  ; /D= has set $INSTDIR: the user's choice stands
  ${If} $INSTDIR == ""
    Call FindPlayer
  ${EndIf}
  ${If} ${Silent}
  ${AndIfNot} ${FileExists} "$INSTDIR\winamp.exe"
    SetErrorLevel 2
    Abort
  ${EndIf}
  ${If} $INSTDIR == ""
    StrCpy $INSTDIR "$PROGRAMFILES\Winamp"
  ${EndIf}
FunctionEnd

Function .onVerifyInstDir
  ${IfNot} ${FileExists} "$INSTDIR\winamp.exe"
    Abort
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Call un.WaitForPlayerToClose
  Push "$INSTDIR\${PLUGIN}"
  Call un.RefuseDllInUse

  ReadRegStr $R0 HKLM "${UNINST_KEY}" "PlayerFolder"
  ${If} $R0 != ""
    ReadINIStr $0 "$R0\winamp.ini" "Winamp" "visplugin_name"
    ${If} $0 == "${PLUGIN}"
      !insertmacro RestoreIniValue "visplugin_name"
      !insertmacro RestoreIniValue "visplugin_num"
      FlushINI "$R0\winamp.ini"
      DetailPrint "Put back the active visualization of $R0\winamp.ini"
    ${EndIf}
  ${EndIf}

  Delete "$INSTDIR\${PLUGIN}"
  Delete "$INSTDIR\${UNINSTALLER}"
  DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd
