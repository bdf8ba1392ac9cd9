# End to end over the session bus: the built program driven by a
# python3-dbus client under a session bus of its own (dbus-run-session),
# activation after REGSERVER included (Debian's python3 with python3-dbus,
# python3-gi and dbus-daemon).
add_dependencies(test_TLB ovra)
add_test(NAME AutomationEndToEnd.Python3DbusOnTheHeadlessProgram
         COMMAND dbus-run-session -- /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e_automation.py $<TARGET_FILE:ovra>)
set_tests_properties(AutomationEndToEnd.Python3DbusOnTheHeadlessProgram PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600)

# The state saved through MMEMory in one program and loaded in a fresh one,
# the display settings it carries, names outside the program folder, and
# SYSTem TERMinate ending both programs.
add_test(NAME AutomationEndToEnd.StateFilesAndTerminateOverTheBus
         COMMAND dbus-run-session -- /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e_files_automation.py $<TARGET_FILE:ovra>)
set_tests_properties(AutomationEndToEnd.StateFilesAndTerminateOverTheBus PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600)
