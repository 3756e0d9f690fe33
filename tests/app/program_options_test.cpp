// The live program's command line: what each form asks for, and which are
// usage errors. (Where the help and the errors are printed is checked on the
// program itself, in live_window_test.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program_options.h"

namespace {

int parse(std::vector<std::string> args, ProgramOptions* options) {
    args.insert(args.begin(), "kelvrane");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    return parseCommandLine(static_cast<int>(args.size()), argv.data(), options);
}

}  // namespace

TEST(ProgramOptions, EachFormOfTheCommandLine) {
    struct Case {
        std::vector<std::string> args;
        int status;  // -1: the program goes on
        int camera;
        bool print;
    } cases[] = {
        {{}, -1, 0, false},
        {{"--camera", "1"}, -1, 1, false},
        {{"--camera=19"}, -1, 19, false},
        {{"--camera", "07", "--print"}, -1, 7, true},
        {{"--print", "--camera", "0"}, -1, 0, true},
        {{"--help"}, 0, 0, false},
        {{"-h", "--camera", "2"}, 0, 2, false},
        {{"--camera"}, 2, 0, false},
        {{"--camera", "20"}, 2, 0, false},
        {{"--camera", "-1"}, 2, 0, false},
        {{"--camera", "1x"}, 2, 0, false},
        {{"--camera="}, 2, 0, false},
        {{"--camera", "99999999999999999999"}, 2, 0, false},
        {{"--verbose"}, 2, 0, false},
        {{"camera.png"}, 2, 0, false},
        {{"--print", "--help", "--nonsense"}, 2, 0, true},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& arg : c.args) name += arg + " ";
        ProgramOptions options;
        options.camera = 42;  // every field is set by the parse
        const int status = parse(c.args, &options);
        EXPECT_EQ(status, c.status) << name;
        if (status == 2) continue;
        EXPECT_EQ(options.camera, c.camera) << name;
        EXPECT_EQ(options.print, c.print) << name;
        EXPECT_EQ(options.printStream, nullptr) << name;
    }
}
