// kelvrane-image-sets: reads folders of pictures whose data is known
// (NAME.png with NAME.txt or NAME.bin, see tests/common/image_folders.h), or
// folders of such folders, and prints per picture whether its symbol was
// read, not read, or read WRONG, and per folder how many were read.
//
//   kelvrane-image-sets [--way sweep|fit|both | --options WORD [--level N]] DIR...
//
// Without --way or --options each picture is loaded and read exactly as
// kelvrane-read reads it. --way reads the gray picture the reader's way(s)
// named (sweep: the threshold/zoom/sweep way's two passes; fit:
// DM_FIT_FINDER); --options makes one reading (every symbol, as
// dmReadAllSymbols) with that option word and level (-1 when not given). A
// picture is read when a reported symbol shows what it holds: the text
// people are shown (kelvrane::displayText, converted per ECI) is NAME.txt's
// text, or the bytes are NAME.bin's; and WRONG when any reported symbol
// shows something else (whether or not the right one came too), printed as
// kelvrane-read prints it, with its bytes escaped. Facts from
// NAME.result.txt are shown in brackets. Exit status: 0 when every folder
// and picture could be read, 1 when some could not, 2 for a usage error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "image_folders.h"
#include "read_tool.h"
#include "reading_ways.h"

namespace {

const char kUsage[] =
    "usage: kelvrane-image-sets [--way sweep|fit|both | --options WORD [--level N]] DIR...\n";

const char kHelp[] =
    "Reads folders of pictures whose data is known (NAME.png beside NAME.txt, its\n"
    "text in UTF-8, or NAME.bin, its bytes; NAME.result.txt may state facts), or\n"
    "folders of such folders, and prints per picture whether its symbol was\n"
    "read, not read or read WRONG, then per folder how many were read and a\n"
    "summary table. A picture is read when a reported symbol shows what it\n"
    "holds: the text people are shown (converted per ECI, as kelvrane-read\n"
    "prints it) is NAME.txt's, or the bytes are NAME.bin's; WRONG when any\n"
    "reported symbol shows something else, even beside the right one.\n"
    "\n"
    "  (no option)       each picture is loaded and read as kelvrane-read reads\n"
    "                    it: one pass of the edge-fitting way, DM_CAMERA_OPTIONS\n"
    "  --way WAY         the gray picture read the way named: sweep (the\n"
    "                    threshold/zoom/sweep way's two passes, option words 45\n"
    "                    with level -1, then 46 with level 15), fit\n"
    "                    (DM_FIT_FINDER with function codewords, 48), or both\n"
    "  --options WORD    one reading of every symbol (dmReadAllSymbols) with\n"
    "                    that option word\n"
    "  --level N         and that level (default -1)\n"
    "  -h, --help        prints this text\n"
    "\n"
    "Exit status: 0 when every folder and picture could be read (whatever was\n"
    "found in them), 1 when some could not, 2 for a usage error.\n";

// How pictures are read: as kelvrane-read does, one of the reader's ways, or
// one call with a given option word.
struct Reader {
    std::string name;
    bool asTool = false;
    bool byWay = false;
    ReadingWay way = ReadingWay::Sweep;
    int options = 0;
    int level = -1;
};

struct Count {
    int pictures = 0;
    int read = 0;
    int wrong = 0;
};

std::vector<ReadText> readPicture(const Reader& reader, const LoadedImage& image) {
    Reading reading;
    if (reader.asTool) {
        FrameReading frame;
        readFrame(image.gray, &frame);
        reading.symbols = std::move(frame.symbols);
    } else {
        const cv::Mat gray = cv::cvarrToMat(image.gray);
        reading = reader.byWay ? readWithWay(gray, reader.way) : readWithOptions(gray, reader.level, reader.options);
    }
    return readTextsOf(reading);
}

std::vector<kelvrane::Eci> eciOf(const ReadText& text) {
    std::vector<kelvrane::Eci> eci;
    for (const EciDesignator& e : text.eci) eci.push_back({e.number, e.position});
    return eci;
}

// What users would see, against what the picture holds: the text shown
// (kelvrane::displayText, which converts per ECI) against NAME.txt's text,
// the bytes against NAME.bin's.
bool readAsExpected(const ReadText& text, const ImageCase& c) {
    return c.text ? shownText(text) == c.expected : text.bytes == c.expected;
}

std::string joined(const std::vector<std::string>& facts) {
    std::string out;
    for (const std::string& f : facts) out += (out.empty() ? " [" : ", ") + f;
    return out.empty() ? out : out + "]";
}

// Reads one folder with every reader; false when it or a picture in it could not be read.
bool readFolder(const std::string& dir, const std::vector<Reader>& readers, std::vector<Count>* counts) {
    std::vector<ImageCase> cases;
    std::vector<std::string> unlabelled;
    std::string reason;
    if (!listImageFolder(dir, &cases, &unlabelled, &reason)) {
        std::fprintf(stderr, "kelvrane-image-sets: cannot read %s: %s\n", dir.c_str(), reason.c_str());
        return false;
    }
    bool sound = true;
    std::printf("%s\n", dir.c_str());
    for (const std::string& name : unlabelled) std::printf("  (no expected text for %s.png; left out)\n", name.c_str());
    for (const ImageCase& c : cases) {
        LoadedImage image;
        if (!loadImage(c.imagePath, &image, &reason)) {
            std::fprintf(stderr, "kelvrane-image-sets: cannot read %s: %s\n", c.imagePath.c_str(), reason.c_str());
            sound = false;
            continue;
        }
        for (size_t r = 0; r < readers.size(); ++r) {
            using Clock = std::chrono::steady_clock;
            const Clock::time_point start = Clock::now();
            const std::vector<ReadText> texts = readPicture(readers[r], image);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            bool read = false;
            bool wrong = false;
            for (const ReadText& text : texts) (readAsExpected(text, c) ? read : wrong) = true;
            Count& count = (*counts)[r];
            ++count.pictures;
            if (read) ++count.read;
            if (wrong) ++count.wrong;
            const char* verdict = wrong ? "WRONG" : read ? "read" : "not read";
            std::printf("  %-9s %-13s %8.2f ms  %s%s", verdict, readers[r].name.c_str(), ms, c.name.c_str(),
                        joined(c.facts).c_str());
            for (const ReadText& text : texts) {
                if (!readAsExpected(text, c)) {
                    std::printf("  got \"%s\" (bytes %s)", kelvrane::printableText(text.bytes, eciOf(text)).c_str(),
                                escapeText(text.bytes).c_str());
                }
            }
            std::printf("\n");
        }
        releaseLoadedImage(&image);
    }
    for (size_t r = 0; r < readers.size(); ++r) {
        const Count& count = (*counts)[r];
        std::printf("%s: %s read %d / %d, wrong %d\n", dir.c_str(), readers[r].name.c_str(), count.read,
                    count.pictures, count.wrong);
    }
    return sound;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Reader> readers;
    std::vector<std::string> dirs;
    bool haveOptions = false;
    int options = 0;
    int level = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (arg == "--way" && i + 1 < argc) {
            std::vector<ReadingWay> ways;
            if (!parseReadingWays(argv[++i], &ways)) {
                std::fputs(kUsage, stderr);
                return 2;
            }
            for (ReadingWay way : ways) readers.push_back({readingWayName(way), false, true, way, 0, -1});
        } else if (arg == "--options" && i + 1 < argc) {
            haveOptions = true;
            options = std::atoi(argv[++i]);
        } else if (arg == "--level" && i + 1 < argc) {
            level = std::atoi(argv[++i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fputs(kUsage, stderr);
            return 2;
        } else {
            dirs.push_back(arg);
        }
    }
    if (dirs.empty() || (haveOptions && !readers.empty())) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (haveOptions) readers.push_back({"options " + std::to_string(options), false, false, {}, options, level});
    if (readers.empty()) readers.push_back({"kelvrane-read", true, false, {}, 0, -1});

    bool sound = true;
    std::vector<std::string> folders;
    for (const std::string& path : dirs) {
        std::vector<std::string> inside;
        std::string reason;
        if (!pictureFolders(path, &inside, &reason)) {
            std::fprintf(stderr, "kelvrane-image-sets: cannot read %s: %s\n", path.c_str(), reason.c_str());
            sound = false;
        } else if (inside.empty()) {
            std::fprintf(stderr, "kelvrane-image-sets: %s holds no pictures\n", path.c_str());
            sound = false;
        }
        folders.insert(folders.end(), inside.begin(), inside.end());
    }
    std::vector<std::vector<Count>> totals;
    for (const std::string& dir : folders) {
        totals.emplace_back(readers.size());
        sound = readFolder(dir, readers, &totals.back()) && sound;
    }
    std::printf("\n| folder |");
    for (const Reader& r : readers) std::printf(" %s read | wrong |", r.name.c_str());
    std::printf("\n|---|");
    for (size_t r = 0; r < readers.size(); ++r) std::printf("---:|---:|");
    std::printf("\n");
    for (size_t d = 0; d < folders.size(); ++d) {
        std::printf("| %s |", folders[d].c_str());
        for (const Count& c : totals[d]) std::printf(" %d / %d | %d |", c.read, c.pictures, c.wrong);
        std::printf("\n");
    }
    return sound ? 0 : 1;
}
