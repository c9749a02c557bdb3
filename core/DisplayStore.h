#pragma once

#include "core/ControlWrite.h"
#include "core/DisplayArrangement.h"
#include "core/Display.h"
#include "core/DisplayPreferences.h"
#include "core/SmartTVControllers.h"
#include "core/StoredPairing.h"
#include "platform/AVService.h"
#include "platform/Clock.h"
#include "platform/Screens.h"
#include "platform/SerialQueue.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>

// Neighbours the store calls that live in other components; each is installed by its owner and
// does nothing until then.
struct DisplayStoreHooks {
    std::function<void()> clearOSDPanels;
    std::function<void(const QList<DisplayPtr>&)> updateReferenceModes;
    std::function<void(const QList<DisplayPtr>&)> reportMonitors;
    std::function<void(const QList<DisplayPtr>&)> reportDisplayCounts;
    std::function<void(const DisplayPtr&)> registerInputSourceShortcuts;
    std::function<void()> monitorConfigurationChanged;
    // Whether displays may be looked for now (not before onboarding is finished); unset: always.
    std::function<bool()> mayLookForDisplays;
    std::function<void(int value, Display& display)> setSoftwareBrightness;
    std::function<void(int value, Display& display)> setSoftwareContrast;
    std::function<void(Display& display, const platform::screens::Screen& screen)> showDimnessWindow;
    std::function<std::shared_ptr<SamsungSmartController>(Display& display)> makeSamsungController;
    std::function<std::shared_ptr<LGSmartController>(Display& display)> makeLGController;
    // Shows the application's own level indicator on a display.
    std::function<void(uint32_t displayID, const QString& symbol, uint32_t level, bool ultraBright, bool samsungSmart)>
        showModernOSD;
};

// A control value read over DDC/CI; `valid` is false when the monitor gave no usable answer, and
// `replied` false when it sent nothing back at all.
struct DDCValue {
    int current = 0;
    int maximum = 100;
    bool valid = false;
    bool replied = false;
};

// Who asked for a power-off: a person at the screen can be asked to accept the warning; an
// unattended request (schedule, command line) cannot, and is declined until it was accepted once.
enum class PowerOffOrigin { person, unattended };

// The one owner of the connected displays and the one path by which a control change reaches a display.
// Lives on the main thread.
class DisplayStore : public QObject {
    Q_OBJECT
public:
    static DisplayStore& shared();
    // Installs another store as the shared one (nullptr restores the default). For tests.
    static void setSharedForTesting(DisplayStore* store);

    DisplayStore();
    ~DisplayStore() override;

    static DisplayStoreHooks& hooks();

    const QList<DisplayPtr>& connectedDisplays() const { return m_connectedDisplays; }
    // Publishes a new list (the refresh does this; so can a test).
    void setConnectedDisplays(QList<DisplayPtr> displays);
    std::set<uint32_t> connectedDisplayIDs() const;
    DisplayPtr syncedDisplay() const { return m_syncedDisplay; }
    void setSyncedDisplay(DisplayPtr display);
    bool didChangeDisplayConfiguration() const { return m_didChangeDisplayConfiguration; }

    // True while sync writes to its clients.
    bool isSyncInProgress = false;
    // While set, brightness writes to that display are skipped (its panel already shows the value).
    std::optional<uint32_t> appleBrightnessWriteSuppressedDisplayID;
    // Per display UUID, the volume to restore when a display muted by a volume of 0 is unmuted.
    QMap<QString, float> mutedDisplayVolumes;

