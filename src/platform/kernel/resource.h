// Resources: the numbered strings, menus, accelerator tables, dialog
// templates and pictures that the program names.  The readable sources in
// src/resources are compiled at build time into these tables; tests may
// register tables of their own.  Lookups search the registered tables,
// the most recently registered first.
#pragma once

#include "platform/wintypes.h"

struct ResString {
  WORD id;
  const char* text;
};

// A menu as a flat list in order; `depth` 0 is the bar, 1 the items of a
// pop-up, and so on.  A pop-up item is followed by its children.
#define RMF_POPUP 0x0010
#define RMF_SEPARATOR 0x0800
#define RMF_GRAYED 0x0001
#define RMF_CHECKED 0x0008
struct ResMenuItem {
  BYTE depth;
  WORD flags;  // RMF_*
  WORD id;     // command, 0 for pop-ups and separators
  const char* text;
};
struct ResMenu {
  WORD id;
  WORD count;
  const ResMenuItem* items;
};

// Accelerators: fVirt uses FVIRTKEY, FSHIFT, FCONTROL, FALT (user.h).
struct ResAccel {
  BYTE fVirt;
  WORD key;
  WORD cmd;
};
struct ResAccelTable {
  WORD id;
  WORD count;
  const ResAccel* items;
};

// Dialog templates in dialog units.  Item styles are complete: they hold
// WS_CHILD and WS_VISIBLE (unless the script said NOT WS_VISIBLE).  A static
// icon control (SS_ICON) names its icon resource in its text as "#<id>".
struct ResDialogItem {
  const char* className;  // "BUTTON", "STATIC", "EDIT", "LISTBOX", "COMBOBOX", "SCROLLBAR", or a registered class
  const char* text;
  WORD id;
  SHORT x, y, cx, cy;
  DWORD style;
};
struct ResDialog {
  WORD id;
  DWORD style;
  SHORT x, y, cx, cy;
  const char* caption;
  const char* className;  // NULL for the standard dialog class
  const char* fontName;   // NULL for the system font
  WORD pointSize;
  WORD count;
  const ResDialogItem* items;
};

// Pictures: bitmaps, icons and cursors.  Pixels are 0xAARRGGBB, row by
// row from the top; alpha 0 is transparent (icons, cursors).
#define RES_BITMAP 2
#define RES_ICON 3
#define RES_CURSOR 1
struct ResImage {
  WORD type;  // RES_BITMAP, RES_ICON, RES_CURSOR
  WORD id;
  WORD width, height;
  WORD bitsPerPixel;  // what the source used (4 for 16 colours); informs GetObject
  SHORT hotX, hotY;   // cursors
  const DWORD* pixels;
};

// In the generated table every list is in ascending id order (pictures by
// type, then id), so a lookup may search it by halves.
struct ResourceTable {
  const ResString* strings;
  int stringCount;
  const ResMenu* menus;
  int menuCount;
  const ResAccelTable* accels;
  int accelCount;
  const ResDialog* dialogs;
  int dialogCount;
  const ResImage* images;
  int imageCount;
};

void RegisterResourceTable(const ResourceTable* table);
void UnregisterResourceTable(const ResourceTable* table);

const char* FindResString(UINT id);
const ResMenu* FindResMenu(UINT id);
const ResAccelTable* FindResAccel(UINT id);
const ResDialog* FindResDialog(UINT id);
const ResImage* FindResImage(WORD type, UINT id);

// The program's own table, generated from src/resources.
extern const ResourceTable g_zelResources;
