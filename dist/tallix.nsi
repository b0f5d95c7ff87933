; The setup program of tallix, built by dist/package.cmake:
;   makensis -DVERSION=1.0 -DVERSION4=1.0.0.0 -DDLL=vis_tallix.dll -DUNINSTALLER_EXE=...
;            -DLICENSE=... -DOUTFILE=... tallix.nsi
;
; $INSTDIR is the player's folder (the one holding winamp.exe); the DLL goes
; into the visualization folder that the player's winamp.ini names (VisDir,
; relative to the player's folder when relative), else into its Plugins
; folder, with the uninstaller beside it. winamp.ini is where the player reads
; it: see PlayerIni.
;
; Command line: /S silent, /ACTIVE make tallix the active visualization in
; silent mode (the page's box is ticked by default otherwise), /DOWNGRADE
; replace a newer tallix in silent mode, /D=FOLDER the player's folder (last,
; unquoted). Exit status 0 when installed, 1 when the user cancelled, 2 when
; nothing was installed: no player in the folder, the player running, a file
; that cannot be written (in use or otherwise), a newer tallix there. What a
; failed install had done is undone.

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true
; A file that cannot be written stops the install: no Ignore.
AllowSkipFiles off

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include TextFunc.nsh
!include Sections.nsh
!include "${__FILEDIR__}\common.nsh"

!define PLAYER_UNINST_KEY "${UNINST_ROOT}\Winamp"
!define BACKUP ".tallix-backup"
; The DLL's own version, for refusing a downgrade.
!getdllversion "${DLL}" DLL_VERSION_
!define /math DLL_VERSION_MS ${DLL_VERSION_1} << 16
!define /redef /math DLL_VERSION_MS ${DLL_VERSION_MS} | ${DLL_VERSION_2}
!define /math DLL_VERSION_LS ${DLL_VERSION_3} << 16
!define /redef /math DLL_VERSION_LS ${DLL_VERSION_LS} | ${DLL_VERSION_4}

Name "tallix ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "tallix ${VERSION}"
ShowInstDetails show

Var VisFolder
Var IniFile
Var DirPageText
Var MadeFolder
Var MadeIni
Var EntryExisted
Var OldEntryName
Var OldEntryVersion
Var OldEntrySize
Var IniChanged
Var OldActiveName
Var OldActiveNum
Var Written
Var OldLocation
Var RolledBack

!define MUI_ICON "${__FILEDIR__}\tallix.ico"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_WELCOMEPAGE_TEXT "Setup will install tallix ${VERSION}, the $\"Quorvex v1.0$\" visualization plug-in, into Winamp.$\r$\n$\r$\nClose Winamp before you go on.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_PAGE_HEADER_TEXT "Choose the Player"
!define MUI_PAGE_HEADER_SUBTEXT "Choose the Winamp that tallix ${VERSION} is to be installed into."
!define MUI_DIRECTORYPAGE_TEXT_TOP "$DirPageText"
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "Winamp folder"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE PlayerFolderLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "tallix ${VERSION} is installed"
!define MUI_FINISHPAGE_TEXT "Setup has put ${PLUGIN} into $VisFolder.$\r$\n$\r$\nTo start it in Winamp, open Options > Preferences > Plug-ins > Visualization, choose $\"Quorvex v1.0$\" and click Start.$\r$\n$\r$\nTo remove it, use Add/Remove Programs."
!define MUI_FINISHPAGE_RUN "$INSTDIR\winamp.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start Winamp"
!define MUI_FINISHPAGE_RUN_NOTCHECKED
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION4}"
VIAddVersionKey /LANG=${LANG_ENGLISH} ProductName "tallix"
VIAddVersionKey /LANG=${LANG_ENGLISH} ProductVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} FileVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} FileDescription "tallix ${VERSION} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} CompanyName "the tallix developers"
VIAddVersionKey /LANG=${LANG_ENGLISH} LegalCopyright "Copyright (c) 2026 the tallix developers"

!insertmacro FindEntryFunction
!insertmacro PlayerIniFunction
!insertmacro WaitForPlayerToCloseFunction
!insertmacro WriteProblemFunction

