// The document commands of the File menu: the prompt that asks to save
// (or to update the client) before the document goes, New, Open, Save,
// Save As, the common file dialogs and the untitled document.  Every
// document is registered with the server library, so replacing one means
// revoking the old registration first.
#include <cstring>

#include "document/Document.h"
#include "core/EditState.h"
#include "core/ErrorTables.h"
#include "core/Messages.h"
#include "core/Title.h"
#include "oleserver/OleServer.h"
#include "platform/commdlg/commdlg.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "resources/ErrorCodes.h"
#include "resources/ResourceIds.h"
#include "shell/Shell.h"
#include "wavefile/WaveFile.h"

WORD UpdateLater = 0;

// The document's name as the atom holds it ("" when there is none).
static void DocumentName(LPSTR out, int size) {
  out[0] = 0;
  if (DocumentNameAtom) GlobalGetAtomName(DocumentNameAtom, out, size);
}

int QuerySaveChanges(WORD* updateLater) {
  *updateLater = 0;
  if (!DocumentDirty) return QSC_NOTHING_ASKED;
  char name[DOCUMENT_NAME_SIZE];
  DocumentName(name, sizeof name);
  BOOL embedded = LaunchMode == LAUNCH_EMBEDDED;
  UINT id = embedded ? IDS_UPDATE_OBJECT : IDS_SAVE_FILE;
  WORD outer = ObjectQuestionOpen;
  if (embedded) ObjectQuestionOpen = 1;
  int answer = ShowMessageArg(id, (LPARAM)FileNamePart(name), MB_YESNOCANCEL | MB_ICONEXCLAMATION);
  ObjectQuestionOpen = outer;
  // The container went away while the user was asked about the object:
  // the sound is the user's untitled document now, and the command that
  // asked stops, as on Cancel.
  if (embedded && LaunchMode != LAUNCH_EMBEDDED) return IDCANCEL;
  if (answer != IDYES) return answer;
  if (LaunchMode != LAUNCH_EMBEDDED) {
    // A save the user asked for that did not happen (a failed write, a
    // cancelled Save As dialog) must not let the audio go: the caller
    // stops as on Cancel, and the document stays.
    if (!SaveCurrent()) return IDCANCEL;
    return IDYES;
  }
  OLESTATUS rc = OleSavedServerDoc(DocumentHandle);
  if (rc == OLE_ERROR_CANT_UPDATE_CLIENT)
    *updateLater = 1;
  else if (rc != OLE_OK)
    ShowMessage(IDS_CANNOT_UPDATE, MB_OK);
  return IDYES;
}

BOOL NewUntitled() {
  char name[128];
  FetchString(IDS_UNTITLED, name);
  if (!RegisterDocument(0, name, LAUNCH_UNTITLED)) {
    ShowMessage(IDS_CANNOT_CREATE, MB_OK);
    return 0;
  }
  return 1;
}

BOOL LetGoOfDocument(BOOL tellRefusal) {
  if (UpdateLater) NotifyClients(OLE_CLOSED);
  RevokeOnRelease = 0;
  OLESTATUS rc = RevokeDocument();
  if (rc > OLE_WAIT_FOR_RELEASE) {
    if (tellRefusal) ShowMessage(IDS_CANNOT_REVOKE, MB_OK);
    return 0;
  }
  if (rc == OLE_WAIT_FOR_RELEASE) WaitForRelease(&DocRevokePending);
  RevokeOnRelease = 1;
  // What comes next is no client's object: the File menu leaves Update
  // and Exit & Return behind.
  SetFileMenus();
  return 1;
}

BOOL RenewUntitled() {
  if (QuerySaveChanges(&UpdateLater) == IDCANCEL) return 0;
  if (!LetGoOfDocument(TRUE)) return 0;
  if (!NewUntitled()) return 0;
  NewDocument(EditState, TRUE);
  UpdateMenuState();
  UpdateTransportButtons();
  ShowIdleStatus();
  return 1;
}

void NewCommand() { RenewUntitled(); }

