// The object's data for clients: the formats it offers, the sound as the
// image of a WAVE file (both ways, through a temporary file so the one
// WAVE reader and writer serve clients too), the link text, the picture
// of the program's icon and the bitmap.
#include <cstring>

#include "document/Document.h"
#include "core/EditState.h"
#include "core/Title.h"
#include "oleserver/OleServer.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "core/Refresh.h"
#include "resources/ResourceIds.h"
#include "wavefile/WaveFile.h"

UINT NativeFormat = 0, OwnerLinkFormat = 0, ObjectLinkFormat = 0;

#define LINK_ITEM_NAME "WAVEOBJECT"

static const UINT* OfferedFormats(int* count) {
  static UINT formats[5];
  formats[0] = NativeFormat;
  formats[1] = OwnerLinkFormat;
  formats[2] = CF_METAFILEPICT;
  formats[3] = CF_BITMAP;
  formats[4] = ObjectLinkFormat;
  *count = 5;
  return formats;
}

UINT ObjEnumFormats(LPOLEOBJECT, UINT previous) {
  int n;
  const UINT* f = OfferedFormats(&n);
  if (previous == 0) return f[0];
  for (int i = 0; i < n - 1; i++)
    if (f[i] == previous && previous != 0) return f[i + 1];
  return 0;
}

OLESTATUS ObjSetTargetDevice(LPOLEOBJECT, HGLOBAL device) {
  if (device) GlobalFree(device);
  return OLE_OK;
}

// The selection (or the whole waveform) as a WAVE image in a shareable block.
static HGLOBAL RenderNative() {
  WaveEditState& ws = EditState;
  DWORD start = 0, end = 0;
  if (GetSelectionBytes(ws, &start, &end) != 0) return 0;
  if (start == end) {
    start = 0;
    end = ws.dataLength;
  }
  char name[TEMPFILENAME_SIZE];
  if (!GetTempFileName(0, "wav", 0, name)) return 0;
  HGLOBAL block = 0;
  // The whole sound goes with its titles and markers, as a save writes
  // it; a selection, like the audio clipboard, carries only its sound.
  bool whole = start == 0 && end == ws.dataLength;
  if (WriteWaveFileKeeping(name, ws.hFormat, ws.formatSize, ws.hData, start, end,
                           whole ? &DocumentChunks() : NULL) == 0) {
    HFILE f = _lopen(name, READ);
    if (f != HFILE_ERROR) {
      int64_t size = _llseek64(f, 0, 2);
      _llseek64(f, 0, 0);
      if (size > 0) block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, (size_t)size);
      if (block) {
        void* p = GlobalLock(block);
        if (!p || _hread(f, p, (size_t)size) != (size_t)size) {
          if (p) GlobalUnlock(block);
          GlobalFree(block);
          block = 0;
        } else {
          GlobalUnlock(block);
        }
      }
      _lclose(f);
    }
  }
  OFSTRUCT of;
  OpenFile(name, &of, OF_DELETE);
  return block;
}

// The program's icon as a metafile picture sized for the screen.
static HGLOBAL RenderPicture() {
  HICON icon = MainWindow ? (HICON)GetClassWord(MainWindow, GCW_HICON) : 0;
  if (!icon) return 0;
  HDC dc = CreateMetaFile(NULL);
  if (!dc) return 0;
  SetWindowOrg(dc, 0, 0);
  SetWindowExt(dc, 32, 32);
  BOOL drawn = DrawIcon(dc, 0, 0, icon);
  HMETAFILE mf = CloseMetaFile(dc);
  if (!mf) return 0;
  if (!drawn) {
    DeleteMetaFile(mf);
    return 0;
  }
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, sizeof(METAFILEPICT));
  METAFILEPICT* p = h ? (METAFILEPICT*)GlobalLock(h) : nullptr;
  if (!p) {
    if (h) GlobalFree(h);
    DeleteMetaFile(mf);
    return 0;
  }
  p->mm = MM_ANISOTROPIC;
  p->xExt = MulDiv(GetSystemMetrics(SM_CXICON), 2540, ScreenDpiX ? ScreenDpiX : 96);
  p->yExt = MulDiv(GetSystemMetrics(SM_CYICON), 2540, ScreenDpiY ? ScreenDpiY : 96);
  p->hMF = mf;
  GlobalUnlock(h);
  return h;
}

