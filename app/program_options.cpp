/*
 * Reads the live program's command line into ProgramOptions and prepares the process and its
 * standard streams. parseCommandLine fills the options, using usageError and parseCamera, and
 * returns -1 to go on or an exit status after printing help or a usage error. separatePrintedTexts
 * acts only when print is set. It moves the original standard output to a new descriptor wrapped
 * by printStream, then points the old stdout descriptor at standard error. prepareProcess
 * line-buffers stdout, and the flush in separatePrintedTexts relies on whatever is still buffered
 * being written before the redirect.
 */
#include "program_options.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "windows.h"

namespace {

const char kProgramName[] = "kelvrane";
const int kExitHelp = 0;
const int kExitUsage = 2;
// The capture library has slots for devices 0 to 19.
const int kLastCamera = 19;

const char kUsage[] =
    "usage: kelvrane [--camera N] [--print] [--overlay=labels|bands]\n"
    "Try 'kelvrane --help' for more information.\n";

const char kHelp[] =
    "NAME\n"
    "    kelvrane - live DataMatrix (ECC 200) reader\n"
    "\n"
    "SYNOPSIS\n"
    "    kelvrane [--camera N] [--print] [--overlay=labels|bands]\n"
    "\n"
    "DESCRIPTION\n"
    "    Opens the top-most Kelvrane window and shows the live picture of a\n"
    "    camera, its shape kept, with every decoded symbol outlined in green\n"
    "    and its number and text on a small label beside it, placed where it\n"
    "    covers no symbol. A list along one edge holds every symbol in view\n"
    "    in reading order, with how many there are, the frames per second\n"
    "    and the time per read. A symbol that a frame misses keeps its\n"
    "    outline for half a second, dashed in amber. Texts in any script\n"
    "    the installed fonts have are drawn as they are; what no font draws\n"
    "    is shown escaped (\\xHH per byte).\n"
    "\n"
    "    About ten times a second a camera frame is read as kelvrane-read\n"
    "    reads a file: in one pass of the edge-fitting way (DM_CAMERA_OPTIONS\n"
    "    in reader/reader.h), every symbol in it, function codewords (GS1,\n"
    "    ECI, Structured Append, ...) decoded, and each text converted from\n"
    "    the character sets its ECI designators name.\n"
    "\n"
    "    Without a camera, or when the camera is lost, the window says so and\n"
    "    waits; the picture comes back by itself when the camera does.\n"
    "    kelvrane-cameras lists the cameras and measures one.\n"
    "\n"
    "    The capture library's messages (the device list, set-up and errors)\n"
    "    go to standard output, a line at a time.\n"
    "\n"
    "OPTIONS\n"
    "    --camera N, --camera=N\n"
    "        Use device N (0 to 19) of the list kelvrane-cameras prints.\n"
    "        The default is device 0.\n"
    "\n"
    "    --print\n"
    "        Write the text of each symbol to standard output once, when it\n"
    "        comes into view, one line per symbol, as kelvrane-read prints it:\n"
    "        in UTF-8, converted from the character sets its ECI designators\n"
    "        name (without any: UTF-8 when the bytes are, else ISO-8859-1),\n"
    "        with \\ as \\\\, line feed as \\n, carriage return as \\r, tab as\n"
    "        \\t and every other control character as \\xHH; bytes that are no\n"
    "        text (binary data, a set not known) with every byte outside\n"
    "        printable ASCII as \\xHH.\n"
    "        A text is written again only after it has been out of view for a\n"
    "        second. The capture library's messages then go to standard\n"
    "        error, so that 'kelvrane --print > codes.txt' collects exactly\n"
    "        the codes.\n"
    "\n"
    "    --overlay=labels, --overlay=bands\n"
    "        What is drawn over the picture. labels (the default) is the\n"
    "        above. bands is the earlier overlay: the picture stretched to\n"
    "        4:3, every symbol outlined in red and its text on a white band\n"
    "        at the top left; with several symbols in view, each outline\n"
    "        carries a number next to its finder corner, and the band line\n"
    "        of that symbol starts with the same number.\n"
    "\n"
    "    -h, --help\n"
    "        Print this text and exit.\n"
    "\n"
    "KEYS\n"
    "    Ctrl+C\n"
    "        Copy the texts of the symbols in view to the clipboard, one per\n"
    "        line, as --print writes them.\n"
    "\n"
    "EXIT STATUS\n"
    "    0  the window was closed\n"
    "    1  the window could not be made (no display)\n"
    "    2  usage error\n";

// Writes "kelvrane: <message>", a newline and the short usage to standard error, then returns 2 so
// callers can hand it straight back as the exit status.
int usageError(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n%s", kProgramName, message.c_str(), kUsage);
    return kExitUsage;
}

// Accepts one or two decimal digits only, so "7" and "07" give 7, while "", "-1", "123" and "20"
// are refused; on refusal *camera keeps its earlier value.
bool parseCamera(const std::string& text, int* camera) {
    if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const int value = std::atoi(text.c_str());
    if (value > kLastCamera) return false;
    *camera = value;
    return true;
}

}  // namespace

