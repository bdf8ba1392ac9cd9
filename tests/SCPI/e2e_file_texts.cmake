# End to end: texts with carriage returns, line feeds, tabs and quotes given
# over pyvisa-py and through the automation tree (a session bus of its own,
# python3-dbus) come back from state and kit files, Autosave.cfg and
# CalKit01.dat at the next start; hand-added comments load; a state saved
# under another kind's extension is refused; a state or slot naming a
# fixture network that is gone tells only the SCPI client or bus call that
# loaded it; a fixture network cut short is refused on both roads with the
# reader's reason, naming the line.
add_test(NAME ScpiEndToEnd.TextsCommentsAndNamesOfSavedFiles
         COMMAND dbus-run-session -- /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e_file_texts.py $<TARGET_FILE:ovra>)
set_tests_properties(ScpiEndToEnd.TextsCommentsAndNamesOfSavedFiles PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300 SKIP_RETURN_CODE 77)
