// Reader context: the working state of one reading the threshold/zoom/sweep
// way, its images and contour storage, made and released per call.
#include <cstdlib>
#include <new>

#include <opencv2/core/core_c.h>

#include "reader/sweep/sweep_internal.h"

namespace {

constexpr int kDefaultStorageBlock = 0;  // OpenCV's default block size

}  // namespace

ReaderContext* dmCreateContext() {
    // Cleared as a whole: entries beyond the counts are never read, but the
    // table the caller receives is then the same bytes for the same image.
    void* block = std::calloc(1, sizeof(ReaderContext));
    if (block == nullptr) throw std::bad_alloc();
    ReaderContext* context = static_cast<ReaderContext*>(block);
    context->bilevel = nullptr;
    context->zoomed = nullptr;
    context->sampled = nullptr;
    context->polygons = nullptr;
    context->candidateCount = 0;
    context->resultCount = 0;
    context->adaptiveMode = 0;
    context->zoomMode = 0;
    try {
        context->storage = cvCreateMemStorage(kDefaultStorageBlock);
    } catch (...) {
        std::free(context);
        throw;
    }
    return context;
}

void dmDestroyContext(ReaderContext* context) {
    if (context == nullptr) return;
    if (context->bilevel != nullptr) cvReleaseImage(&context->bilevel);
    if (context->zoomed != nullptr) cvReleaseImage(&context->zoomed);
    if (context->storage != nullptr) cvReleaseMemStorage(&context->storage);
    std::free(context);
}
