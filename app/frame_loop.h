// The worker's capture-read-display cycle, in pieces that tests can drive
// with their own clock, sleep and reader. FrameLoop strings them together.
#pragma once

#include <cstdio>

#include "camera_status.h"
#include "capture/capture_input.h"
#include "main_window.h"
#include "reader/reader.h"
#include "text_output.h"

// dmReadAllSymbols or a stand-in.
typedef int (*SymbolReader)(IplImage* image, DecodedSymbol* results, int capacity, int* count, int level,
                            int options);

struct FrameLoopServices {
    SymbolReader read;
    DWORD (*tick)();
    void (*sleep)(DWORD milliseconds);
};

// What is drawn over the picture (result_overlay.h).
enum OverlayKind {
    OVERLAY_LABELS,  // labels beside the symbols, a list, the status line; the picture keeps its shape
    OVERLAY_BANDS,   // text bands at the top left over a picture stretched to 4:3 (--overlay=bands)
};

// What the command line chose.
struct FrameLoopOptions {
    int device;         // the camera's index in the capture library's list
    FILE* printStream;  // where texts coming into view are written; null: nowhere
    OverlayKind overlay = OVERLAY_LABELS;
};

struct RecentSymbols;

// What the worker owns for its whole life. frameImage and grayImage are null
// until a device has delivered its frame size.
struct FrameLoopState {
    CaptureInput* capture;
    int device;
    FILE* printStream;
    PrintedTexts* printed;  // texts written lately, when printStream is set
    CameraStatus shown;     // what the picture area shows
    bool hadFrames;         // a frame has come since the start
    OverlayKind overlay;
    IplImage* frameImage;
    IplImage* grayImage;
    unsigned char* packedFrame;  // for frame widths whose image rows carry padding
    // Every symbol of the frame: the table grows when a frame holds more
    // than it has room for.
    DecodedSymbol* results;
    int resultCapacity;
    int resultCount;
    RecentSymbols* recent;       // symbols read lately, for steady outlines
    double framesPerSecond;      // of the live picture, smoothed; 0 until two frames came
    double readMilliseconds;     // the reader's time on the last frame
    DWORD lastFrameTick;         // when the last live frame was read; 0 for none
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
// there is nothing to show (the band overlay's display).
bool displaySize(int clientWidth, int clientHeight, int* width, int* height);
// Where a frame of frameWidth x frameHeight goes in a client area with its
// shape kept: as large as fits, centred, bars on the two other sides (the
// labelled overlay's display). False when either size is empty.
bool pictureArea(int clientWidth, int clientHeight, int frameWidth, int frameHeight, CvRect* picture);
// Milliseconds to sleep after reader passes stamped t0 and t1.
DWORD pacingDelay(DWORD t0, DWORD t1);
