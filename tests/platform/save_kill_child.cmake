# The helper program of the save-kill test: saves an INI file, a channel
# state section, a kit file and a segment file, generation after
# generation, through the program's own save routines, until it is killed.
# Its path reaches the tests as OVRA_SAVE_KILL_CHILD.
add_executable(ovra_save_kill_child ${CMAKE_CURRENT_LIST_DIR}/save_kill_child/SaveKillChild.cpp)
target_include_directories(ovra_save_kill_child PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(ovra_save_kill_child PRIVATE ovra_calkit ovra_channel ovra_core ovra_platform)
add_dependencies(test_platform ovra_save_kill_child)
ovra_test_paths(test_platform OVRA_SAVE_KILL_CHILD "$<TARGET_FILE:ovra_save_kill_child>")
