/*
 * Imitates brightness and contrast for displays that cannot take them. Physical displays get a
 * gamma formula, and a Dimmed record per display keeps the curve found before dimming and the
 * curve last set, so leaving software mode can restore the first only while the second is still in
 * place. Virtual and AirPlay displays instead get a black overlay window, whose opacity rises as
 * brightness falls. installSoftwareControl routes the display store's hooks to the shared store.
 * After each refresh it forgets displays that are gone, then undoes dimming where software mode
 * has ended.
 */
#include "core/SoftwareControl.h"

#include "core/DisplayStore.h"
#include "platform/SharedInstance.h"

#include <algorithm>

namespace {

constexpr uint32_t joinsAllSpacesAndFullScreenAuxiliary = 257;

// Out-of-range input is pinned: 130 acts as 100, and -5 acts as 0.
int percent(int value)
{
    return std::clamp(value, 0, 100);
}

} // namespace

DimnessWindowController::DimnessWindowController(uint32_t displayID, const platform::screens::Screen& screen)
    : m_screen(screen)
{
    platform::windows::WindowSpec windowOptions;
    windowOptions.displayID = displayID;
    windowOptions.frame = screen.frame;
    // The window starts fully transparent and stays invisible until setAlpha is called.
    windowOptions.alpha = 0.0;
    windowOptions.ignoresMouse = true; // clicks pass through to the windows below
    windowOptions.background = {0, 0, 0, 1};
    windowOptions.level = platform::windows::overlayLevel;
    windowOptions.collectionBehavior = joinsAllSpacesAndFullScreenAuxiliary;
    m_window = platform::windows::create(windowOptions);
}

// Erasing a controller from the map therefore also closes its window.
DimnessWindowController::~DimnessWindowController()
{
    platform::windows::close(m_window);
}

void DimnessWindowController::showWindow()
{
    platform::windows::orderFront(m_window);
}

void DimnessWindowController::setAlpha(double alpha)
{
    platform::windows::setAlpha(m_window, alpha);
}

SoftwareControlStore& SoftwareControlStore::shared()
{
    return platform::SharedInstance<SoftwareControlStore>::get();
}

void SoftwareControlStore::setSharedForTesting(SoftwareControlStore* store)
{
    platform::SharedInstance<SoftwareControlStore>::setStandIn(store);
}

// Brightness 50 gives a top of 0.575, and brightness 100 gives 1.0. Contrast 0 gives a gamma of
// 1.21, and contrast 100 gives 0.91.
platform::gamma::Formula SoftwareControlStore::formula(int brightness, int contrast)
{
    const float b = float(percent(brightness));
    const float max = (b * 0.85f) / 100.0f + 0.15f;
    const float gamma = (float(170 - percent(contrast)) * 0.3f) / 100.0f + 0.7f;
    return platform::gamma::Formula{0.0f, max, gamma};
}

bool SoftwareControlStore::isDimmedInSoftware(const Display& display)
{
    return DisplayTypes::dimsInSoftware(display.effectiveControlMode());
}

void SoftwareControlStore::setSoftwareBrightness(int brightness, Display& display)
{
    // Physical displays take the formula, combining the new brightness with the display's current
    // contrast.
    if (!display.isVirtualOrAirPlay()) {
        applyFormula(display.id(), brightness, display.contrast());
        return;
    }
    const auto it = controllers.find(display.id());
    // A virtual display without a covering window is not dimmed.
    if (it == controllers.end() || !it->second)
        return;
    // Brightness 30 gives an opacity of 0.7.
    it->second->setAlpha(1.0 - double(percent(brightness)) / 100.0);
    m_dimmed[display.id()].covered = true;
}

void SoftwareControlStore::setSoftwareContrast(int contrast, Display& display)
{
    applyFormula(display.id(), display.brightness(), contrast);
}

void SoftwareControlStore::applyFormula(uint32_t displayID, int brightness, int contrast)
{
    Dimmed& dimmed = m_dimmed[displayID];
    // The curve to come back to is the one the system shows now, unless it is still the one we set:
    // a colour profile, a mode change or sleep may have replaced it since.
    platform::gamma::Table now;
    // A table that cannot be read leaves the captured curve unchanged.
    if (platform::gamma::transferTable(displayID, now) && (!dimmed.lastSet || now != *dimmed.lastSet))
        dimmed.captured = now;
    const platform::gamma::Formula f = formula(brightness, contrast);
    platform::gamma::setTransferFormula(displayID, f, f, f);
    platform::gamma::Table set;
    // The table is read back rather than computed, so leaveSoftwareMode compares against what the
    // system holds. If it cannot be read, lastSet is cleared, and leaving then restores nothing.
    if (platform::gamma::transferTable(displayID, set))
        dimmed.lastSet = set;
    else
        dimmed.lastSet.reset();
}

