# The parameter and message tables.
add_library(configurator_tables STATIC ${CMAKE_CURRENT_LIST_DIR}/tables.cpp)
target_include_directories(configurator_tables PUBLIC ${PROJECT_SOURCE_DIR})
