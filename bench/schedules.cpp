// How quickly the schedules window opens with many schedules, and how quickly its cards follow a change
// of the presets: 500 schedules over 50 presets, offscreen on the embedded machine.
//
// Opening is timed from making the window until its first cards are made and painted; a preset change
// from the preset store's announcement until the window and every card made have taken the new list.
//
// Goals: only the cards in view are made; a preset change is handled within one frame (16 ms), the
// presets read once per change, not once per card.
//
// Usage: bench_schedules [rounds]   (the last line: schedules window open N ms, R rows built, preset change M ms)
#include "OffscreenBench.h"
#include "platform/GuiApplication.h"

#include "core/DisplayStore.h"
#include "editors/ScheduleEditing.h"
#include "editors/SchedulesView.h"
#include "platform/sim/SimMachine.h"
#include "presets/PresetStore.h"
#include "presets/ScheduleStore.h"
#include "ui/Animation.h"

#include "bench/BenchSupport.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using bench::PaintWatcher;

constexpr int scheduleCount = 500;
constexpr int presetCount = 50;

// Sunrise and sunset would ask for the location; the others cover every editor.
ScheduleTrigger triggerFor(int i)
{
    static const ScheduleTrigger kinds[] = {ScheduleTrigger::time, ScheduleTrigger::monitorConnected, ScheduleTrigger::lock,
                                            ScheduleTrigger::wake, ScheduleTrigger::darkModeOn};
    return kinds[size_t(i) % std::size(kinds)];
}

} // namespace

int main(int argc, char** argv)
{
    const bench::OffscreenHome home;
    QApplication app(argc, argv);
    const int rounds = bench::countArgument(argc, argv, 3, 20);
    bench::stillViews();
    if (!bench::startSimulatedDisplays("bench_schedules"))
        return 1;
    DisplayStore& displays = DisplayStore::shared();

    PresetStore& presets = PresetStore::shared();
    for (int i = 0; i < presetCount; ++i) {
        Preset p;
        p.name = QStringLiteral("Preset %1").arg(i + 1);
        presets.addPreset(p);
    }
    ScheduleStore& schedules = ScheduleStore::shared();
    for (int i = 0; i < scheduleCount; ++i) {
        Schedule s = ScheduleEditing::withTrigger(Schedule{}, triggerFor(i));
        if (s.trigger == ScheduleTrigger::time)
            s.triggerConfiguration.time.minute = i % 60;
        s.presetId = QStringLiteral("Preset %1").arg(i % presetCount + 1);
        schedules.addSchedule(s);
    }

    // Starts the clock of a preset change, before any window hears of it.
    QElapsedTimer handling;
    QObject::connect(&presets, &PresetStore::onChange, &presets, [&handling] { handling.start(); });

    std::vector<double> opens;
    size_t built = 0;
    QPointer<QWidget> lastWindow;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        auto* controller = new SchedulesWindowController(schedules, presets);
        QWidget* window = controller->window();
        PaintWatcher watcher;
        window->installEventFilter(&watcher);
        controller->showAnimated();
        auto* view = window->findChild<SchedulesView*>();
        while ((!watcher.painted || view->list()->builtRows().empty()) && timer.elapsed() < 5000)
            QCoreApplication::processEvents();
        opens.push_back(double(timer.nsecsElapsed()) / 1e6);
        built = view->list()->builtRows().size();
        window->removeEventFilter(&watcher);
        lastWindow = window;
        if (round + 1 < rounds) {
            window->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // The window of the last round stays: each preset change is a new preset, stored and announced. Timed
    // is what the window does with the announcement: from the first observer, connected before the window
    // was made, to one connected after it.
    std::vector<double> changes;
    QObject::connect(&presets, &PresetStore::onChange, &presets, [&] {
        if (!changes.empty() && changes.back() < 0)
            changes.back() = double(handling.nsecsElapsed()) / 1e6;
    });
    for (int round = 0; round < rounds; ++round) {
        Preset p;
        p.name = QStringLiteral("Extra %1").arg(round + 1);
        changes.push_back(-1);
        presets.addPreset(p);
        QCoreApplication::processEvents();
    }

    std::printf("schedules                %d over %d presets\n", scheduleCount, presetCount);
    std::printf("first opening            %.2f ms\n", opens.front());
    std::printf("slowest preset change    %.2f ms\n", *std::max_element(changes.begin(), changes.end()));
    std::printf("goal                     only the cards in view made; a preset change within 16 ms\n");
    std::printf("schedules window open %.2f ms, %zu rows built, preset change %.2f ms\n", bench::median(opens), built,
                bench::median(changes));
    delete lastWindow.data();
    displays.drainWrites();
    return 0;
}
