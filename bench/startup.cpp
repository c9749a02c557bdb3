// How soon a freshly started Lumivo is useful: from the start of the program to its bus name, to an
// answered `lumivo version` and to the first complete `lumivo list`, both tools started the moment the
// name appears. Runs on the embedded machine with settings of its own in which onboarding is done, so
// every start discovers the displays and reads the monitors.
//
// Goals: `version` within 100 ms of the bus name, the complete `list` within 0.5 s of it. For scale,
// each run also times the tool's own start-up (`lumivo --version`, which asks nobody) once Lumivo quit.
//
// Usage: bench_startup [runs]   (run it under a session bus: dbus-run-session -- ...)
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDir>
#include "bench/BenchSupport.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

// The number of displays the embedded machine presents; a `list --json` reply with any other count
// fails the run.
constexpr int embeddedDisplays = 4;

// The times of one run in milliseconds: busName, version and list are counted from the
// application's start, toolAlone from the standalone tool's own start.
struct Run {
    double busName = 0;
    double version = 0;
    double list = 0;
    double toolAlone = 0;
};



// Starts the application once in a fresh settings home, waits up to 15 s for its bus name, then
// starts both tool queries and waits up to 30 s for both to finish. On any failure it returns
// nullopt with a message in error, and the application is stopped first wherever it had been
// started.
std::optional<Run> measureOnce(const QString& bin, QString* error)
{
    // Removed when the function returns, so each run begins with settings and state of its own.
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + QStringLiteral("/config/lumivo"));
    QFile settings(dir.path() + QStringLiteral("/config/lumivo/com.orvel.Lumivo.json"));
    if (!settings.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write the settings");
        return std::nullopt;
    }
    // Onboarding is marked done so that the start goes straight to discovering the displays and
    // reading the monitors.
    settings.write(R"({"com_lumivo_onboardingCompleted": true, "com_lumivo_analyticsEnabledPreference": false})");
    settings.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LUMIVO_MACHINE")); // the embedded machine
    env.remove(QStringLiteral("LUMIVO_SIM_TRACE"));
    // Both XDG paths point into the temporary directory, where the settings file written above is
    // found.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir.path() + QStringLiteral("/state"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    // Made before the application starts, so the registration cannot be missed; the lambda reads
    // the same clock that starts with the process.
    QDBusServiceWatcher watcher(bench::applicationBusName(), QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForRegistration);
    QElapsedTimer clock;
    std::optional<double> registeredAt;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, [&] { registeredAt = double(clock.nsecsElapsed()) / 1e6; });

    QProcess app;
    app.setProcessEnvironment(env);
    app.setStandardOutputFile(QProcess::nullDevice());
    app.setStandardErrorFile(QProcess::nullDevice());
    clock.start();
    app.start(bin + QStringLiteral("/Lumivo"), {});

    QProcess version, list;
    std::optional<double> versionAt, listAt;
    QObject::connect(&version, &QProcess::finished, [&] { versionAt = double(clock.nsecsElapsed()) / 1e6; });
    QObject::connect(&list, &QProcess::finished, [&] { listAt = double(clock.nsecsElapsed()) / 1e6; });
    // Waits for the process to end and then until no instance is seen on the bus, so the next
    // run's watcher and main's running check do not meet this instance.
    const auto stopApp = [&] {
        app.terminate();
        app.waitForFinished(5000);
        bench::serveUntil([] { return !bench::applicationRunning(); }, 5000);
    };

    if (!bench::serveUntil([&] { return registeredAt.has_value(); }, 15000)) {
        *error = QStringLiteral("Lumivo did not take its bus name");
        stopApp();
        return std::nullopt;
    }
    version.start(bin + QStringLiteral("/lumivo"), {QStringLiteral("version"), QStringLiteral("--json")});
    list.start(bin + QStringLiteral("/lumivo"), {QStringLiteral("list"), QStringLiteral("--json")});
    // The application is stopped whether or not both tools finished, so no instance outlives a
    // failed run.
    const bool answered = bench::serveUntil([&] { return versionAt && listAt; }, 30000);
    stopApp();
    if (!answered) {
        *error = QStringLiteral("a tool did not finish");
        return std::nullopt;
    }

    const QJsonObject versionReply = QJsonDocument::fromJson(version.readAllStandardOutput()).object();
    // A zero exit code is not enough: the reply must also not carry "not running" as its
    // appVersion.
    if (version.exitCode() != 0 || versionReply.value(QStringLiteral("appVersion")).toString() == QLatin1String("not running")) {
        *error = QStringLiteral("`lumivo version` got no answer from the application");
        return std::nullopt;
    }
    const QJsonArray displays = QJsonDocument::fromJson(list.readAllStandardOutput()).array();
    if (list.exitCode() != 0 || displays.size() != embeddedDisplays) {
        *error = QStringLiteral("`lumivo list` listed %1 displays, not %2").arg(displays.size()).arg(embeddedDisplays);
        return std::nullopt;
    }

    // Timed after the application has stopped, so `--version` runs with nobody on the bus; only
    // its elapsed time is kept, and its result is not checked.
    QElapsedTimer alone;
    QProcess tool;
    alone.start();
    tool.start(bin + QStringLiteral("/lumivo"), {QStringLiteral("--version")});
    tool.waitForFinished(30000);
    return Run{*registeredAt, *versionAt, *listAt, double(alone.nsecsElapsed()) / 1e6};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // With no argument there are 5 runs; a non-number or a value below 1 gives 1, because toInt
    // returns 0 when parsing fails.
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;
    // The application and the tool are looked up beside this benchmark's own binary.
    const QString bin = QCoreApplication::applicationDirPath();
    if (!bench::haveSessionBus())
        return 1;
    // A running instance would already own the bus name, so the watcher would never see a
    // registration.
    if (bench::applicationRunning()) {
        std::fprintf(stderr, "Lumivo is already running on this bus.\n");
        return 1;
    }

    std::vector<double> busNames, versions, lists, tools;
    std::printf("%-5s %12s %12s %12s %18s %18s %14s\n", "run", "bus name", "version", "list", "version - name", "list - name",
                "tool alone");
    for (int i = 0; i < runs; ++i) {
        QString error;
        const auto run = measureOnce(bin, &error);
        // The first failing run ends the benchmark, so medians are printed only when every run
        // succeeded.
        if (!run) {
            std::fprintf(stderr, "Run %d: %s\n", i + 1, qPrintable(error));
            return 1;
        }
        busNames.push_back(run->busName);
        // Kept relative to the bus name: with the name at 120 ms and version finished at 180 ms,
        // 60 ms is stored against the 100 ms goal.
        versions.push_back(run->version - run->busName);
        lists.push_back(run->list - run->busName);
        tools.push_back(run->toolAlone);
        std::printf("%-5d %9.1f ms %9.1f ms %9.1f ms %15.1f ms %15.1f ms %11.1f ms\n", i + 1, run->busName, run->version,
                    run->list, run->version - run->busName, run->list - run->busName, run->toolAlone);
    }
    std::printf("\nmedians: bus name %.1f ms after start; after it, version %.1f ms (goal: at most 100), "
                "complete list %.1f ms (goal: at most 500); the tool alone %.1f ms\n",
                bench::median(busNames), bench::median(versions), bench::median(lists), bench::median(tools));
    return 0;
}
