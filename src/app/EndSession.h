#pragma once
// The end of the desktop session: the session manager's commit-data
// request (log-out, shutdown) and SIGTERM run the main window's shutdown
// routine at once, as the autosave state and the settings must be on the
// disk before the session ends; SIGTERM then ends the message loop. The
// main window destroyed by another client of the X server ends the
// program the same way (nothing would be left to end it through).
// Installed by the program entry on the GUI thread after the application
// object exists.
void InstallEndSessionHandlers();
// Puts the default signal handling back (tests).
void RemoveEndSessionHandlers();
