// How quickly the settings window opens and how quickly it answers a keystroke in its search field,
// offscreen. The window is opened twice; the second opening is the one measured against the goal (the
// first also pays for what a process makes once: fonts, the style, symbol drawings). Then
// a one-letter query is typed and cleared many times; each keystroke is timed until the sidebar has
// been relisted and painted.
//
// Then the Presets pane over 1,000 stored presets: shown (the pane made and its first rows painted),
// and after a rename of a preset, the stored list read again and the table painted.
//
// Goals: opening within 50 ms, a keystroke within one frame (16 ms), the Presets pane shown within
// 50 ms and reloaded after a rename within 50 ms.
//
// Usage: bench_settings [keystrokes]   (the last line: settings open N ms, search M ms, presets shown
// P ms, reloaded R ms)
#include "OffscreenBench.h"
#include "platform/GuiApplication.h"

#include "core/SettingsKeys.h"
#include "platform/Defaults.h"
#include "presets/PresetStore.h"
#include "settings/PresetsSettingsView.h"
#include "settings/SettingsStyles.h"
#include "settings/SettingsWindow.h"
#include "ui/Animation.h"

#include "bench/BenchSupport.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using bench::PaintWatcher;

bool serveUntilPainted(const PaintWatcher& watcher)
{
    QElapsedTimer timer;
    timer.start();
    return bench::serveUntilPainted(watcher, timer);
}

constexpr int benchPresetCount = 1000;

// The presets, written at once as the store keeps them.
void storeBenchPresets()
{
    QJsonArray presets;
    for (int i = 0; i < benchPresetCount; ++i) {
        Preset preset;
        preset.name = QStringLiteral("Preset %1").arg(i + 1);
        preset.isLegacyPreset = i % 2 == 0;
        preset.order = i;
        presets.append(preset.toJson());
    }
    platform::DefaultsDomain::standard().setObject(SettingsKeys::presets().name(),
                                                   QJsonDocument(presets).toJson(QJsonDocument::Compact));
}

// Milliseconds from `act` until the Presets pane's table has painted; negative when it did not.
template <typename Act>
double untilTablePainted(settings::SettingsWindow* window, Act act)
{
    QElapsedTimer timer;
    timer.start();
    act();
    // Panes shown before may still wait for their deletion.
    settings::PresetsSettingsView* pane = nullptr;
    for (auto* candidate : window->findChildren<settings::PresetsSettingsView*>())
        if (candidate->isVisible())
            pane = candidate;
    if (!pane)
        return -1;
    PaintWatcher watcher;
    QWidget* rows = pane->table()->widget();
    rows->installEventFilter(&watcher);
    rows->update();
    const bool painted = serveUntilPainted(watcher);
    rows->removeEventFilter(&watcher);
    return painted ? double(timer.nsecsElapsed()) / 1e6 : -1;
}

} // namespace

int main(int argc, char** argv)
{
    const bench::OffscreenHome home;
    QApplication app(argc, argv);
    const int keystrokes = bench::countArgument(argc, argv, 10, 200);
    bench::stillViews();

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

    storeBenchPresets();
    std::vector<double> shown;
    for (int i = 0; i < 3; ++i) {
        window->sidebar()->select(QStringLiteral("General"));
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the pane shown before goes
        shown.push_back(untilTablePainted(window, [window] { window->sidebar()->select(QStringLiteral("Presets")); }));
    }
    // A rename is timed from the store's announcement (the store's own write is not the pane's) until
    // the table has painted the list read again; the whole rename is shown beside it.
    std::vector<double> renames;
    std::vector<double> reloads;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer sinceCall;
        double announcedAt = -1;
        const QMetaObject::Connection announced = QObject::connect(&PresetStore::shared(), &PresetStore::objectWillChange, [&] {
            if (announcedAt < 0)
                announcedAt = double(sinceCall.nsecsElapsed()) / 1e6;
        });
        const double total = untilTablePainted(window, [i, &sinceCall] {
            sinceCall.start();
            Preset preset;
            preset.name = i == 0 ? QStringLiteral("Preset 1") : QStringLiteral("Renamed %1").arg(i - 1);
            PresetStore::shared().renamePreset(preset, QStringLiteral("Renamed %1").arg(i));
        });
        QObject::disconnect(announced);
        renames.push_back(total);
        reloads.push_back(total < 0 || announcedAt < 0 ? -1 : total - announcedAt);
    }
    if (std::any_of(shown.begin(), shown.end(), [](double ms) { return ms < 0; })
        || std::any_of(reloads.begin(), reloads.end(), [](double ms) { return ms < 0; })) {
        std::fprintf(stderr, "bench_settings: the Presets pane did not paint\n");
        return 1;
    }

    std::printf("first open               %.2f ms\n", opens[0]);
    std::printf("second open              %.2f ms\n", opens[1]);
    std::printf("keystrokes               %zu (slowest %.2f ms)\n", searches.size(),
                *std::max_element(searches.begin(), searches.end()));
    std::printf("presets pane shown       %.2f ms first, %.2f ms after (%d presets)\n", shown[0], bench::median({shown.begin() + 1, shown.end()}),
                benchPresetCount);
    std::printf("presets reloaded         %zu renames (median %.2f ms, slowest %.2f ms; with the store's write %.2f ms)\n",
                reloads.size(), bench::median(reloads), *std::max_element(reloads.begin(), reloads.end()), bench::median(renames));
    std::printf("goal                     open within 50 ms, a keystroke within 16 ms, the presets pane shown and\n"
                "                         reloaded after a rename within 50 ms each\n");
    windows.reset();
    std::printf("settings open %.2f ms, search %.2f ms, presets shown %.2f ms, reloaded %.2f ms\n", opens[1],
                bench::median(searches), bench::median({shown.begin() + 1, shown.end()}), bench::median(reloads));
    return 0;
}
