// The entry of the OpenCV codecs module (opencv_codecs_module.cpp), looked
// up by name once the module is loaded.
#pragma once

#include <cstddef>

#include <opencv2/core.hpp>

constexpr int kOpenCvDecoded = 1;
constexpr int kOpenCvDecodeFailed = 0;  // OpenCV read nothing
constexpr int kOpenCvDecodeError = -1;  // OpenCV raised an error; reason says which

constexpr char kOpenCvDecodeSymbol[] = "kelvraneOpenCvDecode";
// File name of the module; beside the tool in the build tree, in
// lib/kelvrane/ of an installed prefix.
constexpr char kOpenCvCodecsModule[] = "kelvrane-read-opencv-codecs.so";

// Reads a file (path not empty) or bytes in memory with IMREAD_COLOR into
// *image. Returns one of the values above; reason is NUL-terminated.
using OpenCvDecodeFunction = int (*)(const char* path, const unsigned char* data, size_t size,
                                     cv::Mat* image, char* reason, size_t reasonBytes);

extern "C" int kelvraneOpenCvDecode(const char* path, const unsigned char* data, size_t size,
                                    cv::Mat* image, char* reason, size_t reasonBytes);
