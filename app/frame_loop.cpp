// The frame loop's cycle: wait for a frame of the camera, read it, draw what
// was found and show it, annotated, in the picture control about ten times a
// second; without a camera, say so in the picture control and keep waiting.
#include "frame_loop.h"

#include <opencv2/imgproc/imgproc_c.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "outline_tracking.h"
#include "result_overlay.h"

namespace {

const int kFramesPerSecond = 15;
const int kFallbackWidth = 640;
const int kFallbackHeight = 480;
const DWORD kSettleMs = 1000;
const int kPollsBeforeReconnect = 5;
// Each frame is read once, with the edge-fitting way: it needs no level and
// reads everything it can in one call.
const int kReadLevel = -1;
const int kReadOptions = DM_CAMERA_OPTIONS;
const double kDisplayAspect = 0.75;
const int kDisplayGranularity = 16;
const DWORD kCyclePeriodMs = 100;
// The bars beside a picture of another shape than the window.
const CvScalar kBarColour = {{24, 24, 24, 0}};
// Weight of the newest frame interval in the frames-per-second figure.
const double kRateSmoothing = 0.2;

void openDevice(CaptureInput* capture, int device) {
    capture->SetFrameRate(device, kFramesPerSecond);
    capture->SetupDevice(device);
    // Refused while the device runs, so it only counts when the first failed.
    capture->SetupDevice(device, kFallbackWidth, kFallbackHeight);
}

bool cameraRunning(FrameLoopState* state) { return state->capture->GetWidth(state->device) > 0; }

void releaseImages(FrameLoopState* state) {
    if (state->frameImage) cvReleaseImage(&state->frameImage);
    if (state->grayImage) cvReleaseImage(&state->grayImage);
    std::free(state->packedFrame);
    state->packedFrame = nullptr;
}

// The frame image follows the device's frame size: GetPixels writes whole
// frames of the current size, whatever size the device had before.
void fitFrameImage(FrameLoopState* state) {
    const int width = state->capture->GetWidth(state->device);
    const int height = state->capture->GetHeight(state->device);
    if (width <= 0 || height <= 0) return;
    if (state->frameImage && state->frameImage->width == width && state->frameImage->height == height) return;
    releaseImages(state);
    state->frameImage = cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, 3);
    cvSetZero(state->frameImage);
    if (state->frameImage->widthStep != 3 * width)
        state->packedFrame = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(3) * width * height));
}

void takeFrame(FrameLoopState* state) {
    IplImage* frame = state->frameImage;
    if (!frame) return;
    if (!state->packedFrame) {
        state->capture->GetPixels(state->device, reinterpret_cast<unsigned char*>(frame->imageData), false, true);
        return;
    }
    if (!state->capture->GetPixels(state->device, state->packedFrame, false, true)) return;
    const size_t rowBytes = static_cast<size_t>(3) * frame->width;
    for (int y = 0; y < frame->height; ++y)
        std::memcpy(frame->imageData + static_cast<size_t>(y) * frame->widthStep,
                    state->packedFrame + y * rowBytes, rowBytes);
}

// Step 1: polls back to back; after five empty polls in a row, and at every
// empty poll after that until a frame comes, the device is opened anew.
void waitForFrame(FrameLoopState* state, const FrameLoopServices& services) {
    for (;;) {
        if (state->capture->HasNewFrame(state->device)) {
            fitFrameImage(state);
            takeFrame(state);
            state->missedPolls = 0;
            state->hadFrames = true;
            return;
        }
        ++state->missedPolls;
        if (state->missedPolls >= kPollsBeforeReconnect) {
            state->capture->StopDevice(state->device);
            openDevice(state->capture, state->device);
            services.sleep(kSettleMs);
            return;
        }
    }
}

void makeGray(FrameLoopState* state) {
    if (!state->grayImage) {
        state->grayImage = cvCreateImage(cvGetSize(state->frameImage), IPL_DEPTH_8U, 1);
        cvSetZero(state->grayImage);
        state->grayImage->origin = state->frameImage->origin;
    }
    cvCvtColor(state->frameImage, state->grayImage, CV_BGR2GRAY);
}

// Room for count results; false (the table as it was) when there is no memory.
bool growResults(FrameLoopState* state, int count) {
    if (count <= state->resultCapacity) return true;
    void* grown = std::realloc(state->results, sizeof(DecodedSymbol) * static_cast<size_t>(count));
    if (!grown) return false;
    state->results = static_cast<DecodedSymbol*>(grown);
    state->resultCapacity = count;
    return true;
}

// Every symbol of the frame: a frame with more than the table holds is read
// again into a table grown to fit them all.
void readSymbols(FrameLoopState* state, const FrameLoopServices& services) {
    using Clock = std::chrono::steady_clock;
    int count = 0;
    state->firstTick = services.tick();
    const Clock::time_point start = Clock::now();
    if (services.read(state->grayImage, state->results, state->resultCapacity, &count, kReadLevel, kReadOptions) ==
            0 &&
        count > state->resultCapacity && growResults(state, count)) {
        count = 0;
        services.read(state->grayImage, state->results, state->resultCapacity, &count, kReadLevel, kReadOptions);
    }
    const std::chrono::duration<double, std::milli> elapsed = Clock::now() - start;
    state->lastTick = services.tick();
    state->readMilliseconds = elapsed.count();
    state->resultCount = count < 0 ? 0 : (count > state->resultCapacity ? state->resultCapacity : count);
}

