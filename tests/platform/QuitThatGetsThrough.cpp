// A program told to quit that gets through its quit at once, whose work at exit then takes longer than
// the stall guard's grace (as a sanitizer's leak check may). It should end with its own status, 0.
#include "platform/Termination.h"

#include <csignal>
#include <cstdlib>

#include <unistd.h>

int main()
{
    platform::catchTerminationSignals();
    // Registered before the guard, so it runs after the guard's own work at exit, as a sanitizer's does.
    std::atexit([] { ::usleep(600000); });
    platform::endIfQuitStalls(std::chrono::milliseconds(300));
    ::raise(SIGTERM);
    return 0;
}
