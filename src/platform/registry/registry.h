// The registration database: text values under HKEY_CLASSES_ROOT, kept in
// one per-user file ($XDG_DATA_HOME/zelwave/registry, or the file named by
// ZELWAVE_REGISTRY) that is read on every call and written atomically.
#pragma once

#include "platform/wintypes.h"

typedef DWORD HKEY;
#define HKEY_CLASSES_ROOT ((HKEY)1)

#define REG_SZ 1

#define ERROR_SUCCESS 0L
#define ERROR_BADDB 1L
#define ERROR_BADKEY 2L
#define ERROR_CANTOPEN 3L
#define ERROR_CANTREAD 4L
#define ERROR_CANTWRITE 5L
#define ERROR_OUTOFMEMORY 6L
#define ERROR_INVALID_PARAMETER 7L
#define ERROR_ACCESS_DENIED 8L
#define ERROR_NO_MORE_ITEMS 259L
// The value did not fit: the buffer holds as much as fits, *size the
// bytes the whole value needs.
#define ERROR_MORE_DATA 234L

LONG RegOpenKey(HKEY key, LPCSTR subKey, HKEY* out);    // ERROR_BADKEY when absent
LONG RegCreateKey(HKEY key, LPCSTR subKey, HKEY* out);  // made when absent
LONG RegCloseKey(HKEY key);
LONG RegDeleteKey(HKEY key, LPCSTR subKey);             // with everything below it
// Sets the text value of `subKey` under `key` (the key itself when
// `subKey` is NULL or empty), creating keys on the way.  `size` is
// ignored: the value is the NUL-terminated text.
LONG RegSetValue(HKEY key, LPCSTR subKey, DWORD type, LPCSTR data, DWORD size);
// Reads it; *size is the buffer size on entry and the bytes copied (the
// terminator included) on return.  A key without a value reads as "".
LONG RegQueryValue(HKEY key, LPCSTR subKey, LPSTR out, LONG* size);
LONG RegEnumKey(HKEY key, DWORD index, LPSTR out, DWORD size);

// The file in use now (after the variables above are applied).
const char* RegistryFilePath();
