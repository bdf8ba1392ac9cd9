# End to end: the program where nobody sees a window. Without a display (or
# with one that never answers) a start invisible, a registration and the
# program a private bus starts for its client run on the offscreen platform
# by themselves, and a plain start ends with a message; a bus-started
# program lives while an SCPI client uses it.
add_test(NAME ShellEndToEnd.HeadlessStartWithoutDisplay
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e_headless_start.py $<TARGET_FILE:ovra>)
# COST: where the build folder has no timings of its own yet (a fresh
# clone, CI), ctest -j starts the tests of highest cost first: the longest
# tests start first, not last behind the others on two cores.
set_tests_properties(ShellEndToEnd.HeadlessStartWithoutDisplay PROPERTIES TIMEOUT 600 COST 70)
# With a DISPLAY that never answers, libdbus tries to find the session bus
# through the X display and keeps a block of that failed attempt until the
# process ends: the suppressions of the programs on a real X server.
if(OVRA_ASAN)
  set_property(TEST ShellEndToEnd.HeadlessStartWithoutDisplay PROPERTY ENVIRONMENT_MODIFICATION
      "LSAN_OPTIONS=string_append::suppressions=${CMAKE_SOURCE_DIR}/tools/sanitizers/lsan-xcb.supp")
endif()
# A test of the program on an X server: skipped where Xvfb is missing (exit
# code 77), except under CI, where it fails; under AddressSanitizer with
# the suppressions of the programs on a real X server (as above).
function(ovra_display_test name)
  add_test(NAME ${name} COMMAND ${ARGN})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
  if(OVRA_ASAN)
    set_property(TEST ${name} PROPERTY ENVIRONMENT_MODIFICATION
        "LSAN_OPTIONS=string_append::suppressions=${CMAKE_SOURCE_DIR}/tools/sanitizers/lsan-xcb.supp")
  endif()
endfunction()
# A program the bus started for a client's object, used over SCPI past the
# object's release: it stays while a connection is open (an operator's
# pause past the wait after the last use included) and ends 10 to 14 s
# after its last client was killed or closed its connection. Two programs,
# side by side: about a minute and a half.
add_test(NAME ShellEndToEnd.BusStartedProgramUsedOverScpiPastItsRelease
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e_headless_start.py $<TARGET_FILE:ovra> release)
set_tests_properties(ShellEndToEnd.BusStartedProgramUsedOverScpiPastItsRelease PROPERTIES TIMEOUT 480 COST 90)
# The program started to show its window on a real X server (Xvfb) named in
# the forms the X library takes: an IPv6 address in brackets, a protocol
# before the host, a display number with a leading zero. Without Xvfb the
# test is skipped, except under CI, where it fails.
ovra_display_test(ShellEndToEnd.EveryFormOfADisplayNameTakesTheDisplay
    dbus-run-session -- /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e_display_names.py $<TARGET_FILE:ovra>)
# A stand-in for the Wayland client library that loads and has none of
# its functions, alone in a folder (LD_LIBRARY_PATH finds it first).
add_library(ovra_test_wayland_stub SHARED ${CMAKE_CURRENT_LIST_DIR}/wayland_stub/WaylandStub.cpp)
set_target_properties(ovra_test_wayland_stub PROPERTIES OUTPUT_NAME wayland-client SUFFIX ".so.0"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/wayland_stub)
add_dependencies(test_app ovra_test_wayland_stub)
# The start waits for its displays as the libraries that draw the window
# do: Xvfb behind a socket that passes connections on at once, after 4 s,
# never, or only the first; Xvfb refusing the program; Wayland sockets that
# close at once or keep silent, a Wayland client library that does not load
# or lacks its functions, weston on its headless back end (also through a
# connection handed over); an X server and a compositor both silent. Each
# group is skipped for its own missing dependency. The cases run side by
# side, about a minute in all.
ovra_display_test(ShellEndToEnd.TheStartWaitsForItsDisplay
    /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e_display_wait.py $<TARGET_FILE:ovra>
    $<TARGET_FILE_DIR:ovra_test_wayland_stub>)
# SIGTERM and Ctrl-C at every moment of the start: 0 to 2 s, as the main
# window appears, while a box of the start is up (a kit file, an autosave
# state cut short; the refused autosave state kept beside it), once the
# program listens, and a second SIGTERM during the ordered end (the program
# held still between the two, so that the second surely comes during the
# end); no temporary file of a write left; on Xvfb with openbox and on the
# offscreen platform; plain, InvisibleMode and started by the bus; SIGINT at
# every stage of a program started with it ignored; SIGTERM and the bus's
# TERMinate while the start's box says that another program holds the SCPI
# port. The lanes run side by side, about a minute in all.
ovra_display_test(ShellEndToEnd.SignalsEndTheProgramAtEveryMomentOfItsStart
    dbus-run-session -- /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e_start_signals.py $<TARGET_FILE:ovra>)
# SIGTERM, or another client's "SYST:TERM", while a remote client's
# measurement waits inside the program (a standard's acquisition under the
# wait form, a single sweep with its "*OPC?" in its line or on a line of
# its own, a wait for a trigger state that does not come, the bus's single
# sweep): the wait ends without its result (the SCPI client reads the
# error that names why and no "1", the bus call fails with the reason) and
# the program ends in order within seconds, headless and on Xvfb with
# openbox. On every road to the end (SIGTERM, SIGINT, "SYST:TERM", the
# bus's TERMinate) a client waiting in a single sweep with 30 lines queued
# behind it and more lines in later writes reads the reply or the error of
# every line it sent. About two minutes.
ovra_display_test(ShellEndToEnd.SigtermEndsTheProgramInOrderDuringARemoteWait
    /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e_end_during_waits.py $<TARGET_FILE:ovra>)
set_tests_properties(ShellEndToEnd.SigtermEndsTheProgramInOrderDuringARemoteWait PROPERTIES COST 80)
