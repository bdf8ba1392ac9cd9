# End to end: the README's set-up commands, pictures, rig file, pyvisa and
# bus examples checked against the built program (pyvisa-py; the bus
# example on a session bus of its own, python3-dbus), the sweeps the trace
# recorder records, calibration files refused on the bus, and a second
# program of the same session, which runs without automation.
add_test(NAME ReadmeEndToEnd.ExamplesRunAgainstTheProgram
         COMMAND dbus-run-session -- /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e_readme.py $<TARGET_FILE:ovra>
                 ${CMAKE_SOURCE_DIR})
set_tests_properties(ReadmeEndToEnd.ExamplesRunAgainstTheProgram PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)

# What the README tells script writers about the instrument's dialect (bus
# trigger passes, scalar transmission, recalled trigger, per-connection
# queues, the listening address, rig device numbers, which errors end a
# line, refused triggers, memory traces from Touchstone files, empty
# answers, refused calibration saves, the folders of bare file names) and
# about the start options against System/Setup.dat, through pyvisa-py.
add_test(NAME ReadmeEndToEnd.DialectFactsHoldForTheProgram
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e_readme_facts.py $<TARGET_FILE:ovra>)
set_tests_properties(ReadmeEndToEnd.DialectFactsHoldForTheProgram PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600)
