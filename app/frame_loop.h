// The worker's capture-read-display cycle, in pieces that tests can drive
// with their own clock, sleep and reader. FrameLoop strings them together.
#pragma once

#include <cstdio>

#include "camera_status.h"
#include "capture/capture_input.h"
#include "main_window.h"
#include "reader/reader.h"
#include "text_output.h"

typedef int (*SymbolReader)(IplImage* image, DecodedSymbol* results, int* count, int level, int options);

struct FrameLoopServices {
    SymbolReader read;
    DWORD (*tick)();
    void (*sleep)(DWORD milliseconds);
};

// What the command line chose.
struct FrameLoopOptions {
    int device;         // the camera's index in the capture library's list
    FILE* printStream;  // where texts coming into view are written; null: nowhere
};

// What the worker owns for its whole life. frameImage and grayImage are null
// until a device has delivered its frame size.
struct FrameLoopState {
    CaptureInput* capture;
    int device;
    FILE* printStream;
    PrintedTexts* printed;  // texts written lately, when printStream is set
    CameraStatus shown;     // what the picture area shows
    bool hadFrames;         // a frame has come since the start
    IplImage* frameImage;
    IplImage* grayImage;
    unsigned char* packedFrame;  // for frame widths whose image rows carry padding
    DecodedSymbol results[DM_MAX_RESULTS];
    int resultCount;
    int missedPolls;
    DWORD firstTick;
    DWORD lastTick;
};

// Opens the device on a constructed capture object and settles for a second.
void startFrameLoop(FrameLoopState* state, CaptureInput* capture, const FrameLoopServices& services,
                    const FrameLoopOptions& options = FrameLoopOptions{0, nullptr});
// One cycle: wait for a frame, gray, read, overlay, display, pace. While the
// device is not running the picture area says so instead.
void runFrameCycle(FrameLoopState* state, const FrameLoopServices& services);
// Releases the images and the texts written (the capture object and the
// print stream belong to the caller).
void releaseFrameLoop(FrameLoopState* state);

// The 4:3 display size for a client area, width a multiple of 16; false when
// there is nothing to show.
bool displaySize(int clientWidth, int clientHeight, int* width, int* height);
// Milliseconds to sleep after reader passes stamped t0 and t1.
DWORD pacingDelay(DWORD t0, DWORD t1);
