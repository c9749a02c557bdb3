#include "platform/GuiApplication.h"

#include "app/AlertPresenter.h"
#include "app/AppDelegate.h"
#include "app/ApplicationLifetime.h"
#include "app/ApplicationBus.h"
#include "app/MonitorTelemetry.h"
#include "app/OverlayWindowMirror.h"
#include "app/Popover.h"
#include "app/PopoverSections.h"
#include "app/RootView.h"
#include "app/StatusItem.h"
#include "automation/ActionsBus.h"
#include "automation/CLIRequestHandler.h"
#include "automation/DisplayActions.h"
#include "automation/SmartMonitorActions.h"
#include "automation/PresetActions.h"
#include "automation/LumivoService.h"
#include "core/DisplayStore.h"
#include "core/ReferenceModeStore.h"
#include "core/SettingsKeys.h"
#include "core/SoftwareControl.h"
#include "editors/PresetEditorView.h"
#include "editors/SchedulesView.h"
#include "input/KeyboardManager.h"
#include "input/ModernOSD.h"
#include "onboarding/OnboardingWindow.h"
#include "onboarding/TutorialWindow.h"
#include "platform/Console.h"
#include "platform/ConsoleLine.h"
#include "platform/HiddenCharacters.h"
#include "platform/RunningApplications.h"
#include "platform/StandardDescriptors.h"
#include "platform/Termination.h"
#include "platform/UrlQuery.h"
#include "platform/sim/SimDriverBus.h"
#include "platform/sim/SimMachine.h"
#include "presets/PresetMigration.h"
#include "presets/PresetStore.h"
#include "presets/ScheduleStore.h"
#include "settings/PreferencesKeyboardPane.h"
#include "settings/PreferencesViewController.h"
#include "settings/PresetPreferencesViewController.h"
#include "settings/SettingsWindow.h"
#include "smarttv/LGSmartController.h"
#include "smarttv/RemoteViews.h"
#include "smarttv/SamsungSmartController.h"
#include "smarttv/SetupWindows.h"
#include "ui/Scheme.h"

#include <QDesktopServices>
#include <QSystemTrayIcon>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <optional>

namespace {

constexpr const char* usage = "Usage: Lumivo [--help | --version | lumivo:LINK...]";

// The program takes lumivo: links (a desktop hands them over this way), --help and --version; this
// answers the last two, and refuses anything else, before any window system or bus is touched.
std::optional<int> answerCommandLine(int argc, char** argv)
{
    bool help = false;
    bool version = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--help") {
            help = true;
        } else if (arg == "--version") {
            version = true;
        } else if (!arg.toLower().startsWith("lumivo:")) {
            std::fprintf(stderr, "%s\n%s\n", qPrintable(platform::consoleLine(u"Lumivo: not a lumivo: link: %1", QString::fromLocal8Bit(arg))), usage);
            return 64;
        }
    }
    if (help) {
        std::printf("%s\n\n"
                    "Starts Lumivo, or hands the links to the Lumivo already running.\n"
                    "A link looks like lumivo://activate-preset?name=Work.\n\n"
                    "  --help     Show this help and exit.\n"
                    "  --version  Show the version and exit.\n\n"
                    "The command-line tool is lumivo; run \"lumivo help\" for its commands.\n",
                    usage);
        return 0;
    }
    if (version) {
        std::printf("Lumivo %s (%s)\n", LUMIVO_VERSION, LUMIVO_BUILD);
        return 0;
    }
    return std::nullopt;
}

// Says here (the running Lumivo's console is not this terminal) why any link cannot run, as far as this
// start can tell. False then: none is handed over.
bool linksCanRun(const QStringList& links)
{
    if (links.size() > platform::maximumLinksPerRequest) {
        std::fprintf(stderr, "Lumivo: nothing handed over: Lumivo takes at most %lld links at once (%lld given)\n",
                     static_cast<long long>(platform::maximumLinksPerRequest), static_cast<long long>(links.size()));
        return false;
    }
    bool all = true;
    for (const QString& link : links) {
        if (const std::optional<QString> why = AppDelegate::whyLinkCannotRun(link)) {
            std::fprintf(stderr, "%s\n", qPrintable(platform::consoleLine(u"Lumivo: nothing done with %1: ", link) + *why));
            all = false;
        }
    }
    return all;
}

