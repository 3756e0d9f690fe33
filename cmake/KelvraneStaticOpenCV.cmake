# kelvrane_static_opencv(TARGET): links TARGET (a program) as kelvrane-read is
# linked for a fast start: OpenCV's static archives, only the code reachable
# from main kept, the stand-ins for LAPACK, BLAS and libGLX, and relative
# relocations packed where the linker can.
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" KELVRANE_LINKER_PACKS_RELOCATIONS)
function(kelvrane_static_opencv target)
  set_target_properties(${target} PROPERTIES KELVRANE_STATIC_OPENCV ON)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tools/kelvrane-read/deferred_libraries.cpp)
  target_link_options(${target} PRIVATE -Wl,--gc-sections -Wl,--as-needed
    $<$<BOOL:${KELVRANE_LINKER_PACKS_RELOCATIONS}>:-Wl,-z,pack-relative-relocs>)
endfunction()