    // Discovery. A refresh reads monitors off the main thread and publishes each display, in screen
    // order, as soon as it and those before it are ready; it may finish before it returns when nothing
    // needs reading. Asked for while one runs, it runs once more after it.
    void refreshDisplays();
    // The same, then runs `fn` on the main thread once the refresh that includes this request finished.
    void refreshDisplaysThen(std::function<void()> fn);
    bool isRefreshing() const { return bool(m_refresh); }
    // Runs `fn` on the main thread once the running refresh has finished; at once when none runs.
    void whenRefreshed(std::function<void()> fn);
    // Asks for a rebuild at the next needs-refresh check, keeping the current list meanwhile.
    void setNeedsRefresh();
    bool needsRefresh() const;
    void refreshIfNeeded();
    void refreshAfterDelay();
    void populateInitialValues(const DisplayPtr& display, const platform::screens::Screen& screen);
    bool isDDCCapable(uint32_t displayID, uint8_t* edid);
    platform::avs::AVServicePtr avService(uint32_t displayID, bool ignoreCache);
    void registerInputSourceShortcuts();
    void saveSoftwareControlState();
    void handleDisplayReconfiguration(uint32_t displayID, uint32_t flags);
    void systemGoingToSleep();
    void systemDidWakeFromSleep();
    void resetAfterWake();

    // The control write path. A write to a monitor on an Apple-silicon port is queued (status `queued`):
    // `outcome`, when given, receives what settles once its transfer ran.
    virtual ControlWriteStatus setControlValue(ControlType control, Display& display, int value, bool fromSync,
                                               WriteOutcomePtr* outcome = nullptr);
    DDCValue readDDCValue(ControlType control, uint32_t displayID, const std::optional<QString>& metalDevice);
    void applyTrackedBrightness(int value, const DisplayPtr& display);
    bool setDDCMute(Display& display, bool mute);
    ControlWriteStatus powerOff(Display& display, PowerOffOrigin origin);
    // Turns a display to 0, 90, 180 or 270 degrees; false when refused or not possible.
    bool setRotation(uint32_t displayID, int degrees);

    // Writes one VCP value through an Apple-silicon AV service; runs on the port's write queue only.
    // False when the transfer's last attempt failed.
    bool writeAppleSiliconDDC(const platform::avs::AVServicePtr& service, uint8_t vcpCode, uint16_t value,
                              bool alternateSource, const std::function<void(bool)>& report = {}, int maxAttempts = 0);
    // Waits until every queued monitor write has run (each bounded by its own retries). Done when
    // the application quits, so that no write is lost.
    void drainWrites();
    // The quit teardown's part: discovery reads not yet started are dropped and those running stop after
    // their current transfer (what they read would reach nobody), then every queued write is drained.
    void finishBackgroundWork();
    // The first half of it, without waiting, so that the reads end while other work is waited for.
    void stopReading();
    // Whether DDC is discouraged on the port the display hangs on.
    bool isAVServiceDiscouraged(uint32_t displayID);

    // A preset's display modes (by display identifier) and arrangement, applied in one configuration. True
    // when there was nothing to do or everything asked for was applied.
    virtual bool applyResolutionsAndArrangement(const std::map<uint32_t, uint32_t>& resolutions,
                                                const std::optional<std::vector<ArrangementItem>>& arrangement);
    bool applyResolutionsOnly(const std::map<uint32_t, uint32_t>& resolutions);
    // Tells observers that a preset's arrangement was not applied.
    void postArrangementSkipped();

