; The Nuvro installer: a 64-bit Unicode NSIS installer that installs Nuvro for the current user,
; without administrator rights, into %LOCALAPPDATA%\Programs\Nuvro, and installs the Microsoft Edge
; WebView2 Runtime when it is missing. Built by tools/package:
;
;   makensis -DNUVRO_VERSION=1.2.3 -DNUVRO_VERSION_QUAD=1.2.3.0 -DNUVRO_EXE=... -DNUVRO_CHECK_SIGNER=...
;            -DNUVRO_ICON=... -DNUVRO_OUTPUT=... [-DNUVRO_BOOTSTRAPPER_URL=...]
;            [-DNUVRO_BOOTSTRAPPER_CERTIFICATE=...] [-DNUVRO_SIGN=...] installer.nsi
;
; Exit codes (also with /S): 0 installed; 1 cancelled by the user; 2 stopped by an error;
; 3 Nuvro is running and nothing was changed; 4 a newer Nuvro is installed and nothing was changed;
; 5 Nuvro is installed but the WebView2 Runtime is missing and could not be installed.
; The uninstaller removes the user's Nuvro data too when its box is ticked or with /REMOVEDATA.
;
; Update mode (/S /UPDATE), as Nuvro runs a verified update: the installer waits for every running
; Nuvro to end instead of refusing, then installs over the installation in place (data folder,
; shortcut and the one "Apps & features" entry stay); with /RESTART it starts Nuvro again at the
; end. While it runs it holds the mutex "Local\com.nuvro.desktop.update" (Nuvro makes it and the
; installer inherits it), by which a Nuvro that starts meanwhile knows it is still at work; when it
; ends it writes "installed <version>" or "failed <version>" to the updates folder's
; "installer-result". An installer ended before that (the session ended, the machine went off) was
; interrupted, and Nuvro starts it again.
;
; Every moment of an installation leaves a whole program: the new Nuvro.exe is written beside the
; old one, flushed, and moved over it in one step, after everything else is in place.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma
ManifestSupportedOS all

!macro Required name
  !ifndef ${name}
    !error "${name} must be defined (tools/package defines it)"
  !endif
!macroend
!insertmacro Required NUVRO_VERSION
!insertmacro Required NUVRO_VERSION_QUAD
!insertmacro Required NUVRO_EXE
!insertmacro Required NUVRO_CHECK_SIGNER
!insertmacro Required NUVRO_ICON
!insertmacro Required NUVRO_OUTPUT
; Microsoft's documented link to the Evergreen bootstrapper of the WebView2 Runtime.
!define /ifndef NUVRO_BOOTSTRAPPER_URL "https://go.microsoft.com/fwlink/p/?LinkId=2124703"
; The downloaded bootstrapper runs only when it is signed by Microsoft; a test build names the one
; certificate (its SHA-256) that its stand-in is signed with instead.
!ifdef NUVRO_BOOTSTRAPPER_CERTIFICATE
  !define BOOTSTRAPPER_SIGNER '--certificate "${NUVRO_BOOTSTRAPPER_CERTIFICATE}"'
  !define BOOTSTRAPPER_SIGNER_NAME "the test certificate"
!else
  !define BOOTSTRAPPER_SIGNER ''
  !define BOOTSTRAPPER_SIGNER_NAME "Microsoft"
!endif

!define PRODUCT "Nuvro"
!define PUBLISHER "Nuvro Technology, Inc."
!define DATA_FOLDER "com.nuvro.desktop"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\com.nuvro.desktop"
!define RUNTIME_DOWNLOAD_PAGE "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"
!define MINIMUM_RUNTIME "101.0.1210.39"
!define LOG "$TEMP\Nuvro-Setup.log"
!define UPDATE_MUTEX "Local\com.nuvro.desktop.update"
!define UPDATE_RESULT "$LOCALAPPDATA\${DATA_FOLDER}\updates\installer-result"
!define APP_USER_MODEL_ID "com.nuvro.desktop"

Var UpdateMode
Var UpdateMutex
Var InheritedMutex
Var Attempt
Var RestartAfter

; A signing command given by tools/package signs the installer and the uninstaller it contains.
!ifdef NUVRO_SIGN
  !finalize '${NUVRO_SIGN} "%1"' = 0
  !uninstfinalize '${NUVRO_SIGN} "%1"' = 0
!endif

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"
!include "FileFunc.nsh"
!include "WordFunc.nsh"
!include "TextFunc.nsh"
!include "x64.nsh"

