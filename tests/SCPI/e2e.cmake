# End to end: the built program driven over its socket by pyvisa-py and
# lxi-tools (Debian's python3 with python3-pyvisa-py; lxi-tools).
add_dependencies(test_SCPI ovra)
add_test(NAME ScpiEndToEnd.PyvisaAndLxiOnTheHeadlessProgram
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e_remote.py $<TARGET_FILE:ovra>)
set_tests_properties(ScpiEndToEnd.PyvisaAndLxiOnTheHeadlessProgram PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)

# Stimulus and trace data on a simulated analyzer measuring a known device,
# read in ASCII and in binary blocks through pyvisa-py, and through the
# automation tree on a session bus of its own (python3-dbus).
add_test(NAME ScpiEndToEnd.TraceDataThroughPyvisa
         COMMAND dbus-run-session -- /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e_traces.py $<TARGET_FILE:ovra>)
set_tests_properties(ScpiEndToEnd.TraceDataThroughPyvisa PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)

# Marker search, bandwidth search and limit test on a simulated analyzer
# measuring a known resonator, with the status registers after the sweep,
# through pyvisa-py, and through the automation tree's marker and limit
# objects on a session bus of its own (python3-dbus).
add_test(NAME ScpiEndToEnd.MarkersAndLimitsThroughPyvisa
         COMMAND dbus-run-session -- /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e_analysis.py $<TARGET_FILE:ovra>)
set_tests_properties(ScpiEndToEnd.MarkersAndLimitsThroughPyvisa PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)

# A state saved over SCPI in one program and loaded in a fresh one, the
# files fetched with MMEM:TRAN? compared byte for byte, and SYST:TERM ending
# both programs, through pyvisa-py.
add_test(NAME ScpiEndToEnd.StateFilesAndTransferThroughPyvisa
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e_files.py $<TARGET_FILE:ovra>)
set_tests_properties(ScpiEndToEnd.StateFilesAndTransferThroughPyvisa PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)

# Two-port Touchstone files stored over pyvisa-py and recorded by the sweep
# recorder (switched on through the automation tree on a session bus of its
# own) keep two distinct ports in place, as scikit-rf reads them. Without
# scikit-rf the test is skipped, except under CI, where it fails.
add_test(NAME ScpiEndToEnd.TwoPortTouchstoneOrderAsScikitRfReadsIt
         COMMAND dbus-run-session -- /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e_touchstone_ports.py
                 $<TARGET_FILE:ovra>)
set_tests_properties(ScpiEndToEnd.TwoPortTouchstoneOrderAsScikitRfReadsIt PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300 SKIP_RETURN_CODE 77)

# A full two-port automatic calibration of two simulated analyzers with a
# simulated calibration module over pyvisa-py: the orientation, the
# calibration, and the module's own states read through the correction.
add_test(NAME ScpiEndToEnd.AutomaticCalibrationThroughPyvisa
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e_calibration.py $<TARGET_FILE:ovra>)
set_tests_properties(ScpiEndToEnd.AutomaticCalibrationThroughPyvisa PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)

# Manual one-port and full two-port calibrations of two simulated analyzers
# over pyvisa-py, the standards swapped by rewriting the watched rig file
# between the acquisitions, known devices then measured through the
# corrections; and a one-port calibration through the automation tree on a
# session bus of its own (python3-dbus).
add_test(NAME ScpiEndToEnd.ManualCalibrationsThroughPyvisaAndTheBus
         COMMAND dbus-run-session -- /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e_manual_calibration.py $<TARGET_FILE:ovra>)
set_tests_properties(ScpiEndToEnd.ManualCalibrationsThroughPyvisaAndTheBus PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)

# Two pyvisa-py sessions asking for measurements at once: the reference
# adjustment of one refuses the other's acquisitions, an acquisition of one
# refuses the other's adjustment, and what runs files the right result.
add_test(NAME ScpiEndToEnd.TwoClientsTakeTurnsAtMeasuring
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e_two_clients.py $<TARGET_FILE:ovra>)
set_tests_properties(ScpiEndToEnd.TwoClientsTakeTurnsAtMeasuring PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)

