# platform_text: outside text made safe for the operator's terminal, the
# start-up error messages that carry it, and the options of a command tail.
add_library(platform_text STATIC
  ${CMAKE_CURRENT_LIST_DIR}/dos_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/printable_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/startup_error.cpp
)
target_include_directories(platform_text PUBLIC ${PROJECT_SOURCE_DIR})
