# SimLink: an in-process serial line to a simulated drive for whole-program tests.
add_library(test_support_sim STATIC ${CMAKE_CURRENT_LIST_DIR}/sim_link.cpp)
target_include_directories(test_support_sim PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(test_support_sim PUBLIC drivesim_core platform)
