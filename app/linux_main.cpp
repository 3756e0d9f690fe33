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

#include "program_options.h"
#include "resources.h"

namespace {

const int kLoopEnded = 1;  // WinMain's result once the message loop has ended
const int kExitClosed = 0;
const int kExitFailed = 1;

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's runtime (GCC 12's) notes each thread's dynamic TLS
// blocks as __tls_get_addr hands them out. A block that starts 16 bytes past
// a page boundary it takes for an old glibc's, and it reads the block's
// extent from the 16 bytes before it; glibc takes these blocks from malloc,
// so those bytes are the allocator's chunk header, and the leak check at exit
// then scans a made-up range and dies ("Tracer caught signal 11"). The UI
// thread gets such a block from the GL driver's LLVM, at a place that changes
// from run to run. Without the interception the leak check still finds the
// blocks: it counts every allocation of the dynamic linker as reachable.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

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
    __lsan_do_leak_check();
#endif
    _exit(status);
}