Name "${PRODUCT}"
OutFile "${NUVRO_OUTPUT}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${NUVRO_VERSION}"
ShowInstDetails hide
ShowUninstDetails hide

VIProductVersion "${NUVRO_VERSION_QUAD}"
VIFileVersion "${NUVRO_VERSION_QUAD}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright © 2026 ${PUBLISHER} All rights reserved."
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${NUVRO_VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${NUVRO_VERSION}"

!define MUI_ICON "${NUVRO_ICON}"
!define MUI_UNICON "${NUVRO_ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\Nuvro.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
!define MUI_UNCOMPONENTSPAGE_TEXT_TOP "${PRODUCT} will be removed. Your ${PRODUCT} data (sign-ins, settings and the cache) stays on this computer unless you tick the box below."

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; One line of the setup log, %TEMP%\Nuvro-Setup.log.
!macro Log text
  Push $9
  FileOpen $9 "${LOG}" a
  FileSeek $9 0 END
  FileWrite $9 "${text}$\r$\n"
  FileClose $9
  Pop $9
!macroend

; In update mode, what the installation came to, for the Nuvro that starts next: with the attempt
; it was started for, so that a word left from an earlier attempt is never taken for this one's.
!macro UpdateResult result
  ${If} $UpdateMode == 1
    Push $9
    CreateDirectory "$LOCALAPPDATA\${DATA_FOLDER}\updates"
    FileOpen $9 "${UPDATE_RESULT}" w
    ${If} $Attempt != ""
      FileWrite $9 "${result} ${NUVRO_VERSION} $Attempt$\r$\n"
    ${Else}
      FileWrite $9 "${result} ${NUVRO_VERSION}$\r$\n"
    ${EndIf}
    FileClose $9
    Pop $9
  ${EndIf}
!macroend

; Lets go of the update's mutex, both handles of it (the one made here and the one inherited from
; the Nuvro that started this installer): a Nuvro started now finds the installation finished.
!macro ReleaseUpdateMutex
  ${If} $UpdateMutex != ""
    System::Call 'kernel32::CloseHandle(p $UpdateMutex)'
    StrCpy $UpdateMutex ""
  ${EndIf}
  ${If} $InheritedMutex != ""
    System::Call 'kernel32::CloseHandle(p $InheritedMutex)'
    StrCpy $InheritedMutex ""
  ${EndIf}
!macroend

; Writes what is in `path` through to the disk before it is moved into place. Opened sharing
; everything, so that a scanner that holds the file does not stop it, and tried for up to 10 s
; while one holds it without sharing; a file that cannot be written through stops the
; installation (the old program stays whole).
!macro FlushFile path
  Push $7
  StrCpy $7 0
  ${Do}
    System::Call 'kernel32::CreateFileW(w "${path}", i 0x40000000, i 7, p 0, i 3, i 0x80, p 0) p .r8'
    ${IfThen} $8 != -1 ${|} ${Break} ${|}
    ${If} $7 >= 100
      !insertmacro Log "Not installed: ${path} could not be written through to the disk"
      Abort "${path} could not be written through to the disk"
    ${EndIf}
    IntOp $7 $7 + 1
    Sleep 100
  ${Loop}
  System::Call 'kernel32::FlushFileBuffers(p r8) i .r7'
  System::Call 'kernel32::CloseHandle(p r8)'
  ${If} $7 == 0
    !insertmacro Log "Not installed: ${path} could not be written through to the disk"
    Abort "${path} could not be written through to the disk"
  ${EndIf}
  Pop $7
!macroend

; Moves `from` over `to` in one step once its data is on the disk; stops the installation when it
; cannot.
!macro ReplaceFile from to
  !insertmacro FlushFile "${from}"
  System::Call 'kernel32::MoveFileExW(w "${from}", w "${to}", i 9) i .r8'
  ${If} $8 == 0
    !insertmacro Log "Not installed: ${to} could not be replaced"
    Abort "${to} could not be replaced"
  ${EndIf}
!macroend