; Stack: a message. Says it, undoes what the install did, and stops it with
; status 2.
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
  Call Rollback
  SetErrorLevel 2
  Abort "$0"
FunctionEnd

; A file about to be replaced is kept as FILE${BACKUP} until the install
; has succeeded.
!macro SetAside file
  ${If} ${FileExists} "${file}"
    Delete "${file}${BACKUP}"
    ClearErrors
    Rename "${file}" "${file}${BACKUP}"
    ${If} ${Errors}
      Push "${file} cannot be moved aside for the new one."
      Call FailWithMessage
    ${EndIf}
  ${EndIf}
!macroend
; $Written: 1 once the new files may have been written, a file without a
; copy set aside then being new.
!macro PutBack file
  ${If} ${FileExists} "${file}${BACKUP}"
    Delete "${file}"
    Rename "${file}${BACKUP}" "${file}"
  ${ElseIf} $Written = 1
    Delete "${file}"
  ${EndIf}
!macroend

Function Rollback
  ${If} $VisFolder == ""
  ${OrIf} $RolledBack = 1
    Return
  ${EndIf}
  StrCpy $RolledBack 1
  ${If} $IniChanged = 1
    ${If} $OldActiveName == ""
      DeleteINIStr $IniFile "Winamp" "visplugin_name"
      DeleteINIStr $IniFile "Winamp" "visplugin_num"
    ${Else}
      WriteINIStr $IniFile "Winamp" "visplugin_name" $OldActiveName
      WriteINIStr $IniFile "Winamp" "visplugin_num" $OldActiveNum
    ${EndIf}
    FlushINI $IniFile
    ${If} $MadeIni = 1
      Delete $IniFile
    ${EndIf}
  ${EndIf}
  ${If} $EntryKey != ""
    ${If} $EntryExisted = 1
      ; the entry of an earlier install: its own version again
      WriteRegStr HKLM "${UNINST_ROOT}\$EntryKey" "DisplayName" $OldEntryName
      WriteRegStr HKLM "${UNINST_ROOT}\$EntryKey" "DisplayVersion" $OldEntryVersion
      WriteRegDWORD HKLM "${UNINST_ROOT}\$EntryKey" "EstimatedSize" $OldEntrySize
    WriteRegStr HKLM "${UNINST_ROOT}\$EntryKey" "InstallLocation" $OldLocation
    WriteRegStr HKLM "${UNINST_ROOT}\$EntryKey" "UninstallString" '"$OldLocation\${UNINSTALLER}"'
    WriteRegStr HKLM "${UNINST_ROOT}\$EntryKey" "QuietUninstallString" '"$OldLocation\${UNINSTALLER}" /S'
    WriteRegStr HKLM "${UNINST_ROOT}\$EntryKey" "DisplayIcon" "$OldLocation\${UNINSTALLER},0"
    ${Else}
      DeleteRegKey HKLM "${UNINST_ROOT}\$EntryKey"
    ${EndIf}
  ${EndIf}
  !insertmacro PutBack "$VisFolder\${PLUGIN}"
  !insertmacro PutBack "$VisFolder\${UNINSTALLER}"
  ${If} ${FileExists} "$VisFolder\${OLD_PLUGIN}${BACKUP}"
    Rename "$VisFolder\${OLD_PLUGIN}${BACKUP}" "$VisFolder\${OLD_PLUGIN}"
  ${EndIf}
  ${If} $MadeFolder = 1
    RMDir $VisFolder
  ${EndIf}
  DetailPrint "Nothing was installed."
FunctionEnd

; A file that fails while it is written (a full disk) stops the install
; inside makensis's own code, without Fail.
Function .onInstFailed
  Call Rollback
FunctionEnd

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

; $IniFile and $VisFolder of the player in $INSTDIR.
Function LocatePlayerFiles
  Push $INSTDIR
  Call PlayerIni
  Pop $IniFile
  ReadINIStr $VisFolder $IniFile "Winamp" "VisDir"
  ${If} $VisFolder == ""
    StrCpy $VisFolder "$INSTDIR\Plugins"
  ${Else}
    Push $VisFolder
    Push $INSTDIR
    Call AbsolutePath
    Call TrimBackslashes
    Pop $VisFolder
    ; C:\A\..\B and the like, spelled as the folder itself
    ${If} ${FileExists} "$VisFolder\*.*"
      GetFullPathName $0 $VisFolder
      ${IfThen} $0 != "" ${|} StrCpy $VisFolder $0 ${|}
    ${EndIf}
  ${EndIf}
