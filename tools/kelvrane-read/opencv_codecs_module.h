// The entry of the OpenCV codecs module (opencv_codecs_module.cpp), looked
// up by name once the module is loaded.
#pragma once

#include <cstddef>

constexpr int kOpenCvDecoded = 1;
constexpr int kOpenCvDecodeFailed = 0;  // OpenCV read nothing
constexpr int kOpenCvDecodeError = -1;  // OpenCV raised an error; reason says which

constexpr char kOpenCvDecodeSymbol[] = "kelvraneOpenCvDecode";
// File name of the module; beside the tool in the build tree, in
// lib/kelvrane/ of an installed prefix.
constexpr char kOpenCvCodecsModule[] = "kelvrane-read-opencv-codecs.so";

// Where the module puts the pixels it read: the caller's memory for rows x
// cols pixels of 1 or 3 bytes, *step bytes from row to row; null when it
// cannot be had. No OpenCV object crosses between the module and the tool,
// which may hold a copy of OpenCV's core of its own.
using PixelSink = unsigned char* (*)(void* context, int rows, int cols, int channels, size_t* step);

// Reads a file (path not empty) or bytes in memory with IMREAD_COLOR and
// hands the pixels to sink. Returns one of the values above; reason is
// NUL-terminated.
using OpenCvDecodeFunction = int (*)(const char* path, const unsigned char* data, size_t size,
                                     PixelSink sink, void* context, char* reason, size_t reasonBytes);

extern "C" int kelvraneOpenCvDecode(const char* path, const unsigned char* data, size_t size,
                                    PixelSink sink, void* context, char* reason, size_t reasonBytes);