// Whether the file the last OpenDocumentFile read held less than its
// header said, until the user has been told.
static BOOL OpenedFileWasCut = FALSE;
// Whether it held more than one data chunk, of which it shows the first.
static BOOL OpenedFileHadMoreData = FALSE;

BOOL OpenDocumentFile(LPCSTR name, LHSERVERDOC handle, WORD mode) {
  OpenedFileWasCut = FALSE;
  OpenedFileHadMoreData = FALSE;
  if (LoadDocument(EditState, name) != 0) return 0;
  OpenedFileWasCut = LastWaveReadCut();
  OpenedFileHadMoreData = LastWaveReadMoreData();
  AddRecentFile(name);
  if (!RegisterDocument(handle, name, mode)) return 0;
  SetDocumentDirty(false);
  return 1;
}

void TellIfFileWasCut() {
  if (OpenedFileWasCut) {
    OpenedFileWasCut = FALSE;
    ShowMessage(IDS_FILE_CUT, MB_OK | MB_ICONINFORMATION);
  }
  if (OpenedFileHadMoreData) {
    OpenedFileHadMoreData = FALSE;
    ShowMessage(IDS_FILE_MORE_DATA, MB_OK | MB_ICONINFORMATION);
  }
}

BOOL OpenCommand(LPCSTR name) {
  if (QuerySaveChanges(&UpdateLater) == IDCANCEL) return 0;
  char file[DOCUMENT_NAME_SIZE];
  if (name) {
    lstrcpyn(file, name, sizeof file);
  } else if (!ChooseOpenFile(file)) {
    return 0;
  }
  if (!LetGoOfDocument(FALSE)) return 0;
  if (OpenDocumentFile(file, 0, LAUNCH_FILE)) {
    SetDocumentDirty(false);
    TellIfFileWasCut();
    return 1;
  }
  // A file too large to be read whole is told as such: it is no damaged
  // file, and no part of it was taken.
  ShowMessage(LastError == WF_TOO_LARGE ? IDS_TOO_LARGE : IDS_READ_FAILED,
              MB_OK | MB_ICONEXCLAMATION);
  NewUntitled();
  return 0;
}

BOOL SaveCurrent() {
  if (LaunchMode == LAUNCH_UNTITLED) return SaveAs();
  // An object's name is the client document's (SetHostNames): writing a
  // WAVE file there would replace the client's own document.  The client
  // gets the sound through Update; a file copy only through Save Copy As.
  if (LaunchMode == LAUNCH_EMBEDDED) return 0;
  char name[DOCUMENT_NAME_SIZE];
  DocumentName(name, sizeof name);
  return SaveUnderName(name);
}

// The message of a failed save: it says why, where the writer knows.
static UINT SaveFailureMessage(WORD fault) {
  switch (fault) {
    case WWF_PERMISSION: return IDS_SAVE_FAILED_PERMISSION;
    case WWF_DISK_FULL: return IDS_SAVE_FAILED_DISK_FULL;
    case WWF_READ_ONLY: return IDS_SAVE_FAILED_READ_ONLY;
    case WWF_NOT_REGULAR: return IDS_SAVE_FAILED_NOT_REGULAR;
    case WWF_NO_FOLDER: return IDS_SAVE_FAILED_NO_FOLDER;
    case WWF_TOO_BIG: return IDS_SAVE_FAILED_TOO_BIG;
    case WWF_DEVICE: return IDS_SAVE_FAILED_DEVICE;
    case WWF_WAVE_LIMIT: return IDS_SAVE_FAILED_WAVE_LIMIT;
    default: return IDS_SAVE_FAILED;
  }
}

