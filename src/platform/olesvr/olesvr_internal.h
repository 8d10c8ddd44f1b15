// Pieces of the embedding library shared with its tests and the client side.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/olesvr/ole.h"

// What GetData handed over, as wire bytes: a global block's bytes; for
// CF_METAFILEPICT the mapping mode and extents (three 32-bit numbers)
// then the Windows Metafile bytes; for CF_BITMAP a BMP file.  The handle
// is freed.  False when it cannot be used.
bool OleDataToBytes(UINT format, HANDLE h, std::vector<uint8_t>* out);

// True while a container is connected.
bool OleServerConnected();

// Blocks until something waits in the library's queue (a request read by
// the socket thread), at most `timeoutMs`.  For tests that must know a
// request has arrived before they run the loop.
bool OleServerWaitQueued(int timeoutMs);

// Forgets the server, its documents, its queue and its connection.
void OleServerResetForTests();

// Bounds for a container that stops reading, for the next connection
// (0 puts the built-in one back): hang up when more than `bytes` wait
// behind the message being written, or when nothing could be written
// for `stallMs`.  A server started by a container takes lower bounds
// from ZELWAVE_OLE_SEND_LIMIT and ZELWAVE_OLE_STALL_MS.
void OleServerSetSendLimitsForTests(uint64_t bytes, int stallMs);
