/*
 * Keeps track, for each connected display, of whether it supports reference modes, which modes it
 * offers and which one is active, and switches between them. The main thread hands in display
 * lists. reconcileTargets rebuilds the snapshot maps under the lock, and scheduleProbes queues
 * each due display identity once on the serial work queue. There probeTargets reads the preset
 * manager, storeProbeResults keeps results for displays that are still connected, and changed
 * snapshots return to the main thread to be cached and announced. Switches take the same queue
 * through applyReferenceMode and performApply, guarded by a short window in which reconfiguration
 * broadcasts leave current modes alone.
 */
#include "core/ReferenceModeStore.h"

#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "core/Logger.h"
#include "core/TelemetryStore.h"
#include "platform/ConsoleLine.h"
#include "platform/MainThread.h"
#include "platform/Notifications.h"
#include "platform/SharedInstance.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <iterator>
#include <tuple>
#include <utility>

using platform::displaypresets::Manager;
using platform::displaypresets::PanelDisplay;
using platform::displaypresets::Preset;

namespace {

// After a successful switch, clearCurrentModes ignores reconfiguration broadcasts until this long
// has passed.
constexpr std::chrono::seconds reconfigurationGrace{2};

QString couldNotFind(const SavedDisplayReferenceMode& mode, const QString& displayName)
{
    return platform::consoleLine(u"[ReferenceModeStore] Could not find %1 for %2", mode.name, displayName);
}

} // namespace

ReferenceModeStore& ReferenceModeStore::shared()
{
    return platform::SharedInstance<ReferenceModeStore>::get();
}

void ReferenceModeStore::setSharedForTesting(ReferenceModeStore* store)
{
    platform::SharedInstance<ReferenceModeStore>::setStandIn(store);
}

ReferenceModeStore::ReferenceModeStore()
    : m_workQueue(std::make_unique<platform::SerialQueue>(QStringLiteral("com.lumivo.reference-modes")))
{
    // Deliveries queued to the store run on the main thread, whichever thread first asked for it.
    if (auto* app = QCoreApplication::instance(); app && thread() != app->thread())
        moveToThread(app->thread());
    // Each reconfiguration broadcast drops every recorded current mode through clearCurrentModes,
    // unless a switch's window is still open.
    platform::NotificationCenter::shared().observe(platform::displaypresets::reconfiguredNotification, this,
                                                   [this](const QVariant&) { clearCurrentModes(); });
}

ReferenceModeStore::~ReferenceModeStore()
{
    // The work queue is declared first, so by default it would be destroyed last. Resetting it
    // here tears it down while the lock, the manager and the maps its jobs touch still exist.
    m_workQueue.reset();
}

bool ReferenceModeStore::DisplayTarget::sameDisplay(const DisplayTarget& other) const
{
    // Comparing owners rather than locked pointers still works after either Display has expired.
    // Two targets match only if they share the same control block.
    return !display.owner_before(other.display) && !other.display.owner_before(display);
}

// A strict weak order over ID, then UUID, then owner block, so a rebuilt Display object for the
// same monitor gets its own entry in the scheduled set.
bool ReferenceModeStore::DisplayTargetIdentity::operator<(const DisplayTargetIdentity& other) const
{
    if (displayID != other.displayID)
        return displayID < other.displayID;
    if (displayUUID != other.displayUUID)
        return displayUUID < other.displayUUID;
    return displayObject.owner_before(other.displayObject);
}

ReferenceModeStore::DisplayTargetIdentity ReferenceModeStore::identityOf(const DisplayTarget& target)
{
    return DisplayTargetIdentity{target.displayID, target.displayUUID, target.display};
}