# A single sweep that another client stops (ABOR, INIT:CONT OFF, *RST,
# SYST:PRES, TRIG:SOUR INT) on a realistic-speed analyzer, two pyvisa-py
# clients: the waiting client reads the error naming the command, no "1",
# and no operation-complete bit; one that stops its own sweep reads "1".
# Likewise a wait for the trigger state the client's own sweep brings
# ("*TRG;:TRIG:WAIT WAIT", "INIT;:TRIG:WAIT HOLD"), also where the stop
# leaves the instrument in that state or in one that never brings it.
add_test(NAME ScpiEndToEnd.ASingleSweepAnotherClientStopsSaysWhoStoppedIt
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e_stopped_waits.py $<TARGET_FILE:ovra>)
set_tests_properties(ScpiEndToEnd.ASingleSweepAnotherClientStopsSaysWhoStoppedIt PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)

# A standard's acquisition and another client's wait, either inside the
# other, at realistic speed: each client's answer comes when its own work
# is settled, never at the end of the other's.
add_test(NAME ScpiEndToEnd.AnAcquisitionAndAnotherClientsWaitNeverHoldEachOther
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e_acquisition_waits.py $<TARGET_FILE:ovra>)
set_tests_properties(ScpiEndToEnd.AnAcquisitionAndAnotherClientsWaitNeverHoldEachOther PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)

# A storm of thousands of short connections on the socket of the sweeping
# program: every connection taken at once, closed ones dropped quickly,
# every query answered, no memory left behind.
add_test(NAME ScpiEndToEnd.ConnectionStormCostsNeitherTimeNorMemory
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e_connection_storm.py $<TARGET_FILE:ovra>)
set_tests_properties(ScpiEndToEnd.ConnectionStormCostsNeitherTimeNorMemory PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
if(OVRA_ASAN)
  # The memory is measured with freed blocks reused at once, not held back
  # by AddressSanitizer's quarantine (see tests/app/sustained.cmake).
  set_property(TEST ScpiEndToEnd.ConnectionStormCostsNeitherTimeNorMemory PROPERTY
      ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::quarantine_size_mb=0")
endif()

# Damaged copies of a state file and a kit file the program wrote (cut
# short, one bit changed, empty), loaded over pyvisa-py: a cut copy is
# refused naming the file and changes nothing; the figures are printed.
# Then starts over the files the end writes with a folder, a pipe, garbage
# or a symbolic link of each kind at their names (some twenty starts).
add_test(NAME ScpiEndToEnd.DamagedStateAndKitFilesThroughPyvisa
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e_damaged_files.py $<TARGET_FILE:ovra>)
set_tests_properties(ScpiEndToEnd.DamagedStateAndKitFilesThroughPyvisa PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600 COST 85)

# A user kit file the start cannot read as a kit (binary garbage, a line of
# text, cut short, empty, garbage ending in the end mark): the start names
# it and the copy kept beside it, and the end (SIGTERM, SYST:TERM) leaves
# it byte for byte as it was; through pyvisa-py.
add_test(NAME ScpiEndToEnd.AUserKitFileTheStartCouldNotReadOutlivesTheEnd
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e_user_kit_files.py $<TARGET_FILE:ovra>)
set_tests_properties(ScpiEndToEnd.AUserKitFileTheStartCouldNotReadOutlivesTheEnd PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)

# The frequency offset mode of a channel switched on and set over pyvisa-py
# on two simulated analyzers: the channel's settings, the port frequencies,
# a sweep with the mode on, and the state file's round trip.
add_test(NAME ScpiEndToEnd.FrequencyOffsetThroughPyvisa
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e_frequency_offset.py $<TARGET_FILE:ovra>)
set_tests_properties(ScpiEndToEnd.FrequencyOffsetThroughPyvisa PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)

# Error terms read from a channel calibrated with measured standards and
# written into a second channel over pyvisa-py ("SENS2:CORR:COEF", then
# "COEF:SAVE"), one-port and full two-port: known devices read the same
# through both channels, the refusals name what is missing, the state file
# keeps the calibration; and the same through the automation tree on a
# session bus of its own (python3-dbus).
add_test(NAME ScpiEndToEnd.WrittenErrorTermsCorrectAsTheirCalibration
         COMMAND dbus-run-session -- /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e_written_terms.py $<TARGET_FILE:ovra>)
set_tests_properties(ScpiEndToEnd.WrittenErrorTermsCorrectAsTheirCalibration PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)

# The open and the nothing a memory of the same sweep leaves, through
# pyvisa-py: infinite impedance, minus infinity dB, no phase and no delay.
add_test(NAME ScpiEndToEnd.UnmeasurableValuesThroughPyvisa
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e_unmeasured.py $<TARGET_FILE:ovra>)
set_tests_properties(ScpiEndToEnd.UnmeasurableValuesThroughPyvisa PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
