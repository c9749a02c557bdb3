/*
 * Exercises how the app takes links: AppDelegate::handleOpenURLs reading, refusing and routing
 * them, and ApplicationBus receiving them from a second process over the session bus. UrlEntryTest
 * swaps the app hooks and the telemetry sink for recorders that append to `calls` and `sent`, then
 * compares those lists and the captured stdout with what each case expects. The bus tests register
 * an ApplicationBus under a fresh service name and start the OPEN_CALLER program against it, while
 * callFrom keeps this process's event loop running so the call can be answered. Test seams in
 * platform::BusCallers are set per test and cleared at its end. LinksDuringDiscoveryTest holds a
 * display's lock so discovery keeps running while links arrive.
 */
#include "TestSupport.h"

#include "app/AppDelegate.h"
#include "app/ApplicationBus.h"
#include "platform/BusCallers.h"
#include "core/DDC.h"
#include "core/DisplayStore.h"
#include "core/SettingsKeys.h"
#include "core/TelemetryStore.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QHash>
#include <QProcess>
#include <QThread>
#include <QUuid>

#include <mutex>
#include <optional>

using namespace testing_support;

namespace {

class UrlEntryTest : public CleanDefaultsTest {
protected:
    // Every test starts from empty hooks, so a hook a case does not expect stays unset. The preset
    // hook fails only for "missing" and the schedule hook only for "nope", which gives the "Failed
    // to …" lines in the Routing table.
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
        // Launch events are dropped so that only what a link causes is recorded. An event with
        // parameters is written with its "action" value, for example "lumivo_service_command
        // enable_schedule".
        TelemetryStore::shared().setSink([this](const QString& s, const TelemetryStore::Parameters& p) {
            if (s != QLatin1String("launch"))
                sent.append(s + (p.isEmpty() ? QString() : QStringLiteral(" ") + p.value(QStringLiteral("action"))));
        });
    }
    // Hooks and sink are cleared before the base teardown, so no lambda that captured `this`
    // outlives the fixture.
    void TearDown() override
    {
        AppDelegate::hooks() = {};
        TelemetryStore::shared().setSink(nullptr);
        CleanDefaultsTest::TearDown();
    }
    // Runs open_caller with `args` while this process serves its loop; its exit status and output.
    static std::pair<int, QString> callFrom(const QStringList& args)
    {
        QProcess caller;
        // The caller's arguments are the service name, a mode ("0", "1", "leave" or "burst") and
        // then that mode's operands.
        caller.start(QStringLiteral(OPEN_CALLER), args);
        // The call is answered by this process's event loop, which may also be the one to notice the exit.
        while (caller.state() != QProcess::NotRunning) {
            caller.waitForFinished(10);
            QCoreApplication::processEvents();
        }
        // On a refused call the caller prints the D-Bus error name, so `second` is that name (for
        // example "org.freedesktop.DBus.Error.AccessDenied") and the status is 1.
        return {caller.exitCode(), QString::fromUtf8(caller.readAllStandardOutput()).trimmed()};
    }
    // A UUID suffix in Id128 form (32 hex digits, no braces) keeps each registration apart from
    // other tests and from a running app's name.
    static QString testService() { return QStringLiteral("com.orvel.Lumivo.Test") + QUuid::createUuid().toString(QUuid::Id128); }

    // One entry per hook call: "cli PATH", "preset NAME from SOURCE", "schedule ID on|off".
    QStringList calls;
    QStringList sent;
};

} // namespace

