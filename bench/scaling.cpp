// How the application's cost grows with the number of displays. Machines of 2, 5, 9 and 17 displays (a
// built-in panel and DDC monitors) on both architectures; on each the application is started, and then
// `lumivo set --all --brightness` is run many times. Per machine: the application's own CPU time per
// `set --all`, the wall time of `set --all`, and the wall time of a `lumivo version` started while a
// `set --all` runs, each beside `lumivo --version` (the tool's own start-up) in the same run.
// Then, once, a second start of the application (which only toggles the running one's panel) beside
// `Lumivo --version`.
//
// Goals: CPU per `set --all` with 17 displays at most 9 x the 2-display figure; `version` during
// `set --all` at most 3 x the tool's start-up; `set --all` with 17 x86_64 monitors at most 3 x; a second
// start at most 1.5 x `Lumivo --version`; at most 6 wake-ups of the application's main thread in the 2 s
// after one `set --all` with the panel closed, as after a `get`.
//
// Usage: bench_scaling [runs]   (run it under a session bus: dbus-run-session -- ...)
// The last line: `17 displays x86_64: set --all N x, version during it M x, app CPU K ms, wake-ups W`.
#include "bench/BenchSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

// A built-in panel and `displays - 1` DDC monitors, each with an identity of its own.
QByteArray machine(int displays, const char* architecture)
{
    const bool intel = QByteArray(architecture) == "x86_64";
    const QString gpu = intel ? QStringLiteral("Intel Iris") : QStringLiteral("Apple M2 Pro");
    QJsonArray list{QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("builtIn"), true}, {QStringLiteral("main"), true},
                                {QStringLiteral("vendor"), 1552}, {QStringLiteral("model"), 41036},
                                {QStringLiteral("uuid"), QStringLiteral("37D8832A-2D66-02CA-B9F7-8F30A301B230")},
                                {QStringLiteral("productName"), QStringLiteral("Color LCD")}, {QStringLiteral("gpu"), gpu}}};
    for (int i = 2; i <= displays; ++i)
        list.append(QJsonObject{
            {QStringLiteral("id"), i},
            {QStringLiteral("vendor"), 4268},
            {QStringLiteral("model"), 41000 + i},
            {QStringLiteral("serial"), 900000 + i},
            {QStringLiteral("uuid"), QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-%1").arg(i, 12, 10, QLatin1Char('0'))},
            {QStringLiteral("productName"), QStringLiteral("Monitor %1").arg(i)},
            {QStringLiteral("bounds"), QJsonObject{{QStringLiteral("x"), 1512 + (i - 2) * 1920}, {QStringLiteral("y"), 0},
                                                   {QStringLiteral("width"), 1920}, {QStringLiteral("height"), 1080}}},
            {QStringLiteral("gpu"), gpu},
            {QStringLiteral("ddc"), QJsonObject{}}});
    return QJsonDocument(QJsonObject{{QStringLiteral("architecture"), QString::fromLatin1(architecture)},
                                     {QStringLiteral("displays"), list}})
        .toJson(QJsonDocument::Compact);
}

// CPU time (user + system) the process used so far, in ms.
double cpuMilliseconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Times the process's main thread gave up the processor of its own accord: each is followed by one wake-up.
long long mainThreadWakeups(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/task/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return 0;
}

struct Timed {
    double ms = 0;
    bool ok = false;
};

Timed run(const QString& program, const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    process.waitForFinished(60000);
    return {double(timer.nsecsElapsed()) / 1e6, process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0};
}

struct Figures {
    double toolStart = 0;
    double setAll = 0;
    double versionDuring = 0;
    double cpuPerSet = 0;
    double secondStart = 0; // 0 when not measured
    double appVersion = 0;
    double wakeupsAfterSet = 0; // of the application's main thread, in the 2 s after the tool returned
    double wakeupsAfterGet = 0;
};

