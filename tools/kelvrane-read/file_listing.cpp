// The files a run reads: the arguments in their order, with each directory
// given together with -r replaced by the image files below it, sorted by
// name at every level. Symbolic links to directories are not followed, so a
// loop of links cannot make the walk endless.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "read_tool.h"

namespace {

namespace fs = std::filesystem;

// Extensions of the image files a recursive walk picks up.
const char* const kImageExtensions[] = {
    ".png", ".jpg", ".jpeg", ".jpe", ".jfif", ".bmp", ".dib", ".pbm", ".pgm", ".ppm", ".pnm", ".pam",
    ".pfm", ".tif", ".tiff", ".webp", ".ras", ".sr", ".hdr", ".pic", ".jp2", ".exr",
};

void walk(const fs::path& dir, std::vector<ListedFile>* out) {
    std::error_code error;
    fs::directory_iterator it(dir, error);
    if (error) {
        out->push_back({dir.string(), error.message()});
        return;
    }
    std::vector<fs::directory_entry> entries;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) break;
        entries.push_back(*it);
    }
    if (error) out->push_back({dir.string(), error.message()});
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    for (const fs::directory_entry& entry : entries) {
        std::error_code kindError;
        if (entry.is_directory(kindError) && !entry.is_symlink(kindError)) {
            walk(entry.path(), out);
        } else if (isImageFileName(entry.path().filename().string()) && !entry.is_directory(kindError)) {
            out->push_back({entry.path().string(), ""});
        }
    }
}

}  // namespace

bool isImageFileName(const std::string& name) {
    std::string extension = fs::path(name).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(std::begin(kImageExtensions), std::end(kImageExtensions), extension) !=
           std::end(kImageExtensions);
}

std::vector<ListedFile> listInputs(const std::vector<std::string>& arguments, bool recursive) {
    std::vector<ListedFile> files;
    for (const std::string& argument : arguments) {
        std::error_code error;
        if (recursive && argument != kPathStandardInput && fs::is_directory(argument, error)) {
            walk(argument, &files);
        } else {
            files.push_back({argument, ""});
        }
    }
    return files;
}
