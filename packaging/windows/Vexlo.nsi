; The Windows installer: the VST3 bundle into the common VST3 folder, where
; every host looks, and an uninstaller registered with Apps and Features.
; Built by the windows build (CMakeLists.txt beside this file), which defines
; VERSION, COMPANY, STAGE (the folder the zip holds), ICON (the icon of the
; uninstall entry) and OUTFILE. Files are stored without their dates, so that
; the same files make the same installer wherever and whenever they were built.
; /S installs silently; the uninstaller takes /S too.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
SetDateSave off
ManifestDPIAware true
RequestExecutionLevel admin

!ifndef VERSION
  !error "VERSION, COMPANY, STAGE and OUTFILE are defined by the build"
!endif
!ifndef COMPANY
  !error "VERSION, COMPANY, STAGE and OUTFILE are defined by the build"
!endif
!ifndef STAGE
  !error "VERSION, COMPANY, STAGE and OUTFILE are defined by the build"
!endif
!ifndef OUTFILE
  !error "VERSION, COMPANY, STAGE and OUTFILE are defined by the build"
!endif
!ifndef ICON
  !error "ICON is defined by the build"
!endif

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vexlo"
!define BUNDLE "$COMMONFILES64\VST3\Vexlo.vst3"
!define UNINSTALLER "Uninstall Vexlo.exe"

Name "Vexlo ${VERSION}"
OutFile "${OUTFILE}"
; The uninstaller, the licences and the read-me; the bundle goes where VST3
; hosts look, whatever this folder is.
InstallDir "$PROGRAMFILES64\Kelvor-Audio\Vexlo"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Vexlo"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${COMPANY}"
VIAddVersionKey "FileDescription" "Vexlo ${VERSION} installer"
VIAddVersionKey "LegalCopyright" "GNU General Public License, version 3 or later"

!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "This installs the Vexlo ${VERSION} VST3 plug-in into the folder where every VST3 host looks.$\r$\n$\r$\nVexlo is free software under the GNU General Public License. Its source code is the source package vexlo_${VERSION}.orig.tar.xz, shipped beside this installer; README.txt says more."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${STAGE}\licences\Vexlo-GPL-3.0.txt"
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Vexlo VST3"
  SetRegView 64
  ; A bundle left by an earlier version is replaced, not merged.
  RMDir /r "${BUNDLE}"
  SetOutPath "${BUNDLE}"
  File /r "${STAGE}\Vexlo.vst3\*"

  SetOutPath "$INSTDIR"
  File "${STAGE}\README.txt"
  File "/oname=Vexlo.ico" "${ICON}"
  SetOutPath "$INSTDIR\licences"
  File "${STAGE}\licences\*"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Vexlo"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Vexlo.ico"
  ; In KiB, as Apps and Features reads it: the bundle and this folder.
  ${GetSize} "${BUNDLE}" "/S=0K" $0 $1 $2
  ${GetSize} "$INSTDIR" "/S=0K" $3 $1 $2
  IntOp $0 $0 + $3
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Only what the installer wrote: the VST3 folder and the company folder are
; removed only when nothing else is left in them.
Section "Uninstall"
  SetRegView 64
  RMDir /r "${BUNDLE}"
  RMDir "$COMMONFILES64\VST3"
  Delete "$INSTDIR\licences\*.*"
  RMDir "$INSTDIR\licences"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\Vexlo.ico"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  RMDir "$PROGRAMFILES64\Kelvor-Audio"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
