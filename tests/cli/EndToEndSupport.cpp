#include "EndToEndSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

namespace end_to_end {

ToolRun lumivo(const QStringList& args)
{
    QProcess tool;
    tool.start(QStringLiteral(LUMIVO_TOOL), args);
    // Processing events may notice the exit first, so ask for the state rather than the wait's result.
    while (tool.state() != QProcess::NotRunning) {
        tool.waitForFinished(5);
        QCoreApplication::processEvents();
    }
    return {tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()), QString::fromUtf8(tool.readAllStandardError())};
}

bool busNameOwned(const QString& name)
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value();
}

bool applicationOnBus()
{
    return busNameOwned(QStringLiteral("com.orvel.Lumivo"));
}

bool waitFor(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void ApplicationTest::SetUp()
{
    ASSERT_FALSE(applicationOnBus());
    QFile description(dir.path() + QStringLiteral("/machine.json"));
    ASSERT_TRUE(description.open(QIODevice::WriteOnly));
    description.write(machineDescription());
    description.close();
    QDir().mkpath(dir.path() + QStringLiteral("/config/lumivo"));
    QFile settings(settingsPath());
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(settingsDocument());
    settings.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LUMIVO_MACHINE"), description.fileName());
    env.insert(QStringLiteral("LUMIVO_SIM_TRACE"), tracePath());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir.path() + QStringLiteral("/state"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    addEnvironment(env);
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QStringLiteral(LUMIVO_APP), {});
    ASSERT_TRUE(waitFor(applicationOnBus)) << app.readAll().toStdString();
}

void ApplicationTest::stopApp()
{
    if (app.state() == QProcess::NotRunning)
        return;
    app.terminate();
    app.waitForFinished(15000); // queued writes drain first, which takes long on a loaded machine
    waitFor([] { return !applicationOnBus(); }, 5000);
}

QString ApplicationTest::settingsPath() const
{
    return dir.path() + QStringLiteral("/config/lumivo/com.orvel.Lumivo.json");
}

QString ApplicationTest::tracePath() const
{
    return dir.path() + QStringLiteral("/trace.txt");
}

QString ApplicationTest::trace() const
{
    QFile file(tracePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QStringList ApplicationTest::traceLines() const
{
    return trace().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace end_to_end
