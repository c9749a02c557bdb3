#pragma once

#include <chrono>

namespace platform {

// Catches SIGTERM, SIGINT and SIGHUP from here on, without acting on them yet: a signal that comes
// while the program is still starting is kept for `quitOnTerminationSignals`. Call it first thing in main.
void catchTerminationSignals();

// Turns SIGTERM, SIGINT and SIGHUP (also those caught since `catchTerminationSignals`) into an orderly
// quit of the event loop, so that what the application does when it quits still happens when a logout
// or `kill` ends it. Needs the application object; once per process.
void quitOnTerminationSignals();

// Ends the program as a termination signal does, guard included: for a loss it cannot go on without
// (its session bus). Needs quitOnTerminationSignals.
void terminateInOrder();

// Whether a termination signal has come: work that would only hold up the quit is left undone.
bool terminationRequested();

// For a program with nothing to finish on the way out (the widget): when the orderly quit has not ended
// the process `graceSeconds` after a termination signal (its main thread is stuck, say), the process
// ends at once, with the status the signal gives. Once the program exits (main has returned) the quit
// got through and the guard stands down.
void endIfQuitStalls(unsigned graceSeconds);
// The same with a finer grace: the application's orderly quit waits about 1 s at most (for the keyring,
// while the monitor transfers under way end), and a quit signal must still end it within 3 s.
void endIfQuitStalls(std::chrono::milliseconds grace);

} // namespace platform
