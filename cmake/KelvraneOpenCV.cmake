# OpenCV from Debian's per-module packages (libopencv-core-dev and friends).
# Those packages ship no CMake config (that comes only with the libopencv-dev
# meta package and all its modules), so the modules we use are found here and
# offered as imported targets opencv_core, opencv_imgproc and so on. Imported
# include directories are system includes, so OpenCV's own warnings stay out
# of our -Werror builds.
#
# A program whose KELVRANE_STATIC_OPENCV property is ON links core and imgproc
# from Debian's static archives instead (with the shared libraries those
# need). kelvrane-read does: OpenCV's shared libraries are linked to bind
# every symbol at load time, which is most of the tool's start-up.
set(KELVRANE_OPENCV_MODULES core imgproc imgcodecs)
find_path(KELVRANE_OPENCV_INCLUDE opencv2/core/core_c.h PATH_SUFFIXES opencv4 REQUIRED)
# What the static archives of core and imgproc leave to shared libraries.
# LAPACK, BLAS and libGLX are not among them: OpenCV's core wants a few of
# their functions, for matrix solvers and OpenGL, and a program linked this
# way defines those itself, loading the libraries on first use
# (kelvrane-read: tools/kelvrane-read/deferred_libraries.cpp).
set(KELVRANE_OPENCV_STATIC_DEPENDENCIES tbb z ${CMAKE_DL_LIBS} pthread)
find_library(KELVRANE_OPENCV_core_STATIC libopencv_core.a)
foreach(module ${KELVRANE_OPENCV_MODULES})
  find_library(KELVRANE_OPENCV_${module} opencv_${module} REQUIRED)
  find_library(KELVRANE_OPENCV_${module}_STATIC libopencv_${module}.a)
  add_library(opencv_${module} INTERFACE IMPORTED GLOBAL)
  set_target_properties(opencv_${module} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${KELVRANE_OPENCV_INCLUDE})
  set(_kelvrane_shared ${KELVRANE_OPENCV_${module}})
  set(_kelvrane_static ${KELVRANE_OPENCV_${module}_STATIC})
  if(NOT module STREQUAL "core")
    list(APPEND _kelvrane_shared opencv_core)
  endif()
  # Archives are searched once, in order: core comes after every module.
  list(APPEND _kelvrane_static ${KELVRANE_OPENCV_core_STATIC} ${KELVRANE_OPENCV_STATIC_DEPENDENCIES})
  if(KELVRANE_OPENCV_${module}_STATIC AND module MATCHES "^(core|imgproc)$")
    set_target_properties(opencv_${module} PROPERTIES INTERFACE_LINK_LIBRARIES
      "$<IF:$<BOOL:$<TARGET_PROPERTY:KELVRANE_STATIC_OPENCV>>,${_kelvrane_static},${_kelvrane_shared}>")
  else()
    set_target_properties(opencv_${module} PROPERTIES INTERFACE_LINK_LIBRARIES "${_kelvrane_shared}")
  endif()
endforeach()