ProgramOptions appOptions;

// setvbuf is only valid before the stream is first used, so this must run before anything prints.
// The HEAP_LFH request's result is not checked, so a refusal leaves the default heap in place.
void prepareProcess() {
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    ULONG lowFragmentation = HEAP_LFH;
    HeapSetInformation(GetProcessHeap(), HeapCompatibilityInformation, &lowFragmentation, sizeof lowFragmentation);
}

// Resets *options to defaults first, so nothing from an earlier call survives. Options may repeat;
// for --overlay and --camera the last one given wins.
int parseCommandLine(int argc, char** argv, ProgramOptions* options) {
    *options = ProgramOptions();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            options->help = true;
        } else if (arg == "--print") {
            options->print = true;
        } else if (arg == "--overlay" || arg.rfind("--overlay=", 0) == 0) {
            std::string kind;
            if (arg == "--overlay") {
                if (i + 1 >= argc) return usageError("option '--overlay' needs labels or bands");
                // The next argument is taken as the value whatever it is, so "--overlay --print"
                // fails with not an overlay '--print'.
                kind = argv[++i];
            } else {
                kind = arg.substr(std::strlen("--overlay="));
            }
            if (kind != "labels" && kind != "bands")
                return usageError("not an overlay (labels or bands): '" + kind + "'");
            options->bands = kind == "bands";
        } else if (arg == "--camera" || arg.rfind("--camera=", 0) == 0) {
            std::string number;
            if (arg == "--camera") {
                if (i + 1 >= argc) return usageError("option '--camera' needs a device number");
                number = argv[++i];
            } else {
                number = arg.substr(std::strlen("--camera="));
            }
            if (!parseCamera(number, &options->camera))
                return usageError("not a device number (0 to " + std::to_string(kLastCamera) + "): '" + number +
                                  "'");
        } else if (!arg.empty() && arg[0] == '-') {
            // Any argument starting with '-', a lone "-" included, is an unknown option.
            // Everything else, the empty string included, is unexpected, since no positional
            // arguments are taken.
            return usageError("unknown option '" + arg + "'");
        } else {
            return usageError("unexpected argument '" + arg + "'");
        }
    }
    // Help is handled only after every argument has been parsed, so "--help --bogus" still exits
    // with 2 and prints no help.
    if (options->help) {
        std::fputs(kHelp, stdout);
        return kExitHelp;
    }
    // -1 cannot be mistaken for one of this function's exit statuses, which are 0 and 2.
    return -1;
}

bool separatePrintedTexts(ProgramOptions* options) {
    if (!options->print) return true;
    // The texts keep the original standard output; the descriptor behind
    // stdout becomes standard error's, so that every other line printed
    // there, by whatever library, lands on standard error.
    const int codes = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    // Asking for the lowest descriptor above standard error keeps the copy out of 0 to 2, so the
    // dup2 below cannot overwrite it. Close-on-exec keeps it out of child processes.
    if (codes < 0) return false;
    FILE* stream = fdopen(codes, "w");
    if (!stream) {
        close(codes);
        return false;
    }
    // Anything stdout still holds must reach the original output before its descriptor is
    // redirected to standard error.
    std::fflush(stdout);
    // setvbuf has to precede any write on stream. If it fails, the short-circuit skips dup2, and
    // fclose also closes codes.
    if (std::setvbuf(stream, nullptr, _IOLBF, BUFSIZ) != 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::fclose(stream);
        return false;
    }
    // This is set only after both steps succeed, so after a false return printStream is still null
    // and stdout was not redirected.
    options->printStream = stream;
    return true;
}
