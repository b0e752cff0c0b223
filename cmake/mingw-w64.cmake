# Cross build of the Windows console programs with Debian's MinGW-w64
# (g++-mingw-w64-x86-64-posix): cmake -S . -B build-windows
#   -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The posix thread model is the one whose libstdc++ has std::thread and
# std::mutex. Everything is linked statically: the .exe files need no DLL
# beside them on a bare Windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KEP_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KEP_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KEP_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KEP_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KEP_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run under Wine (scripts/wine-run sets up a prefix of the
# build's own); ctest goes through it.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
