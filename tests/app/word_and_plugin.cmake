# The test document automation adapter (a shared library the printed report
# loads by path) and the test plugin (a program that writes the arguments it
# got beside itself). Their paths reach the tests as OVRA_TEST_WORD_ADAPTER
# and OVRA_TEST_PLUGIN.
add_library(ovra_test_word_adapter SHARED ${CMAKE_CURRENT_LIST_DIR}/word_adapter/TestWordAdapter.cpp)
set_target_properties(ovra_test_word_adapter PROPERTIES CXX_VISIBILITY_PRESET hidden)
add_executable(ovra_test_plugin ${CMAKE_CURRENT_LIST_DIR}/test_plugin/TestPlugin.cpp)
add_dependencies(test_app ovra_test_word_adapter ovra_test_plugin)
ovra_test_paths(test_app
    OVRA_TEST_WORD_ADAPTER "$<TARGET_FILE:ovra_test_word_adapter>"
    OVRA_TEST_PLUGIN "$<TARGET_FILE:ovra_test_plugin>")
