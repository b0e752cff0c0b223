# How long TARN takes to program a 16 KiB image at 19200 bit/s into
# drivesim, against the line time of its block frames and acknowledgements.
if(TARGET drivesim)
  add_executable(bench_tarn ${CMAKE_CURRENT_LIST_DIR}/tarn_bench.cpp)
  target_link_libraries(bench_tarn PRIVATE flashprog)
  target_compile_definitions(bench_tarn PRIVATE DRIVESIM_EXE="$<TARGET_FILE:drivesim>")
  add_dependencies(bench_tarn drivesim)
  set_target_properties(bench_tarn PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
