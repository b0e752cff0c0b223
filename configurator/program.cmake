# The configurator 4700U: its control, screens and drive link in one library
# (so that whole-program tests can run it in-process), and the program.
set(configurator_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(configurator_core STATIC
  ${configurator_dir}/frames.cpp
  ${configurator_dir}/drive_link.cpp
  ${configurator_dir}/link_screen.cpp
  ${configurator_dir}/send_watch.cpp
  ${configurator_dir}/line_editor.cpp
  ${configurator_dir}/pages.cpp
  ${configurator_dir}/command_line.cpp
  ${configurator_dir}/parts.cpp
  ${configurator_dir}/configurator.cpp
)
target_include_directories(configurator_core PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(configurator_core PUBLIC frames configurator_files configurator_tables configurator_serial platform)

add_executable(configurator_program ${configurator_dir}/main.cpp)
set_target_properties(configurator_program PROPERTIES OUTPUT_NAME 4700U)
target_link_libraries(configurator_program PRIVATE configurator_core configurator_files platform_simdrive)
