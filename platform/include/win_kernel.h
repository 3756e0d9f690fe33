// Win32 kernel subset: threads, events, critical sections, time.
// Handles returned here are closed with CloseHandle.
#pragma once

#include "win_base.h"

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

struct SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID parameter);

// A recursive lock, as on Win32. The storage is ours; callers treat it as opaque.
struct CRITICAL_SECTION {
    void* impl;
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// Waits for an event to be signalled or a thread to end.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// The thread runs detached from its handle: closing the handle does not end it.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                    LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD creationFlags,
                    LPDWORD threadId);
DWORD GetCurrentThreadId();

BOOL CloseHandle(HANDLE handle);

// Movable global memory, as the clipboard takes it. The handle is not a
// kernel object: it is freed with GlobalFree, not CloseHandle.
typedef HANDLE HGLOBAL;
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID GlobalLock(HGLOBAL memory);
BOOL GlobalUnlock(HGLOBAL memory);
SIZE_T GlobalSize(HGLOBAL memory);
HGLOBAL GlobalFree(HGLOBAL memory);  // null on success, as on Win32

// The process heap. HeapCompatibilityInformation with the value 2 asks for
// the low-fragmentation heap; ours is glibc's heap with blocks of 64 KB and
// more kept in mappings of their own, so that each is handed back whole when
// it is freed. (glibc otherwise raises that bound the first time such a
// block is freed, and a program that allocates frame-sized blocks many
// times a second then spreads them over a heap that fragments and grows.)
enum HEAP_INFORMATION_CLASS { HeapCompatibilityInformation = 0 };
#define HEAP_LFH 2
HANDLE GetProcessHeap();
BOOL HeapSetInformation(HANDLE heap, HEAP_INFORMATION_CLASS informationClass, PVOID information,
                        SIZE_T length);

void Sleep(DWORD milliseconds);
// Milliseconds since an arbitrary start, wrapping at 2^32 like Win32's.
DWORD GetTickCount();
