// The cost of one request through the command-line tool against the running application, beside
// the tool's own start-up: `lumivo get <display> --brightness` and `lumivo --version`, each run many
// times in the same session, medians and their ratio reported. The reply should wake the tool through
// its notification, so the round trip should cost little more than starting the tool.
//
// Usage: bench_cli_roundtrip [runs]   (run it under a session bus: dbus-run-session -- ...)
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include "bench/BenchSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Wall time from launch to exit, process start-up included, waiting at most 30 s. `ok` only ever
// goes from true to false: one failed or abnormal run marks the whole series, but its time is
// still returned and recorded.
double runMilliseconds(const QString& program, const QStringList& args, bool* ok)
{
    QElapsedTimer timer;
    QProcess process;
    timer.start();
    process.start(program, args);
    process.waitForFinished(30000);
    // Nanoseconds over 1e6 keep the fraction, e.g. 12,345,678 ns gives 12.35 ms.
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    *ok = *ok && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // At least 3 runs: an argument of "1", "0" or one that is not a number (toInt gives 0) yields
    // 3; no argument yields 30.
    const int runs = argc > 1 ? std::max(3, QString::fromLocal8Bit(argv[1]).toInt()) : 30;
    const QString bin = QCoreApplication::applicationDirPath();
    if (!bench::haveSessionBus())
        return 1;

    QTemporaryDir dir;
    QFile machine(dir.path() + QStringLiteral("/machine.json"));
    machine.open(QIODevice::WriteOnly);
    // A single DDC-capable external display; its product name is what the `get` runs below
    // address.
    machine.write(R"({"architecture": "x86_64", "displays": [
        {"id": 2, "vendor": 4268, "model": 41350, "serial": 1, "productName": "DELL U2720Q", "ddc": {}, "gpu": "Intel"}]})");
    machine.close();
    QDir().mkpath(dir.path() + QStringLiteral("/config/lumivo"));
    QFile settings(dir.path() + QStringLiteral("/config/lumivo/com.orvel.Lumivo.json"));
    // The settings file sits under the XDG_CONFIG_HOME given to the application below.
    settings.open(QIODevice::WriteOnly);
    settings.write(R"({"com_lumivo_onboardingCompleted": true, "com_lumivo_analyticsEnabledPreference": false})");
    settings.close();

    QProcess lumivoApp;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The machine description and the config and state folders all lie in the temporary directory,
    // so they vanish with it when main returns.
    env.insert(QStringLiteral("LUMIVO_MACHINE"), machine.fileName());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir.path() + QStringLiteral("/state"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    lumivoApp.setProcessEnvironment(env);
    // Only standard output is discarded; standard error still reaches the terminal.
    lumivoApp.setStandardOutputFile(QProcess::nullDevice());
    lumivoApp.start(bin + QStringLiteral("/Lumivo"), {});
    QElapsedTimer wait;
    wait.start();
    // Polls the bus for the name every 20 ms of event serving, giving up after 15 s.
    while (!QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("com.orvel.Lumivo")).value()) {
        if (wait.elapsed() > 15000) {
            std::fprintf(stderr, "Lumivo did not start.\n");
            return 1;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    const QString tool = bin + QStringLiteral("/lumivo");
    bool ok = true;
    std::vector<double> roundTrips, startUps;
    // Both commands alternate within each run, so both medians are taken under the same conditions
    // across the session.
    for (int i = 0; i < runs; ++i) {
        startUps.push_back(runMilliseconds(tool, {QStringLiteral("--version")}, &ok));
        roundTrips.push_back(runMilliseconds(tool, {QStringLiteral("get"), QStringLiteral("DELL U2720Q"), QStringLiteral("--brightness")}, &ok));
    }
    // The application is stopped before `ok` is checked, so a failed run does not leave it
    // running.
    lumivoApp.terminate();
    lumivoApp.waitForFinished(5000);
    if (!ok) {
        std::fprintf(stderr, "A run of the tool failed.\n");
        return 1;
    }
    // bench::median sorts and takes index size/2, the upper middle for even counts: 30 runs take
    // index 15.
    const double roundTrip = bench::median(roundTrips);
    const double startUp = bench::median(startUps);
    std::printf("runs                         %d\n", runs);
    std::printf("lumivo --version (median)    %.2f ms\n", startUp);
    std::printf("lumivo get --brightness      %.2f ms\n", roundTrip);
    // For example, 8 ms start-up and 12 ms round trip print 1.50; the exit code stays 0 whether or
    // not the goal is met.
    std::printf("ratio                        %.2f (goal: at most 2)\n", roundTrip / startUp);
    return 0;
}
