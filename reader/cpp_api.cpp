// kelvrane::read: the reader entry over a cv::Mat, read as the live window reads,
// each decoded symbol turned into a kelvrane::Symbol in one place (toSymbol).
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/imgproc/imgproc_c.h>

#include "reader/kelvrane.h"
#include "reader/reader_internal.h"

namespace {

// As the live window and kelvrane-read read an image: once, with the
// edge-fitting way.
constexpr int kReadLevel = -1;
constexpr int kReadOptions = DM_CAMERA_OPTIONS;

// Fills exactly one of gs1HumanReadable or gs1Error: only the GS1_SPLIT status counts as success,
// and any other status becomes the error text.
void splitGs1(kelvrane::Symbol* symbol) {
    // Twice the byte count plus one for the terminating null; for example, 20 bytes give a
    // 41-character buffer.
    std::vector<char> readable(2 * symbol->bytes.size() + 1);
    int32_t errorOffset = 0;
    const int32_t status =
        dmGs1HumanReadable(symbol->bytes.data(), static_cast<int32_t>(symbol->bytes.size()), readable.data(),
                           static_cast<int32_t>(readable.size()), &errorOffset);
    if (status == GS1_SPLIT) {
        symbol->gs1HumanReadable = readable.data();
    } else {
        // For example, a status whose name is X with errorOffset 7 gives "X at byte 7".
        symbol->gs1Error = std::string(dmGs1StatusName(status)) + " at byte " + std::to_string(errorOffset);
    }
}

// The pass number is stored as given, and read always passes 1. Bytes and ECI entries are filled
// before showText, which reads both.
kelvrane::Symbol toSymbol(const DecodedSymbol& record, const SymbolShape& shape, int pass) {
    kelvrane::Symbol symbol;
    // The explicit length copies any zero bytes inside that length as well.
    symbol.bytes.assign(record.text, static_cast<size_t>(dmTextLength(record)));
    for (int k = 0; k < 4; ++k) symbol.corners[k] = cv::Point(record.corners[k].x, record.corners[k].y);
    symbol.rows = shape.rows;
    symbol.cols = shape.cols;
    symbol.pass = pass;
    symbol.mirrored = shape.mirrored != 0;
    // strnlen is bounded by the array size, so an identifier that fills the whole array without a
    // null is still read within it.
    symbol.symbologyIdentifier.assign(record.symbologyIdentifier,
                                      strnlen(record.symbologyIdentifier, sizeof record.symbologyIdentifier));
    symbol.gs1 = record.gs1 != 0;
    if (symbol.gs1) splitGs1(&symbol);
    symbol.aim = record.aim != 0;
    symbol.readerProgramming = record.readerProgramming != 0;
    symbol.macro = record.macro;
    symbol.structuredAppend = {record.appendPosition, record.appendCount, record.appendFileId};
    // Stops at DM_MAX_ECI even when eciCount is larger.
    for (int i = 0; i < record.eciCount && i < DM_MAX_ECI; ++i) {
        symbol.eci.push_back({record.eci[i].number, record.eci[i].position});
    }
    kelvrane::ShownText shown = kelvrane::showText(symbol.bytes, symbol.eci);
    symbol.text = std::move(shown.text);
    symbol.escaped = shown.escaped;
    symbol.characterSets = std::move(shown.characterSets);
    symbol.characterSetError = std::move(shown.characterSetError);
    return symbol;
}

// For example, "640 x 480 8UC4" for a four-channel image.
std::string describeType(const cv::Mat& image) {
    return std::to_string(image.cols) + " x " + std::to_string(image.rows) + " " +
           cv::typeToString(image.type());
}

}  // namespace

namespace kelvrane {

std::vector<Symbol> read(const cv::Mat& image) {
    if (image.empty()) throw std::invalid_argument("kelvrane::read: the image is empty");
    // Only 2-D 8-bit images with one or three channels pass, so a CV_8UC4 image throws here.
    if (image.dims != 2 || (image.type() != CV_8UC1 && image.type() != CV_8UC3)) {
        throw std::invalid_argument(
            "kelvrane::read: expected an 8-bit gray (CV_8UC1) or BGR (CV_8UC3) image, got " +
            describeType(image));
    }
    // A gray input shares the caller's pixels. For BGR input, cvtColor gives gray its own
    // one-channel buffer because the type differs, so image itself is not written.
    cv::Mat gray = image;
    if (image.channels() == 3) cv::cvtColor(image, gray, cv::COLOR_BGR2GRAY);
    // The C entry takes a header it may change (its region of interest);
    // this one is ours, and the pixels are only read.
    IplImage header = cvIplImage(gray);

    std::vector<DecodedSymbol> records;
    std::vector<SymbolShape> shapes;
    if (dmReadEverySymbol(&header, kReadLevel, kReadOptions, &records, &shapes) != 0)
        throw std::runtime_error("kelvrane::read: the reader failed on this image");
    std::vector<Symbol> symbols;
    symbols.reserve(records.size());
    // shapes is indexed with the records' index, so the two vectors are taken as parallel.
    for (size_t i = 0; i < records.size(); ++i) symbols.push_back(toSymbol(records[i], shapes[i], 1));
    return symbols;
}

}  // namespace kelvrane
