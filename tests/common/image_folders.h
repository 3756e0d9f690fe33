// Folders of pictures with the data each one holds: NAME.png beside
// NAME.txt (the expected text, UTF-8 bytes) or NAME.bin (the expected bytes);
// NAME.result.txt, when present, states facts about the symbol, one
// key=value a line ("isMirrored=true", "contentType=GS1", ...).
#pragma once

#include <string>
#include <vector>

struct ImageCase {
    std::string name;                // NAME
    std::string imagePath;           // DIR/NAME.png
    std::string expected;            // the bytes the symbol holds
    bool text = false;               // expected is NAME.txt's UTF-8 text, not NAME.bin's bytes
    std::vector<std::string> facts;  // lines of NAME.result.txt
};

// Lists the folder's pictures that have an expected text, in name order.
// False with a reason when the folder cannot be listed or an expected file
// cannot be read; pictures without one are named in *unlabelled.
bool listImageFolder(const std::string& dir, std::vector<ImageCase>* cases,
                     std::vector<std::string>* unlabelled, std::string* reason);

// The folders of pictures a path names: the folder itself when it holds
// pictures (.png), else each folder directly inside it that does, in name
// order (none when neither holds any). False with a reason when the path
// cannot be listed.
bool pictureFolders(const std::string& path, std::vector<std::string>* folders, std::string* reason);

// The folder that holds the pictures from outside the project (folders
// datamatrix-1, datamatrix-5, ...): KELVRANE_IMAGES_DIR from the
// environment when set, else the build's KELVRANE_IMAGES_DIR; "" when neither
// names an existing folder.
std::string outsideImagesDir();
