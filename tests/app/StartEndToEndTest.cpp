// How the programs start and end as launchers, desktops and terminals start them: a second start that
// hands over or says why once, two starts at once, a running Lumivo that does not answer, the standard
// descriptors closed, and the session bus going away under a running Lumivo.
#include "EndToEndSupport.h"

#include "app/ApplicationBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <array>
#include <csignal>
#include <memory>
#include <unistd.h>

using end_to_end::ApplicationTest;
using end_to_end::applicationNameFree;
using end_to_end::applicationOnBus;
using end_to_end::catchesTermination;
using end_to_end::lumivo;
using end_to_end::waitFor;

namespace {

// The lines a start said of its own, not those of the libraries it loads.
QStringList ownLines(const QByteArray& err)
{
    return QString::fromUtf8(err).split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^Lumivo: ")));
}

// A sanitizer's report ends a program with status 1 too, which a refused start also ends with.
bool sanitizerReported(const QByteArray& err)
{
    return err.contains("Sanitizer") || err.contains("runtime error:");
}

// Runs `program` to its end while this process serves its loop (the running Lumivo may need the test's
// bus); false when it did not end within the deadline.
bool runToEnd(QProcess& program, int ms = 60000)
{
    const bool ended = waitFor([&program] { return program.state() == QProcess::NotRunning; }, ms);
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    return ended;
}

// Where descriptor `fd` of process `pid` leads.
QString descriptorTarget(qint64 pid, int fd)
{
    return QFileInfo(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(fd)).symLinkTarget();
}

bool standardDescriptorsAreDevNull(qint64 pid)
{
    for (int fd = 0; fd <= 2; ++fd)
        if (descriptorTarget(pid, fd) != QLatin1String("/dev/null"))
            return false;
    return true;
}

// Starts the program with descriptors 0, 1 and 2 closed, as some launchers and daemons start programs.
void closeStandardDescriptors(QProcess& program)
{
    program.setChildProcessModifier([] {
        ::close(0);
        ::close(1);
        ::close(2);
    });
}

class StartEndToEndTest : public ApplicationTest {
protected:
    QByteArray machineDescription() const override { return {}; }
    QByteArray settingsDocument() const override
    {
        return R"({"com_lumivo_onboardingCompleted": true, "com_lumivo_analyticsEnabledPreference": false})";
    }

    // A second start with `links`, run to its end: its exit status (-1 when ended by a signal) and stderr.
    std::pair<int, QByteArray> startAgain(const QStringList& links)
    {
        QProcess second;
        second.setProcessEnvironment(app.processEnvironment());
        second.start(QStringLiteral(LUMIVO_APP), links);
        if (!runToEnd(second))
            return {-2, "did not end"};
        return {second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1, second.readAllStandardError()};
    }

    QString console;
    // The running Lumivo's console so far.
    const QString& readConsole()
    {
        console += QString::fromUtf8(app.readAll());
        return console;
    }
};

// 300 links are more than one request carries: each start says so once, hands nothing over and builds
// nothing, and ends with 1 (never aborts).
TEST_F(StartEndToEndTest, ASecondStartWithTooManyLinksSaysWhyOnce)
{
    QStringList links;
    for (int i = 0; i < 300; ++i)
        links.append(QStringLiteral("lumivo://activate-preset?name=Preset%20%1").arg(i));
    for (int attempt = 0; attempt < 10; ++attempt) {
        SCOPED_TRACE(attempt);
        const auto [status, err] = startAgain(links);
        EXPECT_EQ(status, 1) << err.toStdString();
        EXPECT_FALSE(sanitizerReported(err)) << err.toStdString();
        EXPECT_EQ(ownLines(err).join(QLatin1Char('\n')).toStdString(),
                  "Lumivo: nothing handed over: Lumivo takes at most 256 links at once (300 given)")
            << err.toStdString();
        if (HasFailure())
            return;
    }
    EXPECT_FALSE(readConsole().contains(QLatin1String("Handling deeplink:"))) << console.toStdString();
}

// A Lumivo that is stopped (hung) is said not to answer within a few seconds, once, with status 1.
TEST_F(StartEndToEndTest, ASecondStartToAStoppedLumivoSaysItDoesNotAnswer)
{
    ::kill(pid_t(app.processId()), SIGSTOP);
    const auto [status, err] = startAgain({QStringLiteral("lumivo://activate-preset?name=Work")});
    ::kill(pid_t(app.processId()), SIGCONT);
    EXPECT_EQ(status, 1) << err.toStdString();
    EXPECT_FALSE(sanitizerReported(err)) << err.toStdString();
    EXPECT_EQ(ownLines(err).join(QLatin1Char('\n')).toStdString(), "Lumivo: the running Lumivo does not answer") << err.toStdString();
}

// Lumivo quitting: its loop has ended and its monitors' writes drain, while it still holds the name and
// answers every call that Lumivo is quitting. A start with a link reached it: it says that Lumivo is
// quitting, as the tool does, and ends with 1.
class StartDuringQuitTest : public StartEndToEndTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(applicationNameFree());
        prepareApp();
    }
};

