// The platform's entry point: prepares the process, reads the command line,
// arranges the standard streams, runs WinMain with the program's module and
// turns its result into the usual exit status.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "main_window.h"
#include "program_options.h"
#include "resources.h"

namespace {

const int kLoopEnded = 1;  // WinMain's result once the message loop has ended
const int kExitClosed = 0;
const int kExitFailed = 1;
#if defined(__SANITIZE_ADDRESS__)
// How long the leak check waits for the worker to finish its cycle.
const DWORD kHoldBeforeLeakCheck = 3000;
#endif

}  // namespace

int main(int argc, char** argv) {
    prepareProcess();
    const int parsed = parseCommandLine(argc, argv, &appOptions);
    if (parsed >= 0) return parsed;
    if (!separatePrintedTexts(&appOptions)) {
        std::fprintf(stderr, "kelvrane: cannot keep standard output for --print: %s\n", std::strerror(errno));
        return kExitFailed;
    }

    char commandLine[] = "";
    const int status =
        WinMain(&kelvraneModule, nullptr, commandLine, SW_SHOWDEFAULT) == kLoopEnded ? kExitClosed : kExitFailed;
    // The worker is never stopped: the process ends under it, as the
    // platform's process exit does. Ending it without running static
    // destructors keeps them from pulling state out from under the worker.
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    // The leak check stops every thread to scan it, and a thread that starts
    // or ends meanwhile (the capture reconnecting to a camera that comes and
    // goes) can bring the check itself down: the worker stays between cycles
    // first.
    holdFrameLoop(kHoldBeforeLeakCheck);
    __lsan_do_leak_check();
#endif
    _exit(status);
}