// Links are taken as a browser takes them when typed by hand; a link that does nothing says why.
TEST_F(UrlEntryTest, Routing)
{
    const QString noAction = QStringLiteral("[URL] Nothing done: \"%1\" is no action of Lumivo's links (activate-preset, schedule-set-enabled)");
    const QString noPreset = QStringLiteral("[URL] Nothing done: the link names no preset (activate-preset?name=PRESET)");
    const QString noSchedule = QStringLiteral("[URL] Nothing done: the link needs an id and enabled (schedule-set-enabled?id=ID&enabled=true)");
    const QString notLumivo = QStringLiteral("[URL] Nothing done: not a lumivo: link");
    struct Case {
        const char* url;
        QStringList calls;
        QStringList sent;
        // Empty means the link produced no second console line.
        QString why; // the line after "Handling deeplink:", if any
    };
    // Points to note in the table. Only lowercase "true" enables, so enabled=True gives "off".
    // With a repeated name the first value wins. Leading spaces of a name are kept, but trailing
    // whitespace of the text is not. An empty name is still passed on, while a missing name=
    // refuses. Invalid UTF-8 decodes to U+FFFD.
    const std::vector<Case> cases{
        {"lumivo://cli/set?display=DELL&brightness=50&request_id=1", {QStringLiteral("cli /set")}, {}, {}},
        {"lumivo://activate-preset?name=Movie%20Night", {QStringLiteral("preset Movie Night from control_center")},
         {QStringLiteral("widget_preset_clicked")}, {}},
        // As typed: a literal space, a plus kept as itself (the widget writes it %2B), escapes, a stray "%".
        {"lumivo://activate-preset?name=Evening Dim", {QStringLiteral("preset Evening Dim from control_center")},
         {QStringLiteral("widget_preset_clicked")}, {}},
        {" lumivo://activate-preset?name=  Two  spaces ", {QStringLiteral("preset   Two  spaces from control_center")},
         {QStringLiteral("widget_preset_clicked")}, {}},
        {"lumivo:activate-preset?name=x", {}, {}, QStringLiteral("[URL] Nothing done: the link names no action (lumivo://activate-preset?name=PRESET)")},
        {"lumivo://activate-preset?name=HDR+Movie", {QStringLiteral("preset HDR+Movie from control_center")},
         {QStringLiteral("widget_preset_clicked")}, {}},
        {"lumivo://activate-preset?name=HDR%2B%20Movie%26TV", {QStringLiteral("preset HDR+ Movie&TV from control_center")},
         {QStringLiteral("widget_preset_clicked")}, {}},
        {"lumivo://activate-preset?name=50% Dim", {QStringLiteral("preset 50% Dim from control_center")},
         {QStringLiteral("widget_preset_clicked")}, {}},
        {"lumivo://activate-preset?name=Café \"Nuit\" <1>", {QStringLiteral("preset Café \"Nuit\" <1> from control_center")},
         {QStringLiteral("widget_preset_clicked")}, {}},
        {"lumivo://activate-preset?name=missing", {QStringLiteral("preset missing from control_center")}, {},
         QStringLiteral("Failed to activate preset from Control Center: Preset not found: missing")},
        {"lumivo://activate-preset?name=a&name=b", {QStringLiteral("preset a from control_center")}, {QStringLiteral("widget_preset_clicked")}, {}},
        {"lumivo://activate-preset?name=", {QStringLiteral("preset  from control_center")}, {QStringLiteral("widget_preset_clicked")}, {}},
        {"lumivo://activate-preset?name", {}, {}, noPreset},
        {"lumivo://activate-preset", {}, {}, noPreset},
        {"lumivo://activate-preset?nmae=Work", {}, {}, noPreset},
        // Only the host counts: text elsewhere in the URL never activates a preset.
        {"lumivo://schedule-set-enabled?id=abc&enabled=true&next=activate-preset&name=x", {QStringLiteral("schedule abc on")},
         {QStringLiteral("lumivo_service_command enable_schedule")}, {}},
        {"lumivo://other/activate-preset?name=x", {}, {}, noAction.arg(QStringLiteral("other"))},
        {"lumivo://schedule-set-enabled?id=abc&enabled=True", {QStringLiteral("schedule abc off")},
         {QStringLiteral("lumivo_service_command disable_schedule")}, {}},
        {"lumivo://schedule-set-enabled?id=nope&enabled=true", {QStringLiteral("schedule nope on")}, {},
         QStringLiteral("Failed to set schedule enabled from Control Center: Schedule not found: nope")},
        {"lumivo://schedule-set-enabled?id=abc", {}, {}, noSchedule},
        {"lumivo://CLI/set", {}, {}, noAction.arg(QStringLiteral("CLI"))},
        {"lumivo://activate preset?name=x", {}, {}, QStringLiteral("[URL] Nothing done: the text is not a valid link")},
        {"lumivo://unknown?name=x", {}, {}, noAction.arg(QStringLiteral("unknown"))},
        {"https://cli/set", {}, {}, notLumivo},
        {"not a url at all", {}, {}, notLumivo},
        {"lumivo://activate-preset?name=%FF%FE", {QStringLiteral("preset \uFFFD\uFFFD from control_center")},
         {QStringLiteral("widget_preset_clicked")}, {}},
    };
    for (const Case& c : cases) {
        // Both recorders are cleared per case, so each case is judged only by what its own link
        // caused.
        calls.clear();
        sent.clear();
        testing::internal::CaptureStdout();
        // false marks the links as not coming from a desktop link, so cli requests are still
        // routed here.
        AppDelegate().handleOpenURLs({QString::fromUtf8(c.url)}, false);
        const QStringList out = QString::fromStdString(testing::internal::GetCapturedStdout()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_EQ(calls, c.calls) << c.url;
        EXPECT_EQ(sent, c.sent) << c.url;
        // ASSERT rather than EXPECT, because the next line reads out.first().
        ASSERT_FALSE(out.isEmpty()) << c.url;
        // The first line always echoes the link as given, after two spaces.
        EXPECT_EQ(out.first(), QStringLiteral("Handling deeplink:  ") + QString::fromUtf8(c.url));
        // Anything after the echo must be exactly one line, the case's `why`, or nothing at all.
        EXPECT_EQ(out.mid(1), c.why.isEmpty() ? QStringList() : QStringList{c.why}) << c.url;
    }
}

TEST_F(UrlEntryTest, HugeAndManyURLsAreHandledOneByOne)
{
    // 30 characters of prefix plus 200,000 x's makes 200,030, the number in the expected refusal
    // line.
    const QString huge = QStringLiteral("lumivo://activate-preset?name=") + QString(200'000, QLatin1Char('x'));
    testing::internal::CaptureStdout();
    AppDelegate().handleOpenURLs({huge, QStringLiteral("lumivo://cli/list"), QString()}, false);
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
    // A refused link prints no "Handling deeplink:" line (see
    // LinksBeyondTheLimitsAreRefusedUnparsed), so the two come from cli/list and the empty string.
    EXPECT_EQ(out.count(QStringLiteral("Handling deeplink:")), 2);
    EXPECT_EQ(out.count(QStringLiteral("[URL] Refused a link of 200030 characters; a link may have at most 65536\n")), 1);
    // Order matters here: the refusal comes first in the list, yet the cli link after it still
    // reaches its hook.
    EXPECT_EQ(calls, QStringList{QStringLiteral("cli /list")}) << "the refused link stops nothing after it";
}

// Outside text on the console (the link, the name in a refusal, a host) is spelled as the tool spells it
// and cut at 300 characters with its length said: no escape sequence, bell or direction override is
// written, and a link of 65 kB costs one short line.
TEST_F(UrlEntryTest, OutsideTextReachesTheConsoleSpelledAndCut)
{
    // The failure text echoes the decoded name, so the name itself reaches the console through the
    // failure line.
    AppDelegate::hooks().activatePreset = [](const QString& name, const QString&) -> std::optional<QString> {
        return QStringLiteral("Preset not found: ") + name;
    };
    const QString evil = QStringLiteral("lumivo://activate-preset?name=Red%1B%5B31mALERT%1B%5D0%3BTITLE%07");
    // 30 characters of prefix plus 64,970 x's make a link of exactly 65,000 characters, under the
    // 65,536 limit.
    const QString longLink = QStringLiteral("lumivo://activate-preset?name=") + QString(65000 - 30, QLatin1Char('x'));
    const struct {
        const char* what;
        QString link;
        QString said;
    } cases[] = {
        {"escapes and a bell, encoded", evil,
         QStringLiteral("Handling deeplink:  ") + evil +
             QStringLiteral("\nFailed to activate preset from Control Center: Preset not found: Red\\u001B[31mALERT\\u001B]0;TITLE\\u0007\n")},
        {"escapes and a bell as they are", QStringLiteral("lumivo://x\x1B]0;TITLE\x07?name=a"),
         QStringLiteral("Handling deeplink:  lumivo://x\\u001B]0;TITLE\\u0007?name=a\n"
                        "[URL] Nothing done: the text is not a valid link\n")},
        {"a right-to-left override in the name", QStringLiteral("lumivo://activate-preset?name=%E2%80%AEyad"),
         QStringLiteral("Handling deeplink:  lumivo://activate-preset?name=%E2%80%AEyad\n"
                        "Failed to activate preset from Control Center: Preset not found: \\u202Eyad\n")},
        {"an emoji name", QStringLiteral(u"lumivo://activate-preset?name=\u2600\uFE0F Day"),
         QStringLiteral(u"Handling deeplink:  lumivo://activate-preset?name=\u2600\uFE0F Day\n"
                        u"Failed to activate preset from Control Center: Preset not found: \u2600\uFE0F Day\n")},
        {"a link of 65,000 characters", longLink,
         QStringLiteral("Handling deeplink:  ") + longLink.left(300) + QStringLiteral(u"\u2026 (65000 characters)\n") +
             QStringLiteral("Failed to activate preset from Control Center: Preset not found: ") + QString(300 - 18, QLatin1Char('x')) +
             QStringLiteral(u"\u2026 (64988 characters)\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStdout();
        // true marks the link as coming from the desktop; the spelling rules are checked on that
        // path.
        AppDelegate().handleOpenURLs({c.link}, true);
        const std::string bytes = testing::internal::GetCapturedStdout();
        EXPECT_EQ(bytes, c.said.toStdString());
        // These byte checks hold whatever `said` contains: no ESC, no BEL and no raw U+202E in
        // UTF-8 ever reaches the output.
        EXPECT_EQ(bytes.find('\x1B'), std::string::npos);
        EXPECT_EQ(bytes.find('\x07'), std::string::npos);
        EXPECT_EQ(bytes.find("\xE2\x80\xAE"), std::string::npos) << "U+202E";
    }
}

// Links are measured before they are parsed: one beyond the limits is refused with a console line.
TEST_F(UrlEntryTest, LinksBeyondTheLimitsAreRefusedUnparsed)
{
    const QString presetLink = QStringLiteral("lumivo://activate-preset?name=");
    // Pads with x's so the whole link is exactly `length` characters, for example 65,536 gives
    // 65,506 x's.
    const auto withLength = [&](qsizetype length) { return presetLink + QString(length - presetLink.size(), QLatin1Char('x')); };
    // "name=p" plus as many "i" items as needed, joined with '&', makes exactly `items` query
    // items, all with a valid name.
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
    // 16 << 20 is 16,777,216. In the last case 300 ampersands after "name=p" split into 301
    // pieces, and the empty ones count as items too.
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
        // A link within the limits reaches the preset hook once; a refused one never does.
        EXPECT_EQ(calls.size(), c.handled ? 1 : 0) << c.what;
        if (c.refusal) {
            // A refused link writes exactly its refusal line: no echo, and no parse message.
            EXPECT_EQ(out, c.refusal) << c.what;
        } else {
            // rfind with position 0 only matches at the start, so this checks that the output
            // begins with the echo.
            EXPECT_EQ(out.rfind("Handling deeplink:  ", 0), 0u) << c.what;
        }
    }
}

TEST_F(UrlEntryTest, LinksMayNotCarryCommandLineRequests)
{
    testing::internal::CaptureStdout();
    // true: these are desktop links, so the cli request is refused while the preset link after it
    // still runs.
    AppDelegate().handleOpenURLs({QStringLiteral("lumivo://cli/set?display=x&power=off"),
                                  QStringLiteral("lumivo://activate-preset?name=Work")},
                                 true);
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_EQ(calls, QStringList{QStringLiteral("preset Work from control_center")});
    EXPECT_TRUE(out.contains(QStringLiteral("\n[URL] Nothing done: command-line requests come from the lumivo tool, never as a link\n")))
        << out.toStdString();
    // Read alike by a second start, which hands links over as opened ones.
    const auto request = AppDelegate::readLink(QStringLiteral("lumivo://cli/list"), false);
    ASSERT_TRUE(std::holds_alternative<AppDelegate::Link>(request));
    EXPECT_EQ(std::get<AppDelegate::Link>(request).action, AppDelegate::Link::Action::request);
    EXPECT_EQ(std::get<QString>(AppDelegate::readLink(QStringLiteral("lumivo://cli/list"), true)),
              QStringLiteral("command-line requests come from the lumivo tool, never as a link"));
}

TEST_F(UrlEntryTest, SecondProcessReachesTheHandlerOverTheBus)
{
    const QString service = testService();
    QList<QPair<QStringList, bool>> received;
    // The handler records each delivery with its fromLink flag; the caller's "0"/"1" argument sets
    // that flag, as the checks below show.
    ApplicationBus bus([&](const QStringList& urls, bool fromLink) { received.append({urls, fromLink}); }, service);
    ASSERT_EQ(bus.registerOnBus(), ApplicationBus::Registration::registered);

    EXPECT_EQ(callFrom({service, QStringLiteral("0"), QStringLiteral("lumivo://cli/list?request_id=1")}).first, 0);
    // A request with two links arrives as a single delivery. The bus passes the cli link along,
    // and any refusal of it is left to handleOpenURLs.
    EXPECT_EQ(callFrom({service, QStringLiteral("1"), QStringLiteral("lumivo://activate-preset?name=A"), QStringLiteral("lumivo://cli/x")}).first, 0);
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[0].first, QStringList{QStringLiteral("lumivo://cli/list?request_id=1")});
    EXPECT_FALSE(received[0].second);
    EXPECT_EQ(received[1].first.size(), 2);
    EXPECT_TRUE(received[1].second);
}

// Until onboarding is finished, links opened on the desktop bring the Setup window back and are refused
// over the bus with the reason, so that the start that handed them over can say it; the tool's requests
// still go through.
TEST_F(UrlEntryTest, LinksWaitForOnboardingAndBringItBack)
{
    int shown = 0;
    // Both windows add to one counter, so `shown` counts any onboarding UI brought back.
    AppDelegate::hooks().showOnboardingWindow = [&shown] { ++shown; };
    AppDelegate::hooks().showTutorialWindow = [&shown] { ++shown; };
    const QString service = testService();
    int handled = 0;
    ApplicationBus bus([&](const QStringList&, bool) { ++handled; }, service);
    // Only desktop links are refused before onboarding; tool requests ("0") bypass the refusal.
    bus.setRefusal([](const QStringList& urls, bool fromLink) -> std::optional<QString> {
        return fromLink ? AppDelegate::refuseLinksUntilOnboarded(urls) : std::nullopt;
    });
    ASSERT_EQ(bus.registerOnBus(), ApplicationBus::Registration::registered);
    const QString link = QStringLiteral("lumivo://activate-preset?name=Evening%20Dim");

    SettingsKeys::onboardingCompleted().write(false);
    // A direct call both returns the reason and shows the window, so `shown` becomes 1.
    EXPECT_EQ(AppDelegate::refuseLinksUntilOnboarded({link}),
              std::optional<QString>(QStringLiteral("onboarding comes first: finish Lumivo Setup, then open the link again")));
    EXPECT_EQ(shown, 1);
    // An empty list is not refused and shows nothing; `shown` stays at 1 until the bus call below.
    EXPECT_EQ(AppDelegate::refuseLinksUntilOnboarded({}), std::nullopt) << "no links, nothing to refuse";
    // Over the bus the refusal reaches the caller as the error named refusedErrorName, with exit
    // status 1, and it shows the window again.
    EXPECT_EQ(callFrom({service, QStringLiteral("1"), link}), std::make_pair(1, QString::fromLatin1(ApplicationBus::refusedErrorName)));
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(callFrom({service, QStringLiteral("0"), QStringLiteral("lumivo://cli/version")}).first, 0);
    // Only the tool request reached the handler; the refused link did not.
    EXPECT_EQ(handled, 1);

    SettingsKeys::onboardingCompleted().write(true);
    EXPECT_EQ(AppDelegate::refuseLinksUntilOnboarded({link}), std::nullopt);
    // After onboarding the same link is delivered and no window is shown.
    EXPECT_EQ(callFrom({service, QStringLiteral("1"), link}).first, 0);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(handled, 2);
}

TEST_F(UrlEntryTest, CallersOfAnotherUserAreRefused)
{
    const QString service = testService();
    int handled = 0;
    // This bus serves a user other than the one the caller runs as.
    ApplicationBus bus([&](const QStringList&, bool) { ++handled; }, service, ::getuid() + 1);
    // The caller runs as the real uid, which is never the served uid, so the bus denies it before
    // the handler runs.
    ASSERT_EQ(bus.registerOnBus(), ApplicationBus::Registration::registered);
    const auto [status, out] = callFrom({service, QStringLiteral("0"), QStringLiteral("lumivo://cli/list")});
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
    EXPECT_EQ(handled, 0);
}

// One request hands over at most 256 links; more are refused before any is looked at.
TEST_F(UrlEntryTest, ARequestOfTooManyLinksIsRefusedWhole)
{
    const QString service = testService();
    qsizetype handled = 0;
    ApplicationBus bus([&](const QStringList& urls, bool) { handled += urls.size(); }, service);
    ASSERT_EQ(bus.registerOnBus(), ApplicationBus::Registration::registered);
    const auto links = [](int count) {
        QStringList args;
        for (int i = 0; i < count; ++i)
            args.append(QStringLiteral("lumivo://activate-preset?name=%1").arg(i));
        return args;
    };
    // Exactly 256 links pass and are all delivered in one request.
    EXPECT_EQ(callFrom(QStringList{service, QStringLiteral("0")} + links(256)).first, 0);
    EXPECT_EQ(handled, 256);
    testing::internal::CaptureStdout();
    const auto [status, out] = callFrom(QStringList{service, QStringLiteral("0")} + links(257));
    // The refusal line is printed by this process, which serves the call inside callFrom, so it
    // lands in the captured stdout.
    EXPECT_EQ(QString::fromStdString(testing::internal::GetCapturedStdout()),
              QStringLiteral("[URL] Refused a request of 257 links; a request may have at most 256\n"));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    // Still 256: none of the 257 links was delivered.
    EXPECT_EQ(handled, 256);
}

// A caller that left before its request was read cannot be asked about any more: on a bus that runs as
// this user (which admits only this user's connections) it is served, elsewhere it is refused without
// being called another user's.
TEST_F(UrlEntryTest, ACallerThatAlreadyLeftIsJudgedByTheBus)
{
    struct Case {
        const char* bus;
        // The user the bus runs as, as reported through the seam; nullopt means the owner is
        // unknown.
        std::optional<uint> busOwner;
        // How many deliveries the request of the departed caller is expected to make.
        int handled;
        const char* said;
    };
    const std::vector<Case> cases{
        {"run by this user", uint(::getuid()), 1, ""},
        {"run by another user", uint(::getuid()) + 1, 0, "[URL] Refused a request: the bus could not tell which user sent it\n"},
        {"of unknown owner", std::nullopt, 0, "[URL] Refused a request: the bus could not tell which user sent it\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bus);
        // Each case injects its own answer for the bus owner; the seam is cleared after the loop.
        platform::BusCallers::setBusOwnerForTesting([owner = c.busOwner] { return owner; });
        const QString service = testService();
        int handled = 0;
        ApplicationBus bus([&](const QStringList&, bool) { ++handled; }, service);
        ASSERT_EQ(bus.registerOnBus(), ApplicationBus::Registration::registered);
        QProcess caller;
        // In "leave" mode the caller sends its request, prints its unique bus name (which starts
        // with ':') and exits without waiting for the answer.
        caller.start(QStringLiteral(OPEN_CALLER), {service, QStringLiteral("leave"), QStringLiteral("lumivo://activate-preset?name=x")});
        // No events are processed meanwhile, so the request is read only once its caller is gone.
        ASSERT_TRUE(caller.waitForFinished(10000));
        const QString callerName = QString::fromUtf8(caller.readAllStandardOutput()).trimmed();
        ASSERT_TRUE(callerName.startsWith(QLatin1Char(':'))) << callerName.toStdString();
        QDBusConnectionInterface* daemon = QDBusConnection::sessionBus().interface();
        // Polls the daemon for up to 1,000 × 5 ms, about 5 s, until the caller's name is gone from
        // the bus.
        for (int i = 0; i < 1000 && daemon->isServiceRegistered(callerName).value(); ++i)
            QThread::msleep(5);
        ASSERT_FALSE(daemon->isServiceRegistered(callerName).value());

        // A caller that waits is served after it, so once that one is answered, the first was seen.
        testing::internal::CaptureStdout();
        // Requests are served in turn, so once this second caller is answered the first request
        // has been judged.
        const int status = callFrom({service, QStringLiteral("0"), QStringLiteral("lumivo://activate-preset?name=y")}).first;
        EXPECT_EQ(QString::fromStdString(testing::internal::GetCapturedStdout()), QString::fromLatin1(c.said));
        EXPECT_EQ(status, 0);
        // The second caller always counts 1; the departed one adds c.handled.
        EXPECT_EQ(handled, 1 + c.handled);
    }
    platform::BusCallers::setBusOwnerForTesting({});
}

// A second connection sends a burst of large requests without waiting for any answer, enough to fill
// what the bus library holds unread. A request after it is still answered, and the bus is asked about
// each connection's user once.
TEST_F(UrlEntryTest, ARequestAfterABurstIsAnswered)
{
    const QString service = testService();
    qsizetype handled = 0;
    ApplicationBus bus([&](const QStringList& urls, bool) { handled += urls.size(); }, service);
    ASSERT_EQ(bus.registerOnBus(), ApplicationBus::Registration::registered);
    QHash<QString, int> asked;
    // Each lookup is counted per sender and then passed on to the real askBus, so behaviour is
    // unchanged apart from the count.
    platform::BusCallers::setLookupForTesting([&asked](const QString& sender, std::function<void(platform::BusCallers::Answer)> reply) {
        ++asked[sender];
        platform::BusCallers::askBus(sender, nullptr, std::move(reply));
    });
    // A destructor clears the lookup seam even when an ASSERT below returns early; `asked` would
    // otherwise be left referenced after the test.
    struct Restore {
        ~Restore() { platform::BusCallers::setLookupForTesting({}); }
    } restore;

    // 1,100 requests of 64,000 characters: about 70 MB, more than the 63 MB a connection holds unread.
    constexpr int burstSize = 1100;
    QProcess burst;
    // In "burst" mode the caller sends `burstSize` requests, each carrying one link of the given
    // length, without waiting for answers.
    burst.start(QStringLiteral(OPEN_CALLER), {service, QStringLiteral("burst"), QString::number(burstSize), QStringLiteral("64000")});
    // Nothing is read meanwhile: the burst waits, whole, at this process's door.
    ASSERT_TRUE(burst.waitForReadyRead(60000)) << burst.readAllStandardError().toStdString();
    const QString burstName = QString::fromUtf8(burst.readAllStandardOutput()).trimmed();
    ASSERT_TRUE(burstName.startsWith(QLatin1Char(':'))) << burstName.toStdString();

    const auto [status, out] = callFrom({service, QStringLiteral("0"), QStringLiteral("lumivo://cli/version")});
    EXPECT_EQ(status, 0) << out.toStdString();
    // Each request carries one link, so every burst request and the final tool request are all
    // delivered.
    EXPECT_EQ(handled, burstSize + 1);
    // One lookup for the burst connection despite 1,100 requests, so the user is asked about per
    // connection, not per request.
    EXPECT_EQ(asked.value(burstName), 1);
    EXPECT_EQ(asked.size(), 2) << "the burst's connection and the one that waited";
    // The burst program is expected to end within 10 s once its input is closed.
    burst.closeWriteChannel();
    EXPECT_TRUE(burst.waitForFinished(10000));
}

namespace {
class LinksDuringDiscoveryTest : public OwnStoreTest<DisplayStore> {
protected:
    // The hooks are cleared here too, because this fixture's test sets its own lambdas that
    // capture locals.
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
    // A four-display arm64 machine, the setting in which links can arrive while discovery is still
    // running.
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
    // Holding this service's lock stalls the refresh, so isRefreshing() stays true until `busy` is
    // reset.
    busy.emplace(avServiceLock(s.avService(3, false)->entryID())); // holds discovery at the LG monitor
    s.refreshDisplays();
    ASSERT_TRUE(s.isRefreshing());

    AppDelegate delegate;
    // false: the cli request runs at once, while the preset and schedule links wait for discovery
    // to finish.
    delegate.handleOpenURLs({QStringLiteral("lumivo://cli/version"), QStringLiteral("lumivo://activate-preset?name=Work"),
                             QStringLiteral("lumivo://schedule-set-enabled?id=x&enabled=true")},
                            false);
    // Only the cli request has run so far; neither waiting link has reached a hook yet.
    EXPECT_EQ(calls, QStringList{QStringLiteral("cli /version")});
    // Links coming meanwhile queue behind the waiting ones.
    delegate.handleOpenURLs({QStringLiteral("lumivo://activate-preset?name=Home")}, true);

    // Releasing the lock lets discovery finish, after which the waiting links run in arrival order
    // and each sees all 4 displays.
    busy.reset();
    ASSERT_TRUE(waitForRefresh(s));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("cli /version"), QStringLiteral("preset Work over 4 displays"),
                                  QStringLiteral("preset Home over 4 displays")}));
}