    // Sync and audio follow-ups, filled in by their own components.
    virtual void restoreSync();
    // Copies one level of the host to every follower that takes it (none of `except`), mapped into the
    // follower's sync range.
    virtual void propagateSyncedChange(ControlType control, int value, const DisplayPtr& host,
                                       const std::set<uint32_t>& except = {});
    // The level a follower takes for the host's `value`, given its sync range (fractions of full scale):
    // the host's own level when the range is the whole scale, else the scaled level rounded to nearest.
    static int syncMappedLevel(int value, std::optional<double> minimum, std::optional<double> maximum);
    // The level sync gives `follower` for the host's `hostValue`; none when it takes no copy of the
    // control (no preferences, or its mode cannot set it). The one rule of what a follower takes.
    static std::optional<int> syncCopyFor(const Display& follower, ControlType control, int hostValue);
    // The toggle of the sync button: makes the display the host, or turns sync off when it already is
    // (still pushing its levels once).
    void syncDisplays(const DisplayPtr& display);
    // Makes the display the host, staying on when it already is, and brings every follower to its levels
    // as sync maps them: the one way a preset's source, the tool and automation start sync.
    void leadSync(const DisplayPtr& display);
    // Runs `fn` with sync copying nothing: each level set meanwhile reaches only its own display (a
    // preset's levels are its own, whichever display leads).
    void withoutSyncCopies(const std::function<void()>& fn);
    // Runs `fn` with sync copying nothing onto `displays` (a command that sets them all sets each once).
    void withoutSyncCopiesTo(const std::set<uint32_t>& displays, const std::function<void()>& fn);
    // Runs `fn` and gives what settles once everything it set in motion has landed or failed: every
    // monitor write it queued, every sync copy it started (the copies' own writes included) and every
    // level a mode change shows. What a command waits for before it answers, so that the next one reads
    // what the monitors hold.
    WriteOutcomePtr watchWrites(const std::function<void()>& fn);
    // The controls a host shares with the other displays, in order.
    QList<ControlType> syncedControls(const Display& display) const;
    // Whether the display's control mode has a way to set brightness, contrast or volume at all.
    static bool takesLevel(const Display& display, ControlType control);
    // The path by which the display's control mode sets a level; none when it has no way to.
    static std::optional<LevelPath> levelPath(const Display& display, ControlType control);
    // The same for the display driven in `mode`.
    static std::optional<LevelPath> levelPath(const Display& display, ControlType control, DisplayType mode);

    // What a control mode change came to.
    struct ControlModeChange {
        enum class Result { noPreference, notSaved, stored };
        Result result = Result::noPreference;
        // Why the mode could not be stored.
        QString saveFailure;
        // The levels the new path was given (entering or leaving software dimming). A queued write's
        // `settled` outcome settles once the display shows what it holds.
        struct Level {
            ControlType control;
            ControlWriteStatus status;
            WriteOutcomePtr settled;
        };
        std::vector<Level> levels;
    };
    // The one way to switch a display to another control mode (card menu, chooser window, tool and
    // automation). Entering or leaving software dimming, the old path is first put back to its neutral
    // levels; then the mode is stored (a smart mode brings up a controller from the stored pairing) and
    // the new path is given the levels shown. A level the new path does not take shows what the display
    // holds: read back where the path can read, else the last level taken on that path, else what lies
    // beneath the dimming. Nothing of it reaches the displays that follow sync. Without preferences
    // nothing happens.
    ControlModeChange changeControlMode(const DisplayPtr& display, DisplayType mode,
                                        const SmartControllerMakers& makers = SmartControllerMakers::fromStoreHooks());

    // Keyboard stepping, mute and the level indicator.
    void handleKeyboardShortcut(const QString& name);
    void incrementControlForAllDisplays(ControlType control);
    void decrementControlForAllDisplays(ControlType control);
    void incrementControl(const DisplayPtr& display, ControlType control, const std::set<uint32_t>& audioTargets);
    void decrementControl(const DisplayPtr& display, ControlType control, const std::set<uint32_t>& audioTargets);
    void toggleMute(ControlType control = ControlType::volume);
    void toggleDisplayMute(const DisplayPtr& display, ControlType control, const std::set<uint32_t>& audioTargets);
    // Steps the Mac's output volume; the new level 0...100.
    int stepMacVolume(bool up);
    void showOSD(ControlType control, const Display& display, int value);
    void showVolumeOSDOnAllDisplays(int value);
    static QString osdSymbolName(ControlType control, int value);
    // The display under the pointer; the largest unsigned value when there is none.
    uint32_t displayUnderMouse() const;
    // The key of a display's remembered mute volume.
    static QString muteKey(const Display& display);
    // Queues the DDC mute command on the display's port; none when the display takes no DDC mute.
    WriteOutcomePtr setDDCMuteQueued(Display& display, bool mute);
    virtual void syncDisplayVolumeFromAudioDevice();

