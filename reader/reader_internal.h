// Internal records and helpers that both ways of reading share, with their
// tests and the tools. Callers of the library use reader/reader.h only.
//
//   geometry   two-kind lines, small geometric functions, gray values between
//              pixels
//   results    the shape of a decoded symbol and the copy of a decoded
//              message into a result record
//   reading order  the order in which both ways report their symbols
//
// Each way has its own internal header beside its stages:
// reader/sweep/sweep_internal.h (the threshold/zoom/sweep way) and
// reader/fitting/fitting_internal.h (the edge-fitting way, DM_FIT_FINDER).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/core/hal/intrin.hpp>

#include "ecc200/ecc200.h"
#include "reader/reader.h"

// ---------------------------------------------------------------- geometry

// kind 1: y = slope * x + intercept (x is the major axis)
// kind 2: x = slope * y + intercept (y is the major axis)
constexpr int32_t DM_LINE_X_MAJOR = 1;
constexpr int32_t DM_LINE_Y_MAJOR = 2;
constexpr int32_t DM_LINE_FAILED = 100;  // failure value of dmFindTimingLine

struct LineEquation {
    int32_t kind;
    float slope;
    float intercept;
};

double dmDistance(double x0, double y0, double x1, double y1);
LineEquation dmLineThrough(CvPoint2D32f p0, CvPoint2D32f p1);
// 0 and *point written; 1 when the lines are nearly parallel (*point untouched).
int dmIntersectLines(const LineEquation& a, const LineEquation& b, CvPoint2D32f* point);
LineEquation dmParallelThrough(const LineEquation& line, CvPoint2D32f point);
LineEquation dmFitLine(const int32_t* values, int n);
float dmDirectionAngle(float dx, float dy);
LineEquation dmLineFromAngle(float theta, CvPoint2D32f point);
LineEquation dmRotateLine(const LineEquation& line, double delta, CvPoint2D32f q);
CvPoint2D32f dmStepAlong(const LineEquation& line, float distance, CvPoint2D32f from,
                         CvPoint2D32f toward);
bool dmIsClockwiseConvex(CvPoint p0, CvPoint p1, CvPoint p2, CvPoint p3);

// The gray value at a point between pixel centres of an 8-bit single-channel
// image, interpolated from the four nearest pixels; points outside take the
// value of the nearest border pixel.
inline float dmGrayAt(const cv::Mat& gray, float x, float y) {
    const float maxX = static_cast<float>(gray.cols - 1);
    const float maxY = static_cast<float>(gray.rows - 1);
    // Written so that NaN lands on the border too.
    x = x > 0.0f ? (x < maxX ? x : maxX) : 0.0f;
    y = y > 0.0f ? (y < maxY ? y : maxY) : 0.0f;
    const int x0 = static_cast<int>(x);
    const int y0 = static_cast<int>(y);
    const float fx = x - static_cast<float>(x0);
    const float fy = y - static_cast<float>(y0);
    const int x1 = x0 + 1 < gray.cols ? x0 + 1 : x0;
    const int y1 = y0 + 1 < gray.rows ? y0 + 1 : y0;
    const unsigned char* r0 = gray.ptr<unsigned char>(y0);
    const unsigned char* r1 = gray.ptr<unsigned char>(y1);
    const float top = r0[x0] + fx * static_cast<float>(r0[x1] - r0[x0]);
    const float bottom = r1[x0] + fx * static_cast<float>(r1[x1] - r1[x0]);
    return top + fy * (bottom - top);
}

// dmGrayAt at a point a pixel or more inside the image (0 <= x, y and x, y
// at most the image's width and height less two), where no border is near:
// the same value without the clamping.
inline float dmGrayInside(const cv::Mat& gray, float x, float y) {
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
    const size_t stride = gray.step[0];
    const unsigned char* p = gray.ptr<unsigned char>(y0) + x0;
    const float top = p[0] + fx * static_cast<float>(p[1] - p[0]);
    const float bottom = p[stride] + fx * static_cast<float>(p[stride + 1] - p[stride]);
    return top + fy * (bottom - top);
}

