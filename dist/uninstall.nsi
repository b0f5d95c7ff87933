; tallix-uninstall.exe, which the setup program puts beside vis_tallix.dll,
; built by dist/package.cmake before the setup program:
;   makensis -DVERSION=1.0 -DVERSION4=1.0.0.0 -DOUTFILE=... uninstall.nsi
;
; It removes the tallix of its own folder: the Add/Remove entry whose
; InstallLocation that folder is says which player's winamp.ini to put back.
; It is a program of its own, not makensis's uninstaller, which starts a copy
; of itself and exits at once: this one runs to the end, so that
; `tallix-uninstall.exe /S` returns what happened. 0: removed; 1: the user
; said no; 2: nothing removed (no entry for the folder, the player running,
; the DLL in use or not removable). The file itself goes a moment after the
; program has ended, removed by a copy of it in the temporary folder.

Unicode true
RequestExecutionLevel admin
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include "${__FILEDIR__}\common.nsh"

Name "tallix ${VERSION}"
Caption "tallix ${VERSION} Uninstall"
OutFile "${OUTFILE}"
BrandingText "tallix ${VERSION}"
ShowInstDetails show

Var PlayerFolder
Var IniFile

!define MUI_ICON "${__FILEDIR__}\tallix.ico"
!define MUI_PAGE_HEADER_TEXT "Removing tallix"
!define MUI_PAGE_HEADER_SUBTEXT "tallix ${VERSION} is being removed from Winamp."
!define MUI_INSTFILESPAGE_FINISHHEADER_TEXT "tallix is removed"
!define MUI_INSTFILESPAGE_FINISHHEADER_SUBTEXT "Winamp no longer lists $\"Quorvex v1.0$\"."
!define MUI_INSTFILESPAGE_ABORTHEADER_TEXT "Nothing was removed"
!define MUI_INSTFILESPAGE_ABORTHEADER_SUBTEXT "tallix is still installed."
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION4}"
VIAddVersionKey /LANG=${LANG_ENGLISH} ProductName "tallix"
VIAddVersionKey /LANG=${LANG_ENGLISH} ProductVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} FileVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} FileDescription "tallix ${VERSION} uninstaller"
VIAddVersionKey /LANG=${LANG_ENGLISH} CompanyName "the tallix developers"
VIAddVersionKey /LANG=${LANG_ENGLISH} LegalCopyright "Copyright (c) 2026 the tallix developers"

!insertmacro FindEntryFunction
!insertmacro WaitForPlayerToCloseFunction
!insertmacro WriteProblemFunction

; The same, shown in a message box first (for what no box has asked about).
Function FailWithMessage
  Exch $0
  MessageBox MB_OK|MB_ICONSTOP "$0" /SD IDOK
  Exch $0
  Call Fail
FunctionEnd

Function Fail
  Exch $0
  DetailPrint "$0"
  DetailPrint "Nothing was removed."
  SetErrorLevel 2
  Abort "$0"
FunctionEnd

; The setup kept winamp.ini's [Winamp] KEY as "Kept KEY" in the entry, or
; none where the ini had none.
!macro RestoreIniValue key
  ClearErrors
  ReadRegStr $1 HKLM "${UNINST_ROOT}\$EntryKey" "Kept ${key}"
  ${If} ${Errors}
    DeleteINIStr $IniFile "Winamp" "${key}"
  ${Else}
    WriteINIStr $IniFile "Winamp" "${key}" $1
  ${EndIf}
!macroend

; The copy that removes the uninstaller once it has ended (see the end of
; the section), and then itself at the next restart.
Function RemoveEndedUninstaller
  ReadEnvStr $0 "TALLIX_UNINSTALLER"
  ReadEnvStr $1 "TALLIX_UNINSTALLER_PROCESS"
  ; SYNCHRONIZE
  System::Call 'kernel32::OpenProcess(i 0x100000, i 0, i r1) p .r2'
  ${If} $2 P<> 0
    System::Call 'kernel32::WaitForSingleObject(p r2, i 60000) i .r3'
    System::Call 'kernel32::CloseHandle(p r2)'
  ${EndIf}
  ${For} $3 1 50
    ClearErrors
    Delete $0
    ${IfNot} ${Errors}
      ${Break}
    ${EndIf}
    Sleep 100
  ${Next}
  Delete /REBOOTOK $EXEPATH