    // Volume routing: whether a volume key changes the Mac's own output, and which displays carry the
    // sound it plays (empty: no restriction).
    bool shouldChangeMacVolume() const;
    bool noDisplaySupportsVolume() const;
    bool defaultOutputIsDisplayAudio() const;
    std::set<uint32_t> audioTargetDisplayIDs() const;

    // The system-wide switches; `source` says who asked ("manual" or "preset"). None looks at the current
    // state first: callers decide whether a switch is needed.
    void setDarkMode(bool enabled, const QString& source);
    void setNightShift(bool enabled, const QString& source);
    void setTrueTone(bool enabled, const QString& source);

Q_SIGNALS:
    // Emitted before a published field changes, and whenever observers must redraw (preferences saved).
    void objectWillChange();
    // One empty event after a change made by sync, presets, keys, toggles or automation.
    void onChange();
    void connectedDisplaysChanged();
    // A refresh has published its complete, sorted list and run its follow-ups.
    void refreshFinished();
    // A level a control mode change gave the new path came to `status` (the display shows what it holds).
    void controlModeLevelSettled(uint32_t displayID, ControlType control, ControlWriteStatus status);

private:
    // The AV service of each display, shared with the monitor reports' queue.
    class DisplayServiceCache {
    public:
        platform::avs::AVServicePtr service(uint32_t displayID);
        void store(uint32_t displayID, platform::avs::AVServicePtr service);
        void remove(uint32_t displayID);
        void removeAll();

    private:
        std::mutex m_lock;
        std::map<uint32_t, platform::avs::AVServicePtr> m_services;
    };

    void softwareControlChanged(int value);
    enum class DiscoveryRule;
    struct DiscoveryEntry;
    struct RefreshRun;
    void startRefresh(std::vector<std::function<void()>> then);
    void invalidatePortCaches();
    // Whether the monitor is to be read, and whether that read is a one-time read.
    std::pair<bool, bool> readPolicy(const DiscoveryEntry& entry, bool readingTurnedOn) const;
    void startProbe(const std::shared_ptr<RefreshRun>& run, size_t index);
    void startRead(const std::shared_ptr<RefreshRun>& run, size_t index);
    void advanceRefresh();
    void advanceRefreshOnce();
    void finishRefresh();
    DisplayPtr buildDisplay(const DiscoveryEntry& entry);
    // The write path with the display driven in `mode` (its effective mode, or the path a reset takes).
    ControlWriteStatus setControlValueThrough(DisplayType mode, ControlType control, Display& display, int value,
                                              bool fromSync, WriteOutcomePtr* outcome = nullptr);
    ControlWriteStatus writeDDC(ControlType control, Display& display, int value, WriteOutcomePtr* outcome);
    WriteOutcomePtr enqueueAppleSiliconWrite(const platform::avs::AVServicePtr& service, uint32_t displayID,
                                             ControlType control, uint8_t vcpCode, uint16_t value, bool alternateSource,
                                             int maxAttempts);
    // The port a monitor's DDC writes go out through: an Apple-silicon AV service or an Intel framebuffer.
    struct WritePort {
        bool intel = false;
        uint64_t id = 0;
        auto operator<=>(const WritePort&) const = default;
    };
    // Queues `transfer` (true when the monitor took the write) on the port's queue. The transfer may tell
    // its outcome early through the function it is given, before the pauses that pace the port.
    using Transfer = std::function<bool(const std::function<void(bool)>& report)>;
    WriteOutcomePtr enqueueWrite(WritePort port, uint32_t displayID, ControlType control, Transfer transfer);
    // The framebuffer that carries the display's DDC traffic on an Intel machine; none without one.
    std::optional<uint64_t> intelPort(uint32_t displayID);
    void restoreSoftwareLevels(const DisplayPtr& display, const std::optional<DisplayPreference>& record);
    // Whether a key press may step the display at all (the reasons it may not go to the log, upwards).
    bool mayStep(const DisplayPtr& display, ControlType control, const std::set<uint32_t>& audioTargets, bool up);
    // What one key press did to a display's level in the write path: nothing (not stepped, or stepped
    // another way), or a level the display refused, took, or has on its way.
    enum class StepOutcome { none, refused, taken, queued };
    StepOutcome stepControl(const DisplayPtr& display, ControlType control, const std::set<uint32_t>& audioTargets, bool up);
    void stepAllDisplays(ControlType control, const std::set<uint32_t>& audioTargets, bool up);
    // True while the mute key writes a volume, which keeps the display's remembered mute volume.
    bool m_writingMute = false;
    // How many callers asked sync to copy nothing for now, and onto which displays copies are held.
    int m_syncCopiesHeld = 0;
    std::multiset<uint32_t> m_syncCopiesHeldFrom;
    // Copies the host's level once its write was taken (a queued write: once it settled, and only while
    // it is the host's newest of that control).
    // `afterLeading`: the host's farewell as sync ends, copied while no other display leads meanwhile.
    void copyWhenTaken(const Display& host, ControlType control, int value, ControlWriteStatus status,
                       const WriteOutcomePtr& queued, bool afterLeading = false);
    // Copies the host's known levels of the controls it shares, each once the host took it.
    void copyShownLevels(const Display& host, bool afterLeading);
    std::map<ControlType, uint64_t> m_syncCopyOrder;
    // The writes each running watchWrites collects, innermost last.
    std::vector<std::vector<WriteOutcomePtr>*> m_watches;
    void noteWatched(const WriteOutcomePtr& outcome);
    // Runs `fn` once the newest queued write of the display's control has settled (and what it took is
    // noted); at once when none is under way.
    void afterQueuedWrite(uint32_t displayID, ControlType control, std::function<void()> fn);
    // Settles `done` with `status` once the display shows what it holds of a level a mode change's new
    // path did not take.
    void showHeldLevel(const DisplayPtr& display, ControlType control, ControlWriteStatus status, const WriteOutcomePtr& done);
    // Reads a level back over DDC/CI on the display's port queue; none when it cannot be read.
    void readBackDDC(const Display& display, ControlType control, std::function<void(std::optional<int>)> done);
    platform::SerialQueue& writeQueue(WritePort port);

