; The Windows installer of ta-verup (NSIS 3: a 64-bit, Unicode installer). Built by
; scripts/package-windows.sh, which passes:
;   VERSION   the program's version, e.g. 3.10
;   VERSION4  the same as four numbers, e.g. 3.10.0.0
;   STAGE     the folder holding ta-verup.exe, README.md, docs\, guide\ (the Japanese guide as HTML)
;             and, with WITH_CLI, ta-verup-cli.exe, ta-verup-restore.exe and ta-verup-path.exe
;   ICON      the program's icon
;   OUTFILE   the installer to write
; Installs for all users into "Program Files\ta-verup", puts a folder of the program's name into
; the Start menu (the program, the guide, and "設定値の書き戻し" where the command line is part of
; the build), registers the uninstaller with Windows ("Apps" / "Programs and Features"). /S
; installs and uninstalls without questions. The component that puts ta-verup-cli on the PATH of
; every user is off unless chosen on the components page, or with /ADDTOPATH on the command line.

Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"

!define APPNAME "ISDN TA バージョンアップ ユーティリティ"
!define UNINSTKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ta-verup"
!define MUTEX "quillon_utility"
!define GUIDE "ISDN TA バージョンアップ ユーティリティ 利用の手引き"
!define RESTORE "設定値の書き戻し"
!define REPORT "サポート用の情報を保存"
; The Start-menu folder; earlier versions put a single link straight into the Start menu.
!define SMDIR "$SMPROGRAMS\${APPNAME}"

Name "${APPNAME}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\ta-verup"
InstallDirRegKey HKLM "${UNINSTKEY}" "InstallLocation"
BrandingText "ta-verup ${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_COMPONENTS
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
    MessageBox MB_OK|MB_ICONEXCLAMATION "${APPNAME} が起動しています。$\r$\nユーティリティを終了してから、もう一度実行してください。" /SD IDOK
    SetErrorLevel 3
    Quit
  ${EndIf}
!macroend

Section "${APPNAME}" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${STAGE}\ta-verup.exe"
!ifdef WITH_CLI
  File "${STAGE}\ta-verup-cli.exe"
  File "${STAGE}\ta-verup-restore.exe"
  File "${STAGE}\ta-verup-path.exe"
!endif
  File "${STAGE}\README.md"
  File /r "${STAGE}\docs"
  File /r "${STAGE}\guide"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  Delete "$SMPROGRAMS\${APPNAME}.lnk"
  CreateDirectory "${SMDIR}"
  CreateShortcut "${SMDIR}\${APPNAME}.lnk" "$INSTDIR\ta-verup.exe" "" "$INSTDIR\ta-verup.exe" 0
  CreateShortcut "${SMDIR}\${GUIDE}.lnk" "$INSTDIR\guide\guide.html"
!ifdef WITH_CLI
  ; A console window of its own that asks for the backup and the port and stays open with the result.
  CreateShortcut "${SMDIR}\${RESTORE}.lnk" "$INSTDIR\ta-verup-restore.exe" "" "$INSTDIR\ta-verup.exe" 0
  ; The support file, settings masked, on the desktop; a message box says where.
  CreateShortcut "${SMDIR}\${REPORT}.lnk" "$INSTDIR\ta-verup-cli.exe" "report --desktop" "$INSTDIR\ta-verup.exe" 0
!endif

  WriteRegStr HKLM "${UNINSTKEY}" "DisplayName" "${APPNAME}"
  WriteRegStr HKLM "${UNINSTKEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTKEY}" "DisplayIcon" "$INSTDIR\ta-verup.exe"
  WriteRegStr HKLM "${UNINSTKEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTKEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTKEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTKEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTKEY}" "NoRepair" 1
  SectionGetSize ${SecMain} $0
  WriteRegDWORD HKLM "${UNINSTKEY}" "EstimatedSize" $0
SectionEnd

!ifdef WITH_CLI
; Off unless chosen: ta-verup-cli from any command prompt, for every user. The installer's strings
; are too short to edit a long PATH safely, so the program's own helper does it.
Section /o "ta-verup-cli を PATH に追加 (コマンドプロンプトからも使う)" SecPath
  nsExec::ExecToLog '"$INSTDIR\ta-verup-path.exe" add "$INSTDIR"'
  Pop $0
  ${If} $0 != 0
    DetailPrint "PATH に追加できませんでした ($0)。"
  ${EndIf}
SectionEnd
!endif

; After the sections: .onInit names the PATH component's section.
Function .onInit
  SetShellVarContext all
  !insertmacro RefuseWhileRunning
!ifdef WITH_CLI
  ; /ADDTOPATH: the PATH component chosen without the components page (a silent install).
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/ADDTOPATH" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecPath}
  ${EndIf}
!endif
FunctionEnd

Function un.onInit
  SetShellVarContext all
  !insertmacro RefuseWhileRunning
FunctionEnd

Section "Uninstall"
  ; The folder off the PATH, if the component put it there (nothing is written otherwise).
  ${If} ${FileExists} "$INSTDIR\ta-verup-path.exe"
    nsExec::ExecToLog '"$INSTDIR\ta-verup-path.exe" remove "$INSTDIR"'
    Pop $0
  ${EndIf}
  Delete "$SMPROGRAMS\${APPNAME}.lnk"
  Delete "${SMDIR}\${APPNAME}.lnk"
  Delete "${SMDIR}\${GUIDE}.lnk"
  Delete "${SMDIR}\${RESTORE}.lnk"
  Delete "${SMDIR}\${REPORT}.lnk"
  RMDir "${SMDIR}"
  Delete "$INSTDIR\ta-verup.exe"
  Delete "$INSTDIR\ta-verup-cli.exe"
  Delete "$INSTDIR\ta-verup-restore.exe"
  Delete "$INSTDIR\ta-verup-path.exe"
  Delete "$INSTDIR\README.md"
  RMDir /r "$INSTDIR\docs"
  RMDir /r "$INSTDIR\guide"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTKEY}"
SectionEnd