FunctionEnd

; The entry of this player folder, or a new one; a visualization folder that
; another player's entry installed into is refused (both players would share
; one DLL and one uninstaller).
Function ChooseEntry
  Push "InstallLocation"
  Push $VisFolder
  Call FindEntry
  ${If} $EntryKey != ""
    ReadRegStr $0 HKLM "${UNINST_ROOT}\$EntryKey" "PlayerFolder"
    ${If} $0 != $INSTDIR
      StrCpy $EntryKey ""
      Push "tallix is already installed in $VisFolder, for the Winamp in $0, which takes its plug-ins from the same folder. Remove it there first."
      Call FailWithMessage
    ${EndIf}
  ${EndIf}
  Push "PlayerFolder"
  Push $INSTDIR
  Call FindEntry
  StrCpy $EntryExisted 1
  ${If} $EntryKey == ""
    StrCpy $EntryKey $FreeEntryKey
    StrCpy $EntryExisted 0
    ${If} $EntryKey == ""
      Push "tallix is installed into ${MAX_ENTRIES} players already."
      Call FailWithMessage
    ${EndIf}
  ${Else}
    ReadRegStr $OldEntryName HKLM "${UNINST_ROOT}\$EntryKey" "DisplayName"
    ReadRegStr $OldEntryVersion HKLM "${UNINST_ROOT}\$EntryKey" "DisplayVersion"
    ReadRegDWORD $OldEntrySize HKLM "${UNINST_ROOT}\$EntryKey" "EstimatedSize"
    ReadRegStr $OldLocation HKLM "${UNINST_ROOT}\$EntryKey" "InstallLocation"
  ${EndIf}
FunctionEnd

; A newer vis_tallix.dll stays unless the user agrees (/DOWNGRADE when silent).
Function RefuseDowngrade
  ClearErrors
  GetDLLVersion "$VisFolder\${PLUGIN}" $0 $1
  ${If} ${Errors}
    Return
  ${EndIf}
  ${If} $0 U< ${DLL_VERSION_MS}
    Return
  ${ElseIf} $0 = ${DLL_VERSION_MS}
  ${AndIf} $1 U<= ${DLL_VERSION_LS}
    Return
  ${EndIf}
  IntOp $2 $0 >> 16
  IntOp $3 $0 & 0xFFFF
  IntOp $4 $1 >> 16
  IntOp $5 $1 & 0xFFFF
  ${If} ${Silent}
    ${GetParameters} $6
    ClearErrors
    ${GetOptions} $6 "/DOWNGRADE" $7
    ${IfNot} ${Errors}
      Return
    ${EndIf}
  ${EndIf}
  MessageBox MB_YESNO|MB_ICONQUESTION "$VisFolder holds a newer tallix ($2.$3.$4.$5). Replace it with tallix ${VERSION}?" /SD IDNO IDYES done
  Push "A newer tallix ($2.$3.$4.$5) is installed in $VisFolder; it stays."
  Call Fail
  done:
FunctionEnd