    QList<DisplayPtr> m_connectedDisplays;
    DisplayPtr m_syncedDisplay;
    bool m_didChangeDisplayConfiguration = false;
    DisplayServiceCache m_displayServiceCache;
    // The Intel framebuffer of each display, found once per discovery (main thread only).
    std::map<uint32_t, uint64_t> m_intelPorts;
    platform::TimerHandle m_softwareSaveTimer;
    int m_reconfigurationToken = -1;
    std::vector<int> m_workspaceTokens;

    std::shared_ptr<RefreshRun> m_refresh;
    bool m_refreshRequested = false;
    bool m_refreshAgain = false;
    bool m_finishingRefresh = false;
    bool m_advancingRefresh = false;
    bool m_advanceAgain = false;
    std::vector<std::function<void()>> m_thenAfterNextRefresh;
    bool m_checkAfterRefresh = false;
    // EDID probes and DDC reads of a refresh; monitors on different ports are read side by side.
    QThreadPool m_discoveryPool;
    // Set by the quit teardown: discovery reads still to come are left undone.
    std::atomic<bool> m_ending{false};

    // The newest queued write of each display and control, so a newer one can replace it before it starts.
    struct QueuedWrite;
    std::map<std::pair<uint32_t, ControlType>, std::shared_ptr<QueuedWrite>> m_latestQueuedWrites;
    // One serial queue per port (an AV service or a framebuffer), so a slow monitor holds up only its own
    // writes. Declared last: the queues finish their work before anything they use goes away.
    std::map<WritePort, std::unique_ptr<platform::SerialQueue>> m_writeQueues;
};

// Records that onboarding is finished and starts the first discovery.
class OnboardingStore {
public:
    static OnboardingStore& shared();
    void completeOnboarding();
};