// The application on its own machine and settings, for as long as the object lives.
class Running {
public:
    Running(const QString& bin, const QByteArray& description)
    {
        QDir().mkpath(m_dir.path() + QStringLiteral("/config/lumivo"));
        QFile machineFile(m_dir.path() + QStringLiteral("/machine.json"));
        machineFile.open(QIODevice::WriteOnly);
        machineFile.write(description);
        machineFile.close();
        QFile settings(m_dir.path() + QStringLiteral("/config/lumivo/com.orvel.Lumivo.json"));
        settings.open(QIODevice::WriteOnly);
        settings.write(R"({"com_lumivo_onboardingCompleted": true, "com_lumivo_analyticsEnabledPreference": false})");
        settings.close();
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUMIVO_MACHINE"), machineFile.fileName());
        env.remove(QStringLiteral("LUMIVO_SIM_TRACE"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), m_dir.path() + QStringLiteral("/state"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        app.setProcessEnvironment(env);
        app.setStandardOutputFile(QProcess::nullDevice());
        app.setStandardErrorFile(QProcess::nullDevice());
        app.start(bin + QStringLiteral("/Lumivo"), {});
    }
    ~Running()
    {
        app.terminate();
        app.waitForFinished(10000);
        bench::serveUntil([] { return !bench::applicationRunning(); }, 5000);
    }

    QProcess app;
    QProcessEnvironment env;

private:
    QTemporaryDir m_dir;
};

std::optional<Figures> measure(const QString& bin, int displays, const char* architecture, int runs, bool secondStart, QString* error)
{
    Running running(bin, machine(displays, architecture));
    const QString tool = bin + QStringLiteral("/lumivo");
    if (!bench::serveUntil(bench::applicationRunning, 15000)) {
        *error = QStringLiteral("Lumivo did not take its bus name");
        return std::nullopt;
    }
    // Ready once every display is listed (discovery reads the monitors first).
    const bool listed = bench::serveUntil(
        [&] {
            QProcess list;
            list.start(tool, {QStringLiteral("list"), QStringLiteral("--json")});
            list.waitForFinished(30000);
            return QJsonDocument::fromJson(list.readAllStandardOutput()).array().size() == displays;
        },
        30000);
    if (!listed) {
        *error = QStringLiteral("`lumivo list` never listed %1 displays").arg(displays);
        return std::nullopt;
    }

    std::vector<double> toolStarts, sets, versions;
    bool ok = true;
    const qint64 pid = running.app.processId();
    double cpu = 0;
    for (int i = 0; i < runs; ++i) {
        const Timed start = run(tool, {QStringLiteral("--version")});
        toolStarts.push_back(start.ms);
        ok = ok && start.ok;
        const QStringList set{QStringLiteral("set"), QStringLiteral("--all"), QStringLiteral("--brightness"), QString::number(30 + i % 2)};
        const double before = cpuMilliseconds(pid);
        const Timed timed = run(tool, set);
        cpu += cpuMilliseconds(pid) - before;
        sets.push_back(timed.ms);
        ok = ok && timed.ok;

        // A `version` started just after a `set --all`.
        QProcess setAll;
        setAll.start(tool, {QStringLiteral("set"), QStringLiteral("--all"), QStringLiteral("--brightness"), QString::number(40 + i % 2)});
        setAll.waitForStarted();
        const Timed version = run(tool, {QStringLiteral("version")});
        versions.push_back(version.ms);
        ok = ok && version.ok;
        setAll.waitForFinished(60000);
    }
    if (!ok) {
        *error = QStringLiteral("a run of the tool failed");
        return std::nullopt;
    }
    Figures f{bench::median(toolStarts), bench::median(sets), bench::median(versions), cpu / runs, 0, 0, 0, 0};

    // Whatever a request leaves running (animations, timers, posts between threads) wakes the main thread
    // after the reply; the panel stays closed.
    const auto wakeupsAfter = [&](const QStringList& args) {
        QThread::msleep(500); // earlier requests settle first
        const Timed timed = run(tool, args);
        const long long before = mainThreadWakeups(pid);
        QThread::msleep(2000);
        ok = ok && timed.ok;
        return double(mainThreadWakeups(pid) - before);
    };
    std::vector<double> afterSet, afterGet;
    for (int i = 0; i < 3; ++i) {
        afterSet.push_back(wakeupsAfter({QStringLiteral("set"), QStringLiteral("--all"), QStringLiteral("--brightness"),
                                         QString::number(50 + i % 2)}));
        afterGet.push_back(wakeupsAfter({QStringLiteral("get"), QStringLiteral("--all"), QStringLiteral("--brightness")}));
    }
    if (!ok) {
        *error = QStringLiteral("a `set --all` or `get --all` for the wake-ups failed");
        return std::nullopt;
    }
    f.wakeupsAfterSet = bench::median(afterSet);
    f.wakeupsAfterGet = bench::median(afterGet);
    if (secondStart) {
        std::vector<double> seconds, alone;
        for (int i = 0; i < runs; ++i) {
            alone.push_back(run(bin + QStringLiteral("/Lumivo"), {QStringLiteral("--version")}, running.env).ms);
            // Toggles the running one's panel (open, then closed again by the next run).
            seconds.push_back(run(bin + QStringLiteral("/Lumivo"), {}, running.env).ms);
        }
        f.secondStart = bench::median(seconds);
        f.appVersion = bench::median(alone);
    }
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(3, QString::fromLocal8Bit(argv[1]).toInt()) : 15;
    const QString bin = QCoreApplication::applicationDirPath();
    if (!bench::haveSessionBus())
        return 1;
    if (bench::applicationRunning()) {
        std::fprintf(stderr, "Lumivo is already running on this bus.\n");
        return 1;
    }

    std::printf("%-8s %-9s %12s %18s %22s %14s %28s\n", "displays", "arch", "tool start", "set --all", "version during it",
                "app CPU/set", "wake-ups 2 s after set/get");
    std::optional<Figures> last, secondStart;
    for (const char* architecture : {"arm64", "x86_64"}) {
        double cpuOfTwo = 0;
        for (const int displays : {2, 5, 9, 17}) {
            QString error;
            const bool measureSecondStart = displays == 2 && QByteArray(architecture) == "arm64";
            const auto f = measure(bin, displays, architecture, runs, measureSecondStart, &error);
            if (!f) {
                std::fprintf(stderr, "%d displays %s: %s\n", displays, architecture, qPrintable(error));
                return 1;
            }
            if (displays == 2)
                cpuOfTwo = f->cpuPerSet;
            if (measureSecondStart)
                secondStart = f;
            std::printf("%-8d %-9s %9.1f ms %8.1f ms %5.1f x %12.1f ms %5.1f x %8.2f ms (%.1f x 2 displays) %5.0f / %.0f\n",
                        displays, architecture, f->toolStart, f->setAll, f->setAll / f->toolStart, f->versionDuring,
                        f->versionDuring / f->toolStart, f->cpuPerSet, cpuOfTwo > 0 ? f->cpuPerSet / cpuOfTwo : 0.0,
                        f->wakeupsAfterSet, f->wakeupsAfterGet);
            std::fflush(stdout);
            last = f;
        }
    }
    std::printf("\ngoals: app CPU with 17 displays at most 9 x the 2-display figure; version during set --all at most 3 x;\n"
                "       set --all with 17 x86_64 monitors at most 3 x; a second start at most 1.5 x Lumivo --version;\n"
                "       at most 6 main-thread wake-ups in the 2 s after a set --all with the panel closed\n");
    if (secondStart)
        std::printf("second start %.1f ms, Lumivo --version %.1f ms: %.2f x\n", secondStart->secondStart, secondStart->appVersion,
                    secondStart->secondStart / secondStart->appVersion);
    std::printf("17 displays x86_64: set --all %.1f x, version during it %.1f x, app CPU %.1f ms, wake-ups %.0f (get %.0f)\n",
                last->setAll / last->toolStart, last->versionDuring / last->toolStart, last->cpuPerSet, last->wakeupsAfterSet,
                last->wakeupsAfterGet);
    return 0;
}
