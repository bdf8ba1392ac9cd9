# The printed report against the real office (LibreOffice Writer, headless),
# a test program of its own in a folder of its own (the office's profile
# lies below it), run as one test so that one office serves all of it. It
# ends with the exit code 77, skipped, where the office is not installed.
# The shim stands between the program and the adapter to end or freeze the
# office in the middle of a report.
add_library(ovra_test_word_shim SHARED ${CMAKE_CURRENT_LIST_DIR}/word_office/WordAdapterShim.cpp)
set_target_properties(ovra_test_word_shim PROPERTIES CXX_VISIBILITY_PRESET hidden)
ovra_test_paths(ovra_test_word_shim OVRA_WORD_ADAPTER "$<TARGET_FILE:ovra-word-adapter>")
ovra_write_test_paths(ovra_test_word_shim)
target_link_libraries(ovra_test_word_shim PRIVATE ${CMAKE_DL_LIBS})
add_executable(test_word_office ${CMAKE_CURRENT_LIST_DIR}/word_office/WordOfficeTest.cpp)
set_target_properties(test_word_office PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/word_office)
target_include_directories(test_word_office PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(test_word_office PRIVATE ovra_app ovra_platform_qt ovra_testsupport GTest::gtest ${CMAKE_DL_LIBS})
add_dependencies(test_word_office ovra-word-adapter ovra_test_word_shim)
ovra_test_paths(test_word_office
    OVRA_WORD_ADAPTER "$<TARGET_FILE:ovra-word-adapter>"
    OVRA_WORD_SHIM "$<TARGET_FILE:ovra_test_word_shim>"
    OVRA_OFFICE_TOOL "${CMAKE_CURRENT_LIST_DIR}/word_office/office_tool.py"
    OVRA_PRINT_TEMPLATE "${CMAKE_BINARY_DIR}/Image/PrintTemplate.dotx")
ovra_write_test_paths(test_word_office)
add_test(NAME WordOfficeEndToEnd.ReportsThroughTheHeadlessOffice COMMAND test_word_office)
set_tests_properties(WordOfficeEndToEnd.ReportsThroughTheHeadlessOffice PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" SKIP_RETURN_CODE 77 TIMEOUT 600)