; Gives the shortcut the program's AppUserModelID (System.AppUserModel.ID), the one the program
; gives its process: Windows then takes the web application's notifications for Nuvro's, and a
; click on one brings its window forward. Through the shell's own shortcut object: IShellLinkW,
; its IPersistFile and IPropertyStore.
!macro SetShortcutAppId lnk
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  System::Call 'ole32::CoCreateInstance(g "{00021401-0000-0000-C000-000000000046}", p 0, i 1, g "{000214F9-0000-0000-C000-000000000046}", *p .r1) i .r0'
  ${If} $0 == 0
    System::Call '$1->0(g "{0000010b-0000-0000-C000-000000000046}", *p .r2) i .r0'
    ${If} $0 == 0
      System::Call '$2->5(w "${lnk}", i 2) i .r0'
      ${If} $0 == 0
        System::Call '$1->0(g "{886d8eeb-8cf2-4446-8d02-cdba1dbdcf99}", *p .r3) i .r0'
        ${If} $0 == 0
          System::Call '*(&g16 "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}", i 5) p .r4'
          System::Call '*(&i2 31, &i2 0, &i2 0, &i2 0, w "${APP_USER_MODEL_ID}", p 0) p .r5'
          System::Call '$3->6(p r4, p r5) i .r0'
          ${If} $0 == 0
            System::Call '$3->7() i .r0'
          ${EndIf}
          System::Free $4
          System::Free $5
          System::Call '$3->2()'
          ${If} $0 == 0
            System::Call '$2->6(p 0, i 1) i .r0'
          ${EndIf}
        ${EndIf}
      ${EndIf}
      System::Call '$2->2()'
    ${EndIf}
    System::Call '$1->2()'
  ${EndIf}
  ${If} $0 != 0
    IntFmt $0 "0x%08X" $0
    !insertmacro Log "The shortcut ${lnk} has no AppUserModelID ($0); Windows may not take the notifications for Nuvro's"
  ${EndIf}
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
!macroend

; Whether a WebView2 Runtime is registered as the program looks for one: the folder registered
; by Microsoft's updater for a channel (32-bit registry view, machine-wide, then per user), named
; after a version not below the minimum, holding the runtime's DLL. $0 is 1 or 0.
!macro CheckRuntime root channel
  ReadRegStr $1 ${root} "SOFTWARE\Microsoft\EdgeUpdate\ClientState\${channel}" "EBWebView"
  ${If} $0 == 0
  ${AndIf} $1 != ""
    ${GetFileName} $1 $2
    ${VersionCompare} $2 "${MINIMUM_RUNTIME}" $3
    ${If} $3 != 2
    ${AndIf} ${FileExists} "$1\EBWebView\x64\EmbeddedBrowserWebView.dll"
      StrCpy $0 1
    ${EndIf}
  ${EndIf}
!macroend

Function RuntimeInstalled
  StrCpy $0 0
  SetRegView 32
  !insertmacro CheckRuntime HKLM "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
  !insertmacro CheckRuntime HKCU "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
  !insertmacro CheckRuntime HKLM "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"
  !insertmacro CheckRuntime HKCU "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"
  !insertmacro CheckRuntime HKLM "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}"
  !insertmacro CheckRuntime HKCU "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}"
  !insertmacro CheckRuntime HKLM "{65C35B14-6C1D-4122-AC46-7148CC9D6497}"
  !insertmacro CheckRuntime HKCU "{65C35B14-6C1D-4122-AC46-7148CC9D6497}"
  SetRegView default
FunctionEnd

