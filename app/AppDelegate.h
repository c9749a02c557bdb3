#pragma once

#include <QList>
#include <QStringList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

// Services the launch sequence and the URL entry call in components built elsewhere. Each is
// installed by its owner and does nothing until then.
struct AppHooks {
    std::function<void()> migratePresets;
    std::function<void()> showOnboardingWindow;
    std::function<void()> showTutorialWindow;
    std::function<void()> moveToApplications;
    std::function<void()> createKeyboardManager;
    std::function<void(const QString& shortcutName)> registerShortcutHandler;
    std::function<void()> startListeningForMediaKeys;
    std::function<void()> registerPresetShortcuts;
    std::function<void()> syncPresetsToWidget;
    std::function<void()> createStatusItem;
    std::function<void()> setupTimedSchedules;
    std::function<void()> runAppLaunchSchedules;
    std::function<void()> reloadAllControls;
    // URL entry.
    std::function<void(const QUrl& url)> handleCLIRequest;
    // Activates the named preset; the error's description on failure.
    std::function<std::optional<QString>(const QString& name, const QString& source)> activatePreset;
    // Finds the schedule by its id text and stores it enabled or disabled; the error's description on failure.
    std::function<std::optional<QString>(const QString& id, bool enabled)> setScheduleEnabled;
};

// The application's front door: the launch sequence and the URLs handed to the application.
class AppDelegate {
public:
    static AppHooks& hooks();

    // The six global shortcuts, in the order their handlers are registered at launch.
    static const QStringList& globalShortcutNames();

    // Runs once, on the main thread, when the application has started.
    void finishLaunching();
    // Until onboarding is finished, brings its window back (the tutorial's before macOS 13) and returns
    // true: starting Lumivo again or opening its panel leads there, and no display is looked for meanwhile.
    static bool showOnboardingIfUnfinished();
    // Handles each URL in order; after the launch sequence, links other than command-line requests
    // wait for a discovery of the displays that is running. URLs that came from a link opened on the
    // desktop may not carry command-line requests.
    void handleOpenURLs(const QStringList& urls, bool fromLink);
    // From now until the launch sequence has run, links only queue: the application serves the bus
    // before it is launched.
    void holdLinksUntilLaunched() { m_queue->beforeLaunch = true; }

    // What a link asks for, read by the rules every link is handled by.
    struct Link {
        enum class Action { request, activatePreset, setScheduleEnabled };
        Action action;
        QUrl url;
        QString name; // the preset's name, or the schedule's id
        bool enable;  // the schedule's new state
    };
    // The link's action, or why it has none (one clause: "the link names no preset (...)"). Links that
    // came from the desktop (`fromLink`) may not carry command-line requests.
    static std::variant<Link, QString> readLink(const QString& text, bool fromLink);
    // Why a link opened on the desktop can do nothing, as far as the process starting with it can tell
    // before handing it over: past the limits, unreadable, or naming no preset (one clause); none when
    // it may run.
    static std::optional<QString> whyLinkCannotRun(const QString& text);
    // Until onboarding is finished, links opened on the desktop are not run: brings its window back,
    // says so on the console, and returns the reason for whoever opened them. None once it is finished.
    static std::optional<QString> refuseLinksUntilOnboarded(const QStringList& urls);

    // The value of the first query item named `name` (case-sensitive); none when it has no value.
    static std::optional<QString> queryItemValue(const QString& name, const QUrl& url);
    // The host exactly as written in the URL text (URL parsing would lower-case it); none without one.
    static std::optional<QString> writtenHost(const QString& text);

private:
    void handleOpenURL(const QString& text, bool fromLink);
    // Runs the links that waited for the displays, in the order they came.
    void runWaitingLinks();

    // From the launch sequence until the first discovery of the displays has ended (and while a later
    // one runs), links wait: a preset applied before would find no display. Command-line requests wait
    // by their own rules.
    struct LinkQueue {
        bool discovering = false;
        bool beforeLaunch = false;
        std::vector<std::pair<QString, bool>> links;
    };
    std::shared_ptr<LinkQueue> m_queue = std::make_shared<LinkQueue>();
};
