#include "core/DisplayStore.h"

#include "core/DisplayPreferences.h"
#include "core/InternalDisplayTracker.h"
#include "core/SystemInfo.h"
#include "core/UltraBrightControl.h"
#include "platform/Defaults.h"
#include "platform/MainThread.h"

#include <QPointer>

#include <cmath>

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

std::optional<LevelPath> DisplayStore::levelPath(const Display& display, ControlType control)
{
    return levelPath(display, control, display.effectiveControlMode());
}

std::optional<LevelPath> DisplayStore::levelPath(const Display& display, ControlType control, DisplayType mode)
{
    const bool dimmed = control == ControlType::brightness || control == ControlType::contrast;
    switch (mode) {
    case DisplayType::internal:
    case DisplayType::nativelySupported:
        return control == ControlType::brightness ? std::optional(LevelPath::native) : std::nullopt;
    case DisplayType::external:
        if (control == ControlType::volume && display.usesMacOSVolumeControl())
            return LevelPath::audio;
        return dimmed || control == ControlType::volume ? std::optional(LevelPath::ddc) : std::nullopt;
    case DisplayType::software:
        if (control == ControlType::volume && display.usesMacOSVolumeControl())
            return LevelPath::audio;
        return dimmed ? std::optional(LevelPath::dimming) : std::nullopt;
    case DisplayType::samsungSmart:
        return dimmed ? std::optional(LevelPath::dimming) : std::nullopt;
    case DisplayType::lgSmart:
        if (control == ControlType::volume)
            return LevelPath::smartSet;
        return dimmed ? std::optional(LevelPath::dimming) : std::nullopt;
    }
    return std::nullopt;
}

DisplayStore::ControlModeChange DisplayStore::changeControlMode(const DisplayPtr& display, DisplayType mode,
                                                                const SmartControllerMakers& makers)
{
    ControlModeChange change;
    if (!display)
        return change;
    auto record = DisplayPreferencesStore::shared().preference(*display);
    if (!record)
        return change;

    // Software dimming (Software Control and the smart sets) lies over the monitor's own levels:
    // entering or leaving it, the path left behind goes back to neutral and the other one takes the
    // levels shown.
    // Whatever the modes, it answers once the levels queued before it have landed: what the display shows
    // then is what the monitor holds.
    for (const ControlType control : {ControlType::brightness, ControlType::contrast}) {
        auto landed = std::make_shared<WriteOutcome>();
        noteWatched(landed);
        afterQueuedWrite(display->id(), control, [landed] { landed->settle(ControlWriteStatus::written); });
    }

    const DisplayType current = display->effectiveControlMode();
    const bool entering = DisplayTypes::dimsInSoftware(mode) && !DisplayTypes::dimsInSoftware(current);
    const bool leaving = !DisplayTypes::dimsInSoftware(mode) && DisplayTypes::dimsInSoftware(current);
    // The neutral levels go out by the path that reaches the monitor: the system's native brightness
    // cannot reach one that speaks DDC/CI, nor DDC/CI a panel driven natively.
    const auto isNative = [](DisplayType type) { return type == DisplayType::internal || type == DisplayType::nativelySupported; };
    DisplayType resetThrough = current;
    if (entering && isNative(current) && display->type() == DisplayType::external)
        resetThrough = DisplayType::external;
    else if (entering && current == DisplayType::external && isNative(display->type()))
        resetThrough = display->type();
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

    // A mode change is no level change: the followers of sync take none of it.
    withoutSyncCopies([&] {
        if (entering || leaving)
            for (const Level& level : levels)
                setControlValueThrough(resetThrough, level.control, *display, level.neutral, false);

        connectStoredPairing(*display, mode, *record, makers);
        // Read again: a controller that connected at once may have saved its pairing meanwhile.
        if (auto latest = DisplayPreferencesStore::shared().preference(*display))
            record = latest;
        record->preferredControlMode = mode;
        if (DisplayPreferencesStore::shared().save(*record)) {
            change.result = ControlModeChange::Result::stored;
        } else {
            change.result = ControlModeChange::Result::notSaved;
            change.saveFailure = platform::DefaultsDomain::lastWriteFailure();
        }

        // Extra brightness lives only in the native modes: it ends (its curve put back unscaled) before
        // any dimming captures the curve to come back to, and it is ready again once back.
        UltraBrightControl::shared().enable(*display);

        if (!entering && !leaving)
            return;
        // Not stored, the levels shown go back through the path still in force.
        for (const Level& level : levels) {
            if (!takesLevel(*display, level.control)) {
                // The new path cannot set it: the display shows what it holds.
                auto done = std::make_shared<WriteOutcome>();
                noteWatched(done);
                showHeldLevel(display, level.control, ControlWriteStatus::unsupported, done);
                change.levels.push_back({level.control, ControlWriteStatus::unsupported, done});
                continue;
            }
            // A level never read is given as the neutral one.
            const int value = level.shown.value_or(level.neutral);
            WriteOutcomePtr queued;
            const ControlWriteStatus status = display->changeControl(level.control, value, &queued);
            auto done = std::make_shared<WriteOutcome>();
            noteWatched(done);
            if (status == ControlWriteStatus::queued && queued) {
                queued->onSettled([self = QPointer<DisplayStore>(this), display, alive = QPointer<Display>(display.get()),
                                   control = level.control, done](ControlWriteStatus settled) {
                    // A display the caller only lent (not the store's) may be gone by now.
                    if (!self || !alive) {
                        done->settle(settled);
                        return;
                    }
                    if (isRefusal(settled)) {
                        self->showHeldLevel(display, control, settled, done);
                        return;
                    }
                    done->settle(settled);
                    Q_EMIT self->controlModeLevelSettled(display->id(), control, settled);
                });
                change.levels.push_back({level.control, status, done});
                continue;
            }
            if (isRefusal(status)) {
                showHeldLevel(display, level.control, status, done);
            } else {
                done->settle(status);
                Q_EMIT controlModeLevelSettled(display->id(), level.control, status);
            }
            change.levels.push_back({level.control, status, done});
        }
    });
    Q_EMIT display->willChange();
    return change;
}

