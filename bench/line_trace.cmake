# What the line's trace costs the line: the program thread's time per traced
# frame, and 960 bytes each way at 38400 bit/s untraced, traced and traced
# into a file that holds still.
add_executable(bench_line_trace ${CMAKE_CURRENT_LIST_DIR}/line_trace_bench.cpp)
target_link_libraries(bench_line_trace PRIVATE platform_serial platform_trace)
set_target_properties(bench_line_trace PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
