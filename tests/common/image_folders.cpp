/*
 * Finds folders of .png pictures and turns each picture that has an expected file beside it into
 * an ImageCase. pictureFolders maps a path to the folders to list: either the folder itself, or
 * its direct subfolders. listImageFolder reads each picture's expected bytes and optional fact
 * lines. outsideImagesDir picks the root folder from the environment or from the build. Listing
 * errors come back as false, with the error_code's message in *reason.
 */
#include "image_folders.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#ifndef KELVRANE_IMAGES_DIR
// When it is empty, outsideImagesDir reports no folder unless the environment names one.
#define KELVRANE_IMAGES_DIR ""
#endif

namespace fs = std::filesystem;

namespace {

// Binary mode and the whole-stream assign keep every stored byte, including NULs. The result is
// false when the file cannot be opened or a read fails partway.
bool readBytes(const fs::path& path, std::string* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reaching the end sets eof and fail but not bad, so only a real read error gives false.
    return !in.bad();
}

// Stops at the first .png directly inside dir. A listing error ends the loop with false and leaves
// it in error.
bool holdsPictures(const fs::path& dir, std::error_code& error) {
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == ".png") return true;
    return false;
}

}  // namespace

bool pictureFolders(const std::string& path, std::vector<std::string>* folders, std::string* reason) {
    std::error_code error;
    folders->clear();
    // A path that cannot be listed also gives false here; the listing below then fails the same
    // way and reports it.
    if (holdsPictures(path, error)) {
        folders->push_back(path);
        return true;
    }
    std::vector<fs::path> inside;
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
        if (it->is_directory()) inside.push_back(it->path());
    if (error) {
        *reason = error.message();
        return false;
    }
    std::sort(inside.begin(), inside.end());
    for (const fs::path& dir : inside)
        if (holdsPictures(dir, error)) folders->push_back(dir.string());
    return true;
}

bool listImageFolder(const std::string& dir, std::vector<ImageCase>* cases, std::vector<std::string>* unlabelled,
                     std::string* reason) {
    std::error_code error;
    std::vector<fs::path> pictures;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == ".png") pictures.push_back(it->path());
    if (error) {
        *reason = error.message();
        return false;
    }
    // Every path shares one parent, so sorting full paths gives name order.
    std::sort(pictures.begin(), pictures.end());
    for (const fs::path& picture : pictures) {
        ImageCase c;
        c.name = picture.stem().string();
        c.imagePath = picture.string();
        const fs::path base = picture.parent_path() / c.name;
        const fs::path text = base.string() + ".txt";
        const fs::path bytes = base.string() + ".bin";
        // NAME.txt wins when both exist; NAME.bin is only looked for when there is no .txt.
        c.text = fs::exists(text);
        const fs::path& expected = c.text ? text : bytes;
        if (!fs::exists(expected)) {
            // Results are appended: neither *cases nor *unlabelled is cleared first.
            unlabelled->push_back(c.name);
            continue;
        }
        if (!readBytes(expected, &c.expected)) {
            *reason = "cannot read " + expected.string();
            return false;
        }
        // When the facts file is missing, the stream fails and no lines are read; blank lines are
        // dropped.
        std::ifstream facts(base.string() + ".result.txt");
        for (std::string line; std::getline(facts, line);)
            if (!line.empty()) c.facts.push_back(line);
        cases->push_back(c);
    }
    return true;
}

std::string outsideImagesDir() {
    const char* fromEnvironment = std::getenv("KELVRANE_IMAGES_DIR");
    // A variable that is set but empty falls back to the build's value.
    const std::string dir = fromEnvironment && *fromEnvironment ? fromEnvironment : KELVRANE_IMAGES_DIR;
    std::error_code error;
    return !dir.empty() && fs::is_directory(dir, error) ? dir : "";
}
