// FrameLoop, the worker thread: the frame loop's cycle over the camera the
// command line chose, with the real reader, clock and sleep, for the life of
// the process.
#include <atomic>

#include "frame_loop.h"
#include "program_options.h"

namespace {

const DWORD kHoldPoll = 10;        // milliseconds between looks at the held flag
const DWORD kHeldSleep = 1000;     // a held worker wakes only to sleep again

std::atomic<bool> holdRequested{false};
std::atomic<bool> held{false};

}  // namespace

DWORD WINAPI FrameLoop(LPVOID) {
    const FrameLoopServices services = {dmReadSymbols, GetTickCount, Sleep};
    const FrameLoopOptions options = {appOptions.camera, appOptions.printStream};
    CaptureInput capture;
    FrameLoopState state;
    startFrameLoop(&state, &capture, services, options);
    for (;;) {
        runFrameCycle(&state, services);
        if (!holdRequested.load()) continue;
        held.store(true);
        for (;;) Sleep(kHeldSleep);
    }
}

bool holdFrameLoop(DWORD waitMilliseconds) {
    if (frameThread == nullptr) return false;
    holdRequested.store(true);
    for (DWORD waited = 0; !held.load(); waited += kHoldPoll) {
        if (waited >= waitMilliseconds) return false;
        Sleep(kHoldPoll);
    }
    return true;
}