; Downloads Microsoft's bootstrapper with Windows' own HTTP stack (urlmon) and runs it silently
; when no runtime is installed, once nuvro-check-signer has found it signed by Microsoft; tells the
; user, or the log and the exit code, when that fails.
Function EnsureRuntime
  Call RuntimeInstalled
  ${If} $0 == 1
    Return
  ${EndIf}
  DetailPrint "Installing the Microsoft Edge WebView2 Runtime..."
  InitPluginsDir
  StrCpy $4 "$PLUGINSDIR\MicrosoftEdgeWebview2Setup.exe"
  System::Call 'urlmon::URLDownloadToFileW(p 0, w "${NUVRO_BOOTSTRAPPER_URL}", w "$4", i 0, p 0) i .r5'
  ${If} $5 == 0
    File "/oname=$PLUGINSDIR\nuvro-check-signer.exe" "${NUVRO_CHECK_SIGNER}"
    ; The check holds the file from the check to the bootstrapper's end and starts it itself, so that
    ; what runs is what was checked (a file in %TEMP% is anybody's of this user to replace).
    nsExec::ExecToStack '"$PLUGINSDIR\nuvro-check-signer.exe" "$4" ${BOOTSTRAPPER_SIGNER} --run /silent /install'
    Pop $6
    Pop $7
    ${TrimNewLines} $7 $7
    ${If} $6 == 0
      StrCpy $6 $7 "" 4  ; "ran CODE"
      Call RuntimeInstalled
      ${If} $0 == 0
        !insertmacro Log "WebView2 Runtime: the bootstrapper ended with $6 and no runtime is installed; download it from ${RUNTIME_DOWNLOAD_PAGE}"
      ${EndIf}
    ${ElseIf} $6 == 1
      ; Not run: the reason is the check's one line.
      !insertmacro Log "WebView2 Runtime: the bootstrapper from ${NUVRO_BOOTSTRAPPER_URL} was not run, as it is not signed by ${BOOTSTRAPPER_SIGNER_NAME}: $7; download the runtime from ${RUNTIME_DOWNLOAD_PAGE}"
    ${Else}
      !insertmacro Log "WebView2 Runtime: the bootstrapper from ${NUVRO_BOOTSTRAPPER_URL} was not run: $7; download the runtime from ${RUNTIME_DOWNLOAD_PAGE}"
    ${EndIf}
    Delete "$4"
  ${Else}
    IntFmt $5 "0x%08X" $5
    !insertmacro Log "WebView2 Runtime: could not download the bootstrapper from ${NUVRO_BOOTSTRAPPER_URL} (error $5); download it from ${RUNTIME_DOWNLOAD_PAGE}"
  ${EndIf}
  ${If} $0 == 0
    SetErrorLevel 5
    MessageBox MB_OK|MB_ICONEXCLAMATION "${PRODUCT} is installed, but the Microsoft Edge WebView2 Runtime that it needs could not be installed (this computer may be offline).$\r$\n$\r$\nDownload the Evergreen Runtime from ${RUNTIME_DOWNLOAD_PAGE} and install it, then start ${PRODUCT}." /SD IDOK
  ${EndIf}
FunctionEnd

; A running Nuvro keeps its files: the user closes it first, or (silent) nothing is changed.
Function WaitForNuvroToClose
  ${Do}
    FindWindow $0 "Nuvro Window"
    StrCpy $1 0
    ${If} ${FileExists} "$INSTDIR\Nuvro.exe"
      ClearErrors
      FileOpen $2 "$INSTDIR\Nuvro.exe" a
      ${If} ${Errors}
        StrCpy $1 1
      ${Else}
        FileClose $2
      ${EndIf}
    ${EndIf}
    ${If} $0 == 0
    ${AndIf} $1 == 0
      Return
    ${EndIf}
    ${If} $UpdateMode == 1
      ; An update waits for the user to quit Nuvro, however long that takes.
      Sleep 500
      ${Continue}
    ${EndIf}
    ${If} ${Silent}
      !insertmacro Log "Not installed: ${PRODUCT} is running; close it and run the installer again"
      SetErrorLevel 3
      Quit
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} is running. Close it, then choose Retry." IDRETRY retry
    SetErrorLevel 3
    Quit
    retry:
  ${Loop}
FunctionEnd

