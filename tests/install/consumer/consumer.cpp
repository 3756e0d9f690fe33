// Reads one binary PGM with both of the installed entries and prints the
// texts: "C++ TEXT" from kelvrane::read and "C TEXT" from dmReadSymbols, and
// the name of one ECC 200 status to show that library linked too.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "ecc200/ecc200.h"
#include "reader/kelvrane.h"
#include "reader/reader.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    in.get();
    if (magic != "P5" || maxValue != 255 || width <= 0 || height <= 0) return 3;
    cv::Mat gray(height, width, CV_8UC1);
    in.read(reinterpret_cast<char*>(gray.data), static_cast<std::streamsize>(gray.total()));
    if (!in) return 4;

    for (const kelvrane::Symbol& symbol : kelvrane::read(gray)) std::cout << "C++ " << symbol.text << "\n";
    IplImage header = cvIplImage(gray);
    DecodedSymbol results[DM_MAX_RESULTS];
    int count = 0;
    if (dmReadSymbols(&header, results, &count, -1, 13) != 0) return 5;
    for (int i = 0; i < count; ++i) std::cout << "C " << results[i].text << "\n";
    std::cout << dmEcc200StatusName(ECC200_DECODED) << "\n";
    return 0;
}
