// The live program's command line, its standard streams and what it sets
// for the whole process.
#pragma once

#include <cstdio>

// What the command line asked for.
struct ProgramOptions {
    int camera = 0;           // device index in the capture library's list
    bool print = false;       // write each text on standard output as it comes into view
    bool bands = false;       // --overlay=bands: the text bands over a 4:3 picture
    bool help = false;
    FILE* printStream = nullptr;  // where --print writes; set by separatePrintedTexts
};

// The options of this run, read by the worker thread; written once, before
// the window exists.
extern ProgramOptions appOptions;

// What the program sets before anything else: standard output line by line,
// so that each message reaches a file or a pipe when it is printed, and the
// low-fragmentation heap, so that hours of frame-sized blocks allocated and
// freed many times a second leave the heap no larger than it was.
void prepareProcess();

// Fills *options from argv. Returns -1 when the program should go on;
// otherwise the exit status, after printing the help on standard output
// (status 0) or the reason and the usage on standard error (status 2).
int parseCommandLine(int argc, char** argv, ProgramOptions* options);

// With --print, the texts get standard output to themselves:
// options->printStream writes there, line-buffered, and everything else
// printed on standard output (the capture library's messages) goes to
// standard error. Without --print nothing changes. Returns false, with errno
// set, when the streams could not be arranged.
bool separatePrintedTexts(ProgramOptions* options);
