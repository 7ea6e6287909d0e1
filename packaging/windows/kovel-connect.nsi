; The Windows installer of Kovel Connect, built by scripts/package-windows with makensis, which defines:
;   VERSION   the release, three numbers (1.0.4)
;   PROGRAM   the kovel-connect.exe to install
;   LICENCES  a folder whose files are installed into the program's licences folder
;   OUTFILE   the installer to write
;   ICON      (optional) the program's icon file, also the installer's
;   SIGN      (optional) a command that signs the file it is given in place: the uninstaller and the
;             installer are signed with it as they are written
;
; Per user, no administrator: the program goes to %LOCALAPPDATA%\Programs\Kovel Connect. The arguments are
; those the program's updater passes:
;   /S        silent: no window at all
;   /P        passive: the progress alone, no question
;   /R        start the program when done
;   /UPDATE   an update over a running program: wait for it to end (its single-instance mutex) first
;   /ARGS …   everything after it goes, unchanged, to the program that /R starts
; The installer never touches the user's data; the uninstaller keeps it too unless the user asks.

!macro Required name
  !ifndef ${name}
    !error "scripts/package-windows defines ${name}"
  !endif
!macroend
!insertmacro Required VERSION
!insertmacro Required PROGRAM
!insertmacro Required LICENCES
!insertmacro Required OUTFILE

Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!define PRODUCT "Kovel Connect"
!define PUBLISHER "kovelconnect"
!define APP_ID "com.kovelconnect.desktop-app"
!define EXECUTABLE "kovel-connect.exe"
!define UNINSTALLER "uninstall.exe"
!define MUTEX "${APP_ID}-sim"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_APPROVED_KEY "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
!define RUN_VALUE "${PRODUCT}"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
!define RUNTIME_KEY "Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define RUNTIME_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"
; How long an update waits for the running program to end, and then for Windows to let go of its file.
!define PROGRAM_END_PATIENCE_MS 60000
!define FILE_RELEASE_ATTEMPTS 300
!define FILE_RELEASE_INTERVAL_MS 100

!ifdef SIGN
  !uninstfinalize '"${SIGN}" "%1"' = 0
  !finalize '"${SIGN}" "%1"' = 0
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey ProductName "${PRODUCT}"
VIAddVersionKey CompanyName "${PUBLISHER}"
VIAddVersionKey LegalCopyright "Copyright 2026 Kovel Connect"
VIAddVersionKey FileDescription "${PRODUCT} Setup"
VIAddVersionKey FileVersion "${VERSION}"
VIAddVersionKey ProductVersion "${VERSION}"

!include LogicLib.nsh
!include FileFunc.nsh
!include StrFunc.nsh
!include Win\COM.nsh
!include Win\Propkey.nsh
!include MUI2.nsh
${StrStr}

!ifdef ICON
  !define MUI_ICON "${ICON}"
  !define MUI_UNICON "${ICON}"
!endif
!define MUI_ABORTWARNING

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE English

Var Passive
Var StartWhenDone
Var Update
Var LaunchArguments

; Splits the command line at the first word /ARGS: the installer's own options before it, in $Options
; (padded with blanks, so that each option can be looked for as " /X "), and the program's arguments
; after it, kept as they were written, in $LaunchArguments.
Var Options
Function ReadCommandLine
  StrCpy $Options "$CMDLINE"
  StrCpy $LaunchArguments ""
  StrLen $1 $CMDLINE
  StrCpy $0 0
  ${Do}
    StrCpy $2 $CMDLINE 6 $0
    IntOp $3 $0 + 6
    StrCpy $4 $CMDLINE 1 $3
    ${If} $2 S== " /ARGS"
    ${AndIf} $4 == ""
      StrCpy $Options $CMDLINE $0
      ${Break}
    ${ElseIf} $2 S== " /ARGS"
    ${AndIf} $4 == " "
      StrCpy $Options $CMDLINE $0
      IntOp $3 $3 + 1
      StrCpy $LaunchArguments $CMDLINE "" $3
      ${Break}
    ${EndIf}
    IntOp $0 $0 + 1
  ${LoopUntil} $0 >= $1
  StrCpy $Options " $Options "