Function .onInit
  SetShellVarContext current
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} needs 64-bit Windows 10 or 11." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  StrCpy $UpdateMode 0
  StrCpy $RestartAfter 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/UPDATE" $R1
  ${IfNot} ${Errors}
    StrCpy $UpdateMode 1
    System::Call 'kernel32::CreateMutexW(p 0, i 1, w "${UPDATE_MUTEX}") p .s'
    Pop $UpdateMutex
  ${EndIf}
  StrCpy $Attempt ""
  StrCpy $InheritedMutex ""
  ClearErrors
  ${GetOptions} $R0 "/ATTEMPT=" $R1
  ${IfNot} ${Errors}
    IntOp $Attempt $R1 + 0
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/MUTEX=" $R1
  ${IfNot} ${Errors}
    StrCpy $InheritedMutex $R1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/RESTART" $R1
  ${IfNot} ${Errors}
    StrCpy $RestartAfter 1
  ${EndIf}
  ; Never over a newer program. What is in place is the program's own version, where it is there:
  ; the "Apps & features" entry may name a version whose installation was interrupted, and an
  ; installer of the version in place then repairs it.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "DisplayVersion"
  ReadRegStr $2 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $2 != ""
  ${AndIf} ${FileExists} "$2\Nuvro.exe"
    ClearErrors
    ${GetFileVersion} "$2\Nuvro.exe" $3
    ${IfNot} ${Errors}
      ; "1.0.0.0" is said as the project's versions are, "1.0.0".
      StrCpy $4 $3 "" -2
      ${IfThen} $4 == ".0" ${|} StrCpy $3 $3 -2 ${|}
      StrCpy $0 $3
    ${EndIf}
  ${EndIf}
  ${If} $0 != ""
    ${VersionCompare} $0 "${NUVRO_VERSION_QUAD}" $1
    ${If} $1 == 1
      !insertmacro Log "Not installed: ${PRODUCT} $0 is installed, newer than ${NUVRO_VERSION}"
      !insertmacro UpdateResult failed
      MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} $0 is installed, which is newer than this version (${NUVRO_VERSION}). To install ${NUVRO_VERSION}, uninstall ${PRODUCT} first." /SD IDOK
      SetErrorLevel 4
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "${PRODUCT}"
  SectionIn RO
  Call WaitForNuvroToClose
  SetOutPath "$INSTDIR"
  ; Written beside the program and the uninstaller, and moved over them at the end.
  File "/oname=Nuvro.exe.new" "${NUVRO_EXE}"
  WriteUninstaller "$INSTDIR\Uninstall.exe.new"
  !insertmacro ReplaceFile "$INSTDIR\Uninstall.exe.new" "$INSTDIR\Uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\Nuvro.exe" "" "$INSTDIR\Nuvro.exe" 0
  !insertmacro SetShortcutAppId "$SMPROGRAMS\${PRODUCT}.lnk"

  ; The step that makes the new program the one in place: until here the old program is whole,
  ; from here the new one.
  !insertmacro ReplaceFile "$INSTDIR\Nuvro.exe.new" "$INSTDIR\Nuvro.exe"
  ; The "Apps & features" entry, which names only what is in place.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${NUVRO_VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Nuvro.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"

  Call EnsureRuntime
  !insertmacro UpdateResult installed
  ${If} $RestartAfter == 1
    ; The Nuvro started now finds the installation finished, not still under way.
    !insertmacro ReleaseUpdateMutex
    Exec '"$INSTDIR\Nuvro.exe"'
  ${EndIf}
SectionEnd

; A failed update leaves the program in place whole: the start that ran this installer still gets
; its window.
Function .onInstFailed
  !insertmacro UpdateResult failed
  ${If} $RestartAfter == 1
  ${AndIf} ${FileExists} "$INSTDIR\Nuvro.exe"
    !insertmacro ReleaseUpdateMutex
    Exec '"$INSTDIR\Nuvro.exe"'
  ${EndIf}
FunctionEnd

Section "un.${PRODUCT}" UNSEC_PROGRAM
  SectionIn RO
  Delete "$INSTDIR\Nuvro.exe.new"
  Delete "$INSTDIR\Uninstall.exe.new"
  Delete "$INSTDIR\Nuvro.exe"
  ; This runs from a copy of the uninstaller; the process that started it may still be ending on a
  ; busy machine, and a running program's file cannot be deleted: tried again for up to 10 seconds.
  StrCpy $0 0
  ${Do}
    ClearErrors
    Delete "$INSTDIR\Uninstall.exe"
    ${IfNotThen} ${Errors} ${|} ${Break} ${|}
    ${If} $0 >= 100
      ${Break}
    ${EndIf}
    IntOp $0 $0 + 1
    Sleep 100
  ${Loop}
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  RMDir "$INSTDIR"
  ; The folder the default install location made, when nothing else is in it.
  RMDir "$LOCALAPPDATA\Programs"
SectionEnd

; The copy of the uninstaller runs from a folder of its own in %TEMP% (~nsu*.tmp), which it cannot
; remove while it runs: a hidden command removes it once the copy has ended (trying each second,
; for a minute).
Function un.onUninstSuccess
  ${un.GetFileName} "$EXEDIR" $0
  StrCpy $1 $0 4
  ${If} $1 == "~nsu"
  ${AndIf} "$EXEDIR" != "$INSTDIR"
    SetOutPath "$TEMP"
    ExecShell "open" "$SYSDIR\cmd.exe" '/d /c for /l %i in (1,1,60) do @del /f /q "$EXEDIR\*" 2>nul & rmdir "$EXEDIR" 2>nul & if exist "$EXEDIR\" ping -n 2 127.0.0.1 >nul' SW_HIDE
  ${EndIf}
FunctionEnd

Section /o "un.Also remove my ${PRODUCT} data (sign-ins, settings and the cache)" UNSEC_DATA
  RMDir /r "$LOCALAPPDATA\${DATA_FOLDER}"
SectionEnd

Function un.onInit
  SetShellVarContext current
  ${un.GetParameters} $0
  ClearErrors
  ${un.GetOptions} $0 "/REMOVEDATA" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${UNSEC_DATA}
  ${EndIf}
FunctionEnd
