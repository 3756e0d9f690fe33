#include <ZXing/ReadBarcode.h>

#include <cctype>

#include "peer_readers.h"

namespace {

// Digits of an ECI designator in zxing-cpp's ECI-protocol content: a
// backslash and six digits; a backslash of the data is doubled.
constexpr size_t kEciDigits = 6;
// The content starts with a symbology identifier such as "]d4".
constexpr size_t kIdentifierBytes = 3;

bool eciAt(const ZXing::ByteArray& content, size_t i) {
    if (i + kEciDigits >= content.size()) return false;
    for (size_t d = 1; d <= kEciDigits; ++d)
        if (!std::isdigit(content[i + d])) return false;
    return true;
}

// The bytes and ECI designators of a result, from its content in the ECI
// protocol, so that its texts are scored as ours are.
ReadText textOf(const ZXing::Result& result) {
    const ZXing::ByteArray content = result.bytesECI();
    if (content.size() < kIdentifierBytes || content[0] != ']') {
        const ZXing::ByteArray& bytes = result.bytes();
        return ReadText{std::string(bytes.begin(), bytes.end()), {}};
    }
    ReadText text;
    for (size_t i = kIdentifierBytes; i < content.size(); ++i) {
        if (content[i] == '\\' && i + 1 < content.size() && content[i + 1] == '\\') {
            text.bytes += '\\';
            ++i;
        } else if (content[i] == '\\' && eciAt(content, i)) {
            const std::string digits(content.begin() + static_cast<long>(i) + 1,
                                     content.begin() + static_cast<long>(i + 1 + kEciDigits));
            text.eci.push_back(EciDesignator{std::stoi(digits), static_cast<int32_t>(text.bytes.size())});
            i += kEciDigits;
        } else {
            text.bytes += static_cast<char>(content[i]);
        }
    }
    return text;
}

std::vector<ReadText> readWith(const cv::Mat& gray, const ZXing::DecodeHints& hints) {
    const ZXing::ImageView view(gray.data, gray.cols, gray.rows, ZXing::ImageFormat::Lum,
                                static_cast<int>(gray.step));
    std::vector<ReadText> texts;
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints))
        if (result.isValid()) texts.push_back(textOf(result));
    return texts;
}

}  // namespace

std::vector<ReadText> readWithZxingDefault(const cv::Mat& gray, int) {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::DataMatrix);
    return readWith(gray, hints);
}

std::vector<ReadText> readWithZxingFastest(const cv::Mat& gray, int) {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::DataMatrix);
    hints.setTryHarder(false);
    hints.setTryRotate(false);
    hints.setTryDownscale(false);
    return readWith(gray, hints);
}
