// Line opening: on textured metal, scratches and the streaks of its grain
// are dark lines a pixel or two wide, as long as a symbol or longer. A mark
// of dots closed into solid areas (dot_closing.cpp) joins them to its
// finder bars, so that the bars' region has no L. A grey opening of the
// dark (the lightest value about each pixel, then the darkest about that)
// over a disc wider than the lines removes them, while a dot wider than
// the disc keeps its size and darkness.
#include <opencv2/imgproc.hpp>

#include "reader/fitting/fitting_internal.h"

void dmOpenThinDarkLines(const cv::Mat& gray, int radius, cv::Mat* opened) {
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * radius + 1, 2 * radius + 1));
    // The light spreads over the lines first; beyond the edge no pixel
    // takes part (the border values are the neutral ones).
    cv::dilate(gray, *opened, kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
               cv::morphologyDefaultBorderValue());
    cv::erode(*opened, *opened, kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
              cv::morphologyDefaultBorderValue());
}
