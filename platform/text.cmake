# platform_text: outside text made safe for the operator's terminal, and the
# start-up error messages that carry it.
add_library(platform_text STATIC
  ${CMAKE_CURRENT_LIST_DIR}/printable_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/startup_error.cpp
)
target_include_directories(platform_text PUBLIC ${PROJECT_SOURCE_DIR})
