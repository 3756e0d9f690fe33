/*
 * Reads Data Matrix texts from a gray image with libdmtx, one region after another. It stops at
 * the expected symbol count, when no further region is found, or at the time limit.
 */
#include <algorithm>

#include <dmtx.h>

#include "peer_readers.h"

std::vector<ReadText> readWithDmtx(const cv::Mat& gray, int symbols) {
    std::vector<ReadText> texts;
    DmtxImage* image = dmtxImageCreate(gray.data, gray.cols, gray.rows, DmtxPack8bppK);
    if (!image) return texts;
    // Tells libdmtx how many bytes to skip at each row's end: a step of 648 for 640 columns gives
    // 8.
    dmtxImageSetProp(image, DmtxPropRowPadBytes, static_cast<int>(gray.step) - gray.cols);
    DmtxDecode* decode = dmtxDecodeCreate(image, 1);
    if (decode) {
        // One deadline covers every region search of this image.
        DmtxTime limit = dmtxTimeAdd(dmtxTimeNow(), kDmtxTimeLimitMs);
        // At least one symbol is sought even when none is expected, so empty frames still pay for
        // a search.
        const int wanted = std::max(1, symbols);
        while (static_cast<int>(texts.size()) < wanted) {
            DmtxRegion* region = dmtxRegionFindNext(decode, &limit);
            if (!region) break;
            DmtxMessage* message = dmtxDecodeMatrixRegion(decode, region, DmtxUndefined);
            if (message) {
                texts.push_back(
                    ReadText{std::string(reinterpret_cast<const char*>(message->output), message->outputIdx), {}});
                dmtxMessageDestroy(&message);
            }
            dmtxRegionDestroy(&region);
        }
        dmtxDecodeDestroy(&decode);
    }
    dmtxImageDestroy(&image);
    return texts;
}