static HBITMAP RenderBitmap() { return LoadBitmap(ProgramInstance, IDB_OBJECT); }

// Class, document and item, each ended by a NUL, and one NUL more.  The
// document's whole name goes in, however long its path.
static HGLOBAL RenderLink() {
  char doc[DOCUMENT_NAME_SIZE] = "";
  if (DocumentNameAtom) GlobalGetAtomName(DocumentNameAtom, doc, sizeof doc);
  const size_t cls = strlen(SERVER_CLASS_NAME), item = strlen(LINK_ITEM_NAME);
  char text[DOCUMENT_NAME_SIZE + 64];
  size_t room = sizeof text - cls - item - 4;
  size_t d = strlen(doc);
  if (d > room) d = room;
  size_t n = 0;
  memcpy(text + n, SERVER_CLASS_NAME, cls + 1), n += cls + 1;
  memcpy(text + n, doc, d), n += d, text[n++] = 0;
  memcpy(text + n, LINK_ITEM_NAME, item + 1), n += item + 1;
  text[n++] = 0;
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE | GMEM_ZEROINIT, n);
  if (!h) return 0;
  void* p = GlobalLock(h);
  if (!p) {
    GlobalFree(h);
    return 0;
  }
  memcpy(p, text, n);
  GlobalUnlock(h);
  return h;
}

OLESTATUS ObjGetData(LPOLEOBJECT, UINT format, HANDLE* out) {
  HANDLE h = 0;
  if (format == 0) return OLE_ERROR_FORMAT;
  if (format == NativeFormat) {
    h = (HANDLE)RenderNative();
    if (!h) return OLE_ERROR_MEMORY;
    *out = h;
    SetDocumentDirty(false);  // the client holds the current sound now
    SetTitle(NULL, LaunchMode == LAUNCH_EMBEDDED);  // the caption's mark follows
    return OLE_OK;
  }
  if (format == CF_METAFILEPICT)
    h = (HANDLE)RenderPicture();
  else if (format == CF_BITMAP)
    h = (HANDLE)RenderBitmap();
  else if (format == ObjectLinkFormat || format == OwnerLinkFormat)
    h = (HANDLE)RenderLink();
  else
    return OLE_ERROR_FORMAT;
  if (!h) return OLE_ERROR_MEMORY;
  *out = h;
  return OLE_OK;
}

OLESTATUS ObjSetData(LPOLEOBJECT, UINT format, HANDLE data) {
  HGLOBAL h = (HGLOBAL)data;
  if (format == 0 || format != NativeFormat) {
    // The library hands every format over as a global block.
    if (h) {
      GlobalUnlock(h);
      GlobalFree(h);
    }
    return OLE_ERROR_FORMAT;
  }
  void* p = GlobalLock(h);
  if (!p) {
    GlobalFree(h);
    return OLE_ERROR_MEMORY;
  }
  size_t size = GlobalSize(h);
  char name[TEMPFILENAME_SIZE];
  size_t written = 0;
  HFILE f = OpenTempFile("WAV", name, sizeof name);
  if (f != HFILE_ERROR) {
    size_t n = _hwrite(f, p, size);
    if (n != (size_t)-1) written = n;
    _lclose(f);
  } else {
    name[0] = 0;
  }
  GlobalUnlock(h);
  GlobalFree(h);
  OFSTRUCT of;
  if (!name[0]) return OLE_ERROR_GENERIC;
  if (written < size) {
    OpenFile(name, &of, OF_DELETE);
    return OLE_ERROR_GENERIC;
  }
  WORD rc = LoadDocument(EditState, name);
  OpenFile(name, &of, OF_DELETE);
  if (rc != 0) {
    // Not a sound the program can read: the client must not believe the
    // object was taken (it would then get an empty sound back as its
    // own).  The document stays as it was; the error is the client's to
    // tell, not the user's.
    LastError = 0;
    return OLE_ERROR_GENERIC;
  }
  // No command runs around a library call: the menus and buttons must
  // learn of the new sound here, or Cut and Delete stay grayed over it.
  RefreshMenuState();
  RefreshTransportButtons();
  return OLE_OK;
}