void ReferenceModeStore::updateConnectedDisplays(const QList<DisplayPtr>& displays)
{
    std::vector<CachedDisplayTarget> cached;
    for (const DisplayPtr& display : displays) {
        // Displays without a preference key or without a stored preference record are left out
        // completely, so they are neither tracked as connected nor probed from here.
        if (!display)
            continue;
        const auto uuid = display->preferenceKey();
        if (!uuid)
            continue;
        const auto record = DisplayPreferencesStore::shared().preference(*display);
        if (!record)
            continue;
        cached.push_back(CachedDisplayTarget{DisplayTarget{display, display->id(), *uuid}, record->supportsReferenceModes,
                                             record->cachedReferenceModes});
    }

    bool firstPass = false;
    QSet<QString> awaiting;
    {
        std::lock_guard lock(m_stateLock);
        std::tie(firstPass, awaiting) = reconcileTargets(cached);
    }

    std::vector<DisplayTarget> due;
    for (const CachedDisplayTarget& c : cached) {
        // On the first pass, every display is probed unless its cached record says it is
        // unsupported. Example: supported, unknown, unsupported gives probe, probe, skip. Later
        // passes probe displays still awaiting a first successful probe, displays whose support is
        // unknown, and supported displays with no cached mode list. The short-circuit dereferences
        // the optional only when it holds a value.
        const bool pick = firstPass ? c.supportsReferenceModes != false
                                    : awaiting.contains(c.target.displayUUID) || !c.supportsReferenceModes
                                          || (*c.supportsReferenceModes && !c.modes);
        if (pick)
            due.push_back(c.target);
    }
    // Not forced, so UUIDs that were already probed successfully are dropped again inside
    // scheduleProbes.
    scheduleProbes(due, false);
}

std::pair<bool, QSet<QString>> ReferenceModeStore::reconcileTargets(const std::vector<CachedDisplayTarget>& targets)
{
    std::map<QString, DisplaySnapshot> snapshotsByUUID;
    // Snapshots are re-keyed by UUID because a monitor's display ID can change between lists while
    // its UUID stays the same.
    for (const auto& [id, snapshot] : m_snapshotsByDisplayID)
        snapshotsByUUID[snapshot.displayUUID] = snapshot;

    std::map<uint32_t, DisplaySnapshot> snapshots;
    std::map<QString, DisplayTarget> connected;
    for (const CachedDisplayTarget& c : targets) {
        const QString& uuid = c.target.displayUUID;
        const auto previous = m_connectedDisplayTargetsByUUID.find(uuid);
        // A target counts as changed when its UUID is new or it arrives with a different display
        // ID or a different Display object.
        const bool changed = previous == m_connectedDisplayTargetsByUUID.end()
            || previous->second.displayID != c.target.displayID || !previous->second.sameDisplay(c.target);
        connected[uuid] = c.target;

        const auto existing = snapshotsByUUID.find(uuid);
        if (existing != snapshotsByUUID.end()) {
            DisplaySnapshot snapshot = existing->second;
            // A carried-over snapshot keeps its modes, but a changed target loses its recorded
            // current mode, which the next probe reads again.
            if (changed)
                snapshot.currentMode.reset();
            snapshots[c.target.displayID] = snapshot;
        } else if (c.supportsReferenceModes) {
            // Without an earlier snapshot, one is seeded from the cached record only when support
            // is known, and it starts with no current mode.
            snapshots[c.target.displayID] =
                DisplaySnapshot{uuid, *c.supportsReferenceModes, c.modes.value_or(std::vector<DisplayReferenceMode>{}), std::nullopt};
        }
        // Forgetting the probe makes the UUID await a probe again. This also covers a UUID that
        // disconnected and came back, because its old snapshot was dropped at reassignment.
        if (changed || existing == snapshotsByUUID.end())
            m_successfullyProbedDisplayUUIDs.remove(uuid);
    }
    // Displays missing from this list drop out of both maps here, which also makes
    // storeProbeResults discard their pending results.
    m_snapshotsByDisplayID = std::move(snapshots);
    m_connectedDisplayTargetsByUUID = std::move(connected);

    // Only a non-empty list ends the first pass, so an empty list at startup leaves the next real
    // list still counted as first.
    const bool firstPass = !m_didHandleInitialDisplays;
    if (!targets.empty())
        m_didHandleInitialDisplays = true;

    QSet<QString> awaiting;
    for (const CachedDisplayTarget& c : targets)
        if (c.supportsReferenceModes == true && !m_successfullyProbedDisplayUUIDs.contains(c.target.displayUUID))
            awaiting.insert(c.target.displayUUID);
    return {firstPass, awaiting};
}

void ReferenceModeStore::refreshReferenceModes(const QList<DisplayPtr>& displays)
{
    std::vector<DisplayTarget> targets;
    for (const DisplayPtr& display : displays)
        if (display)
            if (const auto uuid = display->preferenceKey())
                targets.push_back(DisplayTarget{display, display->id(), *uuid});
    // Forced probes skip the preference record check, but storeProbeResults still drops results
    // for UUIDs that updateConnectedDisplays did not register as connected.
    scheduleProbes(targets, true);
}

