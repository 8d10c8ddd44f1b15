// Kernel services: memory handles, plain files, profile files, atoms,
// temporary names, the module file name, formatted printing, the clock.
#pragma once

#include <errno.h>

#include <cstdarg>

#include "platform/wintypes.h"

// ---- Global memory: moveable blocks of any size (size_t) --------------
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_NOCOMPACT 0x0010
#define GMEM_NODISCARD 0x0020
#define GMEM_ZEROINIT 0x0040
#define GMEM_MODIFY 0x0080
#define GMEM_DISCARDABLE 0x0100
#define GMEM_SHARE 0x2000
#define GMEM_DDESHARE 0x2000
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
// Resizes; a locked block is never moved (the call fails instead when it
// cannot grow in place).  Returns the handle (the same one) or 0.
HGLOBAL GlobalReAlloc(HGLOBAL h, size_t bytes, UINT flags);
void* GlobalLock(HGLOBAL h);     // counts locks; NULL for a bad handle
BOOL GlobalUnlock(HGLOBAL h);    // TRUE while still locked
size_t GlobalSize(HGLOBAL h);    // 0 for a bad handle
HGLOBAL GlobalFree(HGLOBAL h);   // 0 on success, h on failure
UINT GlobalFlags(HGLOBAL h);     // lock count in the low byte
HGLOBAL GlobalHandle(const void* p);
// Largest block the heap could still give, from the memory the machine has.
size_t GlobalCompact(size_t wanted);

#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_ZEROINIT 0x0040
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
HLOCAL LocalAlloc(UINT flags, size_t bytes);
HLOCAL LocalReAlloc(HLOCAL h, size_t bytes, UINT flags);
void* LocalLock(HLOCAL h);
BOOL LocalUnlock(HLOCAL h);
size_t LocalSize(HLOCAL h);
HLOCAL LocalFree(HLOCAL h);

// Fault injection for tests: the Nth allocation from now (1 = the next)
// fails; 0 turns it off.  GlobalAlloc, GlobalReAlloc, LocalAlloc and
// LocalReAlloc (a resize, not a GMEM_MODIFY) each count as one.
// A block of 0 bytes is an ordinary block whose lock gives a valid pointer.
// Returns how many allocations were still to come before the failing one
// was set aside: 0 once it has failed (or when none was set), so a sweep
// knows when the operation made fewer allocations than it asked to fail.
int KernelFailAllocation(int nth);

// The same for writes to files: the Nth write from now (1 = the next)
// fails with errno `error` (a full disk unless told) and moves nothing;
// 0 turns it off.  Every write(2)-level transfer of the plain-file calls
// and of the multimedia file I/O counts as one, and so does each flush to
// the disk (KernelSyncFile), so a sweep reaches every step of a save.
// Returns what was left of the count before, as KernelFailAllocation does.
int KernelFailWrite(int nth, int error = ENOSPC);
// True when the write about to be made is the one chosen to fail; errno
// is then set.  Called by the file layers before each transfer.
bool KernelWriteFails();
// fsync(2) through the write fault above: 0, or -1 with errno set.
int KernelSyncFile(int fd);
// The same for reads: the Nth read(2)-level transfer from now of the
// plain-file calls and of the multimedia file I/O fails with EIO.
int KernelFailRead(int nth);
bool KernelReadFails();

// ---- Plain files ------------------------------------------------------
#define OF_READ 0x0000
#define OF_WRITE 0x0001
#define OF_READWRITE 0x0002
#define OF_SHARE_COMPAT 0x0000
#define OF_SHARE_EXCLUSIVE 0x0010
#define OF_SHARE_DENY_WRITE 0x0020
#define OF_SHARE_DENY_READ 0x0030
#define OF_SHARE_DENY_NONE 0x0040
#define OF_PARSE 0x0100
#define OF_DELETE 0x0200
#define OF_VERIFY 0x0400
#define OF_CANCEL 0x0800
#define OF_CREATE 0x1000
#define OF_PROMPT 0x2000
#define OF_EXIST 0x4000
#define OF_REOPEN 0x8000

#define OFS_MAXPATHNAME 4096
struct OFSTRUCT {
  BYTE cBytes;
  BYTE fFixedDisk;
  WORD nErrCode;
  BYTE reserved[4];
  char szPathName[OFS_MAXPATHNAME];  // the full path of the file
};

#define READ 0
#define WRITE 1
#define READ_WRITE 2

