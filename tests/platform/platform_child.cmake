# The helper program of the platform tests (lock holder, argument echo).
# Its path reaches the tests as OVRA_PLATFORM_CHILD.
add_executable(ovra_platform_child ${CMAKE_CURRENT_LIST_DIR}/platform_child/PlatformChild.cpp)
target_include_directories(ovra_platform_child PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(ovra_platform_child PRIVATE ovra_platform)
add_dependencies(test_platform ovra_platform_child)
ovra_test_paths(test_platform OVRA_PLATFORM_CHILD "$<TARGET_FILE:ovra_platform_child>")