// Hands the links (or, without links, a show-or-hide of the panel) to the Lumivo that owns the name: this
// start's exit status, or none when nobody owns the name any more (that one has just quit).
std::optional<int> handOver(const QStringList& links)
{
    using Outcome = ApplicationBusClient::HandOver::Outcome;
    const ApplicationBusClient::HandOver result = ApplicationBusClient::handOver(links);
    switch (result.outcome) {
    case Outcome::taken:
        std::printf("Lumivo is already running.\n");
        return 0;
    case Outcome::nobodyThere:
        return std::nullopt;
    case Outcome::refused:
    case Outcome::noAnswer:
    case Outcome::left:
    case Outcome::notLumivo:
    case Outcome::failed:
        break;
    }
    // What whoever owns the name answered is spelled as any outside text on a console.
    std::fprintf(stderr, "%s\n", qPrintable(platform::consoleLine(u"Lumivo: %1", ApplicationBusClient::notTaken(result))));
    return 1;
}

// A bus that will not let Lumivo own its name: nothing can reach it there.
int nameRefused(const ApplicationBus& bus)
{
    std::fprintf(stderr, "%s\n",
                 qPrintable(platform::consoleLine(u"Lumivo: the session bus refuses Lumivo the name %1: %2",
                                                  QString::fromLatin1(ApplicationBusClient::serviceName), bus.registrationError())));
    return 1;
}

