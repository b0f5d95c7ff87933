; What the setup program (tallix.nsi) and its uninstaller (uninstall.nsi)
; share: names, where a player keeps its settings, the Add/Remove entries,
; and the checks before a file is written or removed. Functions come as
; macros, each script inserting those it calls (makensis -WX refuses a
; function that is never called).

!define PLAYER_CLASS "Winamp v1.x"
!define UNINST_ROOT "Software\Microsoft\Windows\CurrentVersion\Uninstall"
!define UNINSTALLER "tallix-uninstall.exe"
; The player lists the visualization plug-ins named vis_*.dll.
!define PLUGIN "vis_tallix.dll"
; What setups before 1.0 installed; the player never listed it.
!define OLD_PLUGIN "tallix.dll"

; One Add/Remove entry per player folder: tallix, tallix-2, tallix-3, ...
!define MAX_ENTRIES 99

!macro EntryName index out
  ${If} ${index} = 1
    StrCpy ${out} "tallix"
  ${Else}
    StrCpy ${out} "tallix-${index}"
  ${EndIf}
!macroend

; Stack: the value name and the data to match ("PlayerFolder" or
; "InstallLocation"). $EntryKey: the entry whose value is that data, else "".
; $FreeEntryKey: the first name no entry uses.
!macro FindEntryFunction
Var EntryKey
Var FreeEntryKey
Function FindEntry
  Exch $1  ; data
  Exch
  Exch $2  ; value name
  Push $0
  Push $3
  Push $4
  StrCpy $EntryKey ""
  StrCpy $FreeEntryKey ""
  ${For} $0 1 ${MAX_ENTRIES}
    !insertmacro EntryName $0 $3
    ClearErrors
    EnumRegValue $4 HKLM "${UNINST_ROOT}\$3" 0
    ${If} ${Errors}
    ${OrIf} $4 == ""
      ${IfThen} $FreeEntryKey == "" ${|} StrCpy $FreeEntryKey $3 ${|}
    ${Else}
      ReadRegStr $4 HKLM "${UNINST_ROOT}\$3" $2
      ${If} $4 == $1
        StrCpy $EntryKey $3
        ${Break}
      ${EndIf}
    ${EndIf}
  ${Next}
  Pop $4
  Pop $3
  Pop $0
  Pop $2
  Pop $1
FunctionEnd
!macroend

