/*
 * Exercises the application's services against files under temporary directories: telemetry
 * signals sent from several threads, the capped local signals file, the logger's file, update
 * checks and the autostart entry. The fixture runs the clean-defaults setup and then points
 * XDG_STATE_HOME at a directory of its own, where the logger puts its file as one test checks.
 * Telemetry tests install a sink that captures local variables and remove it before those
 * variables go out of scope. Several expectations rest on the store sending "launch" ahead of its
 * first other signal.
 */
#include "TestSupport.h"

#include "app/AppServices.h"
#include "platform/LaunchAtLogin.h"
#include "platform/UpdateManager.h"
#include "core/Logger.h"
#include "core/SettingsKeys.h"
#include "core/TelemetryStore.h"
#include "platform/Analytics.h"
#include "platform/Screens.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace testing_support;

namespace {
class ServicesTest : public CleanDefaultsTest {
protected:
    void SetUp() override
    {
        CleanDefaultsTest::SetUp();
        qputenv("XDG_STATE_HOME", stateHome.path().toUtf8());
    }
    // Removed with the fixture, together with every file written under it.
    QTemporaryDir stateHome;
};
} // namespace

// Eight threads each send a first signal at once, and "launch" must still be delivered exactly
// once.
TEST_F(ServicesTest, FirstSignalsFromTwoThreadsStartTheClientOnce)
{
    std::mutex mutex;
    QStringList sent;
    // The sink runs on the sending threads, so the shared list is only touched under the mutex.
    TelemetryStore::shared().setSink([&](const QString& s, const TelemetryStore::Parameters&) {
        std::lock_guard lock(mutex);
        sent.append(s);
    });
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([i] { TelemetryStore::shared().send(QStringLiteral("signal_%1").arg(i)); });
    for (auto& t : threads)
        t.join();
    // Cleared here because the sink holds references to this test's locals.
    TelemetryStore::shared().setSink(nullptr);
    EXPECT_EQ(sent.count(QStringLiteral("launch")), 1);
    // The eight signals plus one "launch" make 9.
    EXPECT_EQ(sent.size(), 9);
    EXPECT_TRUE(TelemetryStore::shared().initFinished());
}

TEST_F(ServicesTest, AFirstSignalSentWhileLaunchIsOnItsWayWaitsForIt)
{
    // A store of the test's own, so its first send is the one that starts "launch", whatever the
    // shared store has already sent.
    TelemetryStore store;
    std::mutex mutex;
    std::condition_variable arrived;
    QStringList sent;
    std::thread other;
    store.setSink([&](const QString& s, const TelemetryStore::Parameters&) {
        std::unique_lock lock(mutex);
        if (s == QLatin1String("launch")) {
            // Another thread sends its first signal while "launch" is still being delivered, and
            // gets every chance to overtake it.
            other = std::thread([&store] { store.send(QStringLiteral("show_popover")); });
            // The wait releases the mutex for up to 200 ms. If the other thread's signal overtook
            // "launch", it would be appended first and wake this wait, and the check on the first
            // element would fail.
            arrived.wait_for(lock, std::chrono::milliseconds(200), [&] { return !sent.isEmpty(); });
        }
        sent.append(s);
        arrived.notify_all();
    });
    store.send(QStringLiteral("menu_opened"));
    // The thread is only created inside the sink's "launch" branch, so a joinable thread shows
    // that "launch" went through the sink.
    ASSERT_TRUE(other.joinable());
    other.join();
    ASSERT_EQ(sent.size(), 3) << sent.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(sent.first(), QStringLiteral("launch")) << sent.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(sent.contains(QStringLiteral("show_popover")));
    EXPECT_TRUE(sent.contains(QStringLiteral("menu_opened")));
}

