// The common file dialogs: Open and Save As as one modal dialog listing
// the current folder's sub-folders and the files that match the chosen
// filter, with the checks and the default extension the record asks for.
#pragma once

#include "platform/wintypes.h"

struct OPENFILENAME {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCSTR lpstrFilter;  // pairs of NUL-terminated strings, ended by an empty one
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;  // 1-based; 0 means the first pair
  LPSTR lpstrFile;     // in: initial name or pattern; out: the full path
  DWORD nMaxFile;
  LPSTR lpstrFileTitle;  // out: the name without its folder (may be NULL)
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;  // NULL: the current directory
  LPCSTR lpstrTitle;       // NULL: "Open" or "Save As"
  DWORD Flags;
  WORD nFileOffset;     // of the name in lpstrFile
  WORD nFileExtension;  // of the extension (after the '.'), or of the terminator when none
  LPCSTR lpstrDefExt;   // added to a name typed without an extension
  LPARAM lCustData;
  void* lpfnHook;
  LPCSTR lpTemplateName;
};

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_SHOWHELP 0x00000010
#define OFN_ENABLEHOOK 0x00000020
#define OFN_ENABLETEMPLATE 0x00000040
#define OFN_ENABLETEMPLATEHANDLE 0x00000080
#define OFN_NOVALIDATE 0x00000100
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_EXTENSIONDIFFERENT 0x00000400
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_CREATEPROMPT 0x00002000
#define OFN_SHAREAWARE 0x00004000
#define OFN_NOREADONLYRETURN 0x00008000

// Errors of CommDlgExtendedError (0 after a plain cancel).
#define CDERR_STRUCTSIZE 0x0001
#define CDERR_INITIALIZATION 0x0002
#define FNERR_BUFFERTOOSMALL 0x3003

// Non-zero when the user chose a file: its full path is in lpstrFile.
// The process's current directory is never changed; instead the folder of
// the chosen file (unless OFN_NOCHANGEDIR) is where the next dialog
// without lpstrInitialDir starts, for the rest of the process's life.
BOOL GetOpenFileName(OPENFILENAME* ofn);
BOOL GetSaveFileName(OPENFILENAME* ofn);
DWORD CommDlgExtendedError();
// Forgets that folder: the next dialog starts in the current directory.
void CommDlgForgetFolder();

// Control ids of the dialog, for tests and for the help text.
#define FD_NAME 1152
#define FD_FILES 1120
#define FD_DIRS 1121
#define FD_PATH 1088
#define FD_TYPES 1136
