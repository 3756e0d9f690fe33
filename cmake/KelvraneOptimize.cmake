# The reading libraries are built at -O3 in optimised builds: their hot loops
# (block thresholds, run labelling, gray sampling along lines) gain from the
# vectoriser, about a tenth of a crowded frame's time. -O3 keeps IEEE
# arithmetic, so every read gives the same result as at -O2.
function(kelvrane_optimize target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo>:-O3>)
endfunction()