// Files made by _lcreat and OpenFile(OF_CREATE) hold the user's audio
// (the record file, the data handed to clients): a new one is readable
// and writable by the user alone, whatever the umask.
HFILE _lcreat(LPCSTR path, int attribute);  // create or truncate; no symlink at the final name
HFILE _lopen(LPCSTR path, int mode);        // READ, WRITE, READ_WRITE
UINT _lread(HFILE f, void* buf, UINT count);         // (UINT)-1 on error
UINT _lwrite(HFILE f, const void* buf, UINT count);  // (UINT)-1 on error
// 64-bit variants for large transfers: (size_t)-1 on error.
size_t _hread(HFILE f, void* buf, size_t count);
size_t _hwrite(HFILE f, const void* buf, size_t count);
LONG _llseek(HFILE f, LONG offset, int origin);  // origin 0 set, 1 current, 2 end
int64_t _llseek64(HFILE f, int64_t offset, int origin);
HFILE _lclose(HFILE f);  // 0 on success
// OF_CREATE, OF_READ/WRITE/READWRITE, OF_EXIST (open, fill, close),
// OF_DELETE (remove).  Returns the file, or for OF_EXIST/OF_DELETE a
// non-negative value on success; HFILE_ERROR on failure.
HFILE OpenFile(LPCSTR path, OFSTRUCT* of, UINT style);

// ---- Profile files ----------------------------------------------------
int GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR out, int size,
                            LPCSTR file);
UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, int def, LPCSTR file);
// Written atomically through a temporary file and a rename.  A NULL key
// removes the section, a NULL value the key.
// A write that changes no line of the file writes nothing.
BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);
// Holds the writes to `file` in memory (and answers its reads from there)
// until the matching ProfileFlushWrites, which replaces the file once,
// atomically as above, when any of them changed it.  Pairs nest; one file
// at a time.  The flush is FALSE when the file could not be written.
void ProfileHoldWrites(LPCSTR file);
BOOL ProfileFlushWrites();
// For tests: how many times a profile file has been written so far.
int ProfileFileWrites();

// ---- Atoms ------------------------------------------------------------
// A name may be as long as a path the system allows (ATOM_NAME_MAX
// characters), so a document's full path fits in one atom.
#define ATOM_NAME_MAX 4095
ATOM GlobalAddAtom(LPCSTR name);
ATOM GlobalFindAtom(LPCSTR name);
ATOM GlobalDeleteAtom(ATOM a);  // 0 on success
UINT GlobalGetAtomName(ATOM a, LPSTR out, int size);

// ---- Names, strings, arithmetic ---------------------------------------
// Makes a unique name "<dir>/<prefix><n>.TMP" in the temporary directory
// ($TMPDIR, else /tmp; up to three characters of the prefix, n in hex),
// created exclusively; returns the number used, 0 on failure.  A nonzero
// `unique` only builds the name with that number.  The classic form
// writes at most TEMPFILENAME_SIZE bytes; a longer name fails.
#define TEMPFILENAME_SIZE 144
int GetTempFileName(BYTE drive, LPCSTR prefix, UINT unique, LPSTR out);
// The same name, created the same way, handed back open for reading and
// writing (HFILE_ERROR when none can be made), so the file is written
// through the descriptor that made it: a reopen that truncates it would
// make the file system push it to the disk when it closes.
HFILE OpenTempFile(LPCSTR prefix, LPSTR out, size_t size);
int GetTempFileNameN(BYTE drive, LPCSTR prefix, UINT unique, LPSTR out, size_t size);
int GetModuleFileName(HINSTANCE inst, LPSTR out, int size);
void SetModuleFileNameForTests(LPCSTR path);
int MulDiv(int a, int b, int c);  // a*b/c rounded, -1 when c is 0

int lstrlen(LPCSTR s);
LPSTR lstrcpy(LPSTR d, LPCSTR s);
LPSTR lstrcpyn(LPSTR d, LPCSTR s, int n);
LPSTR lstrcat(LPSTR d, LPCSTR s);
int lstrcmp(LPCSTR a, LPCSTR b);
int lstrcmpi(LPCSTR a, LPCSTR b);
LPSTR AnsiUpper(LPSTR s);
LPSTR AnsiLower(LPSTR s);

// wsprintf never writes more than `size` bytes (terminator included); the
// classic two-argument form assumes the buffer the caller declared, so
// code must use the sized forms.  Conversions: %s %c %d %i %ld %u %lu %x
// %lx %X, flags '-' and '0', width and precision.  Returns the length.
int wsprintfn(LPSTR out, size_t size, LPCSTR fmt, ...);
int wvsprintfn(LPSTR out, size_t size, LPCSTR fmt, va_list args);
template <size_t N, typename... A>
inline int wsprintf(char (&out)[N], LPCSTR fmt, A... args) {
  return wsprintfn(out, N, fmt, args...);
}

// ---- The string table (resources) -------------------------------------
int LoadString(HINSTANCE inst, UINT id, LPSTR out, int size);  // length, 0 when missing

// ---- Time -------------------------------------------------------------
// Milliseconds since start.  Under the virtual clock this is virtual time.
DWORD GetTickCount();

// ---- Descriptors handed over at start --------------------------------
// The value of ZELWAVE_OLE_FD or ZELWAVE_TEST_PROBE as the process had it
// when it started (taken out of the environment before main, while no
// other thread can read it), or as set since; NULL when neither.  Taken
// once: a second call answers NULL.
const char* TakeHandoffVariable(const char* name);