void ReferenceModeStore::scheduleProbes(const std::vector<DisplayTarget>& targets, bool force)
{
    std::vector<DisplayTarget> kept;
    {
        std::lock_guard lock(m_stateLock);
        for (const DisplayTarget& target : targets) {
            const DisplayTargetIdentity identity = identityOf(target);
            // A probe already queued or running for the same identity blocks a new one even when
            // forced. probeTargets removes the identity once its probe has finished.
            if (m_scheduledDisplayTargetIdentities.count(identity))
                continue;
            if (!force && m_successfullyProbedDisplayUUIDs.contains(target.displayUUID))
                continue;
            m_scheduledDisplayTargetIdentities.insert(identity);
            kept.push_back(target);
        }
    }
    if (!kept.empty())
        m_workQueue->async([this, kept] { probeTargets(kept); });
}

Manager* ReferenceModeStore::manager()
{
    // The manager is created lazily on the work queue. If make yields nothing, the next call tries
    // again.
    if (!m_manager)
        m_manager = Manager::make();
    return m_manager.get();
}

void ReferenceModeStore::probeTargets(const std::vector<DisplayTarget>& targets)
{
    std::optional<std::vector<PanelDisplay>> panelDisplays;
    if (Manager* m = manager())
        panelDisplays = m->displays();

    // If the manager or its display list is unavailable, nothing is stored and no UUID is marked
    // as probed, so later unforced schedules pick these displays up again.
    if (panelDisplays) {
        std::map<uint32_t, PanelDisplay> byID;
        for (const PanelDisplay& d : *panelDisplays)
            byID[d.displayID] = d;

        std::vector<ProbeResult> results;
        for (const DisplayTarget& target : targets) {
            const auto found = byID.find(target.displayID);
            // Targets whose ID the manager does not list produce no result and stay unprobed.
            if (found == byID.end())
                continue;
            const PanelDisplay& d = found->second;
            // A panel without presets still produces a snapshot, marked unsupported with no modes.
            // A current mode is recorded only from a valid active preset.
            DisplaySnapshot snapshot{target.displayUUID, false, {}, std::nullopt};
            if (d.hasPresets) {
                snapshot.supportsReferenceModes = true;
                for (const Preset& preset : validPresets(d))
                    snapshot.modes.push_back(DisplayReferenceMode::fromPreset(preset));
                if (d.activePreset && d.activePreset->isValid)
                    snapshot.currentMode = SavedDisplayReferenceMode::from(DisplayReferenceMode::fromPreset(*d.activePreset));
            }
            results.push_back(ProbeResult{target, snapshot});
        }
        storeProbeResults(results);
    }

    // Identities are released only after the results are stored. A schedule made during the probe
    // therefore cannot queue a duplicate, and one made afterwards sees the success.
    std::lock_guard lock(m_stateLock);
    for (const DisplayTarget& target : targets)
        m_scheduledDisplayTargetIdentities.erase(identityOf(target));
}

void ReferenceModeStore::storeProbeResults(const std::vector<ProbeResult>& results)
{
    std::vector<ProbeResult> updates;
    {
        std::lock_guard lock(m_stateLock);
        for (const ProbeResult& result : results) {
            const auto connected = m_connectedDisplayTargetsByUUID.find(result.target.displayUUID);
            // A result is dropped when its UUID is no longer connected or now belongs to another
            // display ID or Display object, and that UUID is not marked as probed.
            if (connected == m_connectedDisplayTargetsByUUID.end() || connected->second.displayID != result.target.displayID
                || !connected->second.sameDisplay(result.target))
                continue;
            // Every kept result marks its UUID as probed, but only a snapshot that differs from
            // the stored one is sent on. Example: identical modes and current mode are stored
            // silently.
            m_successfullyProbedDisplayUUIDs.insert(result.target.displayUUID);
            const auto previous = m_snapshotsByDisplayID.find(result.target.displayID);
            const bool differs = previous == m_snapshotsByDisplayID.end() || !(previous->second == result.snapshot);
            m_snapshotsByDisplayID[result.target.displayID] = result.snapshot;
            if (differs)
                updates.push_back(result);
        }
    }
    // The store lives on the main thread, so the queued call delivers the updates there.
    if (!updates.empty())
        QMetaObject::invokeMethod(this, [this, updates] { deliverProbeUpdates(updates); }, Qt::QueuedConnection);
}

void ReferenceModeStore::deliverProbeUpdates(const std::vector<ProbeResult>& updates)
{
    for (const ProbeResult& update : updates) {
        // Writing the probed support and modes into the preference records feeds the cached values
        // that the next updateConnectedDisplays reads.
        DisplayPreferencesStore::shared().cacheReferenceModes(update.target.displayUUID, update.snapshot.supportsReferenceModes,
                                                              update.snapshot.modes);
        postChange(update.target.display);
    }
}