Section "vis_tallix.dll (Quorvex v1.0)" SecPlugin
  SectionIn RO
  StrCpy $VisFolder ""
  StrCpy $EntryKey ""
  Call WaitForPlayerToClose
  Call LocatePlayerFiles
  Call ChooseEntry
  Call RefuseDowngrade

  ; Everything that can refuse is asked before anything is written.
  ${IfNot} ${FileExists} "$VisFolder\*.*"
    ClearErrors
    CreateDirectory $VisFolder
    ${If} ${Errors}
      Push "The folder $VisFolder cannot be made."
      Call FailWithMessage
    ${EndIf}
    StrCpy $MadeFolder 1
  ${EndIf}
  Push "$VisFolder\${PLUGIN}"
  Call RequireWritable
  Push "$VisFolder\${UNINSTALLER}"
  Call RequireWritable
  ; what an earlier setup installed under the name the player never listed
  ReadRegStr $R1 HKLM "${UNINST_ROOT}\$EntryKey" "InstallLocation"
  ${If} $R1 == $VisFolder
  ${AndIf} ${FileExists} "$VisFolder\${OLD_PLUGIN}"
    Push "$VisFolder\${OLD_PLUGIN}"
    Call RequireWritable
  ${Else}
    StrCpy $R1 ""
  ${EndIf}
  Call RequireWritableIni

  !insertmacro SetAside "$VisFolder\${PLUGIN}"
  !insertmacro SetAside "$VisFolder\${UNINSTALLER}"
  ${If} $R1 != ""
    !insertmacro SetAside "$VisFolder\${OLD_PLUGIN}"
  ${EndIf}
  SetOutPath $VisFolder
  SetOverwrite try
  StrCpy $Written 1
  ClearErrors
  File "${DLL}"
  File "/oname=${UNINSTALLER}" "${UNINSTALLER_EXE}"
  ${If} ${Errors}
    Push "The files cannot be written into $VisFolder."
    Call FailWithMessage
  ${EndIf}

  StrCpy $1 "${UNINST_ROOT}\$EntryKey"
  ClearErrors
  WriteRegStr HKLM $1 "DisplayName" "tallix ${VERSION} (Quorvex v1.0 visualization for the Winamp in $INSTDIR)"
  WriteRegStr HKLM $1 "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM $1 "DisplayIcon" "$VisFolder\${UNINSTALLER},0"
  WriteRegStr HKLM $1 "Publisher" "the tallix developers"
  WriteRegStr HKLM $1 "InstallLocation" "$VisFolder"
  WriteRegStr HKLM $1 "UninstallString" '"$VisFolder\${UNINSTALLER}"'
  WriteRegStr HKLM $1 "QuietUninstallString" '"$VisFolder\${UNINSTALLER}" /S'
  WriteRegStr HKLM $1 "PlayerFolder" "$INSTDIR"
  WriteRegStr HKLM $1 "IniFile" "$IniFile"
  WriteRegDWORD HKLM $1 "NoModify" 1
  WriteRegDWORD HKLM $1 "NoRepair" 1
  ${GetSize} "$VisFolder" "/M=*tallix*.* /S=0K /G=0" $2 $3 $4
  WriteRegDWORD HKLM $1 "EstimatedSize" $2
  ${If} ${Errors}
    Push "The Add/Remove Programs entry cannot be written."
    Call FailWithMessage
  ${EndIf}
SectionEnd

; winamp.ini's [Winamp] KEY, kept as "Kept KEY" in the entry; none kept
; where the ini has none, so that the uninstaller removes the key again.
!macro KeepIniValue key
  ClearErrors
  ReadINIStr $1 $IniFile "Winamp" "${key}"
  ${If} ${Errors}
    DeleteRegValue HKLM "${UNINST_ROOT}\$EntryKey" "Kept ${key}"
  ${Else}
    WriteRegStr HKLM "${UNINST_ROOT}\$EntryKey" "Kept ${key}" $1
  ${EndIf}
!macroend

; What was active before tallix is kept in the entry, for the uninstaller to
; put back; when tallix is active already (a second install, or the name an
; earlier setup wrote) the values kept by the first stay.
Section "Make tallix the active visualization" SecActive
  ${IfNot} ${FileExists} $IniFile
    StrCpy $MadeIni 1
    WriteRegDWORD HKLM "${UNINST_ROOT}\$EntryKey" "MadeIniFile" 1
  ${EndIf}
  ClearErrors
  ReadINIStr $OldActiveName $IniFile "Winamp" "visplugin_name"
  ReadINIStr $OldActiveNum $IniFile "Winamp" "visplugin_num"
  ${If} $OldActiveName != "${PLUGIN}"
  ${AndIf} $OldActiveName != "${OLD_PLUGIN}"
    !insertmacro KeepIniValue "visplugin_name"
    !insertmacro KeepIniValue "visplugin_num"
  ${EndIf}
  StrCpy $IniChanged 1
  ClearErrors
  WriteINIStr $IniFile "Winamp" "visplugin_name" "${PLUGIN}"
  WriteINIStr $IniFile "Winamp" "visplugin_num" "0"
  ${If} ${Errors}
    Push "$IniFile cannot be written."
    Call FailWithMessage
  ${EndIf}
  ; (Wine reports an error for a flush even when it has written, and none for
  ; a write that the disk refused: the file itself must show the choice)
  FlushINI $IniFile
  Call IniFileHoldsChoice
  Pop $0
  ${If} $0 != 1
    Push "$IniFile cannot be written."
    Call FailWithMessage
  ${EndIf}
  DetailPrint "Made tallix the active visualization in $IniFile"