void SoftwareControlStore::showDimnessWindow(Display& display, const platform::screens::Screen& screen)
{
    // Assigning into the map below destroys any previous controller, which closes the old window.
    auto controller = std::make_unique<DimnessWindowController>(display.id(), screen);
    controller->showWindow();
    // The levels restored while the display was set up reached the window this one replaces.
    if (isDimmedInSoftware(display)) {
        controller->setAlpha(1.0 - double(percent(display.brightness())) / 100.0);
        m_dimmed[display.id()].covered = true;
    }
    controllers[display.id()] = std::move(controller);
}

void SoftwareControlStore::leaveSoftwareMode(uint32_t displayID)
{
    if (const auto it = m_dimmed.find(displayID); it != m_dimmed.end()) {
        // The record is copied before it is erased, so restoring uses its values.
        const Dimmed dimmed = it->second;
        m_dimmed.erase(it);
        platform::gamma::Table now;
        const bool readable = platform::gamma::transferTable(displayID, now);
        // A curve someone else has set since is left alone.
        if (dimmed.lastSet && (!readable || now == *dimmed.lastSet)) {
            if (dimmed.captured) {
                platform::gamma::setTransferTable(displayID, *dimmed.captured);
            } else {
                const platform::gamma::Formula identity;
                platform::gamma::setTransferFormula(displayID, identity, identity, identity);
            }
        }
    }
    // The covering window is closed whether or not a Dimmed record existed.
    controllers.erase(displayID);
}

void SoftwareControlStore::sync(const QList<DisplayPtr>& displays)
{
    const auto find = [&](uint32_t id) -> DisplayPtr {
        for (const DisplayPtr& d : displays)
            if (d->id() == id)
                return d;
        return nullptr;
    };
    // IDs are gathered first, because erasing from the maps while looping over them would break
    // the loop.
    std::vector<uint32_t> ids;
    for (const auto& [id, dimmed] : m_dimmed)
        ids.push_back(id);
    for (const auto& [id, controller] : controllers)
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    for (const uint32_t id : ids) {
        const DisplayPtr display = find(id);
        if (!display) {
            // Gone: nothing to put back on a screen that is not there.
            m_dimmed.erase(id);
            controllers.erase(id);
        }
    }
    // Runs after pruning, so it sees only displays still present.
    leaveWhereNoLongerDimmed(displays);
}

void SoftwareControlStore::leaveWhereNoLongerDimmed(const QList<DisplayPtr>& displays)
{
    // Only displays with a Dimmed record are considered. One that never took a formula or window
    // is skipped.
    for (const DisplayPtr& display : displays)
        if (m_dimmed.count(display->id()) && !isDimmedInSoftware(*display))
            leaveSoftwareMode(display->id());
}

void installSoftwareControl(DisplayStore& store)
{
    DisplayStoreHooks& hooks = DisplayStore::hooks();
    // Each hook calls shared() at call time, so a store installed by setSharedForTesting receives
    // the calls.
    hooks.setSoftwareBrightness = [](int value, Display& display) {
        SoftwareControlStore::shared().setSoftwareBrightness(value, display);
    };
    hooks.setSoftwareContrast = [](int value, Display& display) {
        SoftwareControlStore::shared().setSoftwareContrast(value, display);
    };
    hooks.showDimnessWindow = [](Display& display, const platform::screens::Screen& screen) {
        SoftwareControlStore::shared().showDimnessWindow(display, screen);
    };
    // Using the store as context drops these connections when the store is destroyed. The lambdas
    // capture it by reference.
    QObject::connect(&store, &DisplayStore::refreshFinished, &store,
                     [&store] { SoftwareControlStore::shared().sync(store.connectedDisplays()); });
    // A saved preference may hold a new control mode (the control-mode chooser, the service): a display
    // leaving software mode gets its own curve back now, not at the next refresh.
    QObject::connect(&store, &DisplayStore::objectWillChange, &store,
                     [&store] { SoftwareControlStore::shared().leaveWhereNoLongerDimmed(store.connectedDisplays()); });
}