void ReferenceModeStore::postChange(const std::weak_ptr<Display>& display)
{
    // A display that has gone meanwhile has nobody left to tell.
    if (const DisplayPtr d = display.lock())
        platform::NotificationCenter::shared().post(DisplayReferenceModeDidChange, QVariant::fromValue(d));
}

void ReferenceModeStore::postApplyFailed(const std::weak_ptr<Display>& display)
{
    // Queued onto the main thread. The display is locked only there, so an expired display
    // produces no notification.
    QMetaObject::invokeMethod(
        this,
        [display] {
            if (const DisplayPtr d = display.lock())
                platform::NotificationCenter::shared().post(DisplayReferenceModeApplyFailed, QVariant::fromValue(d));
        },
        Qt::QueuedConnection);
}

void ReferenceModeStore::clearCurrentModes()
{
    std::set<uint32_t> cleared;
    {
        std::lock_guard lock(m_stateLock);
        // While a switch is running the window is at its maximum, and after a success it stays
        // open for the grace period. Example: a switch succeeding at 10 s ignores a broadcast at
        // 11 s, and one at 13 s clears the modes.
        if (platform::Clock::shared().now() < m_suppressReconfigurationInvalidationUntil)
            return;
        for (auto& [id, snapshot] : m_snapshotsByDisplayID) {
            if (snapshot.currentMode) {
                snapshot.currentMode.reset();
                cleared.insert(id);
            }
        }
    }
    if (cleared.empty())
        return;
    // The connected displays map the cleared IDs back to Display objects. A cleared ID with no
    // connected display gets no notification.
    for (const DisplayPtr& display : DisplayStore::shared().connectedDisplays())
        if (display && cleared.count(display->id()))
            platform::NotificationCenter::shared().post(DisplayReferenceModeDidChange, QVariant::fromValue(display));
}

std::vector<DisplayReferenceMode> ReferenceModeStore::referenceModes(const Display& display) const
{
    std::lock_guard lock(m_stateLock);
    const auto it = m_snapshotsByDisplayID.find(display.id());
    // A display without a snapshot reports no modes.
    return it == m_snapshotsByDisplayID.end() ? std::vector<DisplayReferenceMode>{} : it->second.modes;
}

std::optional<DisplayReferenceMode> ReferenceModeStore::currentReferenceMode(const Display& display) const
{
    std::lock_guard lock(m_stateLock);
    const auto it = m_snapshotsByDisplayID.find(display.id());
    if (it == m_snapshotsByDisplayID.end() || !it->second.currentMode)
        return std::nullopt;
    const SavedDisplayReferenceMode& current = *it->second.currentMode;
    return DisplayReferenceMode{current.name, std::nullopt, current.uniqueID, current.index};
}

bool ReferenceModeStore::supportsReferenceModes(const Display& display) const
{
    std::lock_guard lock(m_stateLock);
    const auto it = m_snapshotsByDisplayID.find(display.id());
    // A display without a snapshot reports no support, including one whose cached support was
    // unknown.
    return it != m_snapshotsByDisplayID.end() && it->second.supportsReferenceModes;
}

bool ReferenceModeStore::applyReferenceMode(const SavedDisplayReferenceMode& mode, const DisplayPtr& display)
{
    // Telemetry is sent before the null check, so every call is counted, even those that return
    // false.
    TelemetryStore::shared().send(QStringLiteral("change_reference_mode"));
    if (!display)
        return false;
    bool refused = false;
    {
        std::lock_guard lock(m_stateLock);
        const auto it = m_snapshotsByDisplayID.find(display->id());
        // The switch is refused only when a snapshot exists and none of its modes match. A display
        // with no snapshot is let through and checked against the live presets in performApply.
        refused = it != m_snapshotsByDisplayID.end()
            && std::none_of(it->second.modes.begin(), it->second.modes.end(),
                            [&](const DisplayReferenceMode& m) { return mode.matches(m); });
    }
    if (refused) {
        Logger::log(couldNotFind(mode, display->name()));
        return false;
    }
    // The job captures the ID, the name and a weak pointer by value, so the work queue never reads
    // the main thread's Display object.
    m_workQueue->async([this, id = display->id(), mode, name = display->name(), weak = std::weak_ptr<Display>(display)] {
        performApply(id, mode, name, weak);
    });
    return true;
}

