/*
 * Runs the launch sequence and turns URL texts into actions. finishLaunching migrates settings,
 * shows onboarding or starts a display refresh, and then calls the installed hooks in a fixed
 * order. It also lifts the beforeLaunch hold, so links that arrived early start to run.
 * handleOpenURLs appends to a shared queue that runWaitingLinks drains in arrival order, pausing
 * the whole queue during a display refresh unless the front link is a cli request. Each drained
 * link is checked against the limits, read by readLink into an action or a reason, and dispatched
 * to a hook; a failure is printed to the console and a failed hook is also logged.
 */
#include "app/AppDelegate.h"

#include "app/AppServices.h"
#include "platform/LaunchAtLogin.h"
#include "core/DisplayStore.h"
#include "core/Logger.h"
#include "core/SettingsKeys.h"
#include "core/TelemetryStore.h"
#include "platform/Console.h"
#include "platform/ConsoleLine.h"
#include "platform/Defaults.h"
#include "platform/DisplayFacts.h"
#include "platform/Termination.h"
#include "platform/UrlQuery.h"

#include <QUrlQuery>

namespace {

// An empty std::function would throw std::bad_function_call when called, so hooks not yet
// installed are skipped.
void call(const std::function<void()>& hook)
{
    if (hook)
        hook();
}

// Compared against QUrl::scheme() in readLink; any other scheme is refused with its own reason.
const QString scheme = QStringLiteral("lumivo");

} // namespace

AppHooks& AppDelegate::hooks()
{
    // A function-local static: one set of hooks for the whole process, built on first use, so
    // owners can install hooks before any AppDelegate exists.
    static AppHooks hooks;
    return hooks;
}

const QStringList& AppDelegate::globalShortcutNames()
{
    // Registration at launch follows this order, with one registerShortcutHandler call per name.
    static const QStringList names{QStringLiteral("decreaseBrightness"), QStringLiteral("increaseBrightness"),
                                   QStringLiteral("decreaseContrast"),   QStringLiteral("increaseContrast"),
                                   QStringLiteral("decreaseVolume"),     QStringLiteral("increaseVolume")};
    return names;
}

void AppDelegate::finishLaunching()
{
    AppHooks& h = hooks();
    // Read once; it gates the launch-at-login migration (13 and up) and the final control reload
    // (26 and up).
    const int osVersion = platform::process::osMajorVersion();

    // Legacy keys are migrated before any setting below is read, so those reads see the migrated
    // keys.
    migrateLegacyDefaultsKeys(platform::DefaultsDomain::standard());
    CrashReporter::shared().start(CrashReporter::Options{});
    if (SettingsKeys::analyticsEnabledPreference().read())
        TelemetryStore::shared().startClient();
    Logger::shared().setUp();
    call(h.migratePresets);

    // While onboarding is unfinished, its window is shown instead and no refresh starts, so links
    // wait only on a refresh that is already running.
    if (!showOnboardingIfUnfinished())
        DisplayStore::shared().refreshDisplays();
    // Links handed over with the start wait for the displays (they run at once when none are looked for).
    m_queue->beforeLaunch = false;
    // Drains links queued under holdLinksUntilLaunched; if a refresh has just started, non-cli
    // links at the front park until it ends.
    runWaitingLinks();

    call(h.moveToApplications);
    call(h.createKeyboardManager);
    // Checked per name rather than through call(), because this hook takes an argument.
    for (const QString& name : globalShortcutNames())
        if (h.registerShortcutHandler)
            h.registerShortcutHandler(name);
    call(h.startListeningForMediaKeys);
    call(h.registerPresetShortcuts);
    if (osVersion >= 13)
        LaunchAtLogin::shared().migrateIfNeeded();
    call(h.syncPresetsToWidget);
    call(h.createStatusItem);

    // Runs once per existing user: setting the override flag makes later launches skip this block,
    // and the moused-display-only setting is written false.
    if (SettingsKeys::onboardingCompleted().read() && !SettingsKeys::keyboardControlModeOverridenForExistingUser().read()) {
        SettingsKeys::keyboardControlModeOverridenForExistingUser().write(true);
        SettingsKeys::keyboardControlsOnlyActiveMousedDisplay().write(false);
    }

    call(h.setupTimedSchedules);
    call(h.runAppLaunchSchedules);
    if (osVersion >= 26)
        call(h.reloadAllControls);
}

bool AppDelegate::showOnboardingIfUnfinished()
{
    // Completed onboarding returns false and shows no window, so callers carry on.
    if (SettingsKeys::onboardingCompleted().read())
        return false;
    // The window depends on the OS major version: the onboarding window from 13 up, the tutorial
    // before that.
    if (platform::process::osMajorVersion() >= 13)
        call(hooks().showOnboardingWindow);
    else
        call(hooks().showTutorialWindow);
    return true;
}

