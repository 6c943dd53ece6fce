; The Windows installer of ta-verup (NSIS 3: a 64-bit, Unicode installer). Built by
; scripts/package-windows.sh, which passes:
;   VERSION   the program's version, e.g. 3.10
;   VERSION4  the same as four numbers, e.g. 3.10.0.0
;   STAGE     the folder holding ta-verup.exe, README.md, docs\ (and ta-verup-cli.exe with WITH_CLI)
;   ICON      the program's icon
;   OUTFILE   the installer to write
; Installs for all users into "Program Files\ta-verup", puts the program into the Start menu,
; registers the uninstaller with Windows ("Apps" / "Programs and Features"). /S installs and
; uninstalls without questions.

Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "LogicLib.nsh"

!define APPNAME "ISDN TA バージョンアップ ユーティリティ"
!define UNINSTKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ta-verup"
!define MUTEX "quillon_utility"

Name "${APPNAME}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\ta-verup"
InstallDirRegKey HKLM "${UNINSTKEY}" "InstallLocation"
BrandingText "ta-verup ${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\ta-verup.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Japanese"

VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "ProductName" "${APPNAME}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "FileDescription" "${APPNAME} セットアップ"
VIAddVersionKey /LANG=${LANG_JAPANESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "LegalCopyright" "Copyright (C) 2026 the ta-verup developers"

; The program must not run while its files are replaced or removed: its single-instance mutex
; says whether it does.
!macro RefuseWhileRunning
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${MUTEX}") p .r0'
  ${If} $0 P<> 0
    System::Call 'kernel32::CloseHandle(p r0)'
    MessageBox MB_OK|MB_ICONEXCLAMATION "${APPNAME} が起動しています。$\r$\nユーティリティを終了してから、もう一度実行して下さい。" /SD IDOK
    SetErrorLevel 3
    Quit
  ${EndIf}
!macroend

Function .onInit
  SetShellVarContext all
  !insertmacro RefuseWhileRunning
FunctionEnd

Function un.onInit
  SetShellVarContext all
  !insertmacro RefuseWhileRunning
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  File "${STAGE}\ta-verup.exe"
!ifdef WITH_CLI
  File "${STAGE}\ta-verup-cli.exe"
!endif
  File "${STAGE}\README.md"
  File /r "${STAGE}\docs"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${APPNAME}.lnk" "$INSTDIR\ta-verup.exe" "" "$INSTDIR\ta-verup.exe" 0

  WriteRegStr HKLM "${UNINSTKEY}" "DisplayName" "${APPNAME}"
  WriteRegStr HKLM "${UNINSTKEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTKEY}" "DisplayIcon" "$INSTDIR\ta-verup.exe"
  WriteRegStr HKLM "${UNINSTKEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTKEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTKEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTKEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTKEY}" "NoRepair" 1
  SectionGetSize 0 $0
  WriteRegDWORD HKLM "${UNINSTKEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${APPNAME}.lnk"
  Delete "$INSTDIR\ta-verup.exe"
  Delete "$INSTDIR\ta-verup-cli.exe"
  Delete "$INSTDIR\README.md"
  RMDir /r "$INSTDIR\docs"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTKEY}"
SectionEnd