TEST_F(StartDuringQuitTest, ALinkStartSaysThatLumivoIsQuitting)
{
    ApplicationBus quitting([](const QStringList&, bool) { ADD_FAILURE() << "nothing runs while Lumivo quits"; });
    ASSERT_EQ(quitting.registerOnBus(), ApplicationBus::Registration::registered);
    quitting.service().refuseAllWhileQuitting();

    const auto [status, err] = startAgain({QStringLiteral("lumivo://activate-preset?name=Work")});
    EXPECT_EQ(status, 1) << err.toStdString();
    EXPECT_FALSE(sanitizerReported(err)) << err.toStdString();
    EXPECT_EQ(ownLines(err).join(QLatin1Char('\n')).toStdString(), "Lumivo: Lumivo is quitting.") << err.toStdString();
    const end_to_end::ToolRun list = lumivo({QStringLiteral("list")});
    EXPECT_EQ(list.exitCode, 1);
    EXPECT_EQ(list.err.toStdString(), "Error: Lumivo is quitting.\n");
}

// Lumivo with descriptors 0-2 closed runs on /dev/null and answers; so does the tool, and the widget runs
// on /dev/null too, until told to end.
TEST_F(StartEndToEndTest, ProgramsStartedWithStandardDescriptorsClosedRun)
{
    stopApp();
    ASSERT_FALSE(applicationOnBus());
    QProcess closedApp;
    closedApp.setProcessEnvironment(app.processEnvironment());
    closeStandardDescriptors(closedApp);
    closedApp.start(QStringLiteral(LUMIVO_APP), {});
    ASSERT_TRUE(closedApp.waitForStarted());
    ASSERT_TRUE(waitFor(applicationOnBus)) << "exit status " << closedApp.exitCode();
    EXPECT_TRUE(standardDescriptorsAreDevNull(closedApp.processId()));
    // Its console lines (the start's, each request's) go to /dev/null, not into its quit-signal pair.
    for (int ask = 0; ask < 3; ++ask) {
        const end_to_end::ToolRun version = lumivo({QStringLiteral("version"), QStringLiteral("--json")});
        EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
        EXPECT_FALSE(version.out.contains(QLatin1String("not running"))) << version.out.toStdString();
    }
    EXPECT_EQ(closedApp.state(), QProcess::Running);

    // The tool, with nothing to print to, still asks and reads the answer.
    QProcess tool;
    closeStandardDescriptors(tool);
    tool.start(QStringLiteral(LUMIVO_TOOL), {QStringLiteral("version")});
    ASSERT_TRUE(runToEnd(tool));
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 0);

    QProcess widget;
    widget.setProcessEnvironment(app.processEnvironment());
    closeStandardDescriptors(widget);
    widget.start(QStringLiteral(LUMIVO_WIDGET), {});
    ASSERT_TRUE(widget.waitForStarted());
    EXPECT_TRUE(waitFor([&widget] { return standardDescriptorsAreDevNull(widget.processId()); }));
    ASSERT_TRUE(waitFor([&widget] { return catchesTermination(widget.processId()); }));
    EXPECT_EQ(widget.state(), QProcess::Running);
    widget.terminate();
    ASSERT_TRUE(runToEnd(widget));
    EXPECT_EQ(widget.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(widget.exitCode(), 0);

    closedApp.terminate();
    ASSERT_TRUE(runToEnd(closedApp));
    EXPECT_EQ(closedApp.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(closedApp.exitCode(), 0);
    waitFor([] { return !applicationOnBus(); }, 5000);
}

// Two starts with a link at the same moment, none running: one runs and the other hands its link to
// it, or says once why it could not; neither aborts. The one that runs then ends in order.
class StartRaceTest : public StartEndToEndTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(applicationNameFree());
        prepareApp();
    }
};

