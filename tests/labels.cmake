# Test sets by ctest label, so that a build runs a set by its label:
#   e2e      the real programs in tmux against drivesim; `make test` only
#   fuzz     the fuzz targets' seed and defect replays
#   threads  tests that start threads of their own: the ThreadSanitizer set
#   wine     the Windows build under Wine: `make test-windows` only
# A label's tests carry it from gtest_discover_tests(... PROPERTIES LABELS x);
# kep_test_set(x target...) also puts their executables into the target
# tests_x, so that a sanitizer build makes only the set it runs.
add_custom_target(tests_threads)

function(kep_test_set label)
  add_dependencies(tests_${label} ${ARGN})
endfunction()
