# What every target of the Windows build is compiled for: Windows 7 and
# later, where the console and COM port calls used are all there.
add_compile_definitions(_WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX)

# nlohmann-json (the jobs' --json) is headers only: Debian's headers, seen
# through a directory of their own, since the rest of /usr/include is the
# build machine's and not Windows'.
set(KEP_NLOHMANN_INCLUDE ${CMAKE_BINARY_DIR}/nlohmann-json-include)
if(NOT EXISTS /usr/include/nlohmann/json.hpp)
  message(FATAL_ERROR "nlohmann-json3-dev is needed: /usr/include/nlohmann/json.hpp not found")
endif()
file(MAKE_DIRECTORY ${KEP_NLOHMANN_INCLUDE})
file(CREATE_LINK /usr/include/nlohmann ${KEP_NLOHMANN_INCLUDE}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${KEP_NLOHMANN_INCLUDE})
