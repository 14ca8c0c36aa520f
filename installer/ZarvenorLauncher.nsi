; The per-user installer of the launcher, built by cmake/WindowsInstaller.cmake with makensis.
;
; Layout of an installation (the launcher's "launcher" sub-folder beside the game):
;   <folder>\launcher\           the deployed launcher: ZarvenorLauncher.exe, its DLLs and
;                                plug-ins; the shortcuts start it from here
;   <folder>\                    the client folder: the game that the launcher downloads and
;                                keeps current (data, modules and mods are made here at once,
;                                so that the launcher knows it), its state file
;   <folder>\Desinstalar.exe     the uninstaller
;   <folder>\.zarvenor-installer.ini   the installer's record (below)
;
; The folder is always one of the installer's own: a new or empty folder, or an earlier
; installation (it holds the record). A chosen folder that is neither gets a "Zarvenor" folder
; inside it. The uninstaller removes the folder with everything in it, and only a folder whose
; record names that very folder, so that an uninstaller copied to (or pointed with _?= at) a
; player's Desktop or Documents removes nothing.
;
; Defines given by the build (makensis -D):
;   PRODUCT_NAME COMPANY_NAME VERSION VERSION_QUAD  identity
;   DEPLOY_DIR   the deployed launcher folder       OUTFILE  the installer to write
;   ICON         the program's .ico                 COMPRESSOR  lzma or zlib
;   SIDE_PICTURE the 164 x 314 BMP of the welcome and finish pages
;   SIGN_COMMAND optional: a command that signs the file named after it, in place

Unicode true
Target amd64-unicode
SetCompressor /SOLID ${COMPRESSOR}
RequestExecutionLevel user
ManifestSupportedOS Win10
ManifestDPIAware true
ManifestLongPathAware true

!define RECORD ".zarvenor-installer.ini"
!define RECORD_SECTION "Zarvenor Launcher"
!define UNINSTALLER "Desinstalar.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ZarvenorLauncher"
!define SHORTCUT "${PRODUCT_NAME}.lnk"

!ifdef SIGN_COMMAND
  ; The uninstaller is signed before the installer embeds it, the installer once it is written.
  !uninstfinalize '${SIGN_COMMAND} "%1"' = 0
  !finalize '${SIGN_COMMAND} "%1"' = 0
!endif

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

Name "${PRODUCT_NAME}"
OutFile "${OUTFILE}"
; Per user, where the player can write without elevation: the launcher keeps updating this
; folder, so never Program Files. An earlier installation's folder is proposed instead.
InstallDir "$LOCALAPPDATA\Programs\Zarvenor"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT_NAME} ${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${SIDE_PICTURE}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_WELCOME
; The description under the list, which then has room for the components' names.
!define MUI_COMPONENTSPAGE_SMALLDESC
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_DIRECTORYPAGE_TEXT_TOP "O ${PRODUCT_NAME} será instalado na pasta abaixo, junto com o jogo que ele baixa e mantém atualizado. Se a pasta escolhida não estiver vazia, o launcher será instalado em uma nova pasta $\"Zarvenor$\" dentro dela. Evite a pasta Arquivos de Programas: o launcher precisa atualizar o jogo sem pedir permissão de administrador."
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryPageLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\launcher\ZarvenorLauncher.exe"
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "A pasta abaixo será apagada com tudo o que ela contém: o ${PRODUCT_NAME}, o jogo que ele baixou e os arquivos criados por eles. Nada fora dessa pasta será removido."
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "PortugueseBR"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "CompanyName" "${COMPANY_NAME}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "FileDescription" "Instalador do ${PRODUCT_NAME}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "FileVersion" "${VERSION_QUAD}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "LegalCopyright" "© ${COMPANY_NAME}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "ProductVersion" "${VERSION}"

!include "${__FILEDIR__}\removetree.nsh"

; ---- Installer -------------------------------------------------------------------------

; Turns $INSTDIR into a folder of the installer's own: kept when it does not exist, is empty or
; holds the record of an earlier installation; otherwise its "Zarvenor" sub-folder, under the
; same rule. Sets $0 to an empty text, or to the sentence that refuses the folder.
Function ResolveInstallFolder
  StrCpy $0 ""
  Call IsSystemFolder
  ${If} $1 == 1
    StrCpy $0 "O ${PRODUCT_NAME} não pode ser instalado em $INSTDIR: o launcher precisa atualizar o jogo sem pedir permissão de administrador. Escolha uma pasta sua, como a sugerida."
    Return
  ${EndIf}
  Call IsOwnFolder
  ${If} $1 == 1
    Return
  ${EndIf}
  StrCpy $INSTDIR "$INSTDIR\Zarvenor"
  Call IsOwnFolder
  ${If} $1 != 1
    StrCpy $0 "A pasta escolhida já contém uma pasta $\"Zarvenor$\" que não está vazia e não foi criada por este instalador. Escolha outra pasta."
  ${EndIf}
FunctionEnd

; $1 = 1 when $INSTDIR does not exist, is an empty folder or holds the installer's record.
Function IsOwnFolder
  StrCpy $1 0
  ${If} ${FileExists} "$INSTDIR\${RECORD}"
    StrCpy $1 1
    Return
  ${EndIf}
  ${DirState} "$INSTDIR" $2
  ${If} $2 == 0
    StrCpy $1 1
  ${ElseIf} $2 == -1
  ${AndIfNot} ${FileExists} "$INSTDIR"
    StrCpy $1 1
  ${EndIf}
FunctionEnd

; $1 = 1 when $INSTDIR is or lies in Program Files or the Windows folder, where a program
; runs but cannot update itself without elevation.
Function IsSystemFolder
  StrCpy $1 0
  ${ForEach} $3 0 3 + 1
    ${Select} $3
      ${Case} 0
        StrCpy $4 $PROGRAMFILES32
      ${Case} 1
        StrCpy $4 $PROGRAMFILES64
      ${Case} 2
        StrCpy $4 $WINDIR
      ${Case} 3
        ReadEnvStr $4 "ProgramW6432"
    ${EndSelect}
    ${If} $4 != ""
      StrLen $5 $4
      StrCpy $6 $INSTDIR $5
      StrCpy $7 $INSTDIR 1 $5
      ${If} $6 == $4
      ${AndIf} $7 == ""
        StrCpy $1 1
      ${ElseIf} $6 == $4
      ${AndIf} $7 == "\"
        StrCpy $1 1
      ${EndIf}
    ${EndIf}
  ${Next}
FunctionEnd

Function DirectoryPageLeave
  Call ResolveInstallFolder
  ${If} $0 != ""
    MessageBox MB_ICONEXCLAMATION|MB_OK "$0"
    Abort
  ${EndIf}
FunctionEnd

Function .onInit
  ; The pages, which decide the folder in an interactive run, are skipped in a silent one.
  ${If} ${Silent}
    Call ResolveInstallFolder
    ${If} $0 != ""
      MessageBox MB_ICONSTOP|MB_OK "$0" /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "${PRODUCT_NAME}" SectionLauncher
  SectionIn RO
  ; The record and the uninstaller come first: an installation that fails half-way can still
  ; be removed.
  SetOutPath "$INSTDIR"
  ; UTF-16 with a byte-order mark: Windows then keeps the folder's name whole in the record
  ; whatever its letters (in the ANSI code page a name beyond it would be lost).
  FileOpen $0 "$INSTDIR\${RECORD}" w
  FileWriteUTF16LE /BOM $0 "[${RECORD_SECTION}]$\r$\n"
  FileClose $0
  WriteINIStr "$INSTDIR\${RECORD}" "${RECORD_SECTION}" "Folder" "$INSTDIR"
  WriteINIStr "$INSTDIR\${RECORD}" "${RECORD_SECTION}" "Version" "${VERSION}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  SetOutPath "$INSTDIR\launcher"
  File /r "${DEPLOY_DIR}/*"
  ; The launcher takes the folder above its "launcher" folder for the client's folder only when
  ; that folder holds one of the client's own entries (cliente.exe, data, modules, mods); the
  ; client's folders make it so before the first download.
  CreateDirectory "$INSTDIR\data"
  CreateDirectory "$INSTDIR\modules"
  CreateDirectory "$INSTDIR\mods"
  ; Started from its own folder, as Explorer starts a program.
  CreateShortcut "$SMPROGRAMS\${SHORTCUT}" "$INSTDIR\launcher\ZarvenorLauncher.exe" "" \
      "$INSTDIR\launcher\ZarvenorLauncher.exe" 0

  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${COMPANY_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\launcher\ZarvenorLauncher.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Atalho na área de trabalho" SectionDesktop
  SetOutPath "$INSTDIR\launcher"
  CreateShortcut "$DESKTOP\${SHORTCUT}" "$INSTDIR\launcher\ZarvenorLauncher.exe" "" \
      "$INSTDIR\launcher\ZarvenorLauncher.exe" 0
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionLauncher} "O launcher, que baixa o jogo, o mantém atualizado e o inicia, com um atalho no menu Iniciar."
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionDesktop} "Um atalho para o ${PRODUCT_NAME} na área de trabalho."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; ---- Uninstaller -----------------------------------------------------------------------