TEST_F(StartRaceTest, TwoStartsAtOnceEndWithoutAnAbort)
{
    const QString link = QStringLiteral("lumivo://activate-preset?name=Nothing%20Here");
    for (int attempt = 0; attempt < 6; ++attempt) {
        SCOPED_TRACE(attempt);
        std::array<std::unique_ptr<QProcess>, 2> starts;
        for (auto& start : starts) {
            start = std::make_unique<QProcess>();
            start->setProcessEnvironment(app.processEnvironment());
        }
        for (auto& start : starts)
            start->start(QStringLiteral(LUMIVO_APP), {link});
        // The one that hands over ends by itself; the one that took the name runs on.
        QProcess* running = nullptr;
        QProcess* handing = nullptr;
        ASSERT_TRUE(waitFor([&] {
            for (int i = 0; i < 2; ++i)
                if (starts[i]->state() == QProcess::NotRunning) {
                    handing = starts[i].get();
                    running = starts[1 - i].get();
                    return true;
                }
            return false;
        }, 60000));
        const QByteArray err = handing->readAllStandardError();
        ASSERT_EQ(handing->exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_FALSE(sanitizerReported(err)) << err.toStdString();
        const QStringList said = ownLines(err);
        if (handing->exitCode() == 0) {
            EXPECT_EQ(QString::fromUtf8(handing->readAllStandardOutput()), QStringLiteral("Lumivo is already running.\n"));
            EXPECT_TRUE(said.isEmpty()) << err.toStdString();
            // Both links reach the one running: its own and the one handed over.
            QString console;
            EXPECT_TRUE(waitFor([&] {
                console += QString::fromUtf8(running->readAllStandardOutput());
                return console.count(QStringLiteral("Handling deeplink:  ") + link) == 2;
            })) << console.toStdString();
        } else {
            EXPECT_EQ(handing->exitCode(), 1) << err.toStdString();
            EXPECT_EQ(said.size(), 1) << err.toStdString();
        }
        ASSERT_TRUE(waitFor(applicationOnBus));
        running->terminate();
        ASSERT_TRUE(runToEnd(*running));
        EXPECT_EQ(running->exitStatus(), QProcess::NormalExit) << running->readAllStandardError().toStdString();
        EXPECT_EQ(running->exitCode(), 0);
        ASSERT_TRUE(waitFor([] { return !applicationOnBus(); }));
        if (HasFailure())
            return;
    }
}

// A machine description whose file name holds a terminal's control sequences (a title change, a colour,
// a bell): the start-up line spells them, as every console line spells outside text.
class OddMachinePathTest : public StartEndToEndTest {
protected:
    OddMachinePathTest() : machinePath(dir.path() + QString::fromUtf8("/desk\x1b]0;title\x07\x1b[31mRED\x07.json")) {}
    void SetUp() override
    {
        QFile description(machinePath);
        ASSERT_TRUE(description.open(QIODevice::WriteOnly));
        description.write(R"({"architecture": "x86_64", "displays": []})");
        description.close();
        StartEndToEndTest::SetUp();
    }
    void addEnvironment(QProcessEnvironment& env) const override { env.insert(QStringLiteral("LUMIVO_MACHINE"), machinePath); }

    const QString machinePath;
};

TEST_F(OddMachinePathTest, TheStartLineSpellsThePath)
{
    ASSERT_TRUE(waitFor([this] { return readConsole().contains(QLatin1String("Lumivo is running on")); })) << console.toStdString();
    EXPECT_FALSE(console.contains(QChar(0x1b))) << console.toStdString();
    EXPECT_FALSE(console.contains(QChar(0x07))) << console.toStdString();
    EXPECT_TRUE(console.contains(QLatin1String("/desk\\u001B]0;title\\u0007\\u001B[31mRED\\u0007.json (x86_64, OS ")))
        << console.toStdString();
}

// A private session bus of the test's own, with a policy that the test writes.
class OwnBusTest : public StartEndToEndTest {
protected:
    // A session bus on which every connection may own any name, or any but com.orvel.Lumivo.
    static QByteArray busConfiguration(bool refusingLumivo)
    {
        return QByteArrayLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig>\n"
                                 "  <type>session</type>\n"
                                 "  <listen>unix:tmpdir=/tmp</listen>\n"
                                 "  <auth>EXTERNAL</auth>\n"
                                 "  <policy context=\"default\">\n"
                                 "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                 "    <allow eavesdrop=\"true\"/>\n"
                                 "    <allow own=\"*\"/>\n")
            + (refusingLumivo ? QByteArrayLiteral("    <deny own=\"com.orvel.Lumivo\"/>\n") : QByteArray())
            + QByteArrayLiteral("  </policy>\n</busconfig>\n");
    }

    // Starts the daemon with `configuration` (the system's session bus configuration when empty) and
    // prepares the application for it.
    void startBus(const QByteArray& configuration)
    {
        QString config = QStringLiteral("--session");
        if (!configuration.isEmpty()) {
            config = QStringLiteral("--config-file=") + dir.path() + QStringLiteral("/bus.conf");
            QFile file(dir.path() + QStringLiteral("/bus.conf"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(configuration);
            file.close();
        }
        daemon.start(QStringLiteral("dbus-daemon"), {config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(daemon.waitForStarted());
        ASSERT_TRUE(waitFor([this] { return daemon.canReadLine(); })) << daemon.readAllStandardError().toStdString();
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        prepareApp();
        QProcessEnvironment env = app.processEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        app.setProcessEnvironment(env);
    }
    void SetUp() override { ASSERT_TRUE(applicationNameFree()); }
    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("own-bus-test"));
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished();
        }
        daemon.kill();
        daemon.waitForFinished();
    }

    // Each start, with links and without, ends with 1 and says one line, which begins with `words`.
    void expectEachStartSays(const QString& words)
    {
        for (const QStringList& links : {QStringList{}, QStringList{QStringLiteral("lumivo://activate-preset?name=Work")}}) {
            SCOPED_TRACE(links.join(QLatin1Char(' ')).toStdString());
            const auto [status, err] = startAgain(links);
            EXPECT_EQ(status, 1) << err.toStdString();
            EXPECT_FALSE(sanitizerReported(err)) << err.toStdString();
            const QStringList said = ownLines(err);
            ASSERT_EQ(said.size(), 1) << err.toStdString();
            EXPECT_TRUE(said.front().startsWith(words)) << err.toStdString();
        }
    }

    QProcess daemon;
    QString address;
};

// A bus that will not let any program own Lumivo's name: a start says so, naming the name, and ends with
// 1; it does not blame a running Lumivo, for there is none.
TEST_F(OwnBusTest, ABusThatRefusesTheNameIsSaidToRefuseIt)
{
    startBus(busConfiguration(true));
    expectEachStartSays(QStringLiteral("Lumivo: the session bus refuses Lumivo the name com.orvel.Lumivo: "));
}

// Another program holds the name: a start says so, and does not call it Lumivo; the tool says the same.
TEST_F(OwnBusTest, AnotherProgramHoldingTheNameIsNotCalledLumivo)
{
    startBus(busConfiguration(false));
    QDBusConnection other = QDBusConnection::connectToBus(address, QStringLiteral("own-bus-test"));
    ASSERT_TRUE(other.isConnected());
    ASSERT_TRUE(other.registerService(QStringLiteral("com.orvel.Lumivo")));
    expectEachStartSays(QStringLiteral("Lumivo: another program holds the name com.orvel.Lumivo on the session bus: "));

    const auto [status, err] = startAgain({QStringLiteral("lumivo://activate-preset?name=Work")});
    const QString said = ownLines(err).value(0);
    ASSERT_TRUE(said.startsWith(QStringLiteral("Lumivo: "))) << err.toStdString();
    QProcess tool;
    tool.setProcessEnvironment(app.processEnvironment());
    tool.start(QStringLiteral(LUMIVO_TOOL), {QStringLiteral("list")});
    ASSERT_TRUE(runToEnd(tool));
    EXPECT_EQ(tool.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(tool.readAllStandardError()).toStdString(),
              "Error: " + said.mid(QStringLiteral("Lumivo: ").size()).toStdString() + "\n");
}

// The session bus's daemon ends under a running Lumivo: it says the bus was lost and ends in order, with
// status 1, so that the next start is the only one.
class SessionBusLostTest : public OwnBusTest {
protected:
    void SetUp() override
    {
        OwnBusTest::SetUp();
        startBus({});
        launchApp();
        const QDBusConnection own = QDBusConnection::connectToBus(address, QStringLiteral("own-bus-test"));
        ASSERT_TRUE(own.isConnected());
        ASSERT_TRUE(waitFor([&own] { return own.interface()->isServiceRegistered(QStringLiteral("com.orvel.Lumivo")).value(); }))
            << app.readAllStandardError().toStdString();
    }
};

TEST_F(SessionBusLostTest, LumivoSaysTheBusWasLostAndEndsInOrder)
{
    daemon.terminate();
    ASSERT_TRUE(daemon.waitForFinished());
    ASSERT_TRUE(runToEnd(app, 30000)) << "Lumivo runs on without its bus";
    const QByteArray err = app.readAll(); // its standard output and error, merged
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(app.exitCode(), 1) << err.toStdString();
    EXPECT_FALSE(sanitizerReported(err)) << err.toStdString();
    EXPECT_EQ(ownLines(err).join(QLatin1Char('\n')).toStdString(), "Lumivo: the session bus was lost; quitting.") << err.toStdString();
}

} // namespace
