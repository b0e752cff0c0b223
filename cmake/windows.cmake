# What every target of the Windows build is compiled for: Windows 7 and
# later, where the console and COM port calls used are all there.
add_compile_definitions(_WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX)
