#include "platform/Termination.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

int g_wake[2] = {-1, -1};
volatile sig_atomic_t g_graceSeconds = 0;
volatile sig_atomic_t g_lastSignal = SIGTERM;

// Only async-signal-safe work here: a byte the event loop picks up, and perhaps an alarm.
void onTerminationSignal(int signal)
{
    const char byte = 1;
    const ssize_t ignored = ::write(g_wake[1], &byte, 1);
    (void)ignored;
    g_lastSignal = signal;
    if (g_graceSeconds > 0)
        ::alarm(unsigned(g_graceSeconds));
}

void onStalledQuit(int)
{
    ::_exit(128 + g_lastSignal);
}

} // namespace

void catchTerminationSignals()
{
    if (g_wake[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_wake) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

void endIfQuitStalls(unsigned graceSeconds)
{
    struct sigaction action {};
    action.sa_handler = onStalledQuit;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, nullptr);
    g_graceSeconds = sig_atomic_t(graceSeconds);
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
