// How quickly the preset editor opens, and how quickly it shows a value moved in its popover, offscreen on
// the embedded machine (or LUMIVO_MACHINE).
//
// Opening is timed from "+ Create Preset" until the window has painted; a value change from the click on a
// popover slider until the display's values summary in the form has painted the new value.
//
// Goals: open within 50 ms; a value change repainted within one frame (16 ms), the stores read once per
// change, not once per row and widget.
//
// Usage: bench_preset_editor [rounds]   (the last line: preset editor open N ms, value change M ms)
#include "OffscreenBench.h"
#include "platform/GuiApplication.h"

#include "editors/PresetEditorView.h"
#include "editors/PresetEditorViewModel.h"
#include "editors/PresetSummaryView.h"
#include "editors/PresetValuePopover.h"
#include "panel/NeoSlider.h"
#include "presets/PresetWindows.h"
#include "ui/Animation.h"

#include "bench/BenchSupport.h"

#include <QMouseEvent>
#include <QPointer>

#include <cstdio>

namespace {

using bench::PaintWatcher;

// A click on the slider at `x` points from its leading edge.
void clickSlider(NeoSlider* slider, double x)
{
    for (const auto& [type, buttons] : {std::pair{QEvent::MouseButtonPress, Qt::MouseButtons(Qt::LeftButton)},
                                        std::pair{QEvent::MouseButtonRelease, Qt::MouseButtons(Qt::NoButton)}}) {
        QMouseEvent event(type, QPointF(x, 10), slider->mapToGlobal(QPointF(x, 10)), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(slider, &event);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const bench::OffscreenHome home;
    QApplication app(argc, argv);
    const int rounds = bench::countArgument(argc, argv, 3, 20);
    bench::stillViews();
    if (!bench::startSimulatedDisplays("bench_preset_editor"))
        return 1;
    PresetEditorView::install();
    PresetWindows& windows = PresetWindows::shared();

    std::vector<double> opens;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        windows.openPresetsWindow();
        QWidget* window = windows.presetsWindow();
        if (!window) {
            std::fprintf(stderr, "bench_preset_editor: no preset window opened\n");
            return 1;
        }
        PaintWatcher watcher;
        window->installEventFilter(&watcher);
        bench::serveUntilPainted(watcher, timer);
        opens.push_back(double(timer.nsecsElapsed()) / 1e6);
        window->removeEventFilter(&watcher);
        if (round + 1 < rounds) {
            window->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // The window of the last round stays; its first display with a values button opens the popover.
    auto* editor = windows.presetsWindow()->findChild<PresetEditorView*>();
    PresetValuesButton* button = nullptr;
    for (PresetDisplaySection* section : editor ? editor->displaySections() : std::vector<PresetDisplaySection*>{})
        if (!section->valuesButton()->isHidden()) {
            button = section->valuesButton();
            break;
        }
    if (!button) {
        std::fprintf(stderr, "bench_preset_editor: no display offers values\n");
        return 1;
    }
    button->openPopover();
    QCoreApplication::processEvents();
    QPointer<PresetValuePopover> popover = button->popover();
    NeoSlider* slider = popover ? popover->content()->slider(popover->content()->rows().front().level) : nullptr;
    if (!slider) {
        std::fprintf(stderr, "bench_preset_editor: the popover has no slider\n");
        return 1;
    }
    auto* summary = const_cast<PresetSummaryView*>(button->summary());
    std::vector<double> changes;
    for (int round = 0; round < rounds; ++round) {
        PaintWatcher watcher;
        summary->installEventFilter(&watcher);
        QElapsedTimer timer;
        timer.start();
        // Alternately near either end, so every click changes the value.
        clickSlider(slider, round % 2 ? slider->width() * 0.1 : slider->width() * 0.9);
        bench::serveUntilPainted(watcher, timer);
        changes.push_back(double(timer.nsecsElapsed()) / 1e6);
        summary->removeEventFilter(&watcher);
    }

    std::printf("displays                 %lld\n", static_cast<long long>(editor->displaySections().size()));
    std::printf("first opening            %.2f ms\n", opens.front());
    std::printf("slowest value change     %.2f ms\n", *std::max_element(changes.begin(), changes.end()));
    std::printf("goal                     open within 50 ms; a value change within 16 ms\n");
    std::printf("preset editor open %.2f ms, value change %.2f ms\n", bench::median(opens), bench::median(changes));
    if (popover)
        popover->close();
    if (QWidget* window = windows.presetsWindow())
        window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    DisplayStore::shared().drainWrites();
    return 0;
}
