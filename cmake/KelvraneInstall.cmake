# What `cmake --install build --prefix P` puts under P:
#   include/reader/reader.h, include/reader/kelvrane.h, include/ecc200/ecc200.h
#   lib/libkelvrane_reader.a, lib/libkelvrane_ecc200.a
#   lib/cmake/Kelvrane/   find_package(Kelvrane): Kelvrane::reader, Kelvrane::ecc200
#   lib/pkgconfig/kelvrane.pc
#   bin/                  the command-line tools (their own folders install them)
#   lib/python3/dist-packages/kelvrane/   the Python package (python/ installs it)
#   lib/<arch>/gstreamer-1.0/    the GStreamer plugin (gst/ installs it)
# The libraries are static, so a program built against the prefix needs
# nothing of it at run time but OpenCV's shared libraries.
include(CMakePackageConfigHelpers)

set(KELVRANE_INSTALL_CMAKEDIR lib/cmake/Kelvrane)

install(FILES reader/reader.h reader/kelvrane.h DESTINATION include/reader)
install(FILES ecc200/ecc200.h DESTINATION include/ecc200)
install(TARGETS kelvrane_reader kelvrane_ecc200 EXPORT KelvraneTargets
  ARCHIVE DESTINATION lib
  INCLUDES DESTINATION include)
install(EXPORT KelvraneTargets NAMESPACE Kelvrane:: DESTINATION ${KELVRANE_INSTALL_CMAKEDIR})

configure_package_config_file(cmake/KelvraneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/KelvraneConfig.cmake
  INSTALL_DESTINATION ${KELVRANE_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KelvraneConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/KelvraneConfig.cmake
  ${PROJECT_BINARY_DIR}/KelvraneConfigVersion.cmake
  DESTINATION ${KELVRANE_INSTALL_CMAKEDIR})

# pkg-config: OpenCV's include folder and libraries by the paths found here,
# since Debian's per-module packages have no opencv4.pc to point to.
get_filename_component(_kelvrane_opencv_libdir ${KELVRANE_OPENCV_core} DIRECTORY)
set(KELVRANE_PC_OPENCV_CFLAGS "-I${KELVRANE_OPENCV_INCLUDE}")
set(KELVRANE_PC_OPENCV_LIBS "-L${_kelvrane_opencv_libdir} -lopencv_imgproc -lopencv_core")
configure_file(cmake/kelvrane.pc.in ${PROJECT_BINARY_DIR}/kelvrane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kelvrane.pc DESTINATION lib/pkgconfig)
