# platform_files: file names found as DOS found them, and only regular files
# opened, for both programs.
add_library(platform_files STATIC ${CMAKE_CURRENT_LIST_DIR}/file_lookup.cpp ${CMAKE_CURRENT_LIST_DIR}/regular_file.cpp)
target_include_directories(platform_files PUBLIC ${PROJECT_SOURCE_DIR})
