# 4700U's --backup against drivesim, run as programs and timed on the line
# between them.
add_executable(bench_configurator_jobs ${CMAKE_CURRENT_LIST_DIR}/configurator_jobs_bench.cpp)
target_include_directories(bench_configurator_jobs PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_configurator_jobs PRIVATE Threads::Threads util)
target_compile_definitions(bench_configurator_jobs PRIVATE
  DRIVESIM_EXE="$<TARGET_FILE:drivesim>" CONFIGURATOR_EXE="$<TARGET_FILE:configurator_program>")
add_dependencies(bench_configurator_jobs drivesim configurator_program)
set_target_properties(bench_configurator_jobs PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
