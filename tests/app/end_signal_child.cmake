# The helper program of the end-signal tests: the program's end signals,
# then a safe write that stops halfway until its input ends. Its path
# reaches the tests as OVRA_END_SIGNAL_CHILD.
add_executable(ovra_end_signal_child ${CMAKE_CURRENT_LIST_DIR}/end_signal_child/EndSignalChild.cpp)
target_include_directories(ovra_end_signal_child PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(ovra_end_signal_child PRIVATE ovra_app)
add_dependencies(test_app ovra_end_signal_child)
ovra_test_paths(test_app OVRA_END_SIGNAL_CHILD "$<TARGET_FILE:ovra_end_signal_child>")
