// lumivo-widget: the presets widget in a small window of its own and, from OS 26, the Controls window.
// It reads only what Lumivo shares in the app-group suite and acts only by handing lumivo: links to Lumivo.
#include "platform/GuiApplication.h"

#include "platform/ConsoleLine.h"
#include "platform/Defaults.h"
#include "platform/DisplayFacts.h"
#include "platform/StandardDescriptors.h"
#include "platform/Termination.h"
#include "platform/sim/SimMachine.h"
#include "ui/Scheme.h"
#include "widget/ControlPlacements.h"
#include "widget/ControlsWindow.h"
#include "widget/SharedData.h"
#include "widget/WidgetLinks.h"
#include "widget/WidgetWindow.h"

#include <QScreen>

#include <cstdio>
#include <memory>
#include <optional>
#include <variant>

namespace {

constexpr const char* usage = "Usage: lumivo-widget [--family small|medium|large|extra-large]";

struct Options {
    widget::WidgetFamily family = widget::WidgetFamily::systemMedium;
};

// The options, or the exit status when the command line is answered or refused before any window.
std::variant<Options, int> readCommandLine(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--help") {
            std::printf("%s\n\n"
                        "Lumivo Presets: Activate presets in Lumivo with a single click.\n"
                        "From OS 26 the Controls window offers the preset and schedule controls.\n\n"
                        "  --family   The widget's size: small, medium (the default), large or extra-large.\n"
                        "  --help     Show this help and exit.\n"
                        "  --version  Show the version and exit.\n",
                        usage);
            return 0;
        }
        if (arg == "--version") {
            std::printf("lumivo-widget %s (%s)\n", LUMIVO_VERSION, LUMIVO_BUILD);
            return 0;
        }
        QByteArray value;
        if (arg == "--family" && i + 1 < argc)
            value = argv[++i];
        else if (arg.startsWith("--family="))
            value = arg.mid(9);
        else {
            std::fprintf(stderr, "%s\n%s\n", qPrintable(platform::consoleLine(u"lumivo-widget: unknown argument: %1", QString::fromLocal8Bit(arg))), usage);
            return 64;
        }
        const std::optional<widget::WidgetFamily> family = widget::widgetFamilyNamed(QString::fromUtf8(value));
        if (!family) {
            std::fprintf(stderr, "%s\n%s\n", qPrintable(platform::consoleLine(u"lumivo-widget: not a widget family: %1", QString::fromLocal8Bit(value))), usage);
            return 64;
        }
        options.family = *family;
    }
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    platform::keepStandardDescriptorsOpen();
    const std::variant<Options, int> command = readCommandLine(argc, argv);
    if (const int* status = std::get_if<int>(&command))
        return *status;
    const Options options = std::get<Options>(command);
    platform::catchTerminationSignals();
    // A termination signal ends the widget even if something holds its main thread.
    platform::endIfQuitStalls(2);
    // Lumivo's settings are Lumivo's: the widget reads them (light or dark) and changes nothing there.
    platform::DefaultsDomain::setReadOnlyProcess(true);

    QString error;
    const auto machine = platform::sim::SimMachine::loadConfigured(&error);
    if (!machine) {
        std::fprintf(stderr, "%s\n", qPrintable(platform::consoleLine(u"lumivo-widget: cannot use the machine description: %1", error)));
        return 1;
    }
    platform::sim::SimMachine::setCurrent(machine);
    const int osVersion = platform::process::osMajorVersion();
    if (!widget::widgetSupported(osVersion)) {
        std::fprintf(stderr, "lumivo-widget: the Lumivo widget needs OS 14 or later (this is OS %d).\n", osVersion);
        return 1;
    }

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumivo-widget"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMIVO_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.orvel.Lumivo.LumivoWidget"));
    // The widget stays when the Controls window is closed; "Quit" on its menu ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    platform::quitOnTerminationSignals();
    ui::followSchemeInApplication();

    // Everything below lives until the event loop ends; the opener goes last, so links asked for still go out.
    widget::LinkOpener opener;
    const widget::OpenLink openLink = [&opener](const QUrl& link) { opener.open(link); };
    widget::SuiteWatcher suite;

    widget::WidgetWindow window(options.family, openLink);
    QObject::connect(&suite, &widget::SuiteWatcher::changed, window.view(), &widget::PresetsWidgetView::reload);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window.move(area.right() - window.width() - 24, area.top() + 24);
    }
    window.show();
    ui::SchemeWatcher scheme;
    QObject::connect(&scheme, &ui::SchemeWatcher::changed, window.view(), &widget::PresetsWidgetView::reload);

    std::unique_ptr<widget::ControlPlacements> placements;
    std::unique_ptr<widget::ControlsWindow> controls;
    if (!widget::availableControls(osVersion).isEmpty()) {
        placements = std::make_unique<widget::ControlPlacements>();
        controls = std::make_unique<widget::ControlsWindow>(*placements, openLink);
        QObject::connect(&suite, &widget::SuiteWatcher::changed, controls.get(), &widget::ControlsWindow::reload);
        // Another widget program may have placed or changed controls.
        QObject::connect(&suite, &widget::SuiteWatcher::changed, placements.get(), &widget::ControlPlacements::refresh);
        QObject::connect(&scheme, &ui::SchemeWatcher::changed, controls.get(), &widget::ControlsWindow::reload);
        controls->show();
        widget::ControlsWindow* shown = controls.get();
        window.setShowControls([shown] {
            shown->show();
            shown->raise();
            shown->activateWindow();
        });
    }

    const int status = app.exec();
    controls.reset();
    placements.reset();
    return status;
}