FunctionEnd

; $0: 1 when the word $1 (" /X ") is among the installer's options, else 0.
Function HasOption
  ${StrStr} $0 $Options $1
  ${If} $0 == ""
    StrCpy $0 0
  ${Else}
    StrCpy $0 1
  ${EndIf}
FunctionEnd

!macro ReadOption option variable
  StrCpy $1 " ${option} "
  Call HasOption
  StrCpy ${variable} $0
!macroend

Function SkipWhenPassive
  ${If} $Passive = 1
    Abort
  ${EndIf}
FunctionEnd

; $0: 1 when the WebView2 runtime is where the program looks for it: the folder that
; WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names, else the EBWebView value of the runtime's client state, per user
; then per machine, in the 32-bit view that its updater writes.
Function HasWebView2Runtime
  ReadEnvStr $1 WEBVIEW2_BROWSER_EXECUTABLE_FOLDER
  ${If} $1 == ""
    SetRegView 32
    ReadRegStr $1 HKCU "${RUNTIME_KEY}" "EBWebView"
    ${If} $1 == ""
      ReadRegStr $1 HKLM "${RUNTIME_KEY}" "EBWebView"
    ${EndIf}
    SetRegView 64
  ${EndIf}
  StrCpy $0 0
  ${If} $1 != ""
  ${AndIf} ${FileExists} "$1\EBWebView\x64\EmbeddedBrowserWebView.dll"
    StrCpy $0 1
  ${EndIf}
FunctionEnd

; Waits, within a bound, for the running program to let go of its single-instance mutex, then for its
; file to be free to replace. Ends the installer with exit code 2 when it is still running.
Function WaitForProgramToEnd
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${MUTEX}") p.r0'
  ${If} $0 P<> 0
    ; WAIT_OBJECT_0, or WAIT_ABANDONED when the program ended without releasing it.
    System::Call 'kernel32::WaitForSingleObject(p r0, i ${PROGRAM_END_PATIENCE_MS}) i.r1'
    ${If} $1 = 0
    ${OrIf} $1 = 0x80
      System::Call 'kernel32::ReleaseMutex(p r0)'
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r0)'
    ${If} $1 = 0x102 ; WAIT_TIMEOUT
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}
  ; The process may hold its image a moment after its mutex is gone.
  StrCpy $2 0
  ${DoWhile} ${FileExists} "$INSTDIR\${EXECUTABLE}"
    ClearErrors
    FileOpen $3 "$INSTDIR\${EXECUTABLE}" a
    ${IfNot} ${Errors}
      FileClose $3
      ${Break}
    ${EndIf}
    IntOp $2 $2 + 1
    ${If} $2 >= ${FILE_RELEASE_ATTEMPTS}
      SetErrorLevel 2
      Quit
    ${EndIf}
    Sleep ${FILE_RELEASE_INTERVAL_MS}
  ${Loop}
FunctionEnd

Function StartProgram
  SetOutPath "$INSTDIR"
  ${If} $LaunchArguments == ""
    Exec '"$INSTDIR\${EXECUTABLE}"'
  ${Else}
    Exec '"$INSTDIR\${EXECUTABLE}" $LaunchArguments'
  ${EndIf}
FunctionEnd

