# The helper program of the limit save-kill test: saves a limit table, a
# ripple table and a cable list, generation after generation, through the
# program's own file operations, until it is killed. Its path reaches the
# tests as OVRA_LIMIT_SAVE_KILL_CHILD.
add_executable(ovra_limit_save_kill_child ${CMAKE_CURRENT_LIST_DIR}/limit_save_kill_child/LimitSaveKillChild.cpp)
target_include_directories(ovra_limit_save_kill_child PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(ovra_limit_save_kill_child PRIVATE ovra_trace ovra_timedomain ovra_channel ovra_core ovra_platform)
add_dependencies(test_trace ovra_limit_save_kill_child)
ovra_test_paths(test_trace OVRA_LIMIT_SAVE_KILL_CHILD "$<TARGET_FILE:ovra_limit_save_kill_child>")
