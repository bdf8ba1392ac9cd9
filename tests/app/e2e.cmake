# End to end: screen images of the headless program started invisible,
# taken over its socket with pyvisa-py before and after SYST:SHOW.
add_test(NAME ShellEndToEnd.InvisibleProgramImagesMatchItsShownWindow
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e_screen_image.py $<TARGET_FILE:ovra>)
set_tests_properties(ShellEndToEnd.InvisibleProgramImagesMatchItsShownWindow PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
