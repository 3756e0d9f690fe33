// Linked into every test of the ThreadSanitizer build. OpenCV's own worker
// threads come from a library that is not instrumented, so a buffer one of
// them allocates and the calling thread frees looks like a race, which
// made the thread tests fail now and then. The reader relies on no such
// thread (the threads these tests check are their own), so OpenCV runs its
// loops on the calling thread here.
#include <opencv2/core/utility.hpp>

namespace {

const bool kSerialOpenCv = [] {
    cv::setNumThreads(1);
    return true;
}();

}  // namespace
