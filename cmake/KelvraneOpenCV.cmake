# OpenCV from Debian's per-module packages (libopencv-core-dev and friends).
# Those packages ship no CMake config (that comes only with the libopencv-dev
# meta package and all its modules), so the modules we use are found here and
# offered as imported targets opencv_core, opencv_imgproc and so on. Imported
# include directories are system includes, so OpenCV's own warnings stay out
# of our -Werror builds. The installed package's config includes this file
# too, with only the modules the reader needs; targets a full OpenCV config
# has made already are used as they are.
if(NOT DEFINED KELVRANE_OPENCV_MODULES)
  set(KELVRANE_OPENCV_MODULES core imgproc imgcodecs)
endif()
find_path(KELVRANE_OPENCV_INCLUDE opencv2/core/core_c.h PATH_SUFFIXES opencv4 REQUIRED)
foreach(module ${KELVRANE_OPENCV_MODULES})
  if(TARGET opencv_${module})
    continue()
  endif()
  find_library(KELVRANE_OPENCV_${module} opencv_${module} REQUIRED)
  add_library(opencv_${module} SHARED IMPORTED GLOBAL)
  set_target_properties(opencv_${module} PROPERTIES
    IMPORTED_LOCATION ${KELVRANE_OPENCV_${module}}
    INTERFACE_INCLUDE_DIRECTORIES ${KELVRANE_OPENCV_INCLUDE})
  if(NOT module STREQUAL "core")
    set_property(TARGET opencv_${module} PROPERTY INTERFACE_LINK_LIBRARIES opencv_core)
  endif()
endforeach()