; Gives the shortcut the program's AppUserModelID, under which Windows shows its notifications.
Function SetShortcutAppId
  !insertmacro ComHlpr_CreateInProcInstance ${CLSID_ShellLink} ${IID_IShellLink} r0 ""
  ${If} $0 P= 0
    SetErrors
    Return
  ${EndIf}
  ${IUnknown::QueryInterface} $0 '("${IID_IPersistFile}",.r1)'
  ${IUnknown::QueryInterface} $0 '("${IID_IPropertyStore}",.r2)'
  ${If} $1 P<> 0
  ${AndIf} $2 P<> 0
    ${IPersistFile::Load} $1 '("${SHORTCUT}", ${STGM_READWRITE}).r5'
    System::Call '*${SYSSTRUCT_PROPERTYKEY}(${PKEY_AppUserModel_ID})p.r3'
    System::Call '*(&w${NSIS_MAX_STRLEN} "${APP_ID}")p.r6'
    System::Call '*${SYSSTRUCT_PROPVARIANT}(${VT_LPWSTR},,p r6)p.r4'
    ${IPropertyStore::SetValue} $2 '($3,$4).r7'
    ${IPropertyStore::Commit} $2 '.r8'
    ${IPersistFile::Save} $1 '("${SHORTCUT}", 1).r9'
    System::Free $3
    System::Free $4
    System::Free $6
    ${If} $5 <> 0
    ${OrIf} $7 <> 0
    ${OrIf} $8 <> 0
    ${OrIf} $9 <> 0
      SetErrors
    ${EndIf}
  ${Else}
    SetErrors
  ${EndIf}
  !insertmacro ComHlpr_SafeRelease $2
  !insertmacro ComHlpr_SafeRelease $1
  ${IUnknown::Release} $0 ""
FunctionEnd

Function .onInit
  SetRegView 64
  Call ReadCommandLine
  !insertmacro ReadOption /P $Passive
  !insertmacro ReadOption /R $StartWhenDone
  !insertmacro ReadOption /UPDATE $Update
  ${If} $Passive = 1
    SetAutoClose true
  ${EndIf}
  ; Only a full installation asks: a silent or passive one goes on, and the program tells the user at
  ; its start.
  Call HasWebView2Runtime
  ${If} $0 = 0
  ${AndIf} $Passive = 0
    MessageBox MB_OKCANCEL|MB_ICONEXCLAMATION \
      "${PRODUCT} needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer.$\n$\n\
Get the Evergreen runtime from ${RUNTIME_PAGE}$\n$\nInstall ${PRODUCT} anyway?" /SD IDOK IDOK +2
    Quit
  ${EndIf}
FunctionEnd

Section "Program"
  ${If} $Update = 1
    Call WaitForProgramToEnd
  ${EndIf}
  SetOutPath "$INSTDIR"
  SetOverwrite on
  File "/oname=${EXECUTABLE}" "${PROGRAM}"
  SetOutPath "$INSTDIR\licences"
  File "${LICENCES}\*.*"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  SetOutPath "$INSTDIR"
  CreateShortCut "${SHORTCUT}" "$INSTDIR\${EXECUTABLE}" "" "$INSTDIR\${EXECUTABLE}" 0
  ClearErrors
  Call SetShortcutAppId
  ${If} ${Errors}
    DetailPrint "The shortcut's AppUserModelID could not be set: notifications will not name ${PRODUCT}"
  ${EndIf}

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\${EXECUTABLE}",0'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function .onInstSuccess
  ${If} $StartWhenDone = 1
    Call StartProgram
  ${EndIf}
FunctionEnd

Function un.onInit
  SetRegView 64
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${MUTEX}") p.r0'
  ${If} $0 P<> 0
    System::Call 'kernel32::CloseHandle(p r0)'
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} is running. Close it, then uninstall it again." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Delete "$INSTDIR\${EXECUTABLE}"
  RMDir /r "$INSTDIR\licences"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
  DeleteRegValue HKCU "${RUN_APPROVED_KEY}" "${RUN_VALUE}"
  ; Last, so that its absence says the program is gone.
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; The user's data stays, as with other Windows programs, unless the user asks (never when silent).
  MessageBox MB_YESNO|MB_DEFBUTTON2|MB_ICONQUESTION \
    "Also delete your ${PRODUCT} data on this computer (sign-in, settings, window places)?" /SD IDNO IDNO keep
    RMDir /r "$APPDATA\${APP_ID}"
    RMDir /r "$LOCALAPPDATA\${APP_ID}"
  keep:
SectionEnd
