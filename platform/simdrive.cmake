# platform_simdrive: "/SIM", the drivesim program started beside the running one.
add_library(platform_simdrive STATIC ${CMAKE_CURRENT_LIST_DIR}/simulated_drive.cpp)
target_link_libraries(platform_simdrive PUBLIC platform_base)
