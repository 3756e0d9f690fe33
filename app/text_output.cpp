#include "text_output.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "reader/kelvrane.h"

namespace {

// A text must be out of view this long before it is written again, so that a
// frame in which the reader missed it does not count as leaving.
const DWORD kOutOfViewMs = 1000;

// The texts of the frame on show, shared by the worker (which writes them)
// and the user-interface thread (which copies them). Never destroyed: the
// worker may still publish while the process ends.
struct SharedTexts {
    SharedTexts() { InitializeCriticalSection(&lock); }
    CRITICAL_SECTION lock;
    std::string lines;
};

SharedTexts& shared() {
    static SharedTexts* texts = new SharedTexts;
    return *texts;
}

// The symbol's text as kelvrane-read prints it: converted per ECI, control
// characters escaped, every byte accounted for.
std::string printedText(const DecodedSymbol& symbol) {
    std::vector<kelvrane::Eci> eci;
    for (int i = 0; i < symbol.eciCount && i < DM_MAX_ECI; ++i) {
        eci.push_back({symbol.eci[i].number, symbol.eci[i].position});
    }
    return kelvrane::printableText(std::string(symbol.text, static_cast<size_t>(dmTextLength(symbol))), eci);
}

}  // namespace

void printTextsComingIntoView(PrintedTexts* printed, FILE* stream, const DecodedSymbol* results, int count,
                              DWORD now) {
    std::vector<SeenText>& seen = printed->seen;
    // Modular difference: a wrap of the tick count does no harm.
    seen.erase(std::remove_if(seen.begin(), seen.end(),
                              [now](const SeenText& s) { return now - s.lastSeen > kOutOfViewMs; }),
               seen.end());
    // Each text in view claims one remembered entry of the same text; one
    // left without an entry has just come into view.
    std::vector<bool> claimed(seen.size(), false);
    for (int i = 0; i < count; ++i) {
        const std::string text = printedText(results[i]);
        size_t k = 0;
        while (k < seen.size() && (claimed[k] || seen[k].text != text)) ++k;
        if (k < seen.size()) {
            claimed[k] = true;
            seen[k].lastSeen = now;
            continue;
        }
        std::fprintf(stream, "%s\n", text.c_str());
        seen.push_back({text, now});
        claimed.push_back(true);
    }
}

void publishTextsInView(const DecodedSymbol* results, int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) {
        if (i > 0) lines += '\n';
        lines += printedText(results[i]);
    }
    EnterCriticalSection(&shared().lock);
    shared().lines.swap(lines);
    LeaveCriticalSection(&shared().lock);
}

std::string textsInView() {
    EnterCriticalSection(&shared().lock);
    std::string lines = shared().lines;
    LeaveCriticalSection(&shared().lock);
    return lines;
}

bool copyTextsInView(HWND owner) {
    const std::string lines = textsInView();
    if (lines.empty()) return false;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, lines.size() + 1);
    if (!memory) return false;
    std::memcpy(GlobalLock(memory), lines.c_str(), lines.size() + 1);
    GlobalUnlock(memory);
    if (!OpenClipboard(owner)) {
        GlobalFree(memory);
        return false;
    }
    EmptyClipboard();
    const bool copied = SetClipboardData(CF_TEXT, memory) != nullptr;
    CloseClipboard();
    if (!copied) GlobalFree(memory);  // still ours when the clipboard did not take it
    return copied;
}
