// Formats our own decoders do not cover go to OpenCV's imread, in a module
// loaded on first use (see opencv_codecs_module.cpp). The module is looked
// for beside the running program, then in ../lib/kelvrane/ from it (an
// installed prefix), then where this build put it.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <mutex>
#include <string>

#include "opencv_codecs_module.h"
#include "read_tool.h"

namespace {

const size_t kReasonBytes = 512;

// Keeps the codecs' own complaints (libpng prints "libpng error: ..." on a
// truncated file) off standard error while one image is decoded; the tool
// says what went wrong in its own one-line message. Holds the standard
// error lock for that time.
class QuietStandardError {
public:
    QuietStandardError() : lock_(standardErrorMutex()) {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && devNull >= 0) dup2(devNull, STDERR_FILENO);
        if (devNull >= 0) close(devNull);
    }
    ~QuietStandardError() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    std::lock_guard<std::mutex> lock_;
    int saved_ = -1;
};

std::string programDirectory() {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "";
    const std::string path(buffer, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

OpenCvDecodeFunction loadModule(std::string* problem) {
    const std::string dir = programDirectory();
    const std::string places[] = {
        dir + "/" + kOpenCvCodecsModule,
        dir + "/../lib/kelvrane/" + kOpenCvCodecsModule,
        KELVRANE_OPENCV_CODECS_BUILT,
    };
    for (const std::string& place : places) {
        void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            if (problem->empty() && access(place.c_str(), F_OK) == 0) *problem = dlerror();
            continue;
        }
        void* entry = dlsym(module, kOpenCvDecodeSymbol);
        if (entry != nullptr) return reinterpret_cast<OpenCvDecodeFunction>(entry);
        dlclose(module);
    }
    if (problem->empty()) *problem = std::string(kOpenCvCodecsModule) + " not found";
    return nullptr;
}

// The tool's side of PixelSink: the pixels go into *context, a cv::Mat.
unsigned char* matSink(void* context, int rows, int cols, int channels, size_t* step) {
    cv::Mat* image = static_cast<cv::Mat*>(context);
    if (channels != 1 && channels != 3) return nullptr;
    try {
        image->create(rows, cols, channels == 1 ? CV_8UC1 : CV_8UC3);
    } catch (...) {
        return nullptr;  // no exception crosses into the module
    }
    *step = image->step;
    return image->data;
}

}  // namespace

std::mutex& standardErrorMutex() {
    static std::mutex mutex;
    return mutex;
}

Decoded decodeWithOpenCv(const std::string& path, const std::string& data, cv::Mat* image,
                         std::string* reason) {
    static std::string problem;
    static const OpenCvDecodeFunction decode = loadModule(&problem);
    if (decode == nullptr) {
        *reason = "OpenCV's image codecs could not be loaded (" + problem + ")";
        return Decoded::Damaged;
    }
    char message[kReasonBytes] = "";
    int result;
    {
        QuietStandardError quiet;
        result = decode(path.c_str(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                        matSink, image, message, sizeof message);
    }
    if (result == kOpenCvDecoded) return Decoded::Image;
    *reason = message;
    return Decoded::Damaged;
}
