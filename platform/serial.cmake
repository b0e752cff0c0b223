# platform_serial: serial lines on POSIX terminal devices (UARTs, USB adapters,
# pseudo-terminals), serviced from the program's wait and paced like a UART.
add_library(platform_serial STATIC
  ${CMAKE_CURRENT_LIST_DIR}/posix_line_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serial_open_error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/posix_serial_port.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serial_opener.cpp
)
target_link_libraries(platform_serial PUBLIC platform_base)
