#pragma once
// How the program is ended from outside, from its first instruction to its
// last.
//
// SIGTERM and Ctrl-C (SIGINT): until the program holds something to keep
// (the main window's delayed start-up makes the channel windows and takes
// the autosave state and the settings), a signal ends the process at once
// with the signal's own status: nothing is lost, and no wait of the start
// (for a display, for a restarting predecessor) holds it. From then on a
// signal ends the program in order, wherever it comes, also in a wait
// (a box of the start-up, a dialog, a remote client's measurement):
// nobody is waited for any more (EndWaits, platform/Clock.h), so the boxes
// and forms up close as by the answer that changes nothing and the waits
// return; every event loop ends, and once they have returned to the
// program entry the main window's shutdown routine runs there (autosave
// state and settings on the disk, analyzers disconnected), outside every
// wait, with every module alive. A signal that comes while that end is on
// its way, or after the loop has ended, ends the process at once: no
// signal is dropped. A SIGINT the program was started to ignore (a
// background job, a program the bus started) stays ignored.
//
// The end of the desktop session: the session manager's commit-data
// request (log-out, shutdown) runs the main window's shutdown routine at
// once, as the autosave state and the settings must be on the disk before
// the session ends. The main window destroyed by another client of the X
// server ends the program in order as a signal does (nothing would be left
// to end it through).

// The first instruction of the program: the signals are the program's.
void InstallEndSignals();
// SIGINT reaches the program (it was not started to ignore it) and the
// program has a terminal, where Ctrl-C sends it.
bool EndsOnCtrlC();
// Called by the main window's delayed start-up before it takes what an end
// must keep (the channel windows, the autosave state, the settings, the
// socket): from then on a signal ends the program in order. A signal that
// comes inside the start-up (in its box) ends that box; the start-up goes
// on to its end and the shutdown runs after the loop.
void OrderedEndFromHere();
// Called by the main window's shutdown routine once the autosave state is
// written, before the settings are: where the environment variable
// OVRA_HOLD_END names a FIFO, the end stands still here, so that a test
// knows where the program is when it acts. It opens the FIFO for reading
// (which waits for a writer) and reads until the writer writes or closes
// its end: a test whose open for writing succeeds knows the program stands
// inside its ordered end, and lets it go on by closing the FIFO. A signal
// ends the process there as anywhere else during the end.
void HoldOrderedEndWhereAsked();
// The event loop has ended: a signal ends the process at once.
void EndUnderWay();
// A signal (or the main window's destruction from outside, or a remote
// client) asked for the end: a loop that has not run yet is not entered.
bool EndAsked();
// The end a signal asks for, asked from the event loop that runs now (a
// wait's own, maybe): by the remote "SYST:TERM" and the bus's
// SYSTem.TERMinate, the first signal, the main window's destruction from
// outside. Nobody is waited for any more (the boxes and forms up close as
// by the answer that changes nothing, every wait returns) and every loop
// ends; the main window's shutdown routine runs after the application's
// loop (EndAfterTheLoops, app/ProgramMain.h), outside every wait. From any
// state: also in a box of the start-up, and before the ordered end began
// (the start-up then makes nothing it would have to keep). A signal that
// comes afterwards ends the process at once.
void EndInOrder();
// Back to the state before any end was asked: for a test process that runs
// the program's end more than once, never in the program.
void ForgetEnd();
// Ends every event loop that runs on this thread, the application's own
// included (a quit would first ask the windows to close, which the main
// window refuses until its channel windows exist), and every one started
// before the application's loop has returned. Where none runs, nothing
// happens: an end of loops that do not run yet would end every later one
// at once.
void EndEveryLoop();

// Installed by the program entry on the GUI thread after the application
// object exists, for the rest of the process: where a signal is taken from
// the event loop, the session manager's request and the main window's
// destruction from outside.
void InstallEndSessionHandlers();
