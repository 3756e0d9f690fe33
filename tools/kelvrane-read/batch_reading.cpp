// Reading many files on several threads while printing in argument order:
// workers take the next file as soon as they are free, the calling thread
// hands out each result once it and every one before it are done. Workers
// run at most a window of files ahead of the printing, so that a slow file
// does not let finished results pile up.
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <sched.h>

#include "read_tool.h"

namespace {

const size_t kWindowPerThread = 4;

}  // namespace

size_t orderWindow(int jobs) { return kWindowPerThread * static_cast<size_t>(jobs < 1 ? 1 : jobs); }

int processorCount() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? static_cast<int>(count) : 1;
}

void runInOrder(size_t count, int jobs, const std::function<void(size_t)>& work,
                const std::function<void(size_t)>& emit) {
    const size_t threads = std::min<size_t>(jobs < 1 ? 1 : static_cast<size_t>(jobs), count);
    if (threads <= 1) {
        for (size_t i = 0; i < count; ++i) {
            work(i);
            emit(i);
        }
        return;
    }
    const size_t window = orderWindow(jobs);
    std::mutex mutex;
    std::condition_variable roomForWork;  // emitted moved on
    std::condition_variable workDone;     // a result is ready
    std::vector<char> done(window, 0);    // by index modulo window
    size_t next = 0;                      // next index to hand to a worker
    size_t emitted = 0;                   // results handed out

    auto worker = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            roomForWork.wait(lock, [&] { return next >= count || next < emitted + window; });
            if (next >= count) return;
            const size_t i = next++;
            lock.unlock();
            work(i);
            lock.lock();
            done[i % window] = 1;
            workDone.notify_one();
        }
    };
    std::vector<std::thread> pool;
    for (size_t t = 0; t < threads; ++t) pool.emplace_back(worker);
    for (size_t i = 0; i < count; ++i) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            workDone.wait(lock, [&] { return done[i % window] != 0; });
            done[i % window] = 0;
        }
        emit(i);
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++emitted;
        }
        roomForWork.notify_all();
    }
    for (std::thread& thread : pool) thread.join();
}
