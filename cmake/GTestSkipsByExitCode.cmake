# cmake -D TESTS_FILE=<file> -P GTestSkipsByExitCode.cmake
# Takes GoogleTest discovery's SKIP_REGULAR_EXPRESSION out of the tests file
# it wrote: that expression marks a test skipped whenever its output shows
# "[  SKIPPED ]", also when the process then failed (a leak found at its
# exit, an error exit code), and ctest cannot take it away again. The
# tests' exit code 77 (SKIP_RETURN_CODE) says they skipped instead; see
# ovra_add_gtests in OvraLibrary.cmake.
file(READ "${TESTS_FILE}" text)
string(REPLACE [=[SKIP_REGULAR_EXPRESSION [==[\[  SKIPPED \]]==]]=] "" stripped "${text}")
if(stripped MATCHES "SKIP_REGULAR_EXPRESSION")
  message(FATAL_ERROR "${TESTS_FILE}: GoogleTest's discovery wrote a SKIP_REGULAR_EXPRESSION "
                      "that cmake/GTestSkipsByExitCode.cmake does not know; teach it the new form")
endif()
if(NOT stripped STREQUAL text)
  file(WRITE "${TESTS_FILE}" "${stripped}")
endif()
