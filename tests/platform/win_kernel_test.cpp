/*
 * Checks the Win32 kernel calls declared by "windows.h": events in both reset modes, timed and
 * zero-timeout waits, threads made with CreateThread that contend on a critical section entered
 * twice, and HeapSetInformation's low-fragmentation switch. Each test creates its own handles and
 * closes them before it returns. The heap test checks argument refusal in every build, and outside
 * sanitizer builds it measures glibc's mapped bytes through mallinfo2.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "windows.h"

TEST(WinKernel, ManualResetEventStaysSignalledUntilReset) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // A timeout of zero polls and returns at once, so WAIT_TIMEOUT here means the event is not
    // signalled.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    SetEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    // A second wait also succeeds because a satisfied wait does not consume a manual-reset event.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    ResetEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST(WinKernel, AutoResetEventReleasesOneWait) {
    // Auto-reset (FALSE), created signalled (TRUE), so the first wait takes the one signal and the
    // next finds none.
    HANDLE event = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST(WinKernel, WaitTimesOutAfterAboutItsTime) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD start = GetTickCount();
    EXPECT_EQ(WaitForSingleObject(event, 50), WAIT_TIMEOUT);
    // DWORD subtraction stays correct across a counter wrap; 45 leaves 5 ms of slack under the
    // requested 50.
    EXPECT_GE(GetTickCount() - start, 45u);
    CloseHandle(event);
}

namespace {
// The one parameter every thread gets; go is manual-reset so that a single SetEvent releases all
// waiting threads.
struct Shared {
    CRITICAL_SECTION lock;
    long counter = 0;
    HANDLE go;
};

DWORD WINAPI addMany(LPVOID parameter) {
    auto* shared = static_cast<Shared*>(parameter);
    // Holding every thread here until go is set makes the loops run together and contend for the
    // lock.
    WaitForSingleObject(shared->go, INFINITE);
    for (int i = 0; i < 10000; ++i) {
        EnterCriticalSection(&shared->lock);
        EnterCriticalSection(&shared->lock);  // recursive, as on Win32
        ++shared->counter;
        // Two leaves match the two enters; the section is free to other threads only after the
        // outer one.
        LeaveCriticalSection(&shared->lock);
        LeaveCriticalSection(&shared->lock);
    }
    return 0;
}
}  // namespace

TEST(WinKernel, ThreadsAndCriticalSectionsSerialiseAndCanBeWaitedFor) {
    Shared shared;
    InitializeCriticalSection(&shared.lock);
    shared.go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE threads[4];
    // Threads are all created before go is set, so each blocks in addMany until then.
    for (HANDLE& t : threads) t = CreateThread(nullptr, 0, addMany, &shared, 0, nullptr);
    SetEvent(shared.go);
    for (HANDLE t : threads) {
        // A 10 s cap turns a stuck thread into a failure rather than a hang.
        EXPECT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
        CloseHandle(t);
    }
    // 4 threads x 10000 increments = 40000; any increment lost to a race leaves less.
    EXPECT_EQ(shared.counter, 40000);
    CloseHandle(shared.go);
    DeleteCriticalSection(&shared.lock);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#include <malloc.h>

#include <cstdlib>
#endif

// The low-fragmentation heap: a large block freed once does not draw the
// next large blocks into the heap, where they would fragment it.
TEST(WinKernel, LowFragmentationHeapKeepsLargeBlocksInMappingsOfTheirOwn) {
    ULONG lowFragmentation = HEAP_LFH, other = 1;
    int notTheHeap = 0;
    // Refused: an address that is no heap, a value other than HEAP_LFH, and a null buffer of size
    // 0.
    EXPECT_FALSE(HeapSetInformation(&notTheHeap, HeapCompatibilityInformation, &lowFragmentation, sizeof(ULONG)));
    EXPECT_FALSE(HeapSetInformation(GetProcessHeap(), HeapCompatibilityInformation, &other, sizeof(ULONG)));
    EXPECT_FALSE(HeapSetInformation(GetProcessHeap(), HeapCompatibilityInformation, nullptr, 0));
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The sanitizers bring allocators of their own; glibc's is checked here.
    ASSERT_TRUE(HeapSetInformation(GetProcessHeap(), HeapCompatibilityInformation, &lowFragmentation,
                                   sizeof(ULONG)));
    // Kept in volatile pointers so that the compiler cannot drop the pairs.
    void* volatile large = std::malloc(4 << 20);
    std::free(large);
    // hblkhd is glibc's total of bytes in mapped blocks; the 300 KiB block must add at least its
    // size, so it must not come from the heap after the 4 MiB block was freed.
    const size_t mappedBefore = mallinfo2().hblkhd;
    void* volatile frame = std::malloc(300 * 1024);
    EXPECT_GE(mallinfo2().hblkhd, mappedBefore + 300 * 1024);
    std::free(frame);
#endif
}
