/*
 * A thin layer over the simulated machine's screen output. Each call edits the window record
 * there, then pushes the stored record to the optional mirror. One mutex guards both the mirror
 * pointer and the per-window move handlers. Both are held by shared_ptr, so they can be copied out
 * and used after the lock is released. A move by others updates the record at once; the handler is
 * called later on the main loop.
 */
#include "platform/OverlayWindows.h"

#include "platform/MainThread.h"
#include "platform/sim/SimMachine.h"

#include <map>
#include <mutex>

namespace platform::windows {

namespace {

std::mutex g_mutex;
std::shared_ptr<Mirror> g_mirror;
// Each handler sits in its own shared_ptr, so a call already under way keeps its function alive
// even if observeMoves replaces it or close erases it.
std::map<WindowID, std::shared_ptr<std::function<void(QPoint)>>> g_moveHandlers;

sim::SimScreenOutput& output()
{
    return sim::SimMachine::current().screenOutput();
}

std::shared_ptr<Mirror> mirror()
{
    // Returns a copy taken under the lock: a setMirror in the meantime cannot destroy a mirror
    // that is still in use.
    std::lock_guard lock(g_mutex);
    return g_mirror;
}

void mirrorUpdate(WindowID id)
{
    // Re-reads the record after the change, so the mirror sees the stored state. With no mirror or
    // an unknown id, nothing happens.
    if (const auto m = mirror())
        if (const auto w = output().window(id))
            m->update(*w);
}

template <typename F>
bool change(WindowID id, F&& fn)
{
    // When changeWindow refuses (a closed or unknown window), the mirror is not told.
    if (!output().changeWindow(id, std::forward<F>(fn)))
        return false;
    mirrorUpdate(id);
    return true;
}

} // namespace

WindowID create(const WindowSpec& windowOptions)
{
    sim::SimOverlayWindow w;
    w.displayID = windowOptions.displayID;
    w.frame = windowOptions.frame;
    w.level = windowOptions.level;
    w.alpha = windowOptions.alpha;
    w.background = windowOptions.background;
    w.ignoresMouse = windowOptions.ignoresMouse;
    w.collectionBehavior = windowOptions.collectionBehavior;
    const WindowID id = output().createWindow(w);
    // The new record reaches the mirror at once, though `visible` stays false until orderFront.
    mirrorUpdate(id);
    return id;
}

bool setFrame(WindowID id, const QRect& frame)
{
    return change(id, [&](sim::SimOverlayWindow& w) { w.frame = frame; });
}

bool setAlpha(WindowID id, double alpha)
{
    return change(id, [&](sim::SimOverlayWindow& w) { w.alpha = alpha; });
}

bool orderFront(WindowID id)
{
    return change(id, [](sim::SimOverlayWindow& w) { w.visible = true; });
}

bool showExtendedRange(WindowID id, const Colour& clear)
{
    const auto w = output().window(id);
    // A closed or unknown window, or a display whose facts lack `metal`, is refused before any
    // change is made.
    if (!w || w->closed || !output().facts(w->displayID).metal)
        return false;
    return change(id, [&](sim::SimOverlayWindow& win) { win.extendedRange = clear; });
}

bool canShowExtendedRange(uint32_t displayID)
{
    return output().facts(displayID).metal;
}

void close(WindowID id)
{
    // The move handler is erased even when the window is unknown. The mirror hears of the removal
    // only when changeWindow accepted the close.
    const bool closed = output().changeWindow(id, [](sim::SimOverlayWindow& w) {
        w.closed = true;
        w.visible = false;
    });
    {
        std::lock_guard lock(g_mutex);
        g_moveHandlers.erase(id);
    }
    if (closed)
        if (const auto m = mirror())
            m->remove(id);
}

std::optional<OverlayWindow> window(WindowID id)
{
    return output().window(id);
}

void observeMoves(WindowID id, std::function<void(QPoint origin)> handler)
{
    std::lock_guard lock(g_mutex);
    g_moveHandlers[id] = std::make_shared<std::function<void(QPoint)>>(std::move(handler));
}

void moveByOthers(WindowID id, QPoint origin)
{
    // A refused move queues no handler call.
    if (!change(id, [&](sim::SimOverlayWindow& w) { w.frame.moveTopLeft(origin); }))
        return;
    // The handler is looked up when the block runs, not now, so a window closed in between gets no
    // call.
    runOnMain([id, origin] {
        std::shared_ptr<std::function<void(QPoint)>> handler;
        {
            std::lock_guard lock(g_mutex);
            if (const auto it = g_moveHandlers.find(id); it != g_moveHandlers.end())
                handler = it->second;
        }
        if (handler)
            (*handler)(origin);
    });
}

void setMirror(std::shared_ptr<Mirror> m)
{
    std::lock_guard lock(g_mutex);
    g_mirror = std::move(m);
}

std::optional<QString> realScreenName(uint32_t displayID)
{
    return output().facts(displayID).realScreen;
}

} // namespace platform::windows
