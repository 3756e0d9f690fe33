// Decoded texts as the programs write them out: kelvrane-read's lines, the
// live window's --print lines and clipboard copies all escape a symbol's
// bytes the same way.
#pragma once

#include <string>

#include "reader/reader.h"

// The text of a decoded symbol, up to its NUL (or all DM_TEXT_BYTES).
std::string symbolText(const DecodedSymbol& symbol);

// \ as \\, LF \n, CR \r, TAB \t, 0x20..0x7E as is, every other byte \xHH.
std::string escapeText(const std::string& bytes);
// True when bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool isValidUtf8(const std::string& bytes);
// A JSON string literal, quotes included, of text that is valid UTF-8.
std::string jsonString(const std::string& utf8);
// Lower-case hex of every byte, no separators.
std::string hexBytes(const std::string& bytes);
