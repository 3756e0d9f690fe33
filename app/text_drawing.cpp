#include "text_drawing.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <opencv2/imgproc.hpp>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

const char kFamily[] = "sans-serif";
const char kEllipsis[] = "\xE2\x80\xA6";  // U+2026
const char kHexDigits[] = "0123456789ABCDEF";
// Glyph bitmaps kept for reuse: a frame draws the same few dozen characters
// again and again. Past this many the cache starts afresh, so that hours of
// changing texts cannot grow it without end.
const size_t kMaxCachedGlyphs = 4096;
const size_t kMaxCachedCharacters = 4096;
// Hershey stand-in: its simplex font's cap height is about this share of the
// line height asked for.
const double kHersheyHeightShare = 0.62;

struct Glyph {
    cv::Mat coverage;  // 8-bit, 0 = none of the colour, 255 = all of it
    int left = 0;      // from the pen position to the bitmap's left edge
    int top = 0;       // from the baseline up to the bitmap's top edge
    int advance = 0;   // pen movement, whole pixels
};

struct Font {
    std::string file;
    int index = 0;
    FcCharSet* characters = nullptr;  // owned by the sorted font set
    FT_Face face = nullptr;           // opened on first use
    int pixelSize = 0;                // the size face is set to
    bool broken = false;              // FreeType could not open it
};

// What one UTF-8 text becomes: glyphs of fonts, or ASCII characters of the
// first font standing in for what no font draws.
struct Piece {
    int font;             // index into the fonts; -1 for none
    unsigned glyphIndex;  // in that font
};

class FontSet {
public:
    FontSet() {
        if (FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
            return;
        }
        // The configuration stays for the life of the set: the sorted fonts
        // and their character sets come from it.
#if defined(__SANITIZE_ADDRESS__)
        // fontconfig 2.14 leaves a block of its configuration parser without
        // a pointer as it reads this system's files (FcInit does the same);
        // the leak checker would report it, or not, at the exit of every
        // program that draws text. Not ours to free: what fontconfig
        // allocates while it loads is left out, everything after is checked.
        __lsan_disable();
#endif
        config_ = FcInitLoadConfigAndFonts();
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
        FcConfig* config = config_;
        if (!config) return;
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(kFamily));
        if (pattern) {
            FcConfigSubstitute(config, pattern, FcMatchPattern);
            FcDefaultSubstitute(pattern);
            FcResult result;
            sorted_ = FcFontSort(config, pattern, FcTrue, nullptr, &result);
            FcPatternDestroy(pattern);
        }
        if (sorted_) {
            for (int i = 0; i < sorted_->nfont; ++i) {
                FcChar8* file = nullptr;
                FcCharSet* characters = nullptr;
                int index = 0;
                if (FcPatternGetString(sorted_->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
                if (FcPatternGetCharSet(sorted_->fonts[i], FC_CHARSET, 0, &characters) != FcResultMatch) continue;
                FcPatternGetInteger(sorted_->fonts[i], FC_INDEX, 0, &index);
                Font font;
                font.file = reinterpret_cast<const char*>(file);
                font.index = index;
                font.characters = characters;
                fonts_.push_back(font);
            }
        }
        // The first font must open: its metrics set the line and it draws
        // every escaped form.
        while (!fonts_.empty() && !open(0)) fonts_.erase(fonts_.begin());
    }

    ~FontSet() {
        for (Font& font : fonts_)
            if (font.face) FT_Done_Face(font.face);
        if (sorted_) FcFontSetDestroy(sorted_);
        if (config_) FcConfigDestroy(config_);
        if (library_) FT_Done_FreeType(library_);
    }

    bool usable() const { return !fonts_.empty(); }

    std::string files() const {
        std::string list;
        for (const Font& font : fonts_) {
            if (!font.face) continue;
            if (!list.empty()) list += "\n";
            list += font.file;
        }
        return list;
    }

    // The pieces of utf8 in order.
    std::vector<Piece> pieces(const std::string& utf8) {
        std::vector<Piece> out;
        size_t i = 0;
        while (i < utf8.size()) {
            unsigned codePoint = 0;
            const size_t length = decode(utf8, i, &codePoint);
            const int font = length > 0 ? fontFor(codePoint) : -1;
            if (font >= 0) {
                out.push_back({font, FT_Get_Char_Index(fonts_[font].face, codePoint)});
            } else {
                const size_t bytes = length > 0 ? length : 1;
                for (size_t k = 0; k < bytes; ++k) appendEscaped(static_cast<unsigned char>(utf8[i + k]), &out);
            }
            i += length > 0 ? length : 1;
        }
        return out;
    }

    const Glyph& glyph(const Piece& piece, int pixelSize) {
        const auto key = std::make_tuple(piece.font, piece.glyphIndex, pixelSize);
        auto found = glyphs_.find(key);
        if (found != glyphs_.end()) return found->second;
        if (glyphs_.size() >= kMaxCachedGlyphs) glyphs_.clear();
        Glyph& made = glyphs_[key];
        Font& font = fonts_[piece.font];
        if (!setSize(&font, pixelSize) || FT_Load_Glyph(font.face, piece.glyphIndex, FT_LOAD_RENDER) != 0)
            return made;
        const FT_GlyphSlot slot = font.face->glyph;
        made.left = slot->bitmap_left;
        made.top = slot->bitmap_top;
        made.advance = static_cast<int>((slot->advance.x + 32) >> 6);
        const FT_Bitmap& bitmap = slot->bitmap;
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.width > 0 && bitmap.rows > 0)
            made.coverage = cv::Mat(static_cast<int>(bitmap.rows), static_cast<int>(bitmap.width), CV_8UC1,
                                    bitmap.buffer, static_cast<size_t>(bitmap.pitch))
                                .clone();
        return made;
    }

