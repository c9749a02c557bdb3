#include "EndToEndSupport.h"

#include "platform/Notifications.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QUuid>

#include <csignal>

namespace end_to_end {
namespace {

// Notes the request of every reply announced on the test's own session bus, and removes those replies
// when it goes: a reply that arrives after its tool gave up stays in /tmp (the application removes it
// a minute later, only if it still runs), and a test leaves nothing behind.
class PostedReplies : public QObject {
    Q_OBJECT
public:
    PostedReplies()
    {
        using Center = platform::DistributedNotificationCenter;
        QDBusConnection::sessionBus().connect(QString(), QString::fromLatin1(Center::objectPath), QString::fromLatin1(Center::interfaceName),
                                              QString::fromLatin1(Center::signalName), this, SLOT(posted(QString)));
    }
    ~PostedReplies() override
    {
        // Notices still on their way from an application that just ended.
        QCoreApplication::processEvents();
        for (const QString& id : std::as_const(m_ids))
            QFile::remove(QStringLiteral("/tmp/lumivo-cli-") + id + QStringLiteral(".json"));
    }

public Q_SLOTS:
    void posted(const QString& name)
    {
        const QString prefix = QStringLiteral("com.orvel.lumivo.cli.response.");
        const QString id = name.mid(prefix.size());
        // Only a request identifier names a file.
        if (name.startsWith(prefix) && !QUuid::fromString(id).isNull() && id.size() == 36)
            m_ids.append(id);
    }

private:
    QStringList m_ids;
};

} // namespace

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

bool applicationNameFree()
{
    return waitFor([] { return !applicationOnBus(); }, 10000);
}

bool catchesTermination(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1u;
    return false;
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

ApplicationTest::ApplicationTest() : m_replies(std::make_unique<PostedReplies>()) {}

void ApplicationTest::SetUp()
{
    ASSERT_TRUE(applicationNameFree());
    prepareApp();
    if (HasFatalFailure())
        return;
    launchApp();
    ASSERT_TRUE(waitFor(applicationOnBus)) << app.readAll().toStdString();
}

void ApplicationTest::TearDown()
{
    stopApp();
    m_replies.reset();
}

void ApplicationTest::prepareApp()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LUMIVO_MACHINE"));
    if (const QByteArray machine = machineDescription(); !machine.isEmpty()) {
        QFile description(dir.path() + QStringLiteral("/machine.json"));
        ASSERT_TRUE(description.open(QIODevice::WriteOnly));
        description.write(machine);
        description.close();
        env.insert(QStringLiteral("LUMIVO_MACHINE"), description.fileName());
    }
    QDir().mkpath(dir.path() + QStringLiteral("/config/lumivo"));
    QFile settings(settingsPath());
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(settingsDocument());
    settings.close();

    env.insert(QStringLiteral("LUMIVO_SIM_TRACE"), tracePath());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir.path() + QStringLiteral("/state"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    addEnvironment(env);
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
}

void ApplicationTest::launchApp()
{
    app.start(QStringLiteral(LUMIVO_APP), {});
    ASSERT_TRUE(app.waitForStarted()) << app.errorString().toStdString();
}

void ApplicationTest::stopApp()
{
    if (app.state() == QProcess::NotRunning)
        return;
    app.terminate();
    expectCleanEnd();
}

void ApplicationTest::expectCleanEnd()
{
    // Queued writes drain first, which takes long on a loaded machine.
    const bool ended = waitFor([this] { return app.state() == QProcess::NotRunning; }, 30000);
    // Its output may go to another process instead (a test's pipe), which leaves nothing to read here.
    const std::string output = app.isReadable() ? app.readAll().toStdString() : std::string();
    if (!ended) {
        ADD_FAILURE() << "the application did not end\n" << output;
        app.kill();
        app.waitForFinished();
    } else {
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << "ended by a signal\n" << output;
        EXPECT_EQ(app.exitCode(), 0) << output;
    }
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

#include "EndToEndSupport.moc"
