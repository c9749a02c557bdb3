#include "platform/GuiApplication.h"

#include "app/AlertPresenter.h"
#include "app/AppDelegate.h"
#include "app/ApplicationBus.h"
#include "automation/CLIRequestHandler.h"
#include "automation/LumivoService.h"
#include "core/DisplayStore.h"
#include "platform/Console.h"
#include "platform/sim/SimMachine.h"

#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Lumivo"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("orvel.com"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.orvel.Lumivo"));
    QApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMIVO_VERSION));
    app.setProperty("buildNumber", QStringLiteral(LUMIVO_BUILD));

    QString error;
    auto machine = platform::sim::SimMachine::loadConfigured(&error);
    if (!machine) {
        std::fprintf(stderr, "Lumivo: cannot use the machine description: %s\n", qPrintable(error));
        return 1;
    }
    platform::sim::SimMachine::setCurrent(machine);
    installAlertPresenter();

    // Arguments are links to open (a desktop hands them over this way).
    const QStringList links = app.arguments().mid(1);

    AppHooks& hooks = AppDelegate::hooks();
    hooks.handleCLIRequest = [](const QUrl& url) { CLIRequestHandler::shared().handle(url); };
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

    AppDelegate delegate;
    ApplicationBus bus([&delegate](const QStringList& urls, bool fromLink) { delegate.handleOpenURLs(urls, fromLink); });
    switch (bus.registerOnBus()) {
    case ApplicationBus::Registration::alreadyRunning:
        if (!links.isEmpty() && !ApplicationBus::forwardToRunningInstance(links, &error)) {
            std::fprintf(stderr, "Lumivo: cannot reach the running Lumivo: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("Lumivo is already running.\n");
        return 0;
    case ApplicationBus::Registration::noBus:
        std::fprintf(stderr, "Lumivo: no session bus; the command-line tool and links cannot reach it.\n");
        break;
    case ApplicationBus::Registration::registered:
        break;
    }

    CLIRequestHandler::removeStaleReplyTemporaries();
    QTimer::singleShot(0, &app, [&delegate, &links, machine] {
        platform::printLine(QStringLiteral("Lumivo is running on %1 (%2, OS %3).")
                                .arg(machine->source(), machine->architecture())
                                .arg(machine->osVersion()));
        delegate.finishLaunching();
        for (const DisplayPtr& d : DisplayStore::shared().connectedDisplays())
            platform::printLine(QStringLiteral("  display %1: %2 (%3), brightness %4")
                                    .arg(d->id())
                                    .arg(d->name(), DisplayTypes::rawValue(d->type()))
                                    .arg(d->brightness()));
        if (!links.isEmpty())
            delegate.handleOpenURLs(links, true);
    });
    return app.exec();
}