    // Ascent and descent of the first font at pixelSize.
    void lineMetrics(int pixelSize, int* ascent, int* descent) {
        Font& font = fonts_[0];
        *ascent = pixelSize;
        *descent = pixelSize / 4;
        if (!setSize(&font, pixelSize)) return;
        *ascent = static_cast<int>((font.face->size->metrics.ascender + 63) >> 6);
        *descent = static_cast<int>((-font.face->size->metrics.descender + 63) >> 6);
    }

private:
    static size_t decode(const std::string& s, size_t at, unsigned* codePoint) {
        const unsigned char lead = static_cast<unsigned char>(s[at]);
        size_t length;
        unsigned value, smallest;
        if (lead < 0x80) {
            *codePoint = lead;
            return 1;
        } else if ((lead & 0xe0) == 0xc0) {
            length = 2, value = lead & 0x1f, smallest = 0x80;
        } else if ((lead & 0xf0) == 0xe0) {
            length = 3, value = lead & 0x0f, smallest = 0x800;
        } else if ((lead & 0xf8) == 0xf0) {
            length = 4, value = lead & 0x07, smallest = 0x10000;
        } else {
            return 0;
        }
        if (s.size() - at < length) return 0;
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(s[at + k]);
            if ((next & 0xc0) != 0x80) return 0;
            value = (value << 6) | (next & 0x3f);
        }
        if (value < smallest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return 0;
        *codePoint = value;
        return length;
    }

    static bool isControl(unsigned codePoint) {
        return codePoint < 0x20 || (codePoint >= 0x7f && codePoint < 0xa0);
    }

    // The first font that has the character; -1 when none has it or it is a
    // control character, which no font should draw as if it were text.
    int fontFor(unsigned codePoint) {
        if (isControl(codePoint)) return -1;
        auto known = fontOf_.find(codePoint);
        if (known != fontOf_.end()) return known->second;
        if (fontOf_.size() >= kMaxCachedCharacters) fontOf_.clear();
        int chosen = -1;
        for (size_t i = 0; i < fonts_.size() && chosen < 0; ++i) {
            if (!FcCharSetHasChar(fonts_[i].characters, codePoint)) continue;
            if (open(static_cast<int>(i)) && FT_Get_Char_Index(fonts_[i].face, codePoint) != 0)
                chosen = static_cast<int>(i);
        }
        fontOf_[codePoint] = chosen;
        return chosen;
    }

    void appendEscaped(unsigned char byte, std::vector<Piece>* out) {
        std::string escaped;
        switch (byte) {
            case '\n': escaped = "\\n"; break;
            case '\r': escaped = "\\r"; break;
            case '\t': escaped = "\\t"; break;
            default:
                escaped = std::string("\\x") + kHexDigits[byte >> 4] + kHexDigits[byte & 15];
        }
        for (char c : escaped) out->push_back({0, FT_Get_Char_Index(fonts_[0].face, static_cast<unsigned char>(c))});
    }

    bool open(int i) {
        Font& font = fonts_[i];
        if (font.face) return true;
        if (font.broken || !library_) return false;
        if (FT_New_Face(library_, font.file.c_str(), font.index, &font.face) != 0) {
            font.face = nullptr;
            font.broken = true;
            return false;
        }
        return true;
    }

    bool setSize(Font* font, int pixelSize) {
        if (!font->face) return false;
        if (font->pixelSize == pixelSize) return true;
        if (FT_Set_Pixel_Sizes(font->face, 0, static_cast<FT_UInt>(pixelSize)) != 0) return false;
        font->pixelSize = pixelSize;
        return true;
    }

    FT_Library library_ = nullptr;
    FcConfig* config_ = nullptr;
    FcFontSet* sorted_ = nullptr;
    std::vector<Font> fonts_;
    std::unordered_map<unsigned, int> fontOf_;
    std::map<std::tuple<int, unsigned, int>, Glyph> glyphs_;
};

std::mutex fontLock;

// Made on first use and kept for the life of the process: opening the fonts
// takes milliseconds, every frame needs them.
FontSet& fonts() {
    static FontSet* set = new FontSet;
    return *set;
}

