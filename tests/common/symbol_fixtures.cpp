/*
 * Test fixtures for Data Matrix symbols, read from text files under the test data directory. Each
 * record starts with "symbol <name>". It may carry generator, hex text and functions lines, then
 * "size <rows> <cols>" followed by that many rows of 0/1 characters, and it closes with "end".
 * Each fixture list is parsed once, on first use, into a function-local static, and any parse
 * error aborts the test run. Hex helpers convert texts both ways. A seeded generator makes module
 * grids that carry only a finder and timing pattern around random modules.
 */
#include "symbol_fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#ifndef KELVRANE_TEST_DATA_DIR
#error "KELVRANE_TEST_DATA_DIR must point at tests/data"
#endif

namespace {

// Aborting stops the test binary at once instead of letting tests run against an empty fixture
// list.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "symbol fixtures: %s\n", message.c_str());
    std::abort();
}

}  // namespace

// Blank lines and lines starting with '#' are skipped. Fields stay set until the next "symbol"
// line resets them, and a record is appended only at its "end" line. On a bad module row or an
// unknown key, false is returned with the reason, and the records already appended stay in *out.
bool readSymbolFixtures(const std::string& path, std::vector<SymbolFixture>* out, std::string* reason) {
    std::ifstream in(path);
    if (!in) {
        *reason = "cannot open " + path;
        return false;
    }
    std::string line;
    SymbolFixture current;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "symbol") {
            current = SymbolFixture{};
            fields >> current.name;
        } else if (key == "generator") {
            // substr(10) skips "generator " (nine letters and a space), so spaces inside the value
            // are kept; the "functions " branch below does the same.
            current.generator = line.substr(10);
        } else if (key == "text") {
            std::string hex;
            fields >> hex;
            current.text = bytesOfHex(hex);
        } else if (key == "functions") {
            current.functions = line.substr(10);
        } else if (key == "size") {
            fields >> current.rows >> current.cols;
            for (int r = 0; r < current.rows; ++r) {
                // Every module row must be exactly cols characters long. For example, "size 10 10"
                // needs ten lines of ten characters each.
                if (!std::getline(in, line) || static_cast<int>(line.size()) != current.cols) {
                    *reason = "bad module row in " + current.name;
                    return false;
                }
                // Only '1' is dark, and any other character counts as light.
                for (char c : line) current.modules.push_back(c == '1' ? 1 : 0);
            }
        } else if (key == "end") {
            out->push_back(current);
        } else {
            *reason = "unexpected line: " + line;
            return false;
        }
    }
    // Reaching the end of the file is success, even when the last record had no "end" line and so
    // was dropped.
    return true;
}

namespace {

std::vector<SymbolFixture> load(const std::string& path) {
    std::vector<SymbolFixture> out;
    std::string reason;
    // A fixture file that fails to parse aborts the run through fail.
    if (!readSymbolFixtures(path, &out, &reason)) fail(reason);
    return out;
}

}  // namespace

// Each byte becomes two lowercase digits, high nibble first. For example, "A\n" (0x41, 0x0a)
// becomes "410a".
std::string hexOf(const std::string& text) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// Digits are taken two at a time, so "410a" gives "A\n", and an odd trailing digit is ignored.
std::string bytesOfHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

std::string testDataDir() { return KELVRANE_TEST_DATA_DIR; }

const std::vector<SymbolFixture>& symbolFixtures() {
    // The file is parsed on the first call only, and every later call returns the same vector.
    static const std::vector<SymbolFixture> all = load(testDataDir() + "/ecc200/symbols.txt");
    return all;
}

const std::vector<SymbolFixture>& rectangularExtensionFixtures() {
    static const std::vector<SymbolFixture> all = load(testDataDir() + "/ecc200/dmre_symbols.txt");
    return all;
}

const std::vector<SymbolFixture>& crowdFixtures() {
    static const std::vector<SymbolFixture> all = load(testDataDir() + "/ecc200/crowd.txt");
    return all;
}

const SymbolFixture& symbolFixture(const std::string& name) {
    // Square fixtures are searched before the rectangular-extension ones, so the first name that
    // matches wins.
    for (const auto* fixtures : {&symbolFixtures(), &rectangularExtensionFixtures()})
        for (const SymbolFixture& f : *fixtures)
            if (f.name == name) return f;
    // fail never returns, so the function needs no return after the loops.
    fail("no fixture named " + name);
}

std::vector<unsigned char> randomModulesWithFinder(int rows, int cols, unsigned seed) {
    // A fixed seed with the same rows and cols always gives the same grid.
    std::mt19937 rng(seed);
    std::vector<unsigned char> modules(static_cast<size_t>(rows * cols));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // A random bit is drawn for every cell, including cells the pattern overwrites, so the
            // interior depends only on seed and size.
            unsigned char module = static_cast<unsigned char>(rng() & 1);
            // The left column and the bottom row are all dark, forming an L.
            if (c == 0 || r == rows - 1) module = 1;                       // the finder
            else if (r == 0) module = c % 2 == 0;                          // timing, dark first
            else if (c == cols - 1) module = (rows - 1 - r) % 2 == 0;      // timing, dark at the bottom
            modules[static_cast<size_t>(r * cols + c)] = module;
        }
    return modules;
}
