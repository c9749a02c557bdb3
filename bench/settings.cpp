// How quickly the settings window opens and how quickly it answers a keystroke in its search field,
// offscreen. The window is opened twice; the second opening is the one measured against the goal (the
// first also pays for what a process makes once: fonts, the style, symbol drawings). Then
// a one-letter query is typed and cleared many times; each keystroke is timed until the sidebar has
// been relisted and painted.
//
// Goals: opening within 50 ms, a keystroke within one frame (16 ms).
//
// Usage: bench_settings [keystrokes]   (the last line: settings open N ms, search M ms)
#include "OffscreenBench.h"
#include "platform/GuiApplication.h"

#include "settings/SettingsStyles.h"
#include "settings/SettingsWindow.h"
#include "ui/Animation.h"

#include "bench/BenchSupport.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using bench::PaintWatcher;

bool serveUntilPainted(PaintWatcher& watcher)
{
    QElapsedTimer timer;
    timer.start();
    while (!watcher.painted && timer.elapsed() < 5000)
        QCoreApplication::processEvents();
    return watcher.painted;
}

} // namespace

int main(int argc, char** argv)
{
    const bench::OffscreenHome home;
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const int keystrokes = argc > 1 ? std::max(10, QString::fromLocal8Bit(argv[1]).toInt()) : 200;
    ui::setAnimationsEnabled(false);

    std::vector<double> opens;
    std::optional<settings::SettingsWindows> windows(std::in_place);
    for (int i = 0; i < 2; ++i) {
        QElapsedTimer timer;
        timer.start();
        settings::NewSettingsWindowController::showShared();
        settings::SettingsWindow* window = settings::NewSettingsWindowController::shared()->window();
        PaintWatcher watcher;
        window->installEventFilter(&watcher);
        if (!serveUntilPainted(watcher)) {
            std::fprintf(stderr, "bench_settings: the window did not paint\n");
            return 1;
        }
        opens.push_back(double(timer.nsecsElapsed()) / 1e6);
        window->removeEventFilter(&watcher);
        if (i == 0) {
            window->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    settings::SettingsWindow* window = settings::NewSettingsWindowController::shared()->window();
    QLineEdit* field = window->sidebar()->searchField();
    QWidget* sidebar = window->sidebar()->sidebar();
    std::vector<double> searches;
    for (int i = 0; i < keystrokes; ++i) {
        for (const QString& text : {QStringLiteral("s"), QString()}) {
            PaintWatcher watcher;
            sidebar->installEventFilter(&watcher);
            QElapsedTimer timer;
            timer.start();
            field->setText(text);
            sidebar->update();
            if (!serveUntilPainted(watcher)) {
                std::fprintf(stderr, "bench_settings: the sidebar did not paint\n");
                return 1;
            }
            searches.push_back(double(timer.nsecsElapsed()) / 1e6);
            sidebar->removeEventFilter(&watcher);
        }
    }

    std::printf("first open               %.2f ms\n", opens[0]);
    std::printf("second open              %.2f ms\n", opens[1]);
    std::printf("keystrokes               %zu (slowest %.2f ms)\n", searches.size(),
                *std::max_element(searches.begin(), searches.end()));
    std::printf("goal                     open within 50 ms, a keystroke within 16 ms\n");
    windows.reset();
    std::printf("settings open %.2f ms, search %.2f ms\n", opens[1], bench::median(searches));
    return 0;
}
