# The helper program of the restart tests: one instance of the program in
# the restart protocol. Its path reaches the tests as OVRA_RESTART_CHILD.
add_executable(ovra_restart_child ${CMAKE_CURRENT_LIST_DIR}/restart_child/RestartChild.cpp)
target_include_directories(ovra_restart_child PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(ovra_restart_child PRIVATE ovra_core ovra_platform)
add_dependencies(test_core ovra_restart_child)
ovra_test_paths(test_core OVRA_RESTART_CHILD "$<TARGET_FILE:ovra_restart_child>")
