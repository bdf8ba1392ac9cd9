# End to end: the program where nobody sees a window. Started invisible
# without a display it starts on the offscreen platform by itself; a
# registration run on the offscreen platform ends with its message on the
# error output.
add_test(NAME ShellEndToEnd.HeadlessStartWithoutDisplay
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e_headless_start.py $<TARGET_FILE:ovra>)
set_tests_properties(ShellEndToEnd.HeadlessStartWithoutDisplay PROPERTIES TIMEOUT 300)
# With a DISPLAY that never answers, libdbus tries to find the session bus
# through the X display and keeps a block of that failed attempt until the
# process ends: the suppressions of the programs on a real X server.
if(OVRA_ASAN)
  set_property(TEST ShellEndToEnd.HeadlessStartWithoutDisplay PROPERTY ENVIRONMENT_MODIFICATION
      "LSAN_OPTIONS=string_append::suppressions=${CMAKE_SOURCE_DIR}/tools/sanitizers/lsan-xcb.supp")
endif()
