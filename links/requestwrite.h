// RequestWrite: the one way an operator write (a symbol, the keypad, the
// program tools) reaches the PLC. Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t kRequestWaitMs = 500;  // wait for a busy request slot
constexpr int32_t kRemoteMaxBytes = 20;  // larger writes are never redirected

// Stores byteCount bytes of data at wordAddress locally when storeLocally,
// and hands them to the link thread when a link that carries writes runs,
// the link is not paused or in a block transfer, and wordAddress lies in an
// entry of the poll list or of "SET.UPD". Writes inside a "REMOTE.UPR" range
// go through the remote-write mailbox at MISC/RemWord. Never reports a
// failure: a write that cannot go is dropped (stored locally, when asked,
// and then marked as registers changed).
void RequestWrite(const void* data, int32_t wordAddress, int32_t byteCount, bool storeLocally);

// RequestWrite for a thread other than the main thread (the reverse network
// client, which serves its remote poller's writes on its own thread): the
// same rules, without the busy cursor and without marking the registers
// changed, which are the main thread's: true when RequestWrite would have
// marked them (the caller may hand that to the main thread).
bool RequestWriteOffMainThread(const void* data, int32_t wordAddress, int32_t byteCount, bool storeLocally);

// True when the current link mode can carry writes: serial, ARCNET, network
// client with NET/Reverse = 0, network server with NET/Reverse = 1, and a
// link thread exists that has not ended.
bool LinkCarriesWrites();

// Hooks the runtime installs (main thread): the busy cursor while
// RequestWrite waits for the link thread. Unset hooks do nothing. A write
// that is stored locally but not sent sets RegistersChanged
// (foundation/wordmem.h).
extern void (*WaitCursorBegin)();
extern void (*WaitCursorEnd)();