void AppDelegate::handleOpenURLs(const QStringList& urls, bool fromLink)
{
    // Each URL keeps its own fromLink flag; nothing is parsed here, so limits and reading apply
    // only when the link runs.
    for (const QString& url : urls)
        m_queue->links.emplace_back(url, fromLink);
    runWaitingLinks();
}

void AppDelegate::runWaitingLinks()
{
    // A local strong reference keeps the queue alive through the loop, while the callback below
    // holds only a weak one, so it does nothing once the queue is gone.
    const std::shared_ptr<LinkQueue> queue = m_queue;
    // A link may serve the event loop (an alert); links arriving meanwhile queue behind the rest. Once a
    // quit signal has come, those left would only hold it up.
    while (!queue->links.empty() && !queue->discovering && !queue->beforeLaunch && !platform::terminationRequested()) {
        const bool request = writtenHost(queue->links.front().first) == QLatin1String("cli");
        if (!request && DisplayStore::shared().isRefreshing()) {
            // Setting discovering fails the loop condition, so later calls (including those from
            // handleOpenURLs) only append until the callback clears it; only one callback is
            // registered per park.
            queue->discovering = true;
            DisplayStore::shared().whenRefreshed([this, weak = std::weak_ptr<LinkQueue>(queue)] {
                const auto alive = weak.lock();
                if (!alive)
                    return;
                alive->discovering = false;
                runWaitingLinks();
            });
            return;
        }
        // Copied out and erased before handling, because handling can re-enter runWaitingLinks
        // through the event loop, and that call must not see this link again.
        const auto [url, fromLink] = queue->links.front();
        queue->links.erase(queue->links.begin());
        handleOpenURL(url, fromLink);
    }
}

std::variant<AppDelegate::Link, QString> AppDelegate::readLink(const QString& text, bool fromLink)
{
    // Taken as a browser takes a link typed by hand: spaces around it dropped, spaces and other
    // characters left unencoded within it accepted, a stray "%" standing for itself.
    const QUrl url(text.trimmed(), QUrl::TolerantMode);
    // TolerantMode still rejects some text; a reason string is returned instead.
    if (!url.isValid())
        return QStringLiteral("the text is not a valid link");
    if (url.scheme() != scheme)
        return QStringLiteral("not a lumivo: link");
    // Hosts compare exactly as written: "CLI" is not "cli".
    const QString host = writtenHost(text.trimmed()).value_or(QString());

    // A cli request carries no name or state; its URL is passed whole to the CLI hook.
    if (host == QLatin1String("cli")) {
        // A web page can make the desktop open a link; only the tool, over the bus, sends requests.
        if (fromLink)
            return QStringLiteral("command-line requests come from the lumivo tool, never as a link");
        return Link{Link::Action::request, url, {}, false};
    }
    if (host == QLatin1String("activate-preset")) {
        const auto name = queryItemValue(QStringLiteral("name"), url);
        if (!name)
            return QStringLiteral("the link names no preset (activate-preset?name=PRESET)");
        // The name may be empty here: whyLinkCannotRun refuses that case, whereas handleOpenURL
        // passes the empty name on to the hook.
        return Link{Link::Action::activatePreset, url, *name, false};
    }
    if (host == QLatin1String("schedule-set-enabled")) {
        const auto id = queryItemValue(QStringLiteral("id"), url);
        const auto enabled = queryItemValue(QStringLiteral("enabled"), url);
        if (!id || !enabled)
            return QStringLiteral("the link needs an id and enabled (schedule-set-enabled?id=ID&enabled=true)");
        // Only the exact text true enables; any other value disables. For example, enabled=1 or
        // enabled=TRUE gives enable false.
        return Link{Link::Action::setScheduleEnabled, url, *id, *enabled == QLatin1String("true")};
    }
    if (host.isEmpty())
        return QStringLiteral("the link names no action (lumivo://activate-preset?name=PRESET)");
    return platform::consoleLine(u"\"%1\" is no action of Lumivo's links (activate-preset, schedule-set-enabled)", host);
}

std::optional<QString> AppDelegate::whyLinkCannotRun(const QString& text)
{
    // Limits are checked before parsing, so an oversized link is refused without being read; arg
    // fills %1 with the count and %2 with the limit.
    if (const std::optional<platform::LinkExcess> excess = platform::linkExcess(text))
        return (excess->queryItems ? QStringLiteral("a link may have at most %2 query items; this one has %1")
                                   : QStringLiteral("a link may have at most %2 characters; this one has %1"))
            .arg(excess->count)
            .arg(excess->limit);
    // Read with fromLink true because the text comes from the desktop, so a cli host is refused
    // here.
    const auto read = readLink(text, true);
    if (const QString* why = std::get_if<QString>(&read))
        return *why;
    // No preset has an empty name.
    if (const Link& link = std::get<Link>(read); link.action == Link::Action::activatePreset && link.name.isEmpty())
        return QStringLiteral("the link names no preset (activate-preset?name=PRESET)");
    return std::nullopt;
}