// dmGrayAt at count points from `from` on in equal steps, into out; points
// well inside the image skip the border handling.
inline void dmGrayAlong(const cv::Mat& gray, cv::Point2f from, cv::Point2f step, int count, float* out) {
    const cv::Point2f to = from + step * static_cast<float>(count - 1);
    const float maxX = static_cast<float>(gray.cols - 2), maxY = static_cast<float>(gray.rows - 2);
    if (!(std::min(from.x, to.x) >= 0.0f && std::min(from.y, to.y) >= 0.0f && std::max(from.x, to.x) < maxX &&
          std::max(from.y, to.y) < maxY)) {
        for (int i = 0; i < count; ++i) out[i] = dmGrayAt(gray, from.x + step.x * i, from.y + step.y * i);
        return;
    }
    const size_t stride = gray.step[0];
    int i = 0;
#if CV_SIMD128
    // Four points at a time, each with the same operations as one below
    // (so the same values); only the pixel loads stay one by one.
    {
        const cv::v_float32x4 fromX = cv::v_setall_f32(from.x), fromY = cv::v_setall_f32(from.y);
        const cv::v_float32x4 stepX = cv::v_setall_f32(step.x), stepY = cv::v_setall_f32(step.y);
        const cv::v_float32x4 four = cv::v_setall_f32(4.0f);
        cv::v_float32x4 index(0.0f, 1.0f, 2.0f, 3.0f);
        const unsigned char* data = gray.data;
        for (; i + 4 <= count; i += 4, index += four) {
            const cv::v_float32x4 x = fromX + stepX * index, y = fromY + stepY * index;
            const cv::v_int32x4 x0 = cv::v_trunc(x), y0 = cv::v_trunc(y);
            const cv::v_float32x4 fx = x - cv::v_cvt_f32(x0), fy = y - cv::v_cvt_f32(y0);
            int xs[4], ys[4];
            cv::v_store(xs, x0);
            cv::v_store(ys, y0);
            int a[4], b[4], c[4], d[4];
            for (int k = 0; k < 4; ++k) {
                const unsigned char* p = data + static_cast<size_t>(ys[k]) * stride + xs[k];
                a[k] = p[0];
                b[k] = p[1] - p[0];
                c[k] = p[stride];
                d[k] = p[stride + 1] - p[stride];
            }
            const cv::v_float32x4 top = cv::v_cvt_f32(cv::v_load(a)) + fx * cv::v_cvt_f32(cv::v_load(b));
            const cv::v_float32x4 bottom = cv::v_cvt_f32(cv::v_load(c)) + fx * cv::v_cvt_f32(cv::v_load(d));
            cv::v_store(out + i, top + fy * (bottom - top));
        }
    }
#endif
    for (; i < count; ++i) {
        const float x = from.x + step.x * static_cast<float>(i), y = from.y + step.y * static_cast<float>(i);
        const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
        const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
        const unsigned char* p = gray.ptr<unsigned char>(y0) + x0;
        const float top = p[0] + fx * static_cast<float>(p[1] - p[0]);
        const float bottom = p[stride] + fx * static_cast<float>(p[stride + 1] - p[stride]);
        out[i] = top + fy * (bottom - top);
    }
}

// ------------------------------------------------------------------ results

// Modules of a decoded symbol, borders included, and its handedness.
struct SymbolShape {
    int32_t rows;
    int32_t cols;
    int32_t mirrored;  // 1: read from its mirror image (printed on the back of film, seen through glass)
    int32_t inverted;  // 1 when read light on dark (from the image's negative)
};

// Copies a decoded message (every byte and what its function codewords said)
// into a result record; the corners are left alone.
void dmCopyMessage(const Ecc200Message& message, DecodedSymbol* slot);

// dmReadSymbols that also copies out the shape of each result
// (shapes: DM_MAX_RESULTS entries, written with results and only when results
// and count are written; null leaves them out).
int dmReadSymbolsWithShapes(IplImage* image, DecodedSymbol* results, SymbolShape* shapes,
                            int* count, int level, int options);
// dmReadAllSymbols into vectors sized to what was read: every symbol with its
// rows and columns, in reading order. Returns 0, or -1 as dmReadSymbols does
// (then both vectors are left as they were).
int dmReadEverySymbol(IplImage* image, int level, int options, std::vector<DecodedSymbol>* results,
                      std::vector<SymbolShape>* shapes);

// ------------------------------------------------------------ reading order

// The indices of the symbols in reading order, as a person reads a page:
// lines from top to bottom, each line left to right. A line starts with the
// symbol whose outline reaches highest among those not yet placed, and takes
// in every other one whose centre (the mean of its corners) lies between
// that symbol's highest and lowest corner; within a line the symbols go by
// their centres from left to right (from top to bottom where two centres
// share a column). The same outlines give the same order whatever order
// they come in.
std::vector<int> dmReadingOrder(const DecodedSymbol* symbols, int count);
