# A small shared library for the library-loading tests. Its path reaches
# the tests as OVRA_TEST_PROCS_LIB.
add_library(ovra_test_procs SHARED ${CMAKE_CURRENT_LIST_DIR}/test_procs/TestProcs.cpp)
add_dependencies(test_core ovra_test_procs)
ovra_test_paths(test_core OVRA_TEST_PROCS_LIB "$<TARGET_FILE:ovra_test_procs>")
