// What a burst of one's own large requests leaves in Lumivo's memory: 6,000 links of 65,000 characters
// (about 390 MB on the bus), sent from one connection without waiting, each answered in time; or a few
// huge calls (five Open calls, each with 700,000 entries of platform data, about 17 MB). Lumivo's resident
// size is read before the burst, at its peak, and a few seconds after the last answer.
//
// Goal: 5 s after the burst, however few its calls, the resident size is within 100 MB of where it
// started; at its peak it stays bounded (what Lumivo holds of unhandled requests is bounded; the rest
// waits on the bus).
//
// Usage: bench_burst_memory [count] [length]   (run it under a session bus: dbus-run-session -- ...)
//        bench_burst_memory huge [count] [entries]
#include "bench/BenchSupport.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <vector>

namespace {

// A figure of /proc/PID/status in MB ("VmRSS", "VmHWM"); -1 when it cannot be read.
double statusMB(qint64 pid, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(QByteArray(field) + ':'))
            return line.mid(qsizetype(qstrlen(field)) + 1).trimmed().split(' ').value(0).toDouble() / 1024;
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!bench::haveSessionBus())
        return 1;
    const bool huge = argc > 1 && qstrcmp(argv[1], "huge") == 0;
    const int first = huge ? 2 : 1;
    const int count = argc > first ? std::atoi(argv[first]) : huge ? 5 : 6000;
    const int length = argc > first + 1 ? std::atoi(argv[first + 1]) : huge ? 700000 : 65000;
    const QString bin = QCoreApplication::applicationDirPath();

    QTemporaryDir dir;
    QDir().mkpath(dir.path() + QStringLiteral("/config/lumivo"));
    QFile settings(dir.path() + QStringLiteral("/config/lumivo/com.orvel.Lumivo.json"));
    if (!settings.open(QIODevice::WriteOnly))
        return 1;
    settings.write(R"({"com_lumivo_onboardingCompleted": true, "com_lumivo_analyticsEnabledPreference": false})");
    settings.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LUMIVO_MACHINE"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir.path() + QStringLiteral("/state"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess lumivo;
    lumivo.setProcessEnvironment(env);
    lumivo.setStandardOutputFile(QProcess::nullDevice());
    lumivo.setStandardErrorFile(QProcess::nullDevice());
    lumivo.start(bin + QStringLiteral("/Lumivo"), {});
    if (!bench::serveUntil(bench::applicationRunning, 15000)) {
        std::fprintf(stderr, "Lumivo did not take its bus name\n");
        return 1;
    }
    // Settled: displays discovered, the first requests served.
    QProcess version;
    version.start(bin + QStringLiteral("/lumivo"), {QStringLiteral("version")});
    version.waitForFinished(30000);
    QThread::sleep(2);
    const qint64 pid = lumivo.processId();
    const double before = statusMB(pid, "VmRSS");

    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString prefix = QStringLiteral("lumivo://activate-preset?name=");
    // Huge: one short link, and `length` entries of platform data.
    const QStringList links{huge ? prefix + QStringLiteral("x")
                                 : prefix + QString(std::max<qsizetype>(0, length - prefix.size()), QLatin1Char('x'))};
    QVariantMap platformData;
    for (int i = 0; huge && i < length; ++i)
        platformData.insert(QStringLiteral("k%1").arg(i, 7, 10, QLatin1Char('0')), i);
    std::vector<QDBusPendingCall> calls;
    calls.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        QDBusMessage call = QDBusMessage::createMethodCall(bench::applicationBusName(), QStringLiteral("/com/orvel/Lumivo"),
                                                           QStringLiteral("org.freedesktop.Application"), QStringLiteral("Open"));
        call.setAutoStartService(false);
        call << links << platformData;
        calls.push_back(bus.asyncCall(call, 600000));
    }
    std::size_t next = 0;
    const bool done = bench::serveUntil(
        [&] {
            while (next < calls.size() && calls[next].isFinished())
                ++next;
            return next == calls.size();
        },
        900000);
    int refused = 0;
    for (const QDBusPendingCall& call : calls)
        refused += call.isError() ? 1 : 0;
    const double peak = statusMB(pid, "VmHWM");
    bench::serveUntil([] { return false; }, 5000);
    const double after = statusMB(pid, "VmRSS");
    lumivo.terminate();
    lumivo.waitForFinished(5000);

    if (huge)
        std::printf("burst: %d calls with %d entries of platform data each, %s, %d refused\n", count, length,
                    done ? "all answered" : "NOT all answered", refused);
    else
        std::printf("burst: %d links of %d characters, %s, %d refused\n", count, length, done ? "all answered" : "NOT all answered",
                    refused);
    std::printf("resident size: %.0f MB before, %.0f MB at its peak, %.0f MB 5 s after the last answer (%+.0f MB; goal within 100 MB)\n",
                before, peak, after, after - before);
    return done && after - before <= 100 ? 0 : 1;
}
