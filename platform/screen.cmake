# platform_screen: the text console, outside text as glyphs, keyboard codes,
# tick clock and the real terminal.
add_library(platform_screen STATIC
  ${CMAKE_CURRENT_LIST_DIR}/console.cpp
  ${CMAKE_CURRENT_LIST_DIR}/console_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cp437.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keyboard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screen_glyphs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_capabilities.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_painter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_type.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tick_clock.cpp
)
target_link_libraries(platform_screen PUBLIC platform_base platform_text PkgConfig::NCURSESW)
