#include "core/DisplayStore.h"

#include "core/DisplayPreferences.h"
#include "core/InternalDisplayTracker.h"

namespace {

int level(const Display& display, ControlType control)
{
    switch (control) {
    case ControlType::brightness:
        return display.brightness();
    case ControlType::contrast:
        return display.contrast();
    default:
        return display.volume();
    }
}

// The client's range of a control as fractions of full scale; none for controls sync does not carry.
std::optional<std::pair<std::optional<double>, std::optional<double>>> syncRange(const DisplayPreference& p,
                                                                                  ControlType control)
{
    switch (control) {
    case ControlType::brightness:
        return std::pair{p.syncOffsetForBrightnessMin, p.syncOffsetForBrightnessMax};
    case ControlType::contrast:
        return std::pair{p.syncOffsetForContrastMin, p.syncOffsetForContrastMax};
    case ControlType::volume:
        return std::pair{p.syncOffsetForVolumeMin, p.syncOffsetForVolumeMax};
    default:
        return std::nullopt;
    }
}

bool sameMonitor(const Display& a, const Display& b)
{
    const auto ua = a.displayUUID();
    const auto ub = b.displayUUID();
    if (ua && ub)
        return *ua == *ub;
    return a.id() == b.id();
}

} // namespace

bool DisplayStore::takesLevel(const Display& display, ControlType control)
{
    const DisplayType mode = display.effectiveControlMode();
    switch (control) {
    case ControlType::brightness:
        return true;
    case ControlType::contrast:
        return mode != DisplayType::internal && mode != DisplayType::nativelySupported;
    case ControlType::volume:
        if (mode == DisplayType::lgSmart)
            return true;
        return (mode == DisplayType::external || mode == DisplayType::software) && display.supportsVolumeControl();
    default:
        return false;
    }
}

void DisplayStore::changeControlMode(const DisplayPtr& display, DisplayType mode, bool resetLeavingSoftware,
                                     const std::function<void()>& storeMode)
{
    if (!display)
        return;
    const bool entering = mode == DisplayType::software;
    const bool leaving = !entering && resetLeavingSoftware && display->effectiveControlMode() == DisplayType::software;
    struct Level {
        ControlType control;
        int neutral;
        std::optional<int> shown;
    };
    std::vector<Level> levels{{ControlType::contrast, 70, std::nullopt}, {ControlType::brightness, 100, std::nullopt}};
    if (leaving)
        std::swap(levels[0], levels[1]);
    for (Level& level : levels)
        if (display->isKnown(level.control))
            level.shown = level.control == ControlType::brightness ? display->brightness() : display->contrast();

    // Written as sync's own writes are: the old path's reset is no level the followers take.
    if (entering || leaving)
        for (const Level& level : levels)
            setControlValue(level.control, *display, level.neutral, true);
    storeMode();
    if (!entering && !leaving)
        return;
    for (const Level& level : levels) {
        if (!takesLevel(*display, level.control))
            continue;
        // A level never read is shown as the neutral one the new path now has.
        const int value = level.shown.value_or(level.neutral);
        if (!level.shown)
            display->storePublished(level.control, value);
        setControlValue(level.control, *display, value, true);
    }
}

QList<ControlType> DisplayStore::syncedControls(const Display& display) const
{
    const auto record = DisplayPreferencesStore::shared().preference(display);
    if (!record)
        return {};
    QList<ControlType> controls;
    switch (record->preferredControlMode) {
    case DisplayType::internal:
    case DisplayType::nativelySupported:
        if (record->showsBrightnessControl)
            controls.append(ControlType::brightness);
        break;
    case DisplayType::external:
    case DisplayType::software:
        if (record->showsBrightnessControl)
            controls.append(ControlType::brightness);
        if (record->showsContrastControl)
            controls.append(ControlType::contrast);
        if (record->showsVolumeControl && record->preferredControlMode == DisplayType::external)
            controls.append(ControlType::volume);
        break;
    case DisplayType::samsungSmart:
    case DisplayType::lgSmart:
        controls = {ControlType::brightness, ControlType::contrast};
        break;
    }
    return controls;
}

void DisplayStore::syncDisplays(const DisplayPtr& display)
{
    if (!display)
        return;
    if (m_syncedDisplay && m_syncedDisplay->id() == display->id())
        setSyncedDisplay(nullptr);
    else
        setSyncedDisplay(display);

    // A level nobody read is a placeholder: passing it on would set the others to it.
    for (ControlType control : syncedControls(*display))
        if (display->isKnown(control))
            propagateSyncedChange(control, level(*display, control), display);
    Q_EMIT onChange();

    // The host's own level goes to its hardware again (and, as host, to the others once more).
    if (display->isKnown(ControlType::brightness))
        display->setBrightness(display->brightness());

    if (m_syncedDisplay)
        InternalDisplayTracker::shared().startTracking(m_syncedDisplay);
    else
        InternalDisplayTracker::shared().stopTracking();
}

void DisplayStore::propagateSyncedChange(ControlType control, int value, const DisplayPtr& host)
{
    QList<DisplayPtr> clients;
    for (const DisplayPtr& d : m_connectedDisplays)
        if (d->id() != host->id())
            clients.append(d);
    if (clients.isEmpty())
        return;

    isSyncInProgress = true;
    const double f = double(value) / 100.0;
    for (const DisplayPtr& client : clients) {
        const auto record = DisplayPreferencesStore::shared().preference(*client);
        if (!record)
            continue;
        const auto range = syncRange(*record, control);
        // A display whose mode cannot set the control keeps its own value.
        if (!range || !takesLevel(*client, control))
            continue;
        // A hand-edited or damaged range must not push a client outside 0...100.
        const auto [loFraction, hiFraction] = syncRangeFractions(range->first, range->second);
        const double hi = hiFraction * 100.0;
        const double lo = loFraction * 100.0;
        double t = f * hi;
        if (t <= lo)
            t = lo;
        if (hi < t)
            t = hi;
        const int scaled = int(t);

        // As a direct write: the follower shows the level only while its write is not refused (now, or
        // when a queued write reports back); its extra brightness ends below a full brightness.
        client->changeControl(control, scaled);
    }
    isSyncInProgress = false;
}

void DisplayStore::withoutSyncCopies(const std::function<void()>& fn)
{
    struct Hold {
        int& count;
        explicit Hold(int& c) : count(c) { ++count; }
        ~Hold() { --count; }
    } hold(m_syncCopiesHeld);
    fn();
}

void DisplayStore::restoreSync()
{
    if (!m_syncedDisplay) {
        InternalDisplayTracker::shared().stopTracking();
        return;
    }
    for (const DisplayPtr& d : m_connectedDisplays) {
        if (sameMonitor(*d, *m_syncedDisplay)) {
            setSyncedDisplay(d);
            InternalDisplayTracker::shared().startTracking(d);
            return;
        }
    }
    // Sync stays armed for the monitor; the refresh that finds it again binds it.
    InternalDisplayTracker::shared().stopTracking();
}
