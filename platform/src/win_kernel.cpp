// Win32 kernel objects over the C++ standard library, and the process heap
// over glibc's.
#include "windows.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace {

// Every handle made here points to one of these, so WaitForSingleObject and CloseHandle work
// through its virtual functions for any kind, and the virtual destructor lets CloseHandle delete
// events and threads alike.
struct KernelObject {
    virtual ~KernelObject() = default;
    virtual DWORD wait(DWORD milliseconds) = 0;
};

// Signalled state with manual or automatic reset; also the "thread ended"
// state of a thread handle.
class Signal {
public:
    // With manualReset a successful wait leaves the state set. Otherwise the wait clears it, so
    // one set releases one waiter.
    explicit Signal(bool manualReset, bool initial) : manual_(manualReset), set_(initial) {}

    void set() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            set_ = true;
        }
        // notify_all wakes every waiter. With automatic reset the first to take the mutex clears
        // set_, so the others find the predicate false and sleep again.
        changed_.notify_all();
    }
    void reset() {
        std::lock_guard<std::mutex> guard(mutex_);
        set_ = false;
    }
    DWORD wait(DWORD milliseconds) {
        std::unique_lock<std::mutex> lock(mutex_);
        auto isSet = [this] { return set_; };
        // INFINITE waits with no limit. Any other value, 0 included, waits at most that long.
        // wait_for with a predicate returns false only when the time ran out with the state still
        // clear.
        if (milliseconds == INFINITE) {
            changed_.wait(lock, isSet);
        } else if (!changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), isSet)) {
            return WAIT_TIMEOUT;
        }
        // Cleared under the same lock the waiter was woken with, so no second waiter can see the
        // state still set.
        if (!manual_) set_ = false;
        return WAIT_OBJECT_0;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    const bool manual_;
    bool set_;
};

struct EventObject : KernelObject {
    EventObject(bool manualReset, bool initial) : signal(manualReset, initial) {}
    DWORD wait(DWORD milliseconds) override { return signal.wait(milliseconds); }
    Signal signal;
};

struct ThreadObject : KernelObject {
    // Shared with the started thread, so the signal outlives the ThreadObject if CloseHandle
    // deletes it first. It is manual reset and starts clear, so every wait after the thread ends
    // returns at once.
    std::shared_ptr<Signal> finished = std::make_shared<Signal>(true, false);
    DWORD wait(DWORD milliseconds) override { return finished->wait(milliseconds); }
};

// A static_cast back from the handle gives the right object only for handles that went through a
// KernelObject* when made, as CreateEventA and CreateThread do.
KernelObject* asObject(HANDLE handle) { return static_cast<KernelObject*>(handle); }

// Blocks at least this large get mappings of their own under the
// low-fragmentation heap.
const int kOwnMappingBytes = 64 * 1024;
// The process heap has no object of its own; this tells its handle apart.
int processHeap;

// A global memory block: its size, then its bytes. Locking never moves it.
struct GlobalBlock {
    // The size asked for, which is what GlobalSize reports, not the bytes + 1 allocated.
    SIZE_T bytes;
    unsigned char* data;
};

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    // Recursive, so the owning thread may enter again. Each Enter needs a matching Leave.
    section->impl = new std::recursive_mutex;
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    // impl is null afterwards, so the section must be initialized again before any further Enter.
    delete static_cast<std::recursive_mutex*>(section->impl);
    section->impl = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
    static_cast<std::recursive_mutex*>(section->impl)->lock();
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    static_cast<std::recursive_mutex*>(section->impl)->unlock();
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR) {
    return static_cast<KernelObject*>(new EventObject(manualReset != FALSE, initialState != FALSE));
}

BOOL SetEvent(HANDLE event) {
    // dynamic_cast lets only event objects through: a thread handle gives FALSE here.
    auto* object = dynamic_cast<EventObject*>(asObject(event));
    if (!object) return FALSE;
    object->signal.set();
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    auto* object = dynamic_cast<EventObject*>(asObject(event));
    if (!object) return FALSE;
    object->signal.reset();
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    if (!handle) return WAIT_FAILED;
    return asObject(handle)->wait(milliseconds);
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD, LPDWORD threadId) {
    auto* object = new ThreadObject;
    // The lambda takes its own reference, so the signal lives as long as either side needs it.
    std::shared_ptr<Signal> finished = object->finished;
    try {
        // The thread is detached and never joined; its end is seen only through finished. If
        // std::thread cannot start it throws system_error, and the object is deleted and null
        // returned.
        std::thread([start, parameter, finished] {
            start(parameter);
            finished->set();
        }).detach();
    } catch (const std::system_error&) {
        delete object;
        return nullptr;
    }
    // No real id is given out; callers always receive 0.
    if (threadId) *threadId = 0;
    return static_cast<KernelObject*>(object);
}

DWORD GetCurrentThreadId() {
    // A hash of std::thread::id cut to 32 bits. It is stable for a thread, but two threads may
    // share a value.
    return static_cast<DWORD>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
}

BOOL CloseHandle(HANDLE handle) {
    if (!handle) return FALSE;
    // Deleting a thread object does not stop the thread; it only drops this handle's share of the
    // finished signal.
    delete asObject(handle);
    return TRUE;
}

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    // nothrow turns an allocation failure into a null handle rather than an exception.
    auto* block = new (std::nothrow) GlobalBlock{bytes, nullptr};
    if (!block) return nullptr;
    // One byte more than asked for, so that a block of zero bytes still has an address.
    block->data = static_cast<unsigned char*>((flags & GMEM_ZEROINIT) ? std::calloc(bytes + 1, 1)
                                                                     : std::malloc(bytes + 1));
    if (!block->data) {
        delete block;
        return nullptr;
    }
    return block;
}

// Blocks never move, so locking just hands out the data pointer and keeps no count.
LPVOID GlobalLock(HGLOBAL memory) { return memory ? static_cast<GlobalBlock*>(memory)->data : nullptr; }

BOOL GlobalUnlock(HGLOBAL) { return FALSE; }  // FALSE: no lock is left, as for a block locked once

SIZE_T GlobalSize(HGLOBAL memory) { return memory ? static_cast<GlobalBlock*>(memory)->bytes : 0; }

HGLOBAL GlobalFree(HGLOBAL memory) {
    if (!memory) return nullptr;
    auto* block = static_cast<GlobalBlock*>(memory);
    std::free(block->data);
    delete block;
    return nullptr;
}

// The address of a dummy int serves only as a distinct value for HeapSetInformation to compare
// with; it is not a KernelObject.
HANDLE GetProcessHeap() { return &processHeap; }

BOOL HeapSetInformation(HANDLE heap, HEAP_INFORMATION_CLASS informationClass, PVOID information,
                        SIZE_T length) {
    // Only a request to enable the low-fragmentation heap on the process heap is taken: class
    // HeapCompatibilityInformation, a ULONG holding HEAP_LFH. Everything else gives FALSE.
    if (heap != &processHeap || informationClass != HeapCompatibilityInformation || !information ||
        length != sizeof(ULONG) || *static_cast<ULONG*>(information) != HEAP_LFH)
        return FALSE;
    // mallopt returns 1 on success. glibc then serves blocks of 64 KiB and more from their own
    // mappings.
    return mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes) == 1 ? TRUE : FALSE;
}

void Sleep(DWORD milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

DWORD GetTickCount() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Milliseconds of steady_clock cut to a DWORD, so the count wraps after 2^32 ms, about 49.7
    // days.
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}
