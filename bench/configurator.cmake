# The configurator 4700U against build/drivesim: idle CPU, terminal output
# with nothing changing, reading all parameters, and the queue ahead of a
# typed value.
if(TARGET drivesim AND TARGET configurator_program)
  foreach(name read_all idle_cpu quiet_terminal typed_value)
    add_executable(bench_configurator_${name} ${CMAKE_CURRENT_LIST_DIR}/configurator_${name}_bench.cpp)
    target_link_libraries(bench_configurator_${name} PRIVATE configurator_core drivesim_core)
    target_compile_definitions(bench_configurator_${name} PRIVATE
      DRIVESIM_EXE="$<TARGET_FILE:drivesim>" CONFIGURATOR_EXE="$<TARGET_FILE:configurator_program>")
    add_dependencies(bench_configurator_${name} drivesim configurator_program)
    set_target_properties(bench_configurator_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  endforeach()
endif()
