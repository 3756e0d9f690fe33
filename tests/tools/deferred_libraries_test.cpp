// kelvrane-read's stand-ins for LAPACK and BLAS: linked as the tool is
// (OpenCV from the static archives, the stand-ins instead of the libraries),
// nothing is loaded at start, and every matrix routine OpenCV's core may
// call still gives the right answer through the real library.
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

namespace {

// Above the sizes below which OpenCV uses its own code instead of LAPACK.
const int kSide = 130;

bool mapped(const std::string& library) {
    std::ifstream maps("/proc/self/maps");
    const std::string all((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    return all.find(library) != std::string::npos;
}

cv::Mat randomMatrix(int rows, int cols, int type, int seed) {
    cv::Mat m(rows, cols, type);
    cv::RNG rng(static_cast<uint64_t>(seed));
    rng.fill(m, cv::RNG::UNIFORM, -1, 1);
    return m;
}

// A well-conditioned symmetric positive definite matrix.
cv::Mat spd(int type) {
    const cv::Mat a = randomMatrix(kSide, kSide, type, 3);
    cv::Mat m = a * a.t();
    m += cv::Mat::eye(kSide, kSide, type) * kSide;
    return m;
}

TEST(DeferredLibraries, LoadedOnlyWhenCalledAndCallsGoThrough) {
    EXPECT_FALSE(mapped("liblapack")) << "loaded at start";
    EXPECT_FALSE(mapped("libblas"));
    EXPECT_FALSE(mapped("libGLX"));

    for (const int type : {CV_32F, CV_64F}) {
        SCOPED_TRACE(type == CV_32F ? "float" : "double");
        const double tolerance = type == CV_32F ? 1e-3 : 1e-9;
        const cv::Mat a = spd(type);
        const cv::Mat b = randomMatrix(kSide, 2, type, 5);
        for (const int method : {cv::DECOMP_LU, cv::DECOMP_CHOLESKY, cv::DECOMP_QR, cv::DECOMP_SVD}) {
            cv::Mat x;
            ASSERT_TRUE(cv::solve(a, b, x, method)) << method;
            EXPECT_LT(cv::norm(a * x - b, cv::NORM_INF), tolerance) << method;
        }
        cv::Mat inverse;
        cv::invert(a, inverse, cv::DECOMP_LU);
        EXPECT_LT(cv::norm(a * inverse - cv::Mat::eye(kSide, kSide, type), cv::NORM_INF), tolerance);
        // A product against one done in double precision by hand.
        const cv::Mat p = randomMatrix(kSide, kSide, type, 7);
        const cv::Mat q = randomMatrix(kSide, kSide, type, 8);
        cv::Mat product;
        cv::gemm(p, q, 1.0, cv::noArray(), 0.0, product);
        cv::Mat p64, q64;
        p.convertTo(p64, CV_64F);
        q.convertTo(q64, CV_64F);
        double worst = 0;
        for (int r = 0; r < kSide; r += 17)
            for (int c = 0; c < kSide; c += 13) {
                double sum = 0;
                for (int k = 0; k < kSide; ++k) sum += p64.at<double>(r, k) * q64.at<double>(k, c);
                cv::Mat cell;
                product(cv::Rect(c, r, 1, 1)).convertTo(cell, CV_64F);
                worst = std::max(worst, std::abs(cell.at<double>(0, 0) - sum));
            }
        EXPECT_LT(worst, tolerance * 10);
    }
    // Complex products: the identity times a matrix is that matrix.
    for (const int type : {CV_32FC2, CV_64FC2}) {
        const cv::Mat m = randomMatrix(kSide, kSide, type, 9);
        cv::Mat identity;
        cv::Mat real = cv::Mat::eye(kSide, kSide, CV_MAKETYPE(CV_MAT_DEPTH(type), 1));
        cv::Mat planes[] = {real, cv::Mat::zeros(kSide, kSide, real.type())};
        cv::merge(planes, 2, identity);
        cv::Mat product;
        cv::gemm(identity, m, 1.0, cv::noArray(), 0.0, product);
        EXPECT_LT(cv::norm(product - m, cv::NORM_INF), 1e-5);
    }
    EXPECT_TRUE(mapped("liblapack"));
    EXPECT_TRUE(mapped("libblas"));
}

}  // namespace