std::optional<QString> AppDelegate::refuseLinksUntilOnboarded(const QStringList& urls)
{
    // An empty list returns none without touching onboarding; otherwise the call both checks
    // onboarding and reopens its window.
    if (urls.isEmpty() || !showOnboardingIfUnfinished())
        return std::nullopt;
    platform::printLine(urls.size() == 1 ? QStringLiteral("[URL] Nothing done with a link: onboarding comes first")
                                         : QStringLiteral("[URL] Nothing done with %1 links: onboarding comes first").arg(urls.size()));
    return QStringLiteral("onboarding comes first: finish Lumivo Setup, then open the link again");
}

void AppDelegate::handleOpenURL(const QString& text, bool fromLink)
{
    // Over-limit text is refused before it is echoed or parsed.
    if (const auto refusal = platform::linkLimitExceeded(text)) {
        platform::printLine(*refusal);
        return;
    }
    platform::printLine(platform::consoleLine(u"Handling deeplink:  %1", text));
    const auto read = readLink(text, fromLink);
    if (const QString* why = std::get_if<QString>(&read)) {
        // A link that does nothing says why, on the console: the log is off unless asked for.
        platform::printLine(QStringLiteral("[URL] Nothing done: ") + *why); // its outside parts are quoted already
        return;
    }
    const Link& link = std::get<Link>(read);
    const AppHooks& h = hooks();
    // A failed hook is reported in both places, since the log may be off.
    const auto failed = [](const QString& message) {
        Logger::log(message);
        platform::printLine(message);
    };

    switch (link.action) {
    case Link::Action::request:
        // Without a CLI hook, the request is dropped with no message.
        if (h.handleCLIRequest)
            h.handleCLIRequest(link.url);
        return;
    case Link::Action::activatePreset: {
        // A missing hook counts as a failure with its own text; telemetry is sent only on success.
        const std::optional<QString> error = h.activatePreset
            ? h.activatePreset(link.name, QStringLiteral("control_center"))
            : std::optional<QString>(QStringLiteral("Presets are not available"));
        if (!error)
            TelemetryStore::shared().send(QStringLiteral("widget_preset_clicked"));
        else
            failed(platform::consoleLine(u"Failed to activate preset from Control Center: %1", *error));
        return;
    }
    case Link::Action::setScheduleEnabled: {
        // Same pattern as for presets; the link's name holds the schedule id, and enable holds its
        // new state.
        const std::optional<QString> error = h.setScheduleEnabled
            ? h.setScheduleEnabled(link.name, link.enable)
            : std::optional<QString>(QStringLiteral("Schedules are not available"));
        if (error) {
            failed(platform::consoleLine(u"Failed to set schedule enabled from Control Center: %1", *error));
            return;
        }
        TelemetryStore::shared().send(QStringLiteral("lumivo_service_command"),
                                      {{QStringLiteral("source"), QStringLiteral("control_center")},
                                       {QStringLiteral("action"), link.enable ? QStringLiteral("enable_schedule")
                                                                              : QStringLiteral("disable_schedule")}});
        return;
    }
    }
}

std::optional<QString> AppDelegate::writtenHost(const QString& text)
{
    const qsizetype start = text.indexOf(QStringLiteral("://"));
    if (start < 0)
        return std::nullopt;
    qsizetype end = start + 3;
    while (end < text.size() && text[end] != QLatin1Char('/') && text[end] != QLatin1Char('?') && text[end] != QLatin1Char('#'))
        ++end;
    QString authority = text.mid(start + 3, end - start - 3);
    // Without an @, lastIndexOf returns -1, so mid(0) keeps the whole authority.
    authority = authority.mid(authority.lastIndexOf(QLatin1Char('@')) + 1);
    const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
    // A bracketed literal such as [::1] ends in ] and keeps its colons, whereas [::1]:80 is cut at
    // its last colon to [::1].
    if (colon >= 0 && !authority.endsWith(QLatin1Char(']')))
        authority.truncate(colon);
    // Percent escapes are decoded, so an escaped host compares as its plain text.
    return QUrl::fromPercentEncoding(authority.toUtf8());
}

std::optional<QString> AppDelegate::queryItemValue(const QString& name, const QUrl& url)
{
    // The first item with a matching name wins; later duplicates are ignored.
    for (const auto& [itemName, value] : platform::queryItems(url))
        if (itemName == name)
            return value; // the first item of that name decides, with or without a value
    return std::nullopt;
}
