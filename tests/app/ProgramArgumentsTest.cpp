// The application program run as a user would run it, with arguments.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <vector>

namespace {

// Each case runs the built program with its own arguments and checks the exit code, the start of
// stdout and the whole of stderr. --help is taken even after a link, but --help=yes, -h and Qt's
// -platform option are all refused.
TEST(ProgramArgumentsTest, OnlyLinksHelpAndVersionAreTaken)
{
    const QString usage = QStringLiteral("Usage: Lumivo [--help | --version | lumivo:LINK...]\n");
    // The expected stderr for a refused argument is the refusal line followed by the usage line.
    const auto refused = [&usage](const char* arg) { return QStringLiteral("Lumivo: not a lumivo: link: %1\n").arg(QString::fromUtf8(arg)) + usage; };
    struct Case {
        QStringList args;
        int exitCode;
        QString outStart;
        QString err;
    };
    // In the long case, "--" plus 398 x's makes 400 characters; the program echoes only the first
    // 300 ("--" plus 298 x's), then an ellipsis and the full length.
    const std::vector<Case> cases{
        {{QStringLiteral("--help")}, 0, QStringLiteral("Usage: Lumivo [--help"), QString()},
        {{QStringLiteral("lumivo://activate-preset?name=Work"), QStringLiteral("--help")}, 0, QStringLiteral("Usage: Lumivo [--help"), QString()},
        {{QStringLiteral("--version")}, 0, QStringLiteral("Lumivo " LUMIVO_VERSION " (" LUMIVO_BUILD ")\n"), QString()},
        {{QStringLiteral("--bogus")}, 64, QString(), refused("--bogus")},
        {{QStringLiteral("-h")}, 64, QString(), refused("-h")},
        {{QStringLiteral("-platform"), QStringLiteral("offscreen")}, 64, QString(), refused("-platform")},
        {{QStringLiteral("https://example.com/lumivo:")}, 64, QString(), refused("https://example.com/lumivo:")},
        {{QStringLiteral("notes.txt")}, 64, QString(), refused("notes.txt")},
        {{QStringLiteral("LUMIVO://cli/list"), QStringLiteral("--help=yes")}, 64, QString(), refused("--help=yes")},
        // A bad argument is echoed spelled, so it cannot steer the terminal, and cut when long.
        {{QStringLiteral(u"--x\x1B]0;TITLE\x07\u202Eyad")}, 64, QString(), refused("--x\\u001B]0;TITLE\\u0007\\u202Eyad")},
        {{QStringLiteral("--") + QString(398, QLatin1Char('x'))}, 64, QString(),
         QStringLiteral(u"Lumivo: not a lumivo: link: --%1\u2026 (400 characters)\n").arg(QString(298, QLatin1Char('x'))) + usage},
    };
    for (const Case& c : cases) {
        // No bus and settings of its own: a program that started anyway would reach nothing of the user's.
        QTemporaryDir home;
        // The program gets a copy of the environment with no session bus, a temporary config and
        // state home, and the offscreen platform.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
        env.insert(QStringLiteral("XDG_STATE_HOME"), home.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(LUMIVO_APP), c.args);
        const std::string what = c.args.join(QLatin1Char(' ')).toStdString();
        const bool ended = program.waitForFinished(10000);
        // A program still running after 10 seconds is killed and reaped before the assertion stops
        // the loop, so no process is left behind.
        if (!ended) {
            program.kill();
            program.waitForFinished();
        }
        ASSERT_TRUE(ended) << what << ": the program started instead of answering";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << what;
        EXPECT_EQ(program.exitCode(), c.exitCode) << what;
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        // An empty outStart means stdout must be empty; otherwise only the start is compared,
        // because the help text goes on past the usage line.
        if (c.outStart.isEmpty()) {
            EXPECT_EQ(out, QString()) << what;
        } else {
            EXPECT_TRUE(out.startsWith(c.outStart)) << what << ": " << out.toStdString();
        }
        EXPECT_EQ(QString::fromUtf8(program.readAllStandardError()), c.err) << what;
    }
}

} // namespace