BOOL SaveUnderName(LPCSTR name) {
  if (!EditState.hData) {
    ShowError(ERR_NO_WAVEFORM);
    return 0;
  }
  WORD rc = SaveDocument(EditState, name);
  if (rc != 0) {
    // A declined overwrite is the user's own choice; any other failure
    // (a folder that cannot be written, a full disk) is told, with why.
    WORD fault = LastWaveWriteFault();
    if (fault != WWF_DECLINED)
      ShowMessageArg(SaveFailureMessage(fault), (LPARAM)FileNamePart(name),
                     MB_OK | MB_ICONEXCLAMATION);
    LastError = 0;
    return 0;
  }
  if (LaunchMode != LAUNCH_EMBEDDED) {
    LaunchMode = LAUNCH_FILE;
    OleSavedServerDoc(DocumentHandle);
    SetDocumentDirty(false);
  }
  return 1;
}

BOOL SaveAs() {
  char oldName[DOCUMENT_NAME_SIZE];
  oldName[0] = 0;
  if (!DocumentNameAtom || !GlobalGetAtomName(DocumentNameAtom, oldName, sizeof oldName))
    ShowMessage(IDS_BAD_NAME, MB_OK);
  char newName[DOCUMENT_NAME_SIZE];
  if (!ChooseSaveFile(newName)) return 0;
  if (LaunchMode == LAUNCH_EMBEDDED) return SaveUnderName(newName);
  SetTitle(newName, FALSE);
  OleRenameServerDoc(DocumentHandle, newName);
  if (SaveUnderName(newName)) return 1;
  SetTitle(oldName, FALSE);
  OleRenameServerDoc(DocumentHandle, oldName);
  return 0;
}

void InitFileDialog(OPENFILENAME* ofn, LPSTR nameBuffer) {
  static char filter[128];
  static char ext[16];
  FetchString(IDS_FILTER, filter);
  for (char* p = filter; *p; p++)
    if (*p == '|') *p = 0;
  FetchString(IDS_DEFAULT_EXT, ext);
  memset(ofn, 0, sizeof *ofn);
  ofn->lStructSize = sizeof *ofn;
  ofn->hwndOwner = MainWindow;
  ofn->hInstance = ProgramInstance;
  ofn->lpstrFilter = filter;
  ofn->nFilterIndex = 1;
  wsprintfn(nameBuffer, DOCUMENT_NAME_SIZE, "*.%s", (LPCSTR)ext);
  ofn->lpstrFile = nameBuffer;
  ofn->nMaxFile = DOCUMENT_NAME_SIZE;
  ofn->lpstrDefExt = ext;
}

BOOL ChooseOpenFile(LPSTR nameBuffer) {
  OPENFILENAME ofn;
  InitFileDialog(&ofn, nameBuffer);
  ofn.Flags |= OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  return GetOpenFileName(&ofn);
}

// Save As of a sound that has a file starts in that file's folder with its
// name in the field, ready to be kept or typed over.  An untitled sound,
// and an object (whose name is the client's document, never a file to
// offer), keep the filter and start where the dialog last was.
static void PresetFromDocument(OPENFILENAME* ofn, LPSTR nameBuffer, LPSTR folder, int size) {
  if (LaunchMode != LAUNCH_FILE) return;
  char name[DOCUMENT_NAME_SIZE];
  DocumentName(name, sizeof name);
  LPCSTR slash = strrchr(name, '/');
  LPCSTR file = slash ? slash + 1 : name;
  // A name the field would take for a filter cannot be offered as a name.
  if (!*file || strpbrk(file, "*?")) return;
  if (!slash)
    lstrcpyn(folder, ".", size);
  else if (slash == name)
    lstrcpyn(folder, "/", size);
  else
    lstrcpyn(folder, name, (int)(slash - name) + 1 < size ? (int)(slash - name) + 1 : size);
  ofn->lpstrInitialDir = folder;
  lstrcpyn(nameBuffer, file, DOCUMENT_NAME_SIZE);
}

BOOL ChooseSaveFile(LPSTR nameBuffer) {
  OPENFILENAME ofn;
  InitFileDialog(&ofn, nameBuffer);
  ofn.Flags |= OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  char folder[DOCUMENT_NAME_SIZE];
  PresetFromDocument(&ofn, nameBuffer, folder, sizeof folder);
  return GetSaveFileName(&ofn);
}
