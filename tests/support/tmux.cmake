# TmuxSession: programs on a real terminal (a detached tmux session) for end-to-end tests.
add_library(test_support_tmux STATIC ${CMAKE_CURRENT_LIST_DIR}/tmux_session.cpp)
target_include_directories(test_support_tmux PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(test_support_tmux PUBLIC platform_screen)
