// Whole-process time of one reader call on one 640 x 480 file, kelvrane-read
// against ZXingReader, alternating A B A B so that drift of the machine hits
// both alike. The file is the first sample as PNG, JPEG and PGM. Prints per
// format the median and the 10th and 90th percentile wall milliseconds of
// each, and the median of the per-pair ratios.
//   startup-bench [RUNS]   (default 100; ZXINGREADER names another peer binary)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const int kDefaultRuns = 100;
const int kWarmUpRuns = 3;

// Wall milliseconds of one run, output thrown away; negative when it failed.
double timeRun(const std::vector<std::string>& command) {
    std::vector<std::string> args = command;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed.count() : -1;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRuns;
    const char* peer = std::getenv("ZXINGREADER") ? std::getenv("ZXINGREADER") : "ZXingReader";
    const fs::path dir = fs::temp_directory_path() / "kelvrane-startup-bench";
    fs::create_directories(dir);
    const cv::Mat frame = cv::imread(std::string(KELVRANE_SAMPLES_DIR) + "/01-ascii-upright.png", cv::IMREAD_GRAYSCALE);
    if (frame.empty()) {
        std::fprintf(stderr, "startup-bench: cannot read the sample\n");
        return 1;
    }
    std::printf("%-6s %-14s %10s %10s %10s   %s\n", "file", "reader", "median ms", "p10 ms", "p90 ms",
                "median ratio ours/peer");
    for (const char* extension : {"png", "jpg", "pgm"}) {
        const std::string file = (dir / (std::string("frame.") + extension)).string();
        cv::imwrite(file, frame);
        const std::vector<std::string> ours = {KELVRANE_READ_BINARY, file};
        const std::vector<std::string> theirs = {peer, file};
        if (timeRun(theirs) < 0) {
            std::fprintf(stderr, "startup-bench: %s does not run (install zxing-cpp-tools)\n", peer);
            return 77;
        }
        std::vector<double> a, b, ratio;
        for (int i = 0; i < kWarmUpRuns + runs; ++i) {
            const double ta = timeRun(ours);
            const double tb = timeRun(theirs);
            if (i < kWarmUpRuns || ta < 0 || tb <= 0) continue;
            a.push_back(ta);
            b.push_back(tb);
            ratio.push_back(ta / tb);
        }
        if (a.empty()) {
            std::fprintf(stderr, "startup-bench: kelvrane-read failed on %s\n", file.c_str());
            return 1;
        }
        std::printf("%-6s %-14s %10.2f %10.2f %10.2f\n", extension, "kelvrane-read", percentile(a, 0.5),
                    percentile(a, 0.1), percentile(a, 0.9));
        std::printf("%-6s %-14s %10.2f %10.2f %10.2f   %.3f\n", extension, "ZXingReader", percentile(b, 0.5),
                    percentile(b, 0.1), percentile(b, 0.9), percentile(ratio, 0.5));
    }
    return 0;
}