int hersheyWidth(const std::string& text, int pixelSize) {
    int baseline = 0;
    const double scale = cv::getFontScaleFromHeight(cv::FONT_HERSHEY_SIMPLEX,
                                                    std::max(1, cvRound(pixelSize * kHersheyHeightShare)));
    return cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, scale, 1, &baseline).width;
}

// Without fonts: printable ASCII as it is, everything else escaped.
std::string hersheyText(const std::string& utf8) {
    std::string out;
    for (unsigned char c : utf8) {
        if (c >= 0x20 && c < 0x7f) {
            out.push_back(static_cast<char>(c));
        } else {
            out += std::string("\\x") + kHexDigits[c >> 4] + kHexDigits[c & 15];
        }
    }
    return out;
}

int piecesWidth(FontSet& set, const std::vector<Piece>& pieces, int pixelSize) {
    int width = 0;
    for (const Piece& piece : pieces) width += set.glyph(piece, pixelSize).advance;
    return width;
}

void blend(cv::Mat& image, const Glyph& glyph, int x, int y, const cv::Scalar& colour) {
    const cv::Rect box(x, y, glyph.coverage.cols, glyph.coverage.rows);
    const cv::Rect visible = box & cv::Rect(0, 0, image.cols, image.rows);
    if (visible.empty()) return;
    const int b = static_cast<int>(colour[0]), g = static_cast<int>(colour[1]), r = static_cast<int>(colour[2]);
    for (int row = visible.y; row < visible.y + visible.height; ++row) {
        const uchar* alpha = glyph.coverage.ptr<uchar>(row - y) + (visible.x - x);
        uchar* pixel = image.ptr<uchar>(row) + 3 * visible.x;
        for (int k = 0; k < visible.width; ++k, pixel += 3) {
            const int a = alpha[k];
            if (a == 0) continue;
            pixel[0] = static_cast<uchar>(pixel[0] + ((b - pixel[0]) * a + 127) / 255);
            pixel[1] = static_cast<uchar>(pixel[1] + ((g - pixel[1]) * a + 127) / 255);
            pixel[2] = static_cast<uchar>(pixel[2] + ((r - pixel[2]) * a + 127) / 255);
        }
    }
}

}  // namespace

int textLineHeight(int pixelSize) {
    std::lock_guard<std::mutex> hold(fontLock);
    FontSet& set = fonts();
    if (!set.usable()) return pixelSize + pixelSize / 4;
    int ascent = 0, descent = 0;
    set.lineMetrics(pixelSize, &ascent, &descent);
    return ascent + descent;
}

int textWidth(const std::string& utf8, int pixelSize) {
    std::lock_guard<std::mutex> hold(fontLock);
    FontSet& set = fonts();
    if (!set.usable()) return hersheyWidth(hersheyText(utf8), pixelSize);
    return piecesWidth(set, set.pieces(utf8), pixelSize);
}

std::string shortenText(const std::string& utf8, int pixelSize, int maxWidth) {
    if (textWidth(utf8, pixelSize) <= maxWidth) return utf8;
    const int room = maxWidth - textWidth(kEllipsis, pixelSize);
    // Whole characters only: cut before a UTF-8 continuation byte never.
    std::string kept;
    size_t i = 0;
    int width = 0;
    while (i < utf8.size()) {
        size_t next = i + 1;
        while (next < utf8.size() && (static_cast<unsigned char>(utf8[next]) & 0xc0) == 0x80) ++next;
        const int grown = textWidth(utf8.substr(i, next - i), pixelSize);
        if (width + grown > room) break;
        width += grown;
        kept.append(utf8, i, next - i);
        i = next;
    }
    return kept + kEllipsis;
}

void drawText(cv::Mat& image, const std::string& utf8, cv::Point topLeft, int pixelSize, const cv::Scalar& colour) {
    CV_Assert(image.type() == CV_8UC3);
    std::lock_guard<std::mutex> hold(fontLock);
    FontSet& set = fonts();
    if (!set.usable()) {
        const int height = std::max(1, cvRound(pixelSize * kHersheyHeightShare));
        const double scale = cv::getFontScaleFromHeight(cv::FONT_HERSHEY_SIMPLEX, height);
        cv::putText(image, hersheyText(utf8), topLeft + cv::Point(0, pixelSize), cv::FONT_HERSHEY_SIMPLEX, scale,
                    colour, 1, cv::LINE_AA);
        return;
    }
    int ascent = 0, descent = 0;
    set.lineMetrics(pixelSize, &ascent, &descent);
    int pen = topLeft.x;
    const int baseline = topLeft.y + ascent;
    for (const Piece& piece : set.pieces(utf8)) {
        const Glyph& glyph = set.glyph(piece, pixelSize);
        if (!glyph.coverage.empty()) blend(image, glyph, pen + glyph.left, baseline - glyph.top, colour);
        pen += glyph.advance;
        if (pen >= image.cols) break;
    }
}

std::string fontFiles() {
    std::lock_guard<std::mutex> hold(fontLock);
    return fonts().files();
}
