; Removal of an installation's contents for the uninstaller (included by ZarvenorLauncher.nsi).
;
; NSIS's own RMDir /r enters every folder it finds, also a junction or a symbolic link to a
; folder, and so would delete what such a link leads to outside the installation (a player's
; folder of saved games, another drive). This walk removes a reparse point as the link it is
; and never enters it. It works on "\\?\" paths, so that the files of a game whose paths are
; longer than MAX_PATH go too (the launcher itself is long-path aware).
;
;   Push <installation folder>
;   Call un.RemoveInstallationContents
;   ; $0: the number of entries that could not be removed
;
; Everything inside the folder is removed except, at its top, the installer's record and the
; uninstaller, which the caller removes last. Registers $0 to $9 are used.

!define /ifndef FILE_ATTRIBUTE_READONLY 0x1
!define /ifndef FILE_ATTRIBUTE_DIRECTORY 0x10
!define /ifndef FILE_ATTRIBUTE_REPARSE_POINT 0x400
!define /ifndef FILE_ATTRIBUTE_NORMAL 0x80

Function un.RemoveInstallationContents
  Pop $9
  StrCpy $0 0
  ; The long-path form of the folder: "\\?\C:\..." or, for a network share, "\\?\UNC\host\...".
  StrCpy $1 $9 2
  ${If} $1 == "\\"
    StrCpy $1 $9 "" 2
    StrCpy $9 "\\?\UNC\$1"
  ${Else}
    StrCpy $9 "\\?\$9"
  ${EndIf}
  Push 1
  Push $9
  Call un.RemoveFolderContents
FunctionEnd

; Stack: <folder>, <1 at the top of the installation, else 0>. Adds to $0 what it could not
; remove. Saves the registers it uses for its own entries, so that it can call itself.
Function un.RemoveFolderContents
  Exch $R0 ; folder
  Exch
  Exch $R1 ; top of the installation
  Push $R2 ; search handle
  Push $R3 ; entry name
  Push $R4 ; entry path
  Push $R5 ; attributes

  ClearErrors
  FindFirst $R2 $R3 "$R0\*"
  ${DoUntil} ${Errors}
    ${If} $R3 != "."
    ${AndIf} $R3 != ".."
    ${AndIf} $R3 != ""
      StrCpy $R4 "$R0\$R3"
      System::Call 'kernel32::GetFileAttributesW(w R4) i .R5'
      ${If} $R1 == 1
      ${AndIf} $R3 == "${RECORD}"
        ; kept for the caller
      ${ElseIf} $R1 == 1
      ${AndIf} $R3 == "${UNINSTALLER}"
        ; kept for the caller
      ${ElseIf} $R5 = -1
        ; INVALID_FILE_ATTRIBUTES: the entry cannot be examined, so it stays.
        IntOp $0 $0 + 1
      ${Else}
        IntOp $1 $R5 & ${FILE_ATTRIBUTE_REPARSE_POINT}
        IntOp $2 $R5 & ${FILE_ATTRIBUTE_DIRECTORY}
        ${If} $1 <> 0
          ; A link: removed itself, never entered. A link to a folder is removed as a folder
          ; on Windows; Wine, which shows a POSIX symbolic link as such a link, removes it only
          ; as a file.
          StrCpy $3 0
          ${If} $2 <> 0
            System::Call 'kernel32::RemoveDirectoryW(w R4) i .r3'
          ${EndIf}
          ${If} $3 == 0
            System::Call 'kernel32::DeleteFileW(w R4) i .r3'
          ${EndIf}
        ${Else}
          ; A read-only entry cannot be removed until it is made writable.
          IntOp $1 $R5 & ${FILE_ATTRIBUTE_READONLY}
          ${If} $1 <> 0
            System::Call 'kernel32::SetFileAttributesW(w R4, i ${FILE_ATTRIBUTE_NORMAL}) i'
          ${EndIf}
          ${If} $2 <> 0
            Push 0
            Push $R4
            Call un.RemoveFolderContents
            System::Call 'kernel32::RemoveDirectoryW(w R4) i .r3'
          ${Else}
            System::Call 'kernel32::DeleteFileW(w R4) i .r3'
          ${EndIf}
        ${EndIf}
        ${If} $3 == 0
          IntOp $0 $0 + 1
        ${EndIf}
      ${EndIf}
    ${EndIf}
    ClearErrors
    FindNext $R2 $R3
  ${Loop}
  FindClose $R2

  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd
