# The helper program of the state save-kill test: the whole program saves
# its state generation after generation until it is killed. Its path
# reaches the tests as OVRA_STATE_SAVE_KILL_CHILD.
add_executable(ovra_state_save_kill_child ${CMAKE_CURRENT_LIST_DIR}/state_save_kill_child/StateSaveKillChild.cpp)
target_include_directories(ovra_state_save_kill_child PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(ovra_state_save_kill_child PRIVATE ovra_app)
add_dependencies(test_app ovra_state_save_kill_child)
ovra_test_paths(test_app OVRA_STATE_SAVE_KILL_CHILD "$<TARGET_FILE:ovra_state_save_kill_child>")