void DisplayStore::showHeldLevel(const DisplayPtr& display, ControlType control, ControlWriteStatus status,
                                 const WriteOutcomePtr& done)
{
    const uint64_t assignments = display->assignments(control);
    const auto show = [self = QPointer<DisplayStore>(this), display, alive = QPointer<Display>(display.get()), control,
                       status, done, assignments](std::optional<int> readBack) {
        if (!alive) {
            done->settle(status);
            return;
        }
        // A level assigned since then is the display's own business.
        if (display->assignments(control) == assignments) {
            const std::optional<LevelPath> path = levelPath(*display, control);
            std::optional<int> taken = readBack;
            if (!taken && path)
                taken = display->takenOn(*path, control);
            display->storeHeld(control, taken ? HeldLevel{*taken, true} : display->heldBeneathDimming(control));
        }
        done->settle(status);
        if (self)
            Q_EMIT self->controlModeLevelSettled(display->id(), control, status);
    };
    // What the monitor holds is known once the writes queued before have landed (a reset on leaving
    // the old path among them): a read goes after them on the port's queue, a fallback waits for them.
    const LevelPath path = status == ControlWriteStatus::unsupported ? LevelPath::dimming
                                                                     : levelPath(*display, control).value_or(LevelPath::dimming);
    if (path == LevelPath::ddc) {
        readBackDDC(*display, control, show);
        return;
    }
    afterQueuedWrite(display->id(), control, [show, path, id = display->id()] {
        show(path == LevelPath::native ? readBuiltInBrightnessPercent(id) : std::nullopt);
    });
}

void DisplayStore::noteWatched(const WriteOutcomePtr& outcome)
{
    for (std::vector<WriteOutcomePtr>* watch : m_watches)
        watch->push_back(outcome);
}

WriteOutcomePtr DisplayStore::watchWrites(const std::function<void()>& fn)
{
    std::vector<WriteOutcomePtr> collected;
    struct Watch {
        std::vector<std::vector<WriteOutcomePtr>*>& watches;
        Watch(std::vector<std::vector<WriteOutcomePtr>*>& w, std::vector<WriteOutcomePtr>* mine) : watches(w) { watches.push_back(mine); }
        ~Watch() { watches.pop_back(); }
    };
    {
        Watch watch(m_watches, &collected);
        fn();
    }
    return allSettled(collected);
}

int DisplayStore::syncMappedLevel(int value, std::optional<double> minimum, std::optional<double> maximum)
{
    value = std::clamp(value, 0, 100);
    // A hand-edited or damaged range must not push a follower outside 0...100.
    const auto [lo, hi] = syncRangeFractions(minimum, maximum);
    if (lo == 0.0 && hi == 1.0)
        return value;
    const double t = std::clamp(value * hi, lo * 100.0, hi * 100.0);
    return int(std::lround(t));
}

std::optional<int> DisplayStore::syncCopyFor(const Display& follower, ControlType control, int hostValue)
{
    const auto record = DisplayPreferencesStore::shared().preference(follower);
    if (!record)
        return std::nullopt;
    const auto range = syncRange(*record, control);
    // A display whose mode cannot set the control keeps its own value.
    if (!range || !takesLevel(follower, control))
        return std::nullopt;
    return syncMappedLevel(hostValue, range->first, range->second);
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
    if (!m_syncedDisplay || m_syncedDisplay->id() != display->id()) {
        leadSync(display);
        return;
    }
    setSyncedDisplay(nullptr);
    // Switched off, the display still hands its levels over once.
    copyShownLevels(*display, true);
    Q_EMIT onChange();
    if (display->isKnown(ControlType::brightness))
        display->setBrightness(display->brightness());
    InternalDisplayTracker::shared().stopTracking();
}

