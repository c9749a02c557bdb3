#include "platform/Termination.h"

#include "platform/StandardDescriptors.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace platform {

namespace {

int g_wake[2] = {-1, -1};
volatile sig_atomic_t g_graceMilliseconds = 0;
volatile sig_atomic_t g_lastSignal = SIGTERM;
volatile sig_atomic_t g_graceRunning = 0;
volatile sig_atomic_t g_signalled = 0;

// Only async-signal-safe work here: a byte the event loop picks up, and perhaps an alarm.
void onTerminationSignal(int signal)
{
    const char byte = 1;
    const ssize_t ignored = ::write(g_wake[1], &byte, 1);
    (void)ignored;
    g_lastSignal = signal;
    g_signalled = 1;
    // The grace runs from the first signal: more of them do not put the end off.
    if (const long grace = g_graceMilliseconds; grace > 0 && !g_graceRunning) {
        g_graceRunning = 1;
        itimerval timer{};
        timer.it_value.tv_sec = grace / 1000;
        timer.it_value.tv_usec = (grace % 1000) * 1000;
        ::setitimer(ITIMER_REAL, &timer, nullptr);
    }
}

void onStalledQuit(int)
{
    ::_exit(128 + g_lastSignal);
}

// Once the program exits, its quit got through: what runs then (library finalizers, a sanitizer's leak
// check) is not a stalled quit.
void standDown()
{
    g_graceMilliseconds = 0;
    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
}

} // namespace

void catchTerminationSignals()
{
    if (g_wake[0] >= 0)
        return;
    // The pair must not stand in for a closed standard output, which the console would write into.
    keepStandardDescriptorsOpen();
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_wake) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

void terminateInOrder()
{
    onTerminationSignal(SIGTERM);
}

bool terminationRequested()
{
    return g_signalled != 0;
}

void endIfQuitStalls(unsigned graceSeconds)
{
    endIfQuitStalls(std::chrono::seconds(graceSeconds));
}

void endIfQuitStalls(std::chrono::milliseconds grace)
{
    struct sigaction action {};
    action.sa_handler = onStalledQuit;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, nullptr);
    g_graceMilliseconds = sig_atomic_t(grace.count());
    static const bool standsDownAtExit = std::atexit(standDown) == 0;
    (void)standsDownAtExit;
}

void quitOnTerminationSignals()
{
    static bool attached = false;
    auto* app = QCoreApplication::instance();
    if (!app || attached)
        return;
    catchTerminationSignals();
    if (g_wake[0] < 0)
        return;
    attached = true;
    // Level-triggered: a signal caught before the event loop ran is acted on as soon as it runs.
    auto* notifier = new QSocketNotifier(g_wake[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
        char drained[16];
        while (::read(g_wake[0], drained, sizeof drained) > 0) {
        }
        QCoreApplication::quit();
    });
}

} // namespace platform
