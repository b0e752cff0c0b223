# TestHost: virtual console, scripted keys and a manual tick clock for whole-program tests.
add_library(test_support_host STATIC ${CMAKE_CURRENT_LIST_DIR}/test_host.cpp)
target_include_directories(test_support_host PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(test_support_host PUBLIC platform_screen GTest::gtest)
