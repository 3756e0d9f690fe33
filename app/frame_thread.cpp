// FrameLoop, the worker thread: the frame loop's cycle over the camera the
// command line chose, with the real reader, clock and sleep, for the life of
// the process.
#include "frame_loop.h"
#include "program_options.h"

DWORD WINAPI FrameLoop(LPVOID) {
    const FrameLoopServices services = {dmReadAllSymbols, GetTickCount, Sleep};
    const FrameLoopOptions options = {appOptions.camera, appOptions.printStream,
                                      appOptions.bands ? OVERLAY_BANDS : OVERLAY_LABELS};
    CaptureInput capture;
    FrameLoopState state;
    startFrameLoop(&state, &capture, services, options);
    for (;;) runFrameCycle(&state, services);
}
