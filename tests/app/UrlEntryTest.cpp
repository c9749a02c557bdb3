#include "TestSupport.h"

#include "app/AppDelegate.h"
#include "app/ApplicationBus.h"
#include "core/DDC.h"
#include "core/DisplayStore.h"
#include "core/TelemetryStore.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QThread>
#include <QUuid>

#include <mutex>
#include <optional>

using namespace testing_support;

namespace {

class UrlEntryTest : public CleanDefaultsTest {
protected:
    void SetUp() override
    {
        CleanDefaultsTest::SetUp();
        AppHooks& h = AppDelegate::hooks();
        h = {};
        h.handleCLIRequest = [this](const QUrl& url) { calls.append(QStringLiteral("cli ") + url.path()); };
        h.activatePreset = [this](const QString& name, const QString& source) -> std::optional<QString> {
            calls.append(QStringLiteral("preset ") + name + QStringLiteral(" from ") + source);
            if (name == QLatin1String("missing"))
                return QStringLiteral("Preset not found: missing");
            return std::nullopt;
        };
        h.setScheduleEnabled = [this](const QString& id, bool enabled) -> std::optional<QString> {
            calls.append(QStringLiteral("schedule ") + id + (enabled ? QStringLiteral(" on") : QStringLiteral(" off")));
            if (id == QLatin1String("nope"))
                return QStringLiteral("Schedule not found: nope");
            return std::nullopt;
        };
        TelemetryStore::shared().setSink([this](const QString& s, const TelemetryStore::Parameters& p) {
            if (s != QLatin1String("launch"))
                sent.append(s + (p.isEmpty() ? QString() : QStringLiteral(" ") + p.value(QStringLiteral("action"))));
        });
    }
    void TearDown() override
    {
        AppDelegate::hooks() = {};
        TelemetryStore::shared().setSink(nullptr);
        CleanDefaultsTest::TearDown();
    }
    QStringList calls;
    QStringList sent;
};

} // namespace

TEST_F(UrlEntryTest, Routing)
{
    struct Case {
        const char* url;
        QStringList calls;
        QStringList sent;
    };
    const std::vector<Case> cases{
        {"lumivo://cli/set?display=DELL&brightness=50&request_id=1", {QStringLiteral("cli /set")}, {}},
        {"lumivo://activate-preset?name=Movie%20Night", {QStringLiteral("preset Movie Night from control_center")},
         {QStringLiteral("widget_preset_clicked")}},
        {"lumivo://activate-preset?name=missing", {QStringLiteral("preset missing from control_center")}, {}},
        {"lumivo://activate-preset?name=a&name=b", {QStringLiteral("preset a from control_center")}, {QStringLiteral("widget_preset_clicked")}},
        {"lumivo://activate-preset?name=", {QStringLiteral("preset  from control_center")}, {QStringLiteral("widget_preset_clicked")}},
        {"lumivo://activate-preset?name", {}, {}},
        {"lumivo://activate-preset", {}, {}},
        // Only the host counts: text elsewhere in the URL never activates a preset.
        {"lumivo://schedule-set-enabled?id=abc&enabled=true&next=activate-preset&name=x", {QStringLiteral("schedule abc on")},
         {QStringLiteral("lumivo_service_command enable_schedule")}},
        {"lumivo://other/activate-preset?name=x", {}, {}},
        {"lumivo://schedule-set-enabled?id=abc&enabled=True", {QStringLiteral("schedule abc off")},
         {QStringLiteral("lumivo_service_command disable_schedule")}},
        {"lumivo://schedule-set-enabled?id=nope&enabled=true", {QStringLiteral("schedule nope on")}, {}},
        {"lumivo://schedule-set-enabled?id=abc", {}, {}},
        {"lumivo://CLI/set", {}, {}},
        {"lumivo://unknown?name=x", {}, {}},
        {"https://cli/set", {}, {}},
        {"not a url at all", {}, {}},
        {"lumivo://activate-preset?name=%FF%FE", {QStringLiteral("preset \uFFFD\uFFFD from control_center")},
         {QStringLiteral("widget_preset_clicked")}},
    };
    for (const Case& c : cases) {
        calls.clear();
        sent.clear();
        testing::internal::CaptureStdout();
        AppDelegate().handleOpenURLs({QString::fromUtf8(c.url)}, false);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(calls, c.calls) << c.url;
        EXPECT_EQ(sent, c.sent) << c.url;
        EXPECT_EQ(out.rfind("Handling deeplink:  ", 0), 0u) << c.url;
    }
}

