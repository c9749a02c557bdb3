// lumivo-snapshots OUTPUT_DIR [NAME...]: renders every view and window that exists so far (or those
// named), offscreen, to one PNG each (NAME.png light, NAME-dark.png dark). `--list` prints the names.
#include "platform/GuiApplication.h"

#include "Snapshots.h"

#include "core/DisplayStore.h"
#include "platform/Defaults.h"
#include "platform/sim/SimMachine.h"
#include "ui/Animation.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace snapshots {

// A function-local static is constructed on first use. Registrars in other files can therefore
// push into it from their static initialisers, whatever order those files are initialised in.
std::vector<Registration>& registry()
{
    static std::vector<Registration> views;
    return views;
}

} // namespace snapshots

namespace {

// Each call gives the event loop up to five rounds of 20 ms. render calls it before the factory
// runs, after the view is shown, and after the view is released.
void settle(int rounds = 5)
{
    // Size reports and layouts run on later turns of the event loop.
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Switches the scheme through the AppleInterfaceStyle default and settles before the factory runs,
// so the factory builds under the scheme being rendered. Returns false when the factory gives no
// view or the PNG cannot be written.
bool render(const snapshots::Registration& registration, bool dark, const QString& directory)
{
    auto& defaults = platform::DefaultsDomain::standard();
    if (dark)
        defaults.setObject(QStringLiteral("AppleInterfaceStyle"), QStringLiteral("Dark"));
    else
        defaults.removeObject(QStringLiteral("AppleInterfaceStyle"));
    settle();
    snapshots::Snapshot snapshot = registration.factory();
    if (!snapshot.view) {
        std::fprintf(stderr, "lumivo-snapshots: %s made no view\n", registration.name);
        return false;
    }
    // Factories may return a window already shown. Any that is not gets shown here, so grab()
    // captures a laid-out, visible widget.
    if (!snapshot.view->isVisible())
        snapshot.view->show();
    settle();
    const QPixmap pixmap = snapshot.view->grab();
    const QString file = QDir(directory).filePath(QString::fromUtf8(registration.name) + (dark ? QStringLiteral("-dark.png") : QStringLiteral(".png")));
    // A null pixmap counts as a failed write. Each path that is written is printed to stdout, one
    // per line.
    const bool saved = !pixmap.isNull() && pixmap.save(file, "PNG");
    if (!saved)
        std::fprintf(stderr, "lumivo-snapshots: cannot write %s\n", qPrintable(file));
    else
        std::printf("%s\n", qPrintable(file));
    snapshot.view->hide();
    // keepAlive is released after hide, which destroys the view and whatever it needed before the
    // next registration builds its own. settle then gives the event loop turns to finish what that
    // release posted.
    snapshot = {};
    settle();
    return saved;
}

} // namespace

int main(int argc, char** argv)
{
    // Running with no arguments, or --list followed by anything, prints the usage to stderr and
    // returns 64. --help or -h prints it to stdout and returns 0.
    const QByteArray first = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const bool help = first == "--help" || first == "-h";
    if (argc < 2 || help || (first == "--list" && argc != 2)) {
        std::fprintf(help ? stdout : stderr,
                     "Usage: lumivo-snapshots OUTPUT_DIR [NAME...] | --list\n\n"
                     "Renders every view and window (or those named) offscreen on the embedded machine\n"
                     "(or LUMIVO_MACHINE), light and dark, to OUTPUT_DIR/NAME.png and OUTPUT_DIR/NAME-dark.png.\n");
        return help ? 0 : 64;
    }
    if (first == "--list") {
        for (const auto& registration : snapshots::registry())
            std::printf("%s\n", registration.name);
        return 0;
    }
    // With only OUTPUT_DIR, every registration is chosen. Otherwise only the named ones are, in
    // registry order rather than argument order, and a name given twice is still rendered once.
    std::vector<const snapshots::Registration*> chosen;
    for (const auto& registration : snapshots::registry())
        if (argc == 2 || std::any_of(argv + 2, argv + argc, [&](const char* name) { return qstrcmp(name, registration.name) == 0; }))
            chosen.push_back(&registration);
    // Every name is checked before anything is rendered, so a single unknown name ends the run
    // with 64 and writes no files.
    for (int i = 2; i < argc; ++i) {
        const auto& views = snapshots::registry();
        if (std::none_of(views.begin(), views.end(), [&](const snapshots::Registration& r) { return qstrcmp(argv[i], r.name) == 0; })) {
            std::fprintf(stderr, "lumivo-snapshots: no view is named %s (--list prints the names)\n", argv[i]);
            return 64;
        }
    }

    // Offscreen, at twice the size so text can be read, and never with the user's own settings. The
    // screen is 1920 × 1080 points, so windows and the panel meet a desktop's limits.
    if (qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR"))
        qputenv("QT_SCALE_FACTOR", "2");
    // Both directories must live for the whole run, because the environment set below points the
    // config and state homes and the screen file into them.
    QTemporaryDir configHome;
    QTemporaryDir stateHome;
    // Screen pixels are the point size times the scale. At the default scale of 2 the file
    // describes 3840×2160 pixels. std::max keeps a value of 0 or an unparsable one from giving an
    // empty screen.
    const int scale = std::max(1, qEnvironmentVariableIntValue("QT_SCALE_FACTOR"));
    QFile screens(QDir(stateHome.path()).filePath(QStringLiteral("screens.json")));
    if (screens.open(QIODevice::WriteOnly))
        screens.write(QStringLiteral(R"({"screens": [{"name": "snapshots", "x": 0, "y": 0, "width": %1, "height": %2,)"
                                     R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                          .arg(snapshots::screenSize.width() * scale)
                          .arg(snapshots::screenSize.height() * scale)
                          .toUtf8());
    screens.close();
    // These variables must be in place before QApplication is constructed, since the platform
    // plugin and its config file are read at startup.
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + screens.fileName().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    qputenv("XDG_STATE_HOME", stateHome.path().toUtf8());

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Lumivo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMIVO_VERSION));
    // Snapshot windows are shown, hidden and closed one after another, and without this the
    // closing of one could end the application.
    QApplication::setQuitOnLastWindowClosed(false);

    const QString directory = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(directory)) {
        std::fprintf(stderr, "lumivo-snapshots: cannot make %s\n", qPrintable(directory));
        return 1;
    }
    QString error;
    // A machine description that cannot be loaded ends the run with 1, which is separate from the
    // usage code 64.
    auto machine = platform::sim::SimMachine::loadConfigured(&error);
    if (!machine) {
        std::fprintf(stderr, "lumivo-snapshots: cannot use the machine description: %s\n", qPrintable(error));
        return 1;
    }
    platform::sim::SimMachine::setCurrent(machine);
    ui::setAnimationsEnabled(false);

    // Discovery runs while events are pumped, until the store stops refreshing or 30 s have
    // passed. Rendering then goes ahead with whatever displays were found.
    DisplayStore& store = DisplayStore::shared();
    store.refreshDisplays();
    QElapsedTimer waited;
    waited.start();
    while (store.isRefreshing() && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    bool ok = true;
    for (const snapshots::Registration* registration : chosen)
        for (const bool dark : {false, true})
            ok = render(*registration, dark, directory) && ok;
    // Once every view has been tried, any single failure makes the exit status 1.
    store.drainWrites();
    return ok ? 0 : 1;
}