void countFrame(FrameLoopState* state) {
    const DWORD now = state->lastTick;
    if (state->lastFrameTick != 0 && now != state->lastFrameTick) {
        const double rate = 1000.0 / static_cast<double>(now - state->lastFrameTick);
        state->framesPerSecond = state->framesPerSecond > 0
                                     ? state->framesPerSecond + kRateSmoothing * (rate - state->framesPerSecond)
                                     : rate;
    }
    state->lastFrameTick = now;
}

void publishedClientSize(int* width, int* height) {
    *width = clientRect.right.load(std::memory_order_relaxed) - clientRect.left.load(std::memory_order_relaxed);
    *height = clientRect.bottom.load(std::memory_order_relaxed) - clientRect.top.load(std::memory_order_relaxed);
}

// The display image for the client area as last published; null when there
// is nothing to show (a minimized window). The band overlay shows a 4:3
// picture; the labelled overlay fills the client area.
IplImage* createDisplayImage(OverlayKind overlay) {
    int clientWidth = 0, clientHeight = 0;
    publishedClientSize(&clientWidth, &clientHeight);
    int width = 0, height = 0;
    if (overlay == OVERLAY_BANDS) {
        if (!displaySize(clientWidth, clientHeight, &width, &height)) return nullptr;
    } else {
        if (clientWidth <= 0 || clientHeight <= 0) return nullptr;
        width = clientWidth;
        height = clientHeight;
    }
    return cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, 3);
}

// Hands the display image to the picture control as a new bitmap.
void present(const IplImage* displayImage) {
    frameBitmap = imageToDib(displayImage);
    if (frameBitmap) {
        HWND control = GetDlgItem(dialogWindow, IDC_PICTURE);
        if (control) {
            // The control hands back the bitmap it showed until now.
            HGDIOBJ previous = reinterpret_cast<HGDIOBJ>(
                SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(frameBitmap)));
            if (previous) DeleteObject(previous);
        } else {
            DeleteObject(frameBitmap);  // the window is gone; nobody will show it
            frameBitmap = nullptr;
        }
    }
    layoutChildren(mainWindow);
}

void showFrame(FrameLoopState* state) {
    IplImage* displayImage = createDisplayImage(OVERLAY_BANDS);
    if (!displayImage) return;
    displayImage->origin = state->frameImage->origin;
    cvResize(state->frameImage, displayImage, CV_INTER_LINEAR);
    present(displayImage);
    cvReleaseImage(&displayImage);
}

// The picture with its shape kept, and the labelled overlay drawn over it at
// the window's resolution, outlines held from recent frames included.
void showLabelledFrame(FrameLoopState* state, const std::vector<ShownSymbol>& frameSymbols) {
    IplImage* displayImage = createDisplayImage(OVERLAY_LABELS);
    if (!displayImage) return;
    CvRect picture;
    if (!pictureArea(displayImage->width, displayImage->height, state->frameImage->width, state->frameImage->height,
                     &picture)) {
        cvReleaseImage(&displayImage);
        return;
    }
    cvSet(displayImage, kBarColour);
    cvSetImageROI(displayImage, picture);
    cvResize(state->frameImage, displayImage, CV_INTER_LINEAR);
    cvResetImageROI(displayImage);

    const float scaleX = static_cast<float>(picture.width) / static_cast<float>(state->frameImage->width);
    const float scaleY = static_cast<float>(picture.height) / static_cast<float>(state->frameImage->height);
    std::vector<ShownSymbol> symbols = frameSymbols;
    for (ShownSymbol& symbol : symbols)
        for (cv::Point2f& corner : symbol.corners)
            corner = cv::Point2f(picture.x + (corner.x + 0.5f) * scaleX - 0.5f,
                                 picture.y + (corner.y + 0.5f) * scaleY - 0.5f);
    ReaderStatus status;
    status.framesPerSecond = state->framesPerSecond;
    status.readMilliseconds = state->readMilliseconds;
    cv::Mat image = cv::cvarrToMat(displayImage);
    drawLabelledOverlay(image, cv::Rect(picture.x, picture.y, picture.width, picture.height), symbols, &status);
    present(displayImage);
    cvReleaseImage(&displayImage);
}

void showCameraStatus(FrameLoopState* state) {
    IplImage* displayImage = createDisplayImage(state->overlay);
    if (!displayImage) return;
    if (state->overlay == OVERLAY_BANDS) {
        drawCameraStatus(displayImage, state->shown, state->device);
    } else {
        drawCameraStatusInFont(displayImage, state->shown, state->device);
    }
    present(displayImage);
    cvReleaseImage(&displayImage);
}

}  // namespace

