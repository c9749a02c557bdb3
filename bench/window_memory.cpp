// How much memory windows leave behind: the preset editor, the schedules window and the settings window
// are each opened,
// painted and closed many times, offscreen on the embedded machine (or LUMIVO_MACHINE), with a few
// presets and schedules stored. Resident memory is read after the first cycle and then along the way.
//
// Goal: after 100 cycles of a window, resident memory within 3 MB of what it was after its first cycle.
//
// Usage: bench_window_memory [cycles]
// The last line: `preset editor +N MB, schedules window +M MB, settings window +K MB`.
#include "OffscreenBench.h"
#include "platform/GuiApplication.h"

#include "editors/PresetEditorView.h"
#include "editors/ScheduleEditing.h"
#include "editors/SchedulesView.h"
#include "presets/PresetStore.h"
#include "presets/PresetWindows.h"
#include "presets/ScheduleStore.h"
#include "settings/SettingsWindow.h"

#include "bench/BenchSupport.h"

#include <QFile>
#include <QPointer>

#include <cstdio>
#include <functional>
#include <optional>

namespace {

using bench::PaintWatcher;

// Resident memory of this process, in MB.
double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    }
    return 0;
}

// Opens a window (the function returns it shown), waits for its first paint, closes it and lets
// everything its close released go.
bool cycle(const std::function<QWidget*()>& open)
{
    QElapsedTimer timer;
    timer.start();
    QPointer<QWidget> window = open();
    if (!window)
        return false;
    PaintWatcher watcher;
    window->installEventFilter(&watcher);
    bench::serveUntilPainted(watcher, timer);
    window->removeEventFilter(&watcher);
    window->close();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    return watcher.painted;
}

struct Growth {
    double first = 0;
    double last = 0;
};

bool measure(const char* name, int cycles, const std::function<QWidget*()>& open, Growth* growth)
{
    std::printf("%-18s", name);
    for (int i = 1; i <= cycles; ++i) {
        if (!cycle(open)) {
            std::fprintf(stderr, "\nbench_window_memory: %s did not open and paint\n", name);
            return false;
        }
        const double resident = residentMegabytes();
        if (i == 1)
            growth->first = resident;
        if (i == 1 || i % 25 == 0 || i == cycles)
            std::printf(" %d: %.1f MB", i, resident);
        growth->last = resident;
        std::fflush(stdout);
    }
    std::printf("  (+%.2f MB)\n", growth->last - growth->first);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const bench::OffscreenHome home;
    QApplication app(argc, argv);
    const int cycles = bench::countArgument(argc, argv, 2, 100);
    bench::stillViews();
    if (!bench::startSimulatedDisplays("bench_window_memory"))
        return 1;
    PresetEditorView::install();

    PresetStore& presets = PresetStore::shared();
    for (int i = 0; i < 5; ++i) {
        Preset p;
        p.name = QStringLiteral("Preset %1").arg(i + 1);
        presets.addPreset(p);
    }
    ScheduleStore& schedules = ScheduleStore::shared();
    for (int i = 0; i < 10; ++i) {
        Schedule s = ScheduleEditing::withTrigger(Schedule{}, i % 2 ? ScheduleTrigger::time : ScheduleTrigger::lock);
        s.presetId = QStringLiteral("Preset %1").arg(i % 5 + 1);
        schedules.addSchedule(s);
    }

    PresetWindows& windows = PresetWindows::shared();
    std::optional<settings::SettingsWindows> settingsWindows(std::in_place);
    Growth editor, schedulesWindow, settingsWindow;
    const bool ok = measure("preset editor", cycles,
                            [&windows] {
                                windows.openPresetsWindow();
                                return windows.presetsWindow();
                            },
                            &editor)
                    && measure("schedules window", cycles,
                               [&schedules, &presets] {
                                   auto* controller = new SchedulesWindowController(schedules, presets);
                                   controller->showAnimated();
                                   return controller->window();
                               },
                               &schedulesWindow)
                    && measure("settings window", cycles,
                               [] {
                                   settings::NewSettingsWindowController::showShared();
                                   settings::NewSettingsWindowController* controller =
                                       settings::NewSettingsWindowController::shared();
                                   return controller ? static_cast<QWidget*>(controller->window()) : nullptr;
                               },
                               &settingsWindow);
    settingsWindows.reset();
    DisplayStore::shared().drainWrites();
    if (!ok)
        return 1;
    std::printf("goal                     at most 3 MB above the first cycle after %d cycles\n", cycles);
    std::printf("preset editor +%.2f MB, schedules window +%.2f MB, settings window +%.2f MB\n", editor.last - editor.first,
                schedulesWindow.last - schedulesWindow.first, settingsWindow.last - settingsWindow.first);
    return 0;
}
