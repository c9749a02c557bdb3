// How quickly the popover opens and what it costs in memory: the status item's panel with the root view
// for the embedded machine's displays (or LUMIVO_MACHINE's), offscreen, opened and closed many times.
// Each opening is timed from the click on the item until the panel has been painted; resident memory
// is read before the status item is made and after the last opening.
//
// Goals: opening within one frame (16 ms), and the popover adds at most 15 MB resident.
//
// Then a display card: its render after a change of its display (goal: within one frame), and a drag of
// its brightness slider over 100 steps, which may send at most one DDC write per 25 ms hold-back window
// (counted on the simulated monitor).
//
// Usage: bench_popover [openings]   (the last line: popover open N ms, resident +M MB)
#include "OffscreenBench.h"
#include "platform/GuiApplication.h"

#include "app/FloatingPanel.h"
#include "app/Popover.h"
#include "app/StatusItem.h"
#include "core/DisplayStore.h"
#include "panel/DisplayControl.h"
#include "panel/NeoSlider.h"
#include "platform/sim/SimMonitor.h"
#include "platform/sim/SimMachine.h"
#include "ui/Animation.h"

#include "bench/BenchSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

using bench::PaintWatcher;

double residentMB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

} // namespace

int main(int argc, char** argv)
{
    const bench::OffscreenHome home;
    QApplication app(argc, argv);
    const int openings = bench::countArgument(argc, argv, 5, 100);
    // Opening has no animation; closing would fade for 0.3 s each time.
    bench::stillViews();
    if (!bench::startSimulatedDisplays("bench_popover"))
        return 1;
    DisplayStore& store = DisplayStore::shared();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();

    const double residentBefore = residentMB();
    std::unique_ptr<StatusItem> item = makeMenuBarExtra(store);
    item->setPointerProvider([] { return QPoint(400, 0); });
    PaintWatcher watcher;
    item->panel()->installEventFilter(&watcher);

    std::vector<double> times;
    for (int i = 0; i < openings; ++i) {
        watcher.painted = false;
        QElapsedTimer timer;
        timer.start();
        item->toggleWindow();
        bench::serveUntilPainted(watcher, timer);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!watcher.painted) {
            std::fprintf(stderr, "bench_popover: the panel did not paint\n");
            return 1;
        }
        item->toggleWindow();
        for (int k = 0; k < 3; ++k)
            QCoreApplication::processEvents();
    }
    const double residentAfter = residentMB();

    // A card's render after its display changed, for each display.
    std::vector<double> renders;
    std::vector<std::unique_ptr<DisplayControl>> cards;
    for (int i = 0; i < int(store.connectedDisplays().size()); ++i) {
        cards.push_back(std::make_unique<DisplayControl>(store.connectedDisplays()[i], i, store));
        cards.back()->show();
    }
    for (int round = 0; round < openings; ++round)
        for (const auto& card : cards) {
            card->display()->storePublished(ControlType::contrast, round % 101);
            QElapsedTimer timer;
            timer.start();
            card->refreshNow();
            renders.push_back(double(timer.nsecsElapsed()) / 1e6);
        }

    // A drag of the brightness slider of the first DDC monitor over 100 steps, 2 ms apart.
    long long dragWrites = -1;
    double dragMs = 0;
    for (const auto& card : cards) {
        const auto monitor = platform::sim::SimMachine::current().monitor(card->display()->id());
        NeoSlider* slider = card->slider(SliderRowKind::brightness);
        if (!monitor || !slider || card->display()->type() != DisplayType::external)
            continue;
        store.drainWrites();
        monitor->clearTransactions();
        const auto send = [slider](QEvent::Type type, double x) {
            const QPointF at(x, slider->height() / 2.0);
            QMouseEvent e(type, at, slider->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(slider, &e);
        };
        QElapsedTimer timer;
        timer.start();
        send(QEvent::MouseButtonPress, 0);
        for (int step = 1; step <= 100; ++step) {
            send(QEvent::MouseMove, slider->width() * (step + 0.5) / 100.0);
            const qint64 due = step * 2;
            while (timer.elapsed() < due)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        send(QEvent::MouseButtonRelease, slider->width() * 0.995);
        dragMs = double(timer.nsecsElapsed()) / 1e6;
        store.drainWrites();
        dragWrites = 0;
        for (const auto& t : monitor->transactions())
            // A Set VCP of the brightness code: 6E 51 84 03 10 ...
            dragWrites += t.direction == platform::sim::SimDirection::write && t.bytes.size() >= 8
                && uint8_t(t.bytes[3]) == 0x03 && uint8_t(t.bytes[4]) == 0x10;
        break;
    }
    cards.clear();

    std::printf("displays                 %lld\n", static_cast<long long>(store.connectedDisplays().size()));
    std::printf("openings                 %d\n", openings);
    std::printf("first opening            %.2f ms\n", times.front());
    std::printf("slowest opening          %.2f ms\n", *std::max_element(times.begin(), times.end()));
    std::printf("goal                     within 16 ms, at most +15 MB\n");
    std::printf("card render, median      %.3f ms (slowest %.3f ms; goal within 16 ms)\n", bench::median(renders),
                renders.empty() ? 0.0 : *std::max_element(renders.begin(), renders.end()));
    if (dragWrites >= 0)
        std::printf("brightness drag          %lld DDC writes over %.0f ms (at most %lld: one per 25 ms window)\n",
                    dragWrites, dragMs, static_cast<long long>(dragMs / 25.0) + 1);
    else
        std::printf("brightness drag          no DDC monitor on this machine\n");
    std::printf("popover open %.2f ms, resident +%.1f MB\n", bench::median(times), residentAfter - residentBefore);
    item.reset();
    store.drainWrites();
    return 0;
}
