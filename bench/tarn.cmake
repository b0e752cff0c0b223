# TARN programming and comparing an image against drivesim's flash monitor,
# both run as programs and timed on the line between them.
add_executable(bench_tarn ${CMAKE_CURRENT_LIST_DIR}/tarn_bench.cpp)
target_include_directories(bench_tarn PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_tarn PRIVATE Threads::Threads util)
target_compile_definitions(bench_tarn PRIVATE DRIVESIM_EXE="$<TARGET_FILE:drivesim>" TARN_EXE="$<TARGET_FILE:TARN>")
add_dependencies(bench_tarn drivesim TARN)
set_target_properties(bench_tarn PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