; Stack: the player's folder. Leaves the winamp.ini that the player reads: in
; the folder that paths.ini beside winamp.exe names ([Winamp] inidir, a
; leading {N} being the shell folder of CSIDL value N, a relative path taken
; from the player's folder), else beside winamp.exe.
!macro PlayerIniFunction
Function PlayerIni
  Exch $1
  Push $0
  Push $2
  Push $3
  ReadINIStr $0 "$1\paths.ini" "Winamp" "inidir"
  StrCpy $2 $0 1
  ${If} $0 == ""
    StrCpy $0 $1
  ${ElseIf} $2 == "{"
    StrCpy $3 1
    ${Do}
      StrCpy $2 $0 1 $3
      ${IfThen} $2 == "}" ${|} ${ExitDo} ${|}
      ${IfThen} $2 == "" ${|} ${ExitDo} ${|}
      IntOp $3 $3 + 1
    ${Loop}
    IntOp $2 $3 - 1
    StrCpy $2 $0 $2 1   ; N
    IntOp $3 $3 + 1
    StrCpy $0 $0 "" $3  ; what follows {N}
    System::Call 'shell32::SHGetSpecialFolderPathW(p 0, w .r3, i r2, i 0) i .r2'
    ${If} $2 = 0
      StrCpy $0 $1
    ${Else}
      StrCpy $0 "$3$0"
    ${EndIf}
  ${Else}
    Push $0
    Push $1
    Call AbsolutePath
    Pop $0
  ${EndIf}
  Push $0
  Call TrimBackslashes
  Pop $0
  StrCpy $1 "$0\winamp.ini"
  Pop $3
  Pop $2
  Pop $0
  Exch $1
FunctionEnd

; Stack: a folder, then a path. Leaves the path, taken from the folder when
; it is relative (neither X:... nor \\...).
Function AbsolutePath
  Exch $1  ; folder
  Exch
  Exch $0  ; path
  Push $2
  StrCpy $2 $0 1 1
  ${If} $2 != ":"
    StrCpy $2 $0 2
    ${If} $2 != "\\"
      StrCpy $0 "$1\$0"
    ${EndIf}
  ${EndIf}
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

Function TrimBackslashes
  Exch $0
  Push $1
  ${Do}
    StrCpy $1 $0 1 -1
    ${IfThen} $1 != "\" ${|} ${ExitDo} ${|}
    StrLen $1 $0
    ${IfThen} $1 <= 3 ${|} ${ExitDo} ${|}
    StrCpy $0 $0 -1
  ${Loop}
  Pop $1
  Exch $0
FunctionEnd
!macroend

!macro WaitForPlayerToCloseFunction
Function WaitForPlayerToClose
  retry:
  FindWindow $0 "${PLAYER_CLASS}"
  ${If} $0 <> 0
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Winamp is running. Close it, then choose Retry." /SD IDCANCEL IDRETRY retry
    Push "Winamp is running."
    Call Fail
  ${EndIf}
FunctionEnd
!macroend

; Stack: a file's path. Leaves "" when it can be written (or made, in a
; folder that exists), else why not: "in use" only when another program has
; it open or mapped, otherwise the system's own words. The file is left as it was.
!macro WriteProblemFunction
Function WriteProblem
  Exch $1
  Push $0
  Push $2
  Push $3
  StrCpy $3 ""
  ${If} ${FileExists} $1
    ; OPEN_EXISTING: refused while another process has it open without sharing writes (a loaded DLL)
    System::Call 'kernel32::CreateFileW(w r1, i 0x40000000, i 7, p 0, i 3, i 0x80, p 0) p .r0 ?e'
  ${Else}
    ; CREATE_NEW, gone again when closed
    System::Call 'kernel32::CreateFileW(w r1, i 0x40000000, i 7, p 0, i 1, i 0x04000080, p 0) p .r0 ?e'
  ${EndIf}
  Pop $2
  ${If} $0 = -1
    ; sharing violation, lock violation, a section mapped (a loaded DLL)
    ${If} $2 = 32
    ${OrIf} $2 = 33
    ${OrIf} $2 = 1224
      StrCpy $3 "$1 is in use. Close the program that uses it, then choose Retry."
    ${Else}
      Push $4
      System::Call 'kernel32::FormatMessageW(i 0x1200, p 0, i r2, i 0, w .r0, i ${NSIS_MAX_STRLEN}, p 0) i .r4'
      ; the message ends with a line end
      ${Do}
        StrCpy $4 $0 1 -1
        ${If} $4 == "$\r"
        ${OrIf} $4 == "$\n"
        ${OrIf} $4 == " "
          StrCpy $0 $0 -1
        ${Else}
          ${ExitDo}
        ${EndIf}
      ${Loop}
      Pop $4
      ${IfThen} $0 == "" ${|} StrCpy $0 "error $2" ${|}
      StrCpy $3 "$1 cannot be written: $0"
    ${EndIf}
  ${Else}
    System::Call 'kernel32::CloseHandle(p r0)'
  ${EndIf}
  Pop $2
  Pop $0
  Pop $1
  Exch $3
FunctionEnd

; Stops with Fail unless the file on the stack can be written; Retry asks again.
Function RequireWritable
  Exch $R9
  retry:
  Push $R9
  Call WriteProblem
  Pop $0
  ${If} $0 != ""
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$0" /SD IDCANCEL IDRETRY retry
    Push $0
    Call Fail
  ${EndIf}
  Pop $R9
FunctionEnd
!macroend