FunctionEnd

Function .onInit
  ReadEnvStr $0 "TALLIX_UNINSTALLER"
  ${If} $0 != ""
    Call RemoveEndedUninstaller
    Quit
  ${EndIf}
  Push "InstallLocation"
  Push $EXEDIR
  Call FindEntry
  ${If} $EntryKey == ""
    MessageBox MB_OK|MB_ICONEXCLAMATION "tallix is not installed in $EXEDIR: Add/Remove Programs has no entry for it." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  ReadRegStr $PlayerFolder HKLM "${UNINST_ROOT}\$EntryKey" "PlayerFolder"
  ReadRegStr $IniFile HKLM "${UNINST_ROOT}\$EntryKey" "IniFile"
  ; entries of setups that knew only the ini beside winamp.exe
  ${If} $IniFile == ""
  ${AndIf} $PlayerFolder != ""
    StrCpy $IniFile "$PlayerFolder\winamp.ini"
  ${EndIf}
  MessageBox MB_YESNO|MB_ICONQUESTION "Remove tallix ${VERSION} from $EXEDIR (the Winamp in $PlayerFolder)?" /SD IDYES IDYES go
  SetErrorLevel 1
  Quit
  go:
FunctionEnd

Section "Remove"
  Call WaitForPlayerToClose
  Push "$EXEDIR\${PLUGIN}"
  Call RequireWritable
  ClearErrors
  Delete "$EXEDIR\${PLUGIN}"
  ${If} ${Errors}
    Push "$EXEDIR\${PLUGIN} cannot be removed."
    Call FailWithMessage
  ${EndIf}

  ${If} $IniFile != ""
  ${AndIf} ${FileExists} $IniFile
    ReadINIStr $0 $IniFile "Winamp" "visplugin_name"
    ${If} $0 == "${PLUGIN}"
    ${OrIf} $0 == "${OLD_PLUGIN}"
      !insertmacro RestoreIniValue "visplugin_name"
      !insertmacro RestoreIniValue "visplugin_num"
      FlushINI $IniFile
      DetailPrint "Put back the active visualization of $IniFile"
    ${EndIf}
    ; a winamp.ini that the setup made, still holding nothing else, goes
    ReadRegDWORD $0 HKLM "${UNINST_ROOT}\$EntryKey" "MadeIniFile"
    ${If} $0 = 1
      System::Call 'kernel32::GetPrivateProfileSectionW(w "Winamp", w .r1, i ${NSIS_MAX_STRLEN}, w "$IniFile") i .r0'
      ${If} $0 = 0
        DeleteINISec $IniFile "Winamp"
        FlushINI $IniFile
      ${EndIf}
      FileOpen $0 $IniFile r
      FileSeek $0 0 END $1
      FileClose $0
      ${If} $1 = 0
        Delete $IniFile
      ${EndIf}
    ${EndIf}
  ${EndIf}

  DeleteRegKey HKLM "${UNINST_ROOT}\$EntryKey"
  DetailPrint "Removed tallix from $EXEDIR"

  ; This program cannot delete itself while it runs: a copy of it in the
  ; temporary folder waits for it to end and then does.
  GetTempFileName $0
  ClearErrors
  CopyFiles /SILENT $EXEPATH $0
  ${IfNot} ${Errors}
    System::Call 'kernel32::GetCurrentProcessId() i .r1'
    System::Call 'kernel32::SetEnvironmentVariableW(w "TALLIX_UNINSTALLER", w "$EXEPATH")'
    System::Call 'kernel32::SetEnvironmentVariableW(w "TALLIX_UNINSTALLER_PROCESS", w "$1")'
    Exec '"$0" /S'
  ${Else}
    Delete /REBOOTOK $EXEPATH
  ${EndIf}
SectionEnd
