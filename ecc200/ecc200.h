// ECC 200 decoding stage: a sampled module matrix of one DataMatrix symbol in,
// its corrected text out. Stateless; every call allocates and releases its own
// buffers, so calls on different threads are independent.
#pragma once

#include <cstdint>

// One row of the ECC 200 symbol-size table (ISO/IEC 16022 symbol attributes).
struct SymbolSizeEntry {
    int32_t rows;            // symbol height in modules, borders included
    int32_t cols;            // symbol width in modules, borders included
    int32_t regionCols;      // data columns of one data region
    int32_t regionRows;      // data rows of one data region
    int32_t dataCodewords;   // data codewords of the symbol
    int32_t eccCodewords;    // error-correction codewords, all blocks together
    int32_t regionsPerSide;  // square: regions along each side; rectangular: regions in the row
    int32_t blocks;          // interleaved Reed-Solomon blocks
};

constexpr int kSymbolSizeCount = 30;

// The 30 sizes in the standard's order (24 square, then 6 rectangular); this is
// also the lookup order.
extern const SymbolSizeEntry kSymbolSizes[kSymbolSizeCount];

// Index of the first entry with these rows and cols, or -1 when there is none.
int dmFindSymbolSize(int rows, int cols);

constexpr int kRectangularExtensionSizeCount = 18;

// The 18 rectangular extension sizes (DMRE, ISO/IEC 21471: 8 x 48 to
// 26 x 64), in the order of zint's versions 31 to 48. Each has one row of
// data regions and one Reed-Solomon block; no one of them has the rows and
// columns of an entry of kSymbolSizes, so the size alone tells them apart.
extern const SymbolSizeEntry kRectangularExtensionSizes[kRectangularExtensionSizeCount];

enum Ecc200Status : int32_t {
    ECC200_DECODED = 0,            // text holds the message
    ECC200_UNKNOWN_SIZE = 1,       // rows x cols is not an ECC 200 size, or no matrix
    ECC200_NO_MEMORY_CODEWORDS = 2,// no memory for the data modules or the placement's buffers
    ECC200_UNCORRECTABLE = 4,      // a Reed-Solomon block could not be corrected
    ECC200_NO_MEMORY_BLOCKS = 5,   // no memory for a block, a codec, the joined data codewords or the text
    ECC200_TEXT_FAILED = 11,       // unsupported codeword (function codewords without the option), or
                                   // text longer than the result's field
    ECC200_FUNCTION_MALFORMED = 12,// a function codeword out of its place or with parameters out of range
    ECC200_TOO_MANY_ECI = 13,      // more ECI designators than ECC200_MAX_ECI
};

// Name of a status value for tools and tests ("decoded", "uncorrectable", ...).
const char* dmEcc200StatusName(int32_t status);

constexpr int ECC200_TEXT_BYTES = 1600;

struct Ecc200Result {
    char text[ECC200_TEXT_BYTES];  // `length` bytes, then a NUL; empty unless status is 0
    int32_t status;                // an Ecc200Status value
    int32_t length;                // bytes of the text (a NUL inside the data is one of them)
};

// Decodes a module matrix of rows x cols bytes (row-major, 1 dark, 0 light,
// borders included, oriented with the solid finder along the left column and
// the bottom row). *correctedOut receives the number of codewords corrected
// over all blocks once every block has been corrected (every status from
// ECC200_TEXT_FAILED on, and ECC200_DECODED); it is left untouched otherwise.
// Function codewords fail the symbol (ECC200_TEXT_FAILED), and so does a text
// of ECC200_TEXT_BYTES or more. dmDecodeEcc200Message without options, cut
// down to this record.
Ecc200Result dmDecodeEcc200(int32_t rows, int32_t cols, const unsigned char* matrix,
                            int32_t* correctedOut);

// ---------------------------------------------------------------------------
// The fuller entry: options in, the whole message and what its function
// codewords said out.

// Option bit: decode the function codewords (FNC1, Structured Append, Reader
// Programming, the 05/06 macros, ECI) instead of failing on them.
constexpr int32_t ECC200_FUNCTION_CODEWORDS = 1;
// Option bit: read the rectangular extension sizes too
// (kRectangularExtensionSizes); without it they are ECC200_UNKNOWN_SIZE, as
// for dmDecodeEcc200.
constexpr int32_t ECC200_RECTANGULAR_EXTENSION = 2;

// The size entry of rows x cols: one of kSymbolSizes, or with
// ECC200_RECTANGULAR_EXTENSION in options one of kRectangularExtensionSizes;
// nullptr when there is none.
const SymbolSizeEntry* dmSymbolSizeEntry(int rows, int cols, int32_t options);

