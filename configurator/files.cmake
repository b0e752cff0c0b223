# The status page, configuration files, message files and the command line.
add_library(configurator_files STATIC
  ${CMAKE_CURRENT_LIST_DIR}/status_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/safe_file_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dos_text_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_line_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dump_before_screen.cpp
)
target_include_directories(configurator_files PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(configurator_files PUBLIC configurator_tables platform)