TEST_F(UrlEntryTest, HugeAndManyURLsAreHandledOneByOne)
{
    const QString huge = QStringLiteral("lumivo://activate-preset?name=") + QString(200'000, QLatin1Char('x'));
    testing::internal::CaptureStdout();
    AppDelegate().handleOpenURLs({huge, QStringLiteral("lumivo://cli/list"), QString()}, false);
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_EQ(out.count(QStringLiteral("Handling deeplink:")), 2);
    EXPECT_EQ(out.count(QStringLiteral("[URL] Refused a link of 200030 characters; a link may have at most 65536\n")), 1);
    EXPECT_EQ(calls, QStringList{QStringLiteral("cli /list")}) << "the refused link stops nothing after it";
}

// Links are measured before they are parsed: one beyond the limits is refused with a console line.
TEST_F(UrlEntryTest, LinksBeyondTheLimitsAreRefusedUnparsed)
{
    const QString presetLink = QStringLiteral("lumivo://activate-preset?name=");
    const auto withLength = [&](qsizetype length) { return presetLink + QString(length - presetLink.size(), QLatin1Char('x')); };
    const auto withItems = [](qsizetype items) {
        QStringList parts{QStringLiteral("name=p")};
        while (parts.size() < items)
            parts.append(QStringLiteral("i"));
        return QStringLiteral("lumivo://activate-preset?") + parts.join(QLatin1Char('&'));
    };
    struct Case {
        const char* what;
        QString link;
        bool handled;
        const char* refusal;
    };
    const std::vector<Case> cases{
        {"at the length limit", withLength(65536), true, nullptr},
        {"one character over", withLength(65537), false, "[URL] Refused a link of 65537 characters; a link may have at most 65536\n"},
        {"16 MB", withLength(16 << 20), false, "[URL] Refused a link of 16777216 characters; a link may have at most 65536\n"},
        {"at the item limit", withItems(256), true, nullptr},
        {"one item over", withItems(257), false, "[URL] Refused a link with 257 query items; a link may have at most 256\n"},
        {"items without names", QStringLiteral("lumivo://activate-preset?name=p") + QString(300, QLatin1Char('&')), false,
         "[URL] Refused a link with 301 query items; a link may have at most 256\n"},
    };
    for (const Case& c : cases) {
        calls.clear();
        testing::internal::CaptureStdout();
        AppDelegate().handleOpenURLs({c.link}, false);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(calls.size(), c.handled ? 1 : 0) << c.what;
        if (c.refusal) {
            EXPECT_EQ(out, c.refusal) << c.what;
        } else {
            EXPECT_EQ(out.rfind("Handling deeplink:  ", 0), 0u) << c.what;
        }
    }
}

TEST_F(UrlEntryTest, LinksMayNotCarryCommandLineRequests)
{
    AppDelegate().handleOpenURLs({QStringLiteral("lumivo://cli/set?display=x&power=off"),
                                  QStringLiteral("lumivo://activate-preset?name=Work")},
                                 true);
    EXPECT_EQ(calls, QStringList{QStringLiteral("preset Work from control_center")});
}

TEST_F(UrlEntryTest, SecondProcessReachesTheHandlerOverTheBus)
{
    const QString service = QStringLiteral("com.orvel.Lumivo.Test") + QUuid::createUuid().toString(QUuid::Id128);
    QList<QPair<QStringList, bool>> received;
    ApplicationBus bus([&](const QStringList& urls, bool fromLink) { received.append({urls, fromLink}); }, service);
    ASSERT_EQ(bus.registerOnBus(), ApplicationBus::Registration::registered);

    const auto callFrom = [&](const QStringList& args) {
        QProcess caller;
        caller.start(QStringLiteral(OPEN_CALLER), QStringList{service} + args);
        // The call is answered by this process's event loop, which may also be the one to notice the exit.
        while (caller.state() != QProcess::NotRunning) {
            caller.waitForFinished(10);
            QCoreApplication::processEvents();
        }
        return caller.exitCode();
    };
    EXPECT_EQ(callFrom({QStringLiteral("0"), QStringLiteral("lumivo://cli/list?request_id=1")}), 0);
    EXPECT_EQ(callFrom({QStringLiteral("1"), QStringLiteral("lumivo://activate-preset?name=A"), QStringLiteral("lumivo://cli/x")}), 0);
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[0].first, QStringList{QStringLiteral("lumivo://cli/list?request_id=1")});
    EXPECT_FALSE(received[0].second);
    EXPECT_EQ(received[1].first.size(), 2);
    EXPECT_TRUE(received[1].second);
}