void DisplayStore::leadSync(const DisplayPtr& display)
{
    if (!display)
        return;
    setSyncedDisplay(display);

    copyShownLevels(*display, false);
    Q_EMIT onChange();

    // The host's own level goes to its hardware again (and, taken, to the others once more).
    if (display->isKnown(ControlType::brightness))
        display->setBrightness(display->brightness());

    InternalDisplayTracker::shared().startTracking(m_syncedDisplay);
}

void DisplayStore::copyShownLevels(const Display& host, bool afterLeading)
{
    // A level nobody read is a placeholder: passing it on would set the others to it. A level still on
    // its way to the host goes on once the host took it.
    for (ControlType control : syncedControls(host)) {
        if (!host.isKnown(control))
            continue;
        WriteOutcomePtr pending;
        if (const auto it = m_latestQueuedWrites.find({host.id(), control}); it != m_latestQueuedWrites.end()
            && !it->second->outcome->isSettled())
            pending = it->second->outcome;
        copyWhenTaken(host, control, level(host, control), pending ? ControlWriteStatus::queued : ControlWriteStatus::written,
                      pending, afterLeading);
    }
}

void DisplayStore::copyWhenTaken(const Display& host, ControlType control, int value, ControlWriteStatus status,
                                 const WriteOutcomePtr& queued, bool afterLeading)
{
    if (m_syncCopiesHeld > 0 || isRefusal(status))
        return;
    const std::set<uint32_t> except(m_syncCopiesHeldFrom.begin(), m_syncCopiesHeldFrom.end());
    const uint64_t order = ++m_syncCopyOrder[control];
    const uint32_t hostID = host.id();
    // Settles once the copies have landed or failed: whoever waits for the host's level waits for them.
    auto copied = std::make_shared<WriteOutcome>();
    noteWatched(copied);
    const auto copy = [this, control, value, except, hostID, copied, afterLeading] {
        // Only to the followers of the display that still leads (or, handing over as sync ends, led).
        const WriteOutcomePtr done = watchWrites([&] {
            if (m_syncedDisplay && m_syncedDisplay->id() == hostID) {
                propagateSyncedChange(control, value, m_syncedDisplay, except);
                return;
            }
            if (afterLeading && !m_syncedDisplay)
                for (const DisplayPtr& d : m_connectedDisplays)
                    if (d->id() == hostID) {
                        propagateSyncedChange(control, value, d, except);
                        break;
                    }
        });
        done->onSettled([copied](ControlWriteStatus) { copied->settle(ControlWriteStatus::written); });
    };
    if (status != ControlWriteStatus::queued || !queued) {
        copy();
        return;
    }
    // Once the monitor took it; a newer level of the host goes on in its place.
    queued->onSettled([self = QPointer<DisplayStore>(this), copy, copied, control, order](ControlWriteStatus settled) {
        if (self && !isRefusal(settled) && self->m_syncCopyOrder[control] == order)
            copy();
        else
            copied->settle(ControlWriteStatus::written);
    });
}

void DisplayStore::propagateSyncedChange(ControlType control, int value, const DisplayPtr& host,
                                         const std::set<uint32_t>& except)
{
    QList<DisplayPtr> clients;
    for (const DisplayPtr& d : m_connectedDisplays)
        if (d->id() != host->id())
            clients.append(d);
    if (clients.isEmpty())
        return;

    isSyncInProgress = true;
    for (const DisplayPtr& client : clients) {
        const auto mapped = except.count(client->id()) ? std::nullopt : syncCopyFor(*client, control, value);
        if (!mapped)
            continue;
        // As a direct write: the follower shows the level only while its write is not refused (now, or
        // when a queued write reports back); its extra brightness ends below a full brightness.
        client->changeControl(control, *mapped);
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

void DisplayStore::withoutSyncCopiesTo(const std::set<uint32_t>& displays, const std::function<void()>& fn)
{
    struct Hold {
        std::multiset<uint32_t>& held;
        const std::set<uint32_t>& ids;
        Hold(std::multiset<uint32_t>& h, const std::set<uint32_t>& i) : held(h), ids(i) { held.insert(ids.begin(), ids.end()); }
        ~Hold()
        {
            for (uint32_t id : ids)
                held.erase(held.find(id));
        }
    } hold(m_syncCopiesHeldFrom, displays);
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
