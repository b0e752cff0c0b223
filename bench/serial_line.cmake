# How fast bytes leave the serial line: 960 bytes on a pseudo-terminal at
# 9600, 19200 and 38400 bit/s, timed at the far end.
add_executable(bench_serial_line ${CMAKE_CURRENT_LIST_DIR}/serial_line_bench.cpp)
target_link_libraries(bench_serial_line PRIVATE platform_serial)
if(benchmark_FOUND)
  target_link_libraries(bench_serial_line PRIVATE benchmark::benchmark)
  target_compile_definitions(bench_serial_line PRIVATE HAVE_GOOGLE_BENCHMARK)
endif()
set_target_properties(bench_serial_line PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