bool displaySize(int clientWidth, int clientHeight, int* width, int* height) {
    *width = *height = 0;
    if (clientWidth <= 0 || clientHeight <= 0) return false;
    int w = static_cast<double>(clientHeight) / clientWidth > kDisplayAspect ? clientWidth
                                                                               : ((clientHeight / 4) * 16) / 3;
    w = (w / kDisplayGranularity) * kDisplayGranularity;
    const int h = static_cast<int>(kDisplayAspect * w);
    if (w == 0 || h == 0) return false;
    *width = w;
    *height = h;
    return true;
}

bool pictureArea(int clientWidth, int clientHeight, int frameWidth, int frameHeight, CvRect* picture) {
    *picture = cvRect(0, 0, 0, 0);
    if (clientWidth <= 0 || clientHeight <= 0 || frameWidth <= 0 || frameHeight <= 0) return false;
    // Compared across: clientWidth / clientHeight against frameWidth / frameHeight.
    const long long wide = static_cast<long long>(clientWidth) * frameHeight;
    const long long tall = static_cast<long long>(clientHeight) * frameWidth;
    int width = clientWidth, height = clientHeight;
    if (wide > tall) {
        width = static_cast<int>((tall + frameHeight / 2) / frameHeight);  // bars left and right
    } else {
        height = static_cast<int>((wide + frameWidth / 2) / frameWidth);  // bars above and below
    }
    if (width <= 0 || height <= 0) return false;
    *picture = cvRect((clientWidth - width) / 2, (clientHeight - height) / 2, width, height);
    return true;
}

DWORD pacingDelay(DWORD t0, DWORD t1) {
    const DWORD elapsed = t1 - t0;  // modular: a wrap of the tick count does no harm
    return elapsed < kCyclePeriodMs ? kCyclePeriodMs - elapsed : 0;
}

void startFrameLoop(FrameLoopState* state, CaptureInput* capture, const FrameLoopServices& services,
                    const FrameLoopOptions& options) {
    state->capture = capture;
    state->device = options.device;
    state->printStream = options.printStream;
    state->printed = options.printStream ? new PrintedTexts : nullptr;
    state->overlay = options.overlay;
    state->recent = new RecentSymbols;
    state->framesPerSecond = 0;
    state->readMilliseconds = 0;
    state->lastFrameTick = 0;
    state->shown = CAMERA_MISSING;
    state->hadFrames = false;
    state->frameImage = nullptr;
    state->grayImage = nullptr;
    state->packedFrame = nullptr;
    state->resultCapacity = DM_MAX_RESULTS;
    state->results = static_cast<DecodedSymbol*>(std::calloc(DM_MAX_RESULTS, sizeof(DecodedSymbol)));
    if (!state->results) state->resultCapacity = 0;
    state->resultCount = 0;
    CaptureInput::ListDevices(false);
    openDevice(capture, state->device);
    // With no camera yet the images wait for the first frame's size.
    fitFrameImage(state);
    state->missedPolls = 0;
    state->firstTick = state->lastTick = 0;
    services.sleep(kSettleMs);
}

void runFrameCycle(FrameLoopState* state, const FrameLoopServices& services) {
    waitForFrame(state, services);
    const bool running = cameraRunning(state);
    if (running && state->frameImage) {
        state->shown = CAMERA_LIVE;
        makeGray(state);
        readSymbols(state, services);
        countFrame(state);
        if (state->overlay == OVERLAY_BANDS) {
            // The bands were made for at most ten symbols.
            const int banded = state->resultCount < DM_MAX_RESULTS ? state->resultCount : DM_MAX_RESULTS;
            if (banded > 0) drawResults(state->frameImage, state->results, banded);
            showFrame(state);
        } else {
            showLabelledFrame(state,
                              steadySymbols(state->recent, state->results, state->resultCount, state->lastTick));
        }
    } else {
        // Nothing to read until a device runs and has said its frame size;
        // the last picture of a lost camera is not shown as if it were live.
        state->resultCount = 0;
        state->firstTick = state->lastTick = services.tick();
        state->lastFrameTick = 0;
        state->framesPerSecond = 0;
        if (!running) {
            state->shown = state->hadFrames ? CAMERA_LOST : CAMERA_MISSING;
            showCameraStatus(state);
        }
    }
    publishTextsInView(state->results, state->resultCount);
    if (state->printStream)
        printTextsComingIntoView(state->printed, state->printStream, state->results, state->resultCount,
                                 state->lastTick);
    const DWORD delay = pacingDelay(state->firstTick, state->lastTick);
    if (delay > 0) services.sleep(delay);
}

void releaseFrameLoop(FrameLoopState* state) {
    releaseImages(state);
    delete state->printed;
    state->printed = nullptr;
    delete state->recent;
    state->recent = nullptr;
    std::free(state->results);
    state->results = nullptr;
    state->resultCapacity = 0;
    state->resultCount = 0;
}