TEST_F(UrlEntryTest, CallersOfAnotherUserAreRefused)
{
    const QString service = QStringLiteral("com.orvel.Lumivo.Test") + QUuid::createUuid().toString(QUuid::Id128);
    int handled = 0;
    // This bus serves a user other than the one the caller runs as.
    ApplicationBus bus([&](const QStringList&, bool) { ++handled; }, service, ::getuid() + 1);
    ASSERT_EQ(bus.registerOnBus(), ApplicationBus::Registration::registered);
    QProcess caller;
    caller.start(QStringLiteral(OPEN_CALLER), {service, QStringLiteral("0"), QStringLiteral("lumivo://cli/list")});
    while (caller.state() != QProcess::NotRunning) {
        caller.waitForFinished(10);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(caller.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(caller.readAllStandardOutput()).trimmed(), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
    EXPECT_EQ(handled, 0);
}

TEST_F(UrlEntryTest, ACallerThatAlreadyLeftIsNoIntruder)
{
    const QString service = QStringLiteral("com.orvel.Lumivo.Test") + QUuid::createUuid().toString(QUuid::Id128);
    int handled = 0;
    ApplicationBus bus([&](const QStringList&, bool) { ++handled; }, service);
    ASSERT_EQ(bus.registerOnBus(), ApplicationBus::Registration::registered);
    QProcess caller;
    caller.start(QStringLiteral(OPEN_CALLER), {service, QStringLiteral("leave"), QStringLiteral("lumivo://cli/list")});
    // No events are processed meanwhile, so the request is read only once its caller is gone.
    ASSERT_TRUE(caller.waitForFinished(10000));
    const QString callerName = QString::fromUtf8(caller.readAllStandardOutput()).trimmed();
    ASSERT_TRUE(callerName.startsWith(QLatin1Char(':'))) << callerName.toStdString();
    QDBusConnectionInterface* daemon = QDBusConnection::sessionBus().interface();
    for (int i = 0; i < 1000 && daemon->isServiceRegistered(callerName).value(); ++i)
        QThread::msleep(5);
    ASSERT_FALSE(daemon->isServiceRegistered(callerName).value());

    // A caller that waits is served after it, so once that one is handled, the first was seen.
    testing::internal::CaptureStdout();
    QProcess waiting;
    waiting.start(QStringLiteral(OPEN_CALLER), {service, QStringLiteral("0"), QStringLiteral("lumivo://cli/list")});
    while (waiting.state() != QProcess::NotRunning) {
        waiting.waitForFinished(10);
        QCoreApplication::processEvents();
    }
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_EQ(waiting.exitCode(), 0);
    EXPECT_EQ(out, QStringLiteral("[URL] Dropped a request whose caller has already left the bus\n"));
    EXPECT_EQ(handled, 1) << "only the caller still there is served";
}

namespace {
class LinksDuringDiscoveryTest : public OwnStoreTest<DisplayStore> {
protected:
    void TearDown() override
    {
        AppDelegate::hooks() = {};
        OwnStoreTest::TearDown();
    }
};
} // namespace

// A link handed over while the displays are still being found (as at the start on Apple silicon) runs once
// they are all known; a command-line request keeps its own rules.
TEST_F(LinksDuringDiscoveryTest, ALinkWaitsForTheRunningDiscovery)
{
    useMachine(fourDisplayMachine("arm64"));
    DisplayStore& s = installStore();
    QStringList calls;
    AppHooks& h = AppDelegate::hooks();
    h.handleCLIRequest = [&](const QUrl& url) { calls.append(QStringLiteral("cli ") + url.path()); };
    h.activatePreset = [&](const QString& name, const QString&) -> std::optional<QString> {
        calls.append(QStringLiteral("preset %1 over %2 displays").arg(name).arg(DisplayStore::shared().connectedDisplays().size()));
        return std::nullopt;
    };
    std::optional<std::unique_lock<std::mutex>> busy;
    busy.emplace(avServiceLock(s.avService(3, false)->entryID())); // holds discovery at the LG monitor
    s.refreshDisplays();
    ASSERT_TRUE(s.isRefreshing());

    AppDelegate delegate;
    delegate.handleOpenURLs({QStringLiteral("lumivo://cli/version"), QStringLiteral("lumivo://activate-preset?name=Work"),
                             QStringLiteral("lumivo://schedule-set-enabled?id=x&enabled=true")},
                            false);
    EXPECT_EQ(calls, QStringList{QStringLiteral("cli /version")});
    // Links coming meanwhile queue behind the waiting ones.
    delegate.handleOpenURLs({QStringLiteral("lumivo://activate-preset?name=Home")}, true);

    busy.reset();
    ASSERT_TRUE(waitForRefresh(s));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("cli /version"), QStringLiteral("preset Work over 4 displays"),
                                  QStringLiteral("preset Home over 4 displays")}));
}