std::optional<PanelDisplay> ReferenceModeStore::monitorPanelDisplay(uint32_t displayID)
{
    Manager* m = manager();
    if (!m)
        return std::nullopt;
    const auto displays = m->displays();
    if (!displays)
        return std::nullopt;
    // Returns nothing when the manager, its display list or the given display ID is missing.
    const auto it = std::find_if(displays->begin(), displays->end(), [&](const PanelDisplay& d) { return d.displayID == displayID; });
    if (it == displays->end())
        return std::nullopt;
    return *it;
}

std::vector<Preset> ReferenceModeStore::validPresets(const PanelDisplay& display)
{
    std::vector<Preset> presets;
    if (display.presets)
        std::copy_if(display.presets->begin(), display.presets->end(), std::back_inserter(presets),
                     [](const Preset& p) { return p.isValid; });
    // Invalid presets are dropped and the rest are ordered by presetIndex. A stable sort keeps the
    // manager's order among equal indices. Probing and applying both use this order.
    std::stable_sort(presets.begin(), presets.end(), [](const Preset& a, const Preset& b) { return a.presetIndex < b.presetIndex; });
    return presets;
}

void ReferenceModeStore::performApply(uint32_t displayID, const SavedDisplayReferenceMode& mode, const QString& displayName,
                                      const std::weak_ptr<Display>& display)
{
    const auto panelDisplay = monitorPanelDisplay(displayID);
    // The live presets are checked again because the snapshot may be older than the panel's
    // current state.
    if (!panelDisplay || !panelDisplay->hasPresets) {
        Logger::log(couldNotFind(mode, displayName));
        postApplyFailed(display);
        return;
    }
    const std::vector<Preset> presets = validPresets(*panelDisplay);
    // The first matching preset in index order is chosen.
    const auto chosen = std::find_if(presets.begin(), presets.end(),
                                     [&](const Preset& p) { return mode.matches(DisplayReferenceMode::fromPreset(p)); });
    if (chosen == presets.end()) {
        Logger::log(couldNotFind(mode, displayName));
        postApplyFailed(display);
        return;
    }
    // When the mode is already active, it is only recorded and the panel is not switched.
    if (panelDisplay->activePreset && mode.matches(DisplayReferenceMode::fromPreset(*panelDisplay->activePreset))) {
        recordAppliedMode(displayID, mode, display);
        return;
    }

    platform::Duration before;
    {
        std::lock_guard lock(m_stateLock);
        // Setting the window to its maximum makes clearCurrentModes ignore every broadcast while
        // setActivePreset runs.
        before = std::exchange(m_suppressReconfigurationInvalidationUntil, platform::Duration::max());
    }
    // manager() cannot be null here, because monitorPanelDisplay returned a panel and that
    // requires the manager.
    const bool applied = manager()->setActivePreset(displayID, *chosen);
    {
        // A failure gives back the window an earlier switch opened (a preset switches several displays in a
        // row), so that switch's own broadcast still leaves its recorded mode alone.
        std::lock_guard lock(m_stateLock);
        m_suppressReconfigurationInvalidationUntil = applied ? platform::Clock::shared().now() + reconfigurationGrace : before;
    }
    if (!applied) {
        Logger::log(platform::consoleLine(u"[ReferenceModeStore] Failed to apply %1 to %2", mode.name, displayName));
        postApplyFailed(display);
        return;
    }
    recordAppliedMode(displayID, mode, display);
}

void ReferenceModeStore::recordAppliedMode(uint32_t displayID, const SavedDisplayReferenceMode& mode,
                                           const std::weak_ptr<Display>& display)
{
    bool changed = false;
    {
        std::lock_guard lock(m_stateLock);
        const auto it = m_snapshotsByDisplayID.find(displayID);
        // Only a display that already has a snapshot is updated, and the main thread is told only
        // when the saved mode actually changed.
        if (it != m_snapshotsByDisplayID.end() && it->second.currentMode != mode) {
            it->second.currentMode = mode;
            changed = true;
        }
    }
    if (changed)
        QMetaObject::invokeMethod(this, [this, display] { postChange(display); }, Qt::QueuedConnection);
}

void ReferenceModeStore::waitForWork()
{
    // The queue is serial, so this empty synchronous job can only run once everything queued
    // before it has finished.
    m_workQueue->sync([] {});
}

void ReferenceModeStore::runOnWorkQueue(std::function<void()> fn)
{
    m_workQueue->async(std::move(fn));
}

#include "moc_ReferenceModeStore.cpp"