SectionEnd

; With tallix to be made active: winamp.ini can be written (or made).
Function RequireWritableIni
  ${IfNot} ${SectionIsSelected} ${SecActive}
    Return
  ${EndIf}
  ${GetParent} $IniFile $1
  ${IfNot} ${FileExists} "$1\*.*"
    ClearErrors
    CreateDirectory $1
    ${If} ${Errors}
      Push "The folder $1 for winamp.ini cannot be made."
      Call FailWithMessage
    ${EndIf}
  ${EndIf}
  Push $IniFile
  Call RequireWritable
FunctionEnd

; Leaves 1 when the file $IniFile holds the line visplugin_name=vis_tallix.dll
; (or is UTF-16, which this does not read), else 0.
Function IniFileHoldsChoice
  Push $0
  Push $1
  Push $2
  StrCpy $2 0
  ClearErrors
  FileOpen $0 $IniFile r
  ${IfNot} ${Errors}
    FileReadByte $0 $1
    ${If} $1 = 0xFF
      StrCpy $2 1
    ${Else}
      FileSeek $0 0 SET
      ${Do}
        ClearErrors
        FileRead $0 $1
        ${IfThen} ${Errors} ${|} ${ExitDo} ${|}
        ${TrimNewLines} $1 $1
        ${If} $1 == "visplugin_name=${PLUGIN}"
          StrCpy $2 1
          ${ExitDo}
        ${EndIf}
      ${Loop}
    ${EndIf}
    FileClose $0
  ${EndIf}
  Pop $1
  Pop $0
  Exch $2
FunctionEnd

; Only now, with everything written, do the files set aside go.
Section "-Done"
  Delete "$VisFolder\${PLUGIN}${BACKUP}"
  Delete "$VisFolder\${UNINSTALLER}${BACKUP}"
  ${If} ${FileExists} "$VisFolder\${OLD_PLUGIN}${BACKUP}"
    Delete "$VisFolder\${OLD_PLUGIN}${BACKUP}"
    DetailPrint "Removed ${OLD_PLUGIN}, which the player does not list, from $VisFolder"
  ${EndIf}
  ; what this player's earlier install put into the folder it used then
  ${If} $OldLocation != ""
  ${AndIf} $OldLocation != $VisFolder
    Delete "$OldLocation\${PLUGIN}"
    Delete "$OldLocation\${UNINSTALLER}"
    DetailPrint "Removed tallix from $OldLocation, where the player no longer looks"
  ${EndIf}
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
  ${If} ${FileExists} "$INSTDIR\winamp.exe"
    StrCpy $DirPageText "Setup puts ${PLUGIN} into the visualization plug-in folder of the Winamp in the folder below. To install into another Winamp, choose the folder that holds its winamp.exe."
  ${Else}
    StrCpy $DirPageText "Setup found no Winamp on this computer. Choose the folder that holds winamp.exe, or install Winamp first."
  ${EndIf}
  ${If} $INSTDIR == ""
    StrCpy $INSTDIR "$PROGRAMFILES\Winamp"
  ${EndIf}
FunctionEnd

Function PlayerFolderLeave
  ${IfNot} ${FileExists} "$INSTDIR\winamp.exe"
    MessageBox MB_OK|MB_ICONEXCLAMATION "There is no winamp.exe in $INSTDIR. Choose the folder that holds winamp.exe."
    Abort
  ${EndIf}
  Call LocatePlayerFiles
FunctionEnd