// Takes the name for this process, or hands the links over to the process that has it: the exit status
// then. Should that one quit between the two steps, this start takes the name in turn.
std::optional<int> takeNameOrHandOver(ApplicationBus& bus, const QStringList& links, ApplicationBus::Registration& registration)
{
    registration = bus.registerOnBus();
    if (registration == ApplicationBus::Registration::refused)
        return nameRefused(bus);
    if (registration != ApplicationBus::Registration::alreadyRunning)
        return std::nullopt;
    if (!linksCanRun(links))
        return 1;
    for (int tries = 0; tries < 3; ++tries) {
        if (const std::optional<int> status = handOver(links))
            return status;
        registration = bus.registerOnBus();
        if (registration == ApplicationBus::Registration::refused)
            return nameRefused(bus);
        if (registration != ApplicationBus::Registration::alreadyRunning)
            return std::nullopt;
    }
    std::fprintf(stderr, "Lumivo: the running Lumivo does not answer\n");
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    platform::keepStandardDescriptorsOpen();
    if (const std::optional<int> status = answerCommandLine(argc, argv))
        return *status;
    // The console never holds it up: a closed output (`Lumivo | head -3`) is left, not a reason to end.
    std::signal(SIGPIPE, SIG_IGN);
    platform::sendQtMessagesToConsole();

    // From the first moment: a logout or `kill` while starting up still ends it in order.
    platform::catchTerminationSignals();
    // Ends in order where it can, but within 3 s whatever holds the main thread.
    platform::endIfQuitStalls(std::chrono::milliseconds(2800));

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Lumivo"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("orvel.com"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.orvel.Lumivo"));
    QApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMIVO_VERSION));
    app.setProperty("buildNumber", QStringLiteral(LUMIVO_BUILD));
    platform::quitOnTerminationSignals(); // a logout ends it like a quit: queued monitor writes still go out

    // Arguments are links to open.
    const QStringList links = app.arguments().mid(1);
    // The process that owns the name is the running Lumivo: it serves the bus from the start, and links
    // handed over meanwhile wait for its launch. Any other start hands over to it and builds nothing.
    AppDelegate delegate;
    delegate.holdLinksUntilLaunched();
    ApplicationBus bus([&delegate](const QStringList& urls, bool fromLink) { delegate.handleOpenURLs(urls, fromLink); });
    bus.setRefusal([](const QStringList& urls, bool fromLink) -> std::optional<QString> {
        return fromLink ? AppDelegate::refuseLinksUntilOnboarded(urls) : std::nullopt;
    });
    ApplicationBus::Registration registration;
    if (const std::optional<int> status = takeNameOrHandOver(bus, links, registration))
        return *status;
    // As desktop applications do when their session closes: without the bus the name is gone, and the
    // next start would be a second Lumivo.
    bool busLost = false;
    QObject::connect(&bus, &ApplicationBus::sessionBusLost, &app, [&busLost] {
        busLost = true;
        qWarning("Lumivo: the session bus was lost; quitting.");
        platform::terminateInOrder();
    });

    QString error;
    auto machine = platform::sim::SimMachine::loadConfigured(&error);
    if (!machine) {
        std::fprintf(stderr, "%s\n", qPrintable(platform::consoleLine(u"Lumivo: cannot use the machine description: %1", error)));
        return 1;
    }
    platform::sim::SimMachine::setCurrent(machine);
    // Queues, workers and windows that live as long as the application; ended below, before main returns.
    ApplicationLifetime lifetime;
    installAlertPresenter();
    // Every window, alert and menu follows light and dark from here on.
    ui::followSchemeInApplication();
    installOverlayWindowMirror(lifetime);
    installSoftwareControl(DisplayStore::shared());

    AppHooks& hooks = AppDelegate::hooks();
    hooks.handleCLIRequest = [](const QUrl& url) { CLIRequestHandler::shared().handle(url); };
    hooks.migratePresets = migratePresetsFromVersion1_2To1_3;
    hooks.syncPresetsToWidget = [] { PresetStore::shared().syncPresetsToWidget(); };
    hooks.setupTimedSchedules = [] { ScheduleStore::shared().setupTimedSchedules(); };
    hooks.runAppLaunchSchedules = [] { ScheduleStore::shared().runAppLaunchSchedules(); };
    DisplayStore::hooks().monitorConfigurationChanged = [] { ScheduleStore::shared().monitorConfigurationChanged(); };
    hooks.activatePreset = [](const QString& name, const QString&) -> std::optional<QString> {
        try {
            LumivoService::shared().activatePreset(name, LumivoService::Source::controlCenter);
            return std::nullopt;
        } catch (const LumivoServiceError& error) {
            return error.message();
        }
    };
    hooks.setScheduleEnabled = [](const QString& id, bool enabled) -> std::optional<QString> {
        try {
            LumivoService::shared().setScheduleEnabled(id, enabled, LumivoService::Source::untracked);
            return std::nullopt;
        } catch (const LumivoServiceError& error) {
            return error.message();
        }
    };

    DisplayStore::hooks().updateReferenceModes = [](const QList<DisplayPtr>& displays) {
        ReferenceModeStore::shared().updateConnectedDisplays(displays);
    };
    smarttv::installLGControllerFactory();
    smarttv::installSamsungControllerFactory();
    smarttv::installSmartRemoteViews();

    PopoverHooks& popover = RootView::hooks();
    popover.showSettings = [] { settings::NewSettingsWindowController::showShared(); };
    popover.showSettingsSection = [](const QString& title) { settings::NewSettingsWindowController::showSection(title); };
    settings::PreferencesManager::paneFactories().keyboard = [] { return new settings::KeyboardShortcutsViewController; };
    settings::PreferencesManager::paneFactories().general = [] { return new settings::PreferencesViewController; };
    settings::PreferencesManager::paneFactories().presets = [] { return new settings::PresetPreferencesViewController; };
    popover.showLegacyPreferences = [] {
        if (settings::PreferencesManager* preferences = settings::PreferencesManager::shared())
            preferences->show();
    };
    popover.openDisplaySettings = openDesktopDisplaySettings;
    popover.quit = [] { QCoreApplication::quit(); };
    popover.showSchedulesWindow = [] { SchedulesWindowController::openNew(); };
    settings::SchedulesSettingsView::contentFactory() = [] {
        return new SchedulesView(ScheduleStore::shared(), PresetStore::shared());
    };
    PresetEditorView::install();
    installPopoverSections();
    smarttv::installSmartSetupWindows();

    // The status item lives as long as the application; made by the launch sequence.
    std::unique_ptr<StatusItem>& statusItem = lifetime.statusItem;
    hooks.createStatusItem = [&statusItem] {
        statusItem = makeMenuBarExtra(DisplayStore::shared());
        statusItem->closeWhenTheScreenLocks();
        // Until onboarding is finished the panel leads back to it (a second start opens the panel too).
        statusItem->setOpensInstead([] { return AppDelegate::showOnboardingIfUnfinished(); });
    };
    DisplayStore::hooks().mayLookForDisplays = [] { return SettingsKeys::onboardingCompleted().read(); };
    hooks.showOnboardingWindow = [] { onboarding::OnboardingWindowController::showShared(); };
    onboarding::OnboardingWindowController::statusItemGeometry() = [&statusItem]() -> std::optional<QRect> {
        if (!statusItem || !statusItem->trayIcon())
            return std::nullopt;
        return statusItem->trayIcon()->geometry();
    };
    hooks.showTutorialWindow = [] { onboarding::TutorialWindow::showTutorialWindow(); };
    // Indicator panels belong to the display list they were made for.
    DisplayStore::hooks().clearOSDPanels = [] { ModernOSDManager::shared().clearPanels(); };
    DisplayStore::hooks().showModernOSD = [](uint32_t id, const QString& symbol, uint32_t level, bool ultraBright, bool samsung) {
        ModernOSDManager::shared().present(id, OSDView{symbol, level, 100, ultraBright, samsung, 12});
    };

    // Keys, the media-key tap and the shortcuts of presets and inputs.
    hooks.createKeyboardManager = [&lifetime] {
        KeyboardManager::shared();
        lifetime.onEnd([] { KeyboardManager::shared().stopListeningForMediaKeys(); });
    };
    hooks.registerShortcutHandler = [](const QString& name) { KeyboardManager::shared().bindGlobalShortcut(name); };
    hooks.startListeningForMediaKeys = [] { KeyboardManager::shared().startListeningForMediaKeys(); };
    hooks.registerPresetShortcuts = [] { KeyboardManager::shared().registerPresetShortcuts(); };
    DisplayStore::hooks().registerInputSourceShortcuts = [](const DisplayPtr& display) {
        KeyboardManager::shared().registerInputSourceShortcuts(display);
    };

    // A second start without links shows or hides the popover: it is reachable without a tray too.
    bus.setActivateHandler([&statusItem] {
        if (statusItem)
            statusItem->toggleWindow();
    });
    registerDisplayActions(ActionRuntime::shared());
    registerSmartMonitorActions(ActionRuntime::shared());
    registerPresetActions(ActionRuntime::shared());
    new ActionsBus(bus.service(), ActionRuntime::shared(), ::getuid(), &bus);
    switch (registration) {
    case ApplicationBus::Registration::registered:
        (new platform::sim::SimDriverBus(&app))->serveOn(bus.service());
        break;
    case ApplicationBus::Registration::alreadyRunning: // handed over above
    case ApplicationBus::Registration::refused:
        break;
    case ApplicationBus::Registration::noBus:
        std::fprintf(stderr, "Lumivo: no session bus; the command-line tool and links cannot reach it.\n");
        break;
    }

    CLIRequestHandler::removeStaleReplyTemporaries();
    QTimer::singleShot(0, &app, [&delegate, &links, machine] {
        if (platform::terminationRequested())
            return; // told to quit while starting: nothing to launch
        platform::printLine(platform::consoleLine(u"Lumivo is running on %1 (%2, OS %3).", machine->source(), machine->architecture(),
                                                  machine->osVersion()));
        delegate.finishLaunching();
        DisplayStore::shared().whenRefreshed([] {
            for (const DisplayPtr& d : DisplayStore::shared().connectedDisplays())
                platform::printLine(platform::consoleLine(u"  display %1: %2 (%3), brightness %4", d->id(), d->name(),
                                                          DisplayTypes::rawValue(d->type()), d->brightness()));
        });
        if (!links.isEmpty() && !AppDelegate::refuseLinksUntilOnboarded(links))
            delegate.handleOpenURLs(links, true);
    });
    const int status = app.exec();
    // The teardown blocks while the monitors' queued writes go out: callers meanwhile hear why at once.
    bus.service().refuseAllWhileQuitting();
    lifetime.end();
    // What refers to this function's objects goes with them.
    onboarding::OnboardingWindowController::statusItemGeometry() = nullptr;
    AppDelegate::hooks() = {};
    bus.setActivateHandler(nullptr);
    return busLost ? 1 : status;
}