; $INSTDIR is the uninstaller's folder (or the one given with _?=). Only a folder whose record
; names it is removed: anything else is left as it is, whatever it holds.
Function un.onInit
  ReadINIStr $0 "$INSTDIR\${RECORD}" "${RECORD_SECTION}" "Folder"
  ${If} $0 == ""
  ${OrIf} $0 != $INSTDIR
    MessageBox MB_ICONSTOP|MB_OK "A pasta $INSTDIR não é uma instalação do ${PRODUCT_NAME} feita por este instalador. Nada foi removido." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ; Not the folder to remove: a process's current folder cannot be removed.
  SetOutPath "$TEMP"
  Push "$INSTDIR"
  Call un.RemoveInstallationContents
  ${If} $0 != 0
    MessageBox MB_ICONEXCLAMATION|MB_OK "Alguns arquivos de $INSTDIR não puderam ser removidos. Feche o ${PRODUCT_NAME} e o jogo e desinstale de novo." /SD IDOK
    SetErrorLevel 1
    Return
  ${EndIf}

  ; The shortcuts and the entry of the installed programs belong to the installation that
  ; the entry names: a second installation elsewhere keeps its own.
  ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $1 == $INSTDIR
    Delete "$SMPROGRAMS\${SHORTCUT}"
    Delete "$DESKTOP\${SHORTCUT}"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${EndIf}

  ; Last the record, the uninstaller (unless it runs from here, with _?=) and the folder:
  ; once the folder is gone, everything else is done.
  Delete "$INSTDIR\${RECORD}"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
SectionEnd