// Room for the longest message any symbol holds: 1557 digit pairs of a
// 144 x 144 symbol after a macro codeword, whose header and trailer add 9
// bytes (3123), and the NUL.
constexpr int ECC200_MESSAGE_BYTES = 3124;
// ECI designators kept per symbol; a symbol with more fails with
// ECC200_TOO_MANY_ECI rather than losing one.
constexpr int ECC200_MAX_ECI = 32;

// The most interleaved Reed-Solomon blocks of any size.
constexpr int ECC200_MAX_BLOCKS = 10;

// One ECI designator: its number (0 .. 999999) and the byte of the message
// from which it applies (the count of message bytes before it).
struct Ecc200Eci {
    int32_t number;
    int32_t position;
};

// Everything but `status` and the block corrections is zero/empty unless
// status is ECC200_DECODED.
struct Ecc200Message {
    int32_t status;                     // an Ecc200Status value
    int32_t length;                     // bytes of data
    char data[ECC200_MESSAGE_BYTES];    // the message: `length` bytes, then a NUL
    char symbologyIdentifier[4];        // "]d1" .. "]d6", NUL-terminated
    int32_t gs1;                        // 1: FNC1 in the first position (GS1 data)
    int32_t aim;                        // 1: FNC1 in the second position (AIM application)
    int32_t readerProgramming;          // 1: a Reader Programming symbol
    int32_t macro;                      // 5 or 6: the macro whose header and trailer
                                        // the data holds; 0 for none
    int32_t appendPosition;             // Structured Append: 1 .. 16; 0 for a lone symbol
    int32_t appendCount;                // Structured Append: 2 .. 16; 0 for a lone symbol
    int32_t appendFileId;               // Structured Append: first file codeword x 256 +
                                        // second, each 1 .. 254; 0 for a lone symbol
    int32_t eciCount;                   // valid entries of eci
    Ecc200Eci eci[ECC200_MAX_ECI];      // in the order of the data
    // How many codewords each block needed corrected, in block order, so that
    // a caller can judge how much of each block's capacity a decode used.
    // Kept for every status reached after all blocks were corrected (0 and
    // the text stage's failures); zero otherwise.
    int32_t blockCount;
    int32_t blockCorrections[ECC200_MAX_BLOCKS];
    // How many codewords of each block were erasures (dmDecodeEcc200Erasures);
    // blockCorrections then counts the wrong codewords found besides them,
    // and the erasures whose value disagrees with a module that was read.
    int32_t blockErasures[ECC200_MAX_BLOCKS];
    // Of the other erasures, the modules that were read (and agree with the
    // value found), per block: each one a random word matches by chance one
    // time in two.
    int32_t blockErasedBitsRead[ECC200_MAX_BLOCKS];
};

// Decodes a module matrix as dmDecodeEcc200 does, with the options above.
// Without ECC200_FUNCTION_CODEWORDS a function codeword fails the symbol with
// ECC200_TEXT_FAILED. With it:
// - FNC1 in the first position (after Structured Append: the fifth) marks GS1
//   data and adds nothing; in the second position (sixth), after one letter
//   or one digit-pair codeword, it marks an AIM application; anywhere else it
//   is the group separator 0x1D;
// - the 05 and 06 macros add their header "[)>" RS "05" GS (or "06") at the
//   start and RS EOT at the end;
// - ECI designators are listed with their position; the bytes stay as encoded;
// - Structured Append (first codeword) and Reader Programming (first
//   codeword) are reported in their fields;
// - a function codeword elsewhere, or with parameters out of range, gives
//   ECC200_FUNCTION_MALFORMED.
// With ECC200_RECTANGULAR_EXTENSION the extension sizes are read too.
// 144 x 144 symbols whose error correction restarts its interleave at block 0
// (as some encoders write them) are read too, but only when the standard
// interleave leaves a block uncorrectable, every block of the other layout
// corrects, and the other layout corrects fewer codewords than the standard
// one has wrong at the least (its corrections, and one more than a block can
// correct for each block that failed). *correctedOut as for dmDecodeEcc200.
Ecc200Message dmDecodeEcc200Message(int32_t rows, int32_t cols, const unsigned char* matrix, int32_t options,
                                    int32_t* correctedOut);

// As dmDecodeEcc200Message, with a second rows x cols matrix that marks (1)
// the modules that could not be told dark or light: the codewords holding
// them are erasures (those with the most such modules first, at most as many
// per block as it has check codewords), whose values Reed-Solomon finds at
// the cost of one check codeword each rather than two (2 * errors +
// erasures per block within its check codewords); their modules that were
// read must agree with the values found, or they count as wrong codewords.
// blockErasures and blockErasedBitsRead say per block how many and how
// much of them was read. Only the standard interleave is read (not the other
// 144 x 144 layout). A null `erased` is dmDecodeEcc200Message.
Ecc200Message dmDecodeEcc200Erasures(int32_t rows, int32_t cols, const unsigned char* matrix,
                                     const unsigned char* erased, int32_t options, int32_t* correctedOut);
