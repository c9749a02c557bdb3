#pragma once

#include "core/Display.h"
#include "core/ReferenceModeTypes.h"
#include "platform/Clock.h"
#include "platform/DisplayPresets.h"
#include "platform/SerialQueue.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

// Posted on the in-process notification centre, on the main thread, with the display (a DisplayPtr) whose
// reference modes or current mode changed.
inline const QString DisplayReferenceModeDidChange = QStringLiteral("DisplayReferenceModeDidChange");
// Posted the same way when a queued switch to a reference mode did not happen.
inline const QString DisplayReferenceModeApplyFailed = QStringLiteral("DisplayReferenceModeApplyFailed");

// What is known of each connected display's reference modes. Probes and switches run on the store's own
// serial queue, the only place the display-preset manager is called; the state they share with the main
// thread sits under `stateLock`.
class ReferenceModeStore : public QObject {
    Q_OBJECT
public:
    static ReferenceModeStore& shared();
    // Installs another store as the shared one (nullptr restores the default). For tests.
    static void setSharedForTesting(ReferenceModeStore* store);

    ReferenceModeStore();
    ~ReferenceModeStore() override; // finishes the queued probes and switches first

    // Main thread: the display store's new list after each refresh. Schedules the probes that are due.
    void updateConnectedDisplays(const QList<DisplayPtr>& displays);
    // Main thread: probes every display with a UUID again, also those probed before.
    void refreshReferenceModes(const QList<DisplayPtr>& displays);

    // Any thread.
    std::vector<DisplayReferenceMode> referenceModes(const Display& display) const;
    // The current mode without its description; none when unknown.
    std::optional<DisplayReferenceMode> currentReferenceMode(const Display& display) const;
    bool supportsReferenceModes(const Display& display) const;

    // Main thread. False when the display's known modes hold no match; true when the switch was queued
    // (its outcome shows in the log and, on success, in the notification).
    bool applyReferenceMode(const SavedDisplayReferenceMode& mode, const DisplayPtr& display);

    // Waits until the work queued so far has run. For tests.
    void waitForWork();
    // Queues `fn` behind the probes and switches queued so far. For tests that hold the queue.
    void runOnWorkQueue(std::function<void()> fn);

private:
    struct DisplayTarget {
        std::weak_ptr<Display> display; // weak: the objects belong to the main thread
        uint32_t displayID = 0;
        QString displayUUID;
        bool sameDisplay(const DisplayTarget& other) const;
    };
    // A rebuilt Display object for the same monitor is another identity.
    struct DisplayTargetIdentity {
        uint32_t displayID = 0;
        QString displayUUID;
        std::weak_ptr<Display> displayObject;
        bool operator<(const DisplayTargetIdentity& other) const;
    };
    struct DisplaySnapshot {
        QString displayUUID;
        bool supportsReferenceModes = false;
        std::vector<DisplayReferenceMode> modes;
        std::optional<SavedDisplayReferenceMode> currentMode;
        bool operator==(const DisplaySnapshot&) const = default;
    };
    struct CachedDisplayTarget {
        DisplayTarget target;
        std::optional<bool> supportsReferenceModes;
        std::optional<std::vector<DisplayReferenceMode>> modes;
    };
    struct ProbeResult {
        DisplayTarget target;
        DisplaySnapshot snapshot;
    };

    static DisplayTargetIdentity identityOf(const DisplayTarget& target);
    // Under stateLock: the first-pass flag and the UUIDs that await a probe.
    std::pair<bool, QSet<QString>> reconcileTargets(const std::vector<CachedDisplayTarget>& targets);
    void scheduleProbes(const std::vector<DisplayTarget>& targets, bool force);
    void probeTargets(const std::vector<DisplayTarget>& targets);
    void storeProbeResults(const std::vector<ProbeResult>& results);
    void deliverProbeUpdates(const std::vector<ProbeResult>& updates);
    void clearCurrentModes();
    // Work queue.
    platform::displaypresets::Manager* manager();
    std::optional<platform::displaypresets::PanelDisplay> monitorPanelDisplay(uint32_t displayID);
    static std::vector<platform::displaypresets::Preset> validPresets(const platform::displaypresets::PanelDisplay& display);
    void performApply(uint32_t displayID, const SavedDisplayReferenceMode& mode, const QString& displayName,
                      const std::weak_ptr<Display>& display);
    void recordAppliedMode(uint32_t displayID, const SavedDisplayReferenceMode& mode, const std::weak_ptr<Display>& display);
    void postChange(const std::weak_ptr<Display>& display);
    // Work queue: tells the main thread that the switch for `display` failed.
    void postApplyFailed(const std::weak_ptr<Display>& display);

    std::unique_ptr<platform::SerialQueue> m_workQueue;
    mutable std::mutex m_stateLock;
    std::unique_ptr<platform::displaypresets::Manager> m_manager; // work queue only
    std::map<uint32_t, DisplaySnapshot> m_snapshotsByDisplayID;
    QSet<QString> m_successfullyProbedDisplayUUIDs;
    std::map<QString, DisplayTarget> m_connectedDisplayTargetsByUUID;
    std::set<DisplayTargetIdentity> m_scheduledDisplayTargetIdentities;
    bool m_didHandleInitialDisplays = false;
    platform::Duration m_suppressReconfigurationInvalidationUntil = platform::Duration::min();
};
