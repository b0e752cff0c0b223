# The configurator 4700U against drivesim, both run as programs and watched
# from outside (their terminal, their line, /proc): online idle beside a
# plain select() reader, the bulk transfers, the status page's terminal
# output, terminal output with nothing changing, and the queue ahead of a
# typed value.
foreach(name idle_cpu transfers status_page quiet_terminal typed_value)
  add_executable(bench_configurator_${name} ${CMAKE_CURRENT_LIST_DIR}/configurator_${name}_bench.cpp)
  target_include_directories(bench_configurator_${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench_configurator_${name} PRIVATE Threads::Threads util)
  target_compile_definitions(bench_configurator_${name} PRIVATE
    DRIVESIM_EXE="$<TARGET_FILE:drivesim>" CONFIGURATOR_EXE="$<TARGET_FILE:configurator_program>")
  add_dependencies(bench_configurator_${name} drivesim configurator_program)
  set_target_properties(bench_configurator_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endforeach()