TEST_F(ServicesTest, SignalsGoToALocalFileOnlyWhileAllowed)
{
    SettingsKeys::analyticsEnabledPreference().write(false);
    TelemetryStore::shared().send(QStringLiteral("show_popover"));
    EXPECT_FALSE(QFile::exists(platform::analytics::signalsFilePath()));

    SettingsKeys::analyticsEnabledPreference().write(true);
    TelemetryStore::shared().send(QStringLiteral("lumivo_service_command"), {{QStringLiteral("source"), QStringLiteral("cli")}});
    QFile file(platform::analytics::signalsFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Trimming drops the final newline, so the split leaves no empty last element.
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(QJsonDocument::fromJson(lines[0]).object().value(QStringLiteral("signal")).toString(), QStringLiteral("launch"));
    const QJsonObject second = QJsonDocument::fromJson(lines[1]).object();
    EXPECT_EQ(second.value(QStringLiteral("signal")).toString(), QStringLiteral("lumivo_service_command"));
    EXPECT_EQ(second.value(QStringLiteral("parameters")).toObject().value(QStringLiteral("source")).toString(), QStringLiteral("cli"));
    // Only the read bits for group and others are kept, and both must be clear.
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
}

TEST(UsageSignalsCapTest, PastTheCapTheOldestWholeLinesGo)
{
    struct Case {
        const char* name;
        QByteArray contents;
        QByteArray line;
        QByteArray expected;
    };
    // Worked example for the third case: 15 bytes plus 5 is 20, which passes 16. Dropping "1111\n"
    // leaves 15 and dropping "2222\n" leaves 10, which is at most 12, so "3333\n4444\n" is what
    // remains.
    constexpr qint64 cap = 16; // three quarters: 12
    // In the cut-short case, the partial "33" goes first. "1111\n2222\n4444\n" is 15 bytes, still
    // over 12, so "1111\n" goes as well.
    const Case cases[] = {
        {"within the cap: appended", "a\nb\n", "c\n", "a\nb\nc\n"},
        {"up to the cap exactly: appended", "aaa\nbbb\n", "cccc\ndd\n", "aaa\nbbb\ncccc\ndd\n"},
        {"past it: the oldest lines go, down to three quarters", "1111\n2222\n3333\n", "4444\n", "3333\n4444\n"},
        {"a line longer than what is kept goes whole", "xxxxxxxxxxxxxxxxxxxx\n", "new\n", "new\n"},
        {"a last line cut short is no line", "1111\n2222\n33", "4444\n", "2222\n4444\n"},
        {"a new line longer than the cap stays, alone", "a\n", "yyyyyyyyyyyyyyyyyyyy\n", "yyyyyyyyyyyyyyyyyyyy\n"},
        {"an empty file", "", "z\n", "z\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::analytics::appendCapped(c.contents, c.line, cap), c.expected) << c.name;
}

TEST_F(ServicesTest, TheSignalsFileStaysWithinItsCap)
{
    SettingsKeys::analyticsEnabledPreference().write(true);
    TelemetryStore::shared().send(QStringLiteral("launch"));
    QFile file(platform::analytics::signalsFilePath());
    ASSERT_TRUE(file.open(QIODevice::Append));
    const QByteArray old = R"({"app":"old","signal":"old"})" "\n";
    // Stops while one more line would pass the cap, so it is the next send that crosses it.
    while (file.size() + old.size() <= platform::analytics::signalsFileCap)
        file.write(old);
    file.close();

    TelemetryStore::shared().send(QStringLiteral("show_popover"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray contents = file.readAll();
    // Trimming goes down to three quarters of the cap, not just under the cap.
    EXPECT_LE(contents.size(), platform::analytics::signalsFileCap * 3 / 4);
    const QList<QByteArray> lines = contents.trimmed().split('\n');
    // The kept text starts at a whole filler line, never in the middle of one.
    EXPECT_EQ(lines.first(), old.trimmed()) << "whole lines only";
    EXPECT_EQ(QJsonDocument::fromJson(lines.last()).object().value(QStringLiteral("signal")).toString(), QStringLiteral("show_popover"));
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
}

TEST_F(ServicesTest, LogFileIsCreatedEmptyAndAnExistingOneKept)
{
    Logger logger;
    testing::internal::CaptureStdout();
    logger.setUp();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(logger.logFileURL);
    EXPECT_EQ(*logger.logFileURL, stateHome.path() + QStringLiteral("/lumivo/app_log.txt"));
    // The start-up line is printed to standard output, which is captured around setUp.
    EXPECT_EQ(out, "Current log file path: " + logger.logFileURL->toStdString() + "\n");
    EXPECT_EQ(QFile(*logger.logFileURL).size(), 0);

    QFile file(*logger.logFileURL);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("kept");
    file.close();
    Logger::log(QStringLiteral("discarded"));
    Logger().setUp();
    // The four bytes "kept" survive a message and a second setUp, so an existing file is never
    // truncated.
    EXPECT_EQ(QFile(*logger.logFileURL).size(), 4);
}

// Nothing is fetched, so a check never claims a result: each says once where updates come from.
TEST_F(ServicesTest, CheckingForUpdatesSaysWhereUpdatesComeFrom)
{
    platform::alerts::clearShownAlerts();
    // The presenter answers at once, so no dialog waits, and each alert is still recorded for
    // shownAlerts.
    platform::alerts::setPresenter([](const platform::alerts::Alert&) { return 0; });
    auto& manager = UpdateManager::shared();
    auto* first = &manager.updater();
    testing::internal::CaptureStdout();
    manager.checkForUpdates();
    manager.checkForUpdates();
    const std::string out = testing::internal::GetCapturedStdout();
    platform::alerts::setPresenter(nullptr);
    // Both checks use the same updater object.
    EXPECT_EQ(&manager.updater(), first);

    const std::vector<platform::alerts::Alert> alerts = platform::alerts::shownAlerts();
    platform::alerts::clearShownAlerts();
    ASSERT_EQ(alerts.size(), size_t(2)) << "one alert per check";
    for (const platform::alerts::Alert& alert : alerts) {
        EXPECT_EQ(alert.style, platform::alerts::Style::informational);
        EXPECT_EQ(alert.messageText, "Updates come with your system's packages");
        EXPECT_TRUE(alert.informativeText.contains("package manager"));
        EXPECT_EQ(alert.buttons, QStringList{"OK"});
        // A check fetches nothing, so no alert may claim the application is up to date.
        EXPECT_FALSE((alert.messageText + alert.informativeText).contains("up to date", Qt::CaseInsensitive));
    }
    EXPECT_EQ(out.find("up to date"), std::string::npos);
}

TEST_F(ServicesTest, LaunchAtLoginIsAnAutostartEntry)
{
    QTemporaryDir config;
    // The autostart entry goes under this directory, so the test never touches the user's own
    // configuration.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    auto& login = LaunchAtLogin::shared();
    EXPECT_FALSE(login.isEnabled());
    ASSERT_TRUE(login.setEnabled(true));
    EXPECT_TRUE(login.isEnabled());
    QFile entry(config.path() + QStringLiteral("/autostart/com.orvel.Lumivo.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QByteArray text = entry.readAll();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    // The Exec value must open with a quote.
    EXPECT_TRUE(text.contains("\nExec=\""));
    EXPECT_TRUE(login.setEnabled(false));
    EXPECT_FALSE(login.isEnabled());
}
