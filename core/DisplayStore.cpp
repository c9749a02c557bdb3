#include "core/DisplayStore.h"

#include "core/AppleSiliconDDC.h"
#include "core/DDC.h"
#include "core/SettingsKeys.h"
#include "core/StoredPairing.h"
#include "core/SystemInfo.h"
#include "core/TelemetryStore.h"
#include "core/UltraBrightControl.h"
#include "platform/Console.h"
#include "platform/DisplayFacts.h"
#include "platform/MainThread.h"
#include "platform/SharedInstance.h"
#include "platform/Variants.h"

#include <QCoreApplication>
#include <QPointer>
#include <QMetaObject>

#include <atomic>
#include <cmath>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The Intel transport's pause after every read and write.
constexpr auto intelPause = 10ms;
constexpr int powerOffValue = 5;
constexpr uint8_t lgInputVCP = 0xF4;
constexpr uint8_t muteVCP = 0x8D;

// The display identifier of a screen that is a real screen with a number; none otherwise.
std::optional<uint32_t> screenDisplayID(const platform::screens::Screen& screen)
{
    if (screen.deviceDescription.value(QStringLiteral("NSDeviceIsScreen")) != QVariant(QStringLiteral("YES")))
        return std::nullopt;
    const auto number = platform::wholeNumber(screen.deviceDescription.value(QStringLiteral("NSScreenNumber")));
    if (!number)
        return std::nullopt;
    return uint32_t(*number);
}

DisplayType effectiveMode(const Display& display, const std::optional<DisplayPreference>& record)
{
    return record ? record->preferredControlMode : display.type();
}

// Stores alive on the main thread. The shared one is never destroyed, so its reads would run on into
// the process's exit, past the objects they use.
std::vector<DisplayStore*>& liveStores()
{
    static std::vector<DisplayStore*> stores;
    return stores;
}

void finishLiveStoresAtApplicationEnd()
{
    for (DisplayStore* store : std::vector<DisplayStore*>(liveStores()))
        store->finishBackgroundWork();
}

} // namespace

DisplayStore& DisplayStore::shared()
{
    return platform::SharedInstance<DisplayStore>::get();
}

void DisplayStore::setSharedForTesting(DisplayStore* stand)
{
    platform::SharedInstance<DisplayStore>::setStandIn(stand);
}

DisplayStoreHooks& DisplayStore::hooks()
{
    static DisplayStoreHooks hooks;
    return hooks;
}

DisplayStore::DisplayStore()
{
    m_discoveryPool.setMaxThreadCount(8);
    liveStores().push_back(this);
    // Once per application object: its end is the last moment the stores' work may use what it needs.
    static QCoreApplication* watched = nullptr;
    if (QCoreApplication::instance() && QCoreApplication::instance() != watched) {
        watched = QCoreApplication::instance();
        qAddPostRoutine(finishLiveStoresAtApplicationEnd);
    }
    using platform::workspace::Event;
    QPointer<DisplayStore> self(this);
    m_workspaceTokens.push_back(platform::workspace::observe(Event::didWake, [self] {
        if (self)
            self->systemDidWakeFromSleep();
    }));
    m_workspaceTokens.push_back(platform::workspace::observe(Event::screensDidWake, [self] {
        if (self)
            self->systemDidWakeFromSleep();
    }));
    m_workspaceTokens.push_back(platform::workspace::observe(Event::willSleep, [self] {
        if (self)
            self->systemGoingToSleep();
    }));
    m_reconfigurationToken = platform::screens::registerReconfigurationCallback([self](uint32_t id, uint32_t flags) {
        if (self)
            self->handleDisplayReconfiguration(id, flags);
    });
}

DisplayStore::~DisplayStore()
{
    std::erase(liveStores(), this);
    // Reads still running finish before the store goes; what they would publish is dropped with it.
    m_discoveryPool.waitForDone();
    m_softwareSaveTimer.cancel();
    platform::screens::removeReconfigurationCallback(m_reconfigurationToken);
    for (int token : m_workspaceTokens)
        platform::workspace::removeObserver(token);
    drainWrites();
}

std::set<uint32_t> DisplayStore::connectedDisplayIDs() const
{
    std::set<uint32_t> ids;
    for (const DisplayPtr& d : m_connectedDisplays)
        ids.insert(d->id());
    return ids;
}

void DisplayStore::setConnectedDisplays(QList<DisplayPtr> displays)
{
    Q_EMIT objectWillChange();
    m_connectedDisplays = std::move(displays);
    Q_EMIT connectedDisplaysChanged();
}

void DisplayStore::setSyncedDisplay(DisplayPtr display)
{
    Q_EMIT objectWillChange();
    m_syncedDisplay = std::move(display);
}

// ---- Discovery -------------------------------------------------------------------------------

// How a screen is driven, as far as the main thread can tell before any bus traffic.
enum class DisplayStore::DiscoveryRule { builtIn, native, virtualOrAirPlay, external };

// One screen of a running refresh, from its classification to its published display.
struct DisplayStore::DiscoveryEntry {
    platform::screens::Screen screen;
    uint32_t id = 0;
    std::optional<QString> metalDevice;
    DiscoveryRule rule = DiscoveryRule::external;

    // Whether a read is possible (Intel: a valid EDID), probed off the main thread.
    bool probeStarted = false;
    bool probed = false;
    bool capable = false;

    // Decided on the main thread, in screen order, because each read moves the settings keys.
    bool decided = false;
    bool readOverDDC = false;
    bool oneTimeRead = false;

    bool readDone = false;
    DDCValue brightness, contrast, volume;
    bool discouraged = false;

    bool ready() const { return decided && (!readOverDDC || readDone); }
};

struct DisplayStore::RefreshRun {
    std::vector<DiscoveryEntry> entries;
    size_t nextDecision = 0;
    size_t nextBuild = 0;
    // A one-time read earlier in this run turns reading on for the screens after it.
    bool readingTurnedOn = false;
    // Run on the main thread once this refresh has finished.
    std::vector<std::function<void()>> then;
};

void DisplayStore::refreshDisplays()
{
    refreshDisplaysThen({});
}

void DisplayStore::refreshDisplaysThen(std::function<void()> fn)
{
    // Every refresh comes here, whoever asks (the panel, a key, a wake, a change of screens).
    if (hooks().mayLookForDisplays && !hooks().mayLookForDisplays()) {
        if (fn)
            fn();
        return;
    }
    if (m_refresh || m_finishingRefresh) {
        // One more refresh after the running one picks up whatever changed meanwhile.
        m_refreshAgain = true;
        if (fn)
            m_thenAfterNextRefresh.push_back(std::move(fn));
        return;
    }
    std::vector<std::function<void()>> then;
    if (fn)
        then.push_back(std::move(fn));
    startRefresh(std::move(then));
}

void DisplayStore::whenRefreshed(std::function<void()> fn)
{
    if (!m_refresh) {
        fn();
        return;
    }
    m_refresh->then.push_back(std::move(fn));
}

// The ways displays were reached may have changed (a refresh, a wake): look them up again.
void DisplayStore::invalidatePortCaches()
{
    platform::printLine(QStringLiteral("[DisplayStore] Invalidating AVService cache"));
    m_displayServiceCache.removeAll();
    m_intelPorts.clear();
}

void DisplayStore::startRefresh(std::vector<std::function<void()>> then)
{
    // The displays about to be built again take their software levels from the preferences: levels still
    // waiting for their save (its timer not yet run, nor cancelled by a save) go in first.
    if (m_softwareSaveTimer.isValid())
        saveSoftwareControlState();
    invalidatePortCaches();
    if (hooks().clearOSDPanels)
        hooks().clearOSDPanels();

    m_refreshRequested = false;
    auto run = std::make_shared<RefreshRun>();
    run->then = std::move(then);
    m_refresh = run;
    setConnectedDisplays({});

    for (const platform::screens::Screen& screen : platform::screens::screens()) {
        const auto id = screenDisplayID(screen);
        if (!id)
            continue;
        DiscoveryEntry entry;
        entry.screen = screen;
        entry.id = *id;
        entry.metalDevice = platform::displays::gpuName(*id);
        if (platform::displays::isBuiltIn(*id)) {
            entry.rule = DiscoveryRule::builtIn;
        } else if (isAppleDisplay(*id) || [id = *id] {
                       float level = -1.0f;
                       getNativeBrightness(id, ioDisplayService(id), level);
                       return level > -1.0f;
                   }()) {
            entry.rule = DiscoveryRule::native;
        } else if (isVirtualOrAirPlayDisplay(*id)) {
            entry.rule = DiscoveryRule::virtualOrAirPlay;
        }
        run->entries.push_back(std::move(entry));
    }

    // Probe every monitor that may be read, at once: a read earlier in the list can only turn reading on.
    // Apple silicon needs no probe.
    bool earlierMayRead = false;
    for (size_t i = 0; i < run->entries.size() && !isAppleSilicon(); ++i) {
        DiscoveryEntry& entry = run->entries[i];
        if (entry.rule != DiscoveryRule::external)
            continue;
        if (earlierMayRead || readPolicy(entry, false).first) {
            earlierMayRead = true;
            startProbe(run, i);
        }
    }
    advanceRefresh();
}

std::pair<bool, bool> DisplayStore::readPolicy(const DiscoveryEntry& entry, bool readingTurnedOn) const
{
    // Reading values can take a while, so it happens once where it is expected to work, or when the
    // user asked for it.
    const bool firstTry = (DDC::isAMDLikeGPU(entry.metalDevice) || isAppleSilicon())
        && SettingsKeys::DDCReadTryCountBecauseAMD().read() == 0;
    if (firstTry || SettingsKeys::shouldTryReadingDDCValuesOnce().read())
        return {true, true};
    return {readingTurnedOn || SettingsKeys::ddcReadValuesEnabled().read(), false};
}

void DisplayStore::startProbe(const std::shared_ptr<RefreshRun>& run, size_t index)
{
    DiscoveryEntry& entry = run->entries[index];
    if (entry.probeStarted)
        return;
    entry.probeStarted = true;
    const uint32_t id = entry.id;
    m_discoveryPool.start([this, run, index, id] {
        std::array<uint8_t, 128> edid{};
        const bool capable = isDDCCapable(id, edid.data());
        QMetaObject::invokeMethod(
            this,
            [this, run, index, capable] {
                if (m_refresh != run)
                    return;
                run->entries[index].probed = true;
                run->entries[index].capable = capable;
                advanceRefresh();
            },
            Qt::QueuedConnection);
    });
}

void DisplayStore::startRead(const std::shared_ptr<RefreshRun>& run, size_t index)
{
    const uint32_t id = run->entries[index].id;
    const std::optional<QString> metalDevice = run->entries[index].metalDevice;
    m_discoveryPool.start([this, run, index, id, metalDevice] {
        const DDCValue brightness = readDDCValue(ControlType::brightness, id, metalDevice);
        DDCValue contrast, volume;
        // A monitor that sent nothing back would only make the next two reads wait out their retries
        // too, and their defaults are the same.
        if (brightness.replied && !m_ending)
            contrast = readDDCValue(ControlType::contrast, id, metalDevice);
        if (brightness.replied && !m_ending)
            volume = readDDCValue(ControlType::volume, id, metalDevice);
        const bool discouraged = isAVServiceDiscouraged(id);
        QMetaObject::invokeMethod(
            this,
            [this, run, index, brightness, contrast, volume, discouraged] {
                if (m_refresh != run)
                    return;
                DiscoveryEntry& entry = run->entries[index];
                entry.brightness = brightness;
                entry.contrast = contrast;
                entry.volume = volume;
                entry.discouraged = discouraged;
                entry.readDone = true;
                advanceRefresh();
            },
            Qt::QueuedConnection);
    });
}

void DisplayStore::advanceRefresh()
{
    // Building a display may serve the event loop (an alert); answers arriving then wait for this pass.
    if (m_advancingRefresh) {
        m_advanceAgain = true;
        return;
    }
    m_advancingRefresh = true;
    do {
        m_advanceAgain = false;
        advanceRefreshOnce();
    } while (m_advanceAgain);
    m_advancingRefresh = false;
}

void DisplayStore::advanceRefreshOnce()
{
    const std::shared_ptr<RefreshRun> run = m_refresh;
    if (!run)
        return;

    // Decide, in screen order, which monitors are read; each read starts as soon as it is decided.
    while (run->nextDecision < run->entries.size()) {
        const size_t index = run->nextDecision;
        DiscoveryEntry& entry = run->entries[index];
        if (entry.rule == DiscoveryRule::external) {
            const auto [wantsRead, oneTime] = readPolicy(entry, run->readingTurnedOn);
            if (wantsRead && !isAppleSilicon()) {
                if (!entry.probed) {
                    startProbe(run, index);
                    break; // the screens after it wait for its answer
                }
            }
            if (wantsRead && (isAppleSilicon() || entry.capable)) {
                SettingsKeys::shouldTryReadingDDCValuesOnce().write(false);
                SettingsKeys::DDCReadTryCountBecauseAMD().write(1);
                entry.readOverDDC = true;
                entry.oneTimeRead = oneTime;
                if (oneTime)
                    run->readingTurnedOn = true;
                startRead(run, index);
            }
        }
        entry.decided = true;
        ++run->nextDecision;
    }

    // Publish, in screen order, every display that is ready; the list grows as they come.
    while (run->nextBuild < run->entries.size() && run->entries[run->nextBuild].ready()) {
        DisplayPtr display = buildDisplay(run->entries[run->nextBuild]);
        ++run->nextBuild;
        QList<DisplayPtr> grown = m_connectedDisplays;
        grown.append(display);
        setConnectedDisplays(grown);
    }
    if (run->nextBuild == run->entries.size())
        finishRefresh();
}

void DisplayStore::finishRefresh()
{
    const std::shared_ptr<RefreshRun> run = std::exchange(m_refresh, nullptr);

    QList<DisplayPtr> sorted = m_connectedDisplays;
    sortConnectedDisplays(sorted);
    setConnectedDisplays(sorted);

    if (hooks().updateReferenceModes)
        hooks().updateReferenceModes(m_connectedDisplays);
    UltraBrightControl::shared().sync(m_connectedDisplays);
    syncDisplayVolumeFromAudioDevice();
    if (hooks().reportMonitors)
        hooks().reportMonitors(m_connectedDisplays);
    if (hooks().reportDisplayCounts)
        hooks().reportDisplayCounts(m_connectedDisplays);
    restoreSync();
    registerInputSourceShortcuts();

    // What waited for this list sees it complete; a refresh asked for meanwhile starts after them.
    m_finishingRefresh = true;
    Q_EMIT refreshFinished();
    for (const auto& fn : run->then)
        fn();
    m_finishingRefresh = false;
    if (m_refreshAgain) {
        m_refreshAgain = false;
        startRefresh(std::exchange(m_thenAfterNextRefresh, {}));
    }
}

DisplayPtr DisplayStore::buildDisplay(const DiscoveryEntry& entry)
{
    const uint32_t id = entry.id;
    const QString gpu = entry.metalDevice.value_or(QStringLiteral("Unknown"));
    const auto externalName = [id] { return ioDisplayName(id).value_or(QStringLiteral("External Display")); };

    DisplayPtr display;
    switch (entry.rule) {
    case DiscoveryRule::builtIn:
        display = std::make_shared<Display>(id, QStringLiteral("Built-in Display"), DisplayType::internal, gpu,
                                            builtInBrightnessPercent(id), 0, 0);
        break;
    case DiscoveryRule::native:
        display = std::make_shared<Display>(id, externalName(), DisplayType::nativelySupported, gpu,
                                            builtInBrightnessPercent(id), 0, 0);
        break;
    case DiscoveryRule::virtualOrAirPlay:
        display = std::make_shared<Display>(id, externalName(), DisplayType::software, gpu, 100, 0, 0);
        break;
    case DiscoveryRule::external:
        if (entry.readOverDDC) {
            const DisplayType type = entry.discouraged ? DisplayType::software : DisplayType::external;
            display = std::make_shared<Display>(id, externalName(), type, gpu, 80, 70, 20);
            // Writes scale a percentage to the monitor's own range, so what was read is kept as a percentage
            // of that range. A range of 0 would make every write 0: such a monitor counts in percent.
            const auto range = [](const DDCValue& read) { return read.maximum > 0 ? read.maximum : 100; };
            display->maxBrightess = range(entry.brightness);
            display->maxContrast = range(entry.contrast);
            display->maxVolume = range(entry.volume);
            // A monitor that did not answer starts from defaults; one that answered keeps its values, 0 included.
            const auto percent = [&](const DDCValue& read, ControlType control, int fallback) {
                return read.valid ? display->percentFromDDC(read.current, control) : fallback;
            };
            display->ddcNeverAnswered = !entry.brightness.replied;
            display->setInitialValues(percent(entry.brightness, ControlType::brightness, 80),
                                      percent(entry.contrast, ControlType::contrast, 70),
                                      percent(entry.volume, ControlType::volume, 20), display->xdrBrightness());
        } else {
            display = std::make_shared<Display>(id, externalName(), DisplayType::external, gpu, 50, 0, 0);
        }
        break;
    }

    // Levels nobody read are placeholders, not readings (a software-mode restore below makes its own known).
    const bool read = entry.rule == DiscoveryRule::external && entry.readOverDDC;
    if (entry.rule == DiscoveryRule::external && (!read || !entry.brightness.valid))
        display->markUnknown(ControlType::brightness);
    if (!read || !entry.contrast.valid)
        display->markUnknown(ControlType::contrast);
    if (!read || !entry.volume.valid)
        display->markUnknown(ControlType::volume);

    populateInitialValues(display, entry.screen);

    if (entry.readOverDDC) {
        if (entry.discouraged)
            TelemetryStore::shared().send(QStringLiteral("switch_software_hdmi_as"));
        // Reading stays on only for a monitor that answered: a failed read leaves the option off.
        if (entry.oneTimeRead && (entry.brightness.valid || entry.contrast.valid || entry.volume.valid))
            SettingsKeys::ddcReadValuesEnabled().write(true);
    }
    return display;
}

void DisplayStore::restoreSoftwareLevels(const DisplayPtr& display, const std::optional<DisplayPreference>& record)
{
    const int contrast = record ? record->lastKnownSoftwareControlContrast.value_or(70) : 70;
    // The curve the brightness goes out on is bent by the contrast: not by the one the display was found
    // with, which would flash on the screen until the contrast follows.
    display->storePublished(ControlType::contrast, contrast);
    display->setBrightness(record ? record->lastKnownSoftwareControlBrightness.value_or(100) : 100);
    display->setContrast(contrast);
}

void DisplayStore::populateInitialValues(const DisplayPtr& display, const platform::screens::Screen& screen)
{
    const auto record = DisplayPreferencesStore::shared().preference(*display);
    const DisplayType mode = effectiveMode(*display, record);

    // A display dimmed in software (the smart sets too) shows the levels it was dimmed to, not what the
    // monitor or panel beneath holds: it reports them and its dimming takes them again.
    if (DisplayTypes::dimsInSoftware(mode))
        restoreSoftwareLevels(display, record);

    if (display->isVirtualOrAirPlay() && hooks().showDimnessWindow)
        hooks().showDimnessWindow(*display, screen);

    // A stored pairing only matters while the display is driven as that kind of set.
    if (record
        && ((mode == DisplayType::samsungSmart && record->samsungSmartConnectionInfo)
            || (mode == DisplayType::lgSmart && record->lgSmartConnectionInfo)))
        connectStoredPairing(*display, mode, *record);

    if (UltraBrightControl::shared().isEligible(*display) && record && record->lastKnownUltrabrightBrightness) {
        if (display->brightness() >= 100) {
            display->setXdrBrightness(*record->lastKnownUltrabrightBrightness);
        } else if (*record->lastKnownUltrabrightBrightness != 0) {
            // Extra brightness lives only above a full brightness; the panel came back lower.
            auto fresh = DisplayPreferencesStore::shared().preference(*display);
            if (fresh) {
                fresh->lastKnownUltrabrightBrightness = 0;
                DisplayPreferencesStore::shared().save(*fresh);
            }
        }
    }
}

void DisplayStore::setNeedsRefresh()
{
    m_refreshRequested = true;
}

bool DisplayStore::needsRefresh() const
{
    if (m_refreshRequested)
        return true;
    const auto screens = platform::screens::screens();
    if (screens.size() != size_t(m_connectedDisplays.size()))
        return true;
    std::set<uint32_t> ids;
    for (const auto& screen : screens)
        if (const auto id = screenDisplayID(screen))
            ids.insert(*id);
    if (ids != connectedDisplayIDs())
        return true;
    for (const DisplayPtr& d : m_connectedDisplays) {
        if (!d->usesNativeBrightness())
            continue;
        float level = 0.0f;
        getNativeBrightness(d->id(), ioDisplayService(d->id()), level);
        const int percent = int(std::clamp(std::round(level * 100.0f), 0.0f, 100.0f));
        if (std::abs(percent - d->brightness()) >= 3)
            return true;
    }
    return false;
}

void DisplayStore::refreshIfNeeded()
{
    if (m_refresh) {
        // The list is still growing; look again once it is complete.
        if (!m_checkAfterRefresh) {
            m_checkAfterRefresh = true;
            whenRefreshed([this] {
                m_checkAfterRefresh = false;
                refreshIfNeeded();
            });
        }
        return;
    }
    if (needsRefresh())
        refreshDisplays();
}

void DisplayStore::refreshAfterDelay()
{
    QPointer<DisplayStore> self(this);
    platform::Clock::shared().after(3s, [self] {
        if (self)
            self->refreshIfNeeded();
    });
}

bool DisplayStore::isDDCCapable(uint32_t displayID, uint8_t* edid)
{
    if (isAppleSilicon())
        return true;
    return readEDIDBlock(displayID, edid);
}

platform::avs::AVServicePtr DisplayStore::avService(uint32_t displayID, bool ignoreCache)
{
    if (!ignoreCache) {
        if (auto cached = m_displayServiceCache.service(displayID))
            return cached;
    } else {
        platform::printLine(QStringLiteral("[Info] Ignoring cached AVService for Display: %1").arg(displayID));
        m_displayServiceCache.remove(displayID);
    }
    platform::printLine(QStringLiteral("[Info] Looking for AVService for Display: %1").arg(displayID));
    for (const auto& match : AppleSiliconDDC::matchServices({displayID})) {
        if (match.displayID != displayID)
            continue;
        if (match.service) {
            m_displayServiceCache.store(displayID, match.service);
            return match.service;
        }
        break;
    }
    platform::printLine(QStringLiteral("[Error] No Valid AVService found..."));
    return nullptr;
}

void DisplayStore::registerInputSourceShortcuts()
{
    for (const DisplayPtr& display : m_connectedDisplays) {
        platform::runOnMain([display] {
            if (hooks().registerInputSourceShortcuts)
                hooks().registerInputSourceShortcuts(display);
        });
    }
}

void DisplayStore::saveSoftwareControlState()
{
    m_softwareSaveTimer.cancel();
    for (const DisplayPtr& display : m_connectedDisplays) {
        auto record = DisplayPreferencesStore::shared().preference(*display);
        if (!DisplayTypes::dimsInSoftware(effectiveMode(*display, record)))
            continue;
        // A display without a record has nothing to save into; the others still get saved.
        if (!record)
            continue;
        // Levels put back as they were saved (every refresh does) need no write.
        if (record->lastKnownSoftwareControlBrightness == display->brightness()
            && record->lastKnownSoftwareControlContrast == display->contrast())
            continue;
        record->lastKnownSoftwareControlBrightness = display->brightness();
        record->lastKnownSoftwareControlContrast = display->contrast();
        DisplayPreferencesStore::shared().save(*record);
    }
}

void DisplayStore::softwareControlChanged(int value)
{
    Q_UNUSED(value);
    m_softwareSaveTimer.cancel();
    QPointer<DisplayStore> self(this);
    m_softwareSaveTimer = platform::Clock::shared().after(1s, [self] {
        if (self)
            self->saveSoftwareControlState();
    });
}

void DisplayStore::handleDisplayReconfiguration(uint32_t displayID, uint32_t flags)
{
    using namespace platform::screens;
    if (flags & beginConfiguration)
        return;
    if (flags & setMode) {
        Q_EMIT objectWillChange();
        m_didChangeDisplayConfiguration = !m_didChangeDisplayConfiguration;
    }
    if (flags & (added | enabled)) {
        platform::printLine(QStringLiteral("[Schedules] Display configuration changed - display: %1, flags: 0x%2")
                                .arg(displayID)
                                .arg(flags, 0, 16));
        if (hooks().monitorConfigurationChanged)
            hooks().monitorConfigurationChanged();
    } else if (!(flags & (removed | disabled))) {
        return;
    }
    refreshIfNeeded();
}

void DisplayStore::systemGoingToSleep()
{
    platform::printLine(QStringLiteral("Mac going to sleep.."));
    saveSoftwareControlState();
}

void DisplayStore::systemDidWakeFromSleep()
{
    platform::printLine(QStringLiteral("Mac woke up from sleep, resetting AVCache and Software Modes"));
    QPointer<DisplayStore> self(this);
    platform::runOnMain([self] {
        if (self)
            self->resetAfterWake();
    });
}

void DisplayStore::resetAfterWake()
{
    invalidatePortCaches();
    QPointer<DisplayStore> self(this);
    refreshDisplaysThen([self] {
        if (!self)
            return;
        // The system resets the transfer tables during sleep: put the software dimming back.
        for (const DisplayPtr& display : self->m_connectedDisplays) {
            if (!DisplayTypes::dimsInSoftware(display->effectiveControlMode()))
                continue;
            self->setControlValue(ControlType::brightness, *display, display->brightness(), false);
            self->setControlValue(ControlType::contrast, *display, display->contrast(), false);
        }
    });
}

// ---- The control write path ------------------------------------------------------------------

ControlWriteStatus DisplayStore::setControlValue(ControlType control, Display& display, int value, bool fromSync,
                                                 WriteOutcomePtr* outcome)
{
    return setControlValueThrough(display.effectiveControlMode(), control, display, value, fromSync, outcome);
}

ControlWriteStatus DisplayStore::setControlValueThrough(DisplayType mode, ControlType control, Display& display, int value,
                                                        bool fromSync, WriteOutcomePtr* outcome)
{
    // A volume set by any other means ends a mute by the mute key: its next press mutes again.
    if (control == ControlType::volume && !m_writingMute)
        mutedDisplayVolumes.remove(muteKey(display));
    WriteOutcomePtr queued;
    // Levels are percentages: one out of range would reach the monitor wrapped or scaled past its maximum.
    if (control == ControlType::brightness || control == ControlType::contrast || control == ControlType::volume)
        value = std::clamp(value, 0, 100);
    const std::optional<int> previousInput = display.inputSource;
    if (control == ControlType::inputSource)
        display.inputSource = value;

    ControlWriteStatus status = ControlWriteStatus::skipped;
    const bool suppressed = control == ControlType::brightness && appleBrightnessWriteSuppressedDisplayID == display.id();
    if (!suppressed) {
        const auto software = [&](ControlType which) {
            const auto& hook = which == ControlType::brightness ? hooks().setSoftwareBrightness : hooks().setSoftwareContrast;
            if (hook)
                hook(value, display);
            softwareControlChanged(value);
            return ControlWriteStatus::written;
        };
        const auto macAudio = [&] {
            const auto device = display.matchingAudioDevice(true);
            if (!device)
                return ControlWriteStatus::noAudioDevice;
            return device->setVolume(float(std::clamp(value, 0, 100)) / 100.0f) ? ControlWriteStatus::written
                                                                                 : ControlWriteStatus::failed;
        };
        switch (mode) {
        case DisplayType::internal:
        case DisplayType::nativelySupported:
            if (control != ControlType::brightness) {
                if (control == ControlType::inputSource)
                    display.inputSource = previousInput;
                return ControlWriteStatus::unsupported; // no sync either
            }
            status = setNativeBrightness(display.id(), ioDisplayService(display.id()), float(double(value) / 100.0))
                ? ControlWriteStatus::written
                : ControlWriteStatus::failed;
            break;
        case DisplayType::external:
            if (control == ControlType::volume && display.usesMacOSVolumeControl())
                status = macAudio();
            else
                status = writeDDC(control, display, value, &queued);
            break;
        case DisplayType::software:
            if (control == ControlType::brightness || control == ControlType::contrast)
                status = software(control);
            else if (control == ControlType::volume && display.usesMacOSVolumeControl())
                status = macAudio();
            else
                status = ControlWriteStatus::unsupported;
            break;
        case DisplayType::samsungSmart:
            status = control == ControlType::brightness || control == ControlType::contrast ? software(control)
                                                                                           : ControlWriteStatus::unsupported;
            break;
        case DisplayType::lgSmart: {
            if (control == ControlType::brightness || control == ControlType::contrast) {
                status = software(control);
                break;
            }
            const auto lg = display.lgController();
            if (!lg) {
                status = ControlWriteStatus::noController;
                break;
            }
            if (control == ControlType::volume) {
                if (lg->isApplyingRemoteVolumeUpdate()) {
                    status = ControlWriteStatus::skipped; // the set itself reported this volume
                } else {
                    lg->setVolume(value);
                    status = ControlWriteStatus::written;
                }
            } else if (control == ControlType::inputSource) {
                lg->switchInput(value);
                status = ControlWriteStatus::written;
            } else {
                lg->sendKey(LGRemoteKey::power);
                status = ControlWriteStatus::written;
            }
            break;
        }
        }
    }

    // An input the display did not switch to is not its input.
    if (control == ControlType::inputSource) {
        if (isRefusal(status)) {
            display.inputSource = previousInput;
        } else if (queued) {
            queued->onSettled([self = QPointer<Display>(&display), value, previousInput](ControlWriteStatus settled) {
                if (self && isRefusal(settled) && self->inputSource == value)
                    self->inputSource = previousInput;
            });
        }
    }
    if (outcome)
        *outcome = queued;

    // What each path took last: a mode change that finds its new path refusing shows it.
    if (const auto path = suppressed ? std::nullopt : levelPath(display, control, mode)) {
        if (status == ControlWriteStatus::written || status == ControlWriteStatus::skipped)
            display.noteTaken(*path, control, value);
        else if (status == ControlWriteStatus::queued && queued)
            queued->onSettled([self = QPointer<Display>(&display), path = *path, control, value](ControlWriteStatus settled) {
                if (self && settled == ControlWriteStatus::written)
                    self->noteTaken(path, control, value);
            });
    }

    // Sync copies only what its host took.
    if (!fromSync && m_syncedDisplay && m_syncedDisplay->id() == display.id())
        copyWhenTaken(display, control, value, status, queued);
    return status;
}

ControlWriteStatus DisplayStore::writeDDC(ControlType control, Display& display, int value, WriteOutcomePtr* outcome)
{
    const int raw = display.ddcValue(value, control);
    const auto input = DisplayInputSources::fromRawValue(raw);
    const bool lgInput = control == ControlType::inputSource && input && DisplayInputSources::isLGSpecific(*input);
    const uint8_t code = lgInput ? lgInputVCP : vcpCode(control);

    // A monitor that has never answered gets one try per write until one goes through, rather than a
    // whole retry schedule for every write.
    const auto answered = [outcome, self = QPointer<Display>(&display)] {
        (*outcome)->onSettled([self](ControlWriteStatus status) {
            if (self && status == ControlWriteStatus::written)
                self->ddcNeverAnswered = false;
        });
    };
    if (isAppleSilicon()) {
        const auto service = avService(display.id(), false);
        if (!service)
            return ControlWriteStatus::noAVService;
        *outcome = enqueueAppleSiliconWrite(service, display.id(), control, code, uint16_t(raw), lgInput,
                                            display.ddcNeverAnswered ? 1 : 0);
        answered();
        return ControlWriteStatus::queued;
    }
    const auto port = intelPort(display.id());
    if (!port)
        return ControlWriteStatus::noAVService;
    // The transfer and the monitor's pauses run on the port's queue, never on the caller's thread.
    *outcome = enqueueWrite({true, *port}, display.id(), control, [id = display.id(), code, raw, lgInput](const auto& report) {
        const bool ok = ddcWriteValue(id, code, uint16_t(raw), lgInput);
        report(ok);
        platform::Clock::shared().sleep(intelPause);
        return ok;
    });
    answered();
    return ControlWriteStatus::queued;
}

std::optional<uint64_t> DisplayStore::intelPort(uint32_t displayID)
{
    if (const auto it = m_intelPorts.find(displayID); it != m_intelPorts.end())
        return it->second;
    const auto framebuffer = ddcFramebuffer(displayID);
    if (!framebuffer)
        return std::nullopt;
    m_intelPorts[displayID] = *framebuffer;
    return *framebuffer;
}

// What the write queues know of one queued write. `state` is shared with the queue's worker; the
// rest is touched on the main thread only.
struct DisplayStore::QueuedWrite {
    enum State { waiting, running, replaced };
    std::atomic<int> state{waiting};
    WriteOutcomePtr outcome = std::make_shared<WriteOutcome>();
};

WriteOutcomePtr DisplayStore::enqueueAppleSiliconWrite(const platform::avs::AVServicePtr& service, uint32_t displayID,
                                                       ControlType control, uint8_t vcpCode, uint16_t value,
                                                       bool alternateSource, int maxAttempts)
{
    return enqueueWrite({false, service->entryID()}, displayID, control,
                        [this, service, vcpCode, value, alternateSource, maxAttempts](const auto& report) {
                            return writeAppleSiliconDDC(service, vcpCode, value, alternateSource, report, maxAttempts);
                        });
}

WriteOutcomePtr DisplayStore::enqueueWrite(WritePort port, uint32_t displayID, ControlType control, Transfer transfer)
{
    auto write = std::make_shared<QueuedWrite>();
    // Only the newest value of a control matters: an older write that has not started yet is dropped
    // and whoever waits on it hears how the newer one went.
    auto& latest = m_latestQueuedWrites[{displayID, control}];
    if (latest) {
        int expected = QueuedWrite::waiting;
        if (latest->state.compare_exchange_strong(expected, QueuedWrite::replaced))
            latest->outcome->forwardTo(write->outcome);
    }
    latest = write;
    noteWatched(write->outcome);

    writeQueue(port).async([write, transfer = std::move(transfer)]() mutable {
        int expected = QueuedWrite::waiting;
        if (!write->state.compare_exchange_strong(expected, QueuedWrite::running)) {
            platform::runOnMain([write = std::move(write)] {}); // let go of it where it is used
            return;
        }
        bool reported = false;
        const auto report = [&reported, &write](bool ok) {
            if (std::exchange(reported, true))
                return;
            platform::runOnMain([write, ok] {
                write->outcome->settle(ok ? ControlWriteStatus::written : ControlWriteStatus::failed);
            });
        };
        report(transfer(report));
        platform::runOnMain([write = std::move(write)] {}); // let go of it where it is used
    });
    return write->outcome;
}

void DisplayStore::afterQueuedWrite(uint32_t displayID, ControlType control, std::function<void()> fn)
{
    const auto it = m_latestQueuedWrites.find({displayID, control});
    if (it == m_latestQueuedWrites.end() || it->second->outcome->isSettled()) {
        fn();
        return;
    }
    it->second->outcome->onSettled([fn = std::move(fn)](ControlWriteStatus) { fn(); });
}

platform::SerialQueue& DisplayStore::writeQueue(WritePort port)
{
    auto& queue = m_writeQueues[port];
    if (!queue)
        queue = std::make_unique<platform::SerialQueue>(
            QStringLiteral("com.lumivo.%1-write.%2").arg(port.intel ? QStringLiteral("ddc") : QStringLiteral("asddc")).arg(port.id));
    return *queue;
}

void DisplayStore::readBackDDC(const Display& display, ControlType control, std::function<void(std::optional<int>)> done)
{
    // A monitor that never answered would only make the read wait out its retries.
    std::optional<WritePort> port;
    if (display.ddcNeverAnswered) {
    } else if (isAppleSilicon()) {
        if (const auto service = avService(display.id(), false))
            port = WritePort{false, service->entryID()};
    } else if (const auto framebuffer = intelPort(display.id())) {
        port = WritePort{true, *framebuffer};
    }
    if (!port) {
        done(std::nullopt);
        return;
    }
    // After the writes queued before it, on the port's own queue: the main thread never waits for the bus.
    const std::optional<QString> metal = display.gpu() == QLatin1String("Unknown") ? std::nullopt : std::optional(display.gpu());
    writeQueue(*port).async([this, id = display.id(), control, metal, self = QPointer<const Display>(&display),
                             done = std::move(done)]() mutable {
        const DDCValue read = readDDCValue(control, id, metal);
        platform::runOnMain([read, control, self, done = std::move(done)] {
            done(read.valid && self ? std::optional(self->percentFromDDC(read.current, control)) : std::nullopt);
        });
    });
}

void DisplayStore::stopReading()
{
    m_ending = true;
    m_discoveryPool.clear();
}

void DisplayStore::finishBackgroundWork()
{
    stopReading();
    m_discoveryPool.waitForDone();
    drainWrites();
}

void DisplayStore::drainWrites()
{
    for (auto& [port, queue] : m_writeQueues)
        queue->sync([] {});
}

DDCValue DisplayStore::readDDCValue(ControlType control, uint32_t displayID, const std::optional<QString>& metalDevice)
{
    const int32_t replyDelay = int32_t(DDC::minimumReplyDelay(metalDevice));
    if (isAppleSilicon()) {
        const AppleSiliconDDC::Reading answer = AppleSiliconDDC::readValue(avService(displayID, false), vcpCode(control));
        if (!answer.value)
            return {0, 100, false, answer.replied};
        return {int(*answer.value & 0xFFFF), int(*answer.value >> 16), true, true};
    }
    DDCReading reading;
    reading.vcpCode = vcpCode(control);
    const bool answered = ddcReadFeature(displayID, reading, replyDelay);
    platform::Clock::shared().sleep(intelPause);
    if (!answered)
        return {0, 100, false, reading.replied};
    return {reading.current, reading.maximum, true, true};
}

void DisplayStore::applyTrackedBrightness(int value, const DisplayPtr& display)
{
    if (m_syncedDisplay && m_syncedDisplay.get() != display.get()) {
        const auto hostUUID = m_syncedDisplay->displayUUID();
        const auto uuid = display->displayUUID();
        const bool same = hostUUID && uuid ? *hostUUID == *uuid : m_syncedDisplay->id() == display->id();
        if (same)
            setSyncedDisplay(display);
    }
    if (m_syncedDisplay && m_syncedDisplay->id() == display->id() && display->brightness() != value) {
        appleBrightnessWriteSuppressedDisplayID = display->id();
        display->setBrightness(value);
        appleBrightnessWriteSuppressedDisplayID.reset();
    }
}

bool DisplayStore::setDDCMute(Display& display, bool mute)
{
    const auto record = DisplayPreferencesStore::shared().preference(display);
    if (effectiveMode(display, record) != DisplayType::external || !record
        || record->volumeControlMode == DisplayVolumeControlMode::macOSNative || !isAppleSilicon())
        return false;
    const auto service = avService(display.id(), false);
    if (!service)
        return false;
    return AppleSiliconDDC::write(service, muteVCP, mute ? 1 : 2, false);
}

ControlWriteStatus DisplayStore::powerOff(Display& display, PowerOffOrigin origin)
{
    if (!SettingsKeys::powerOffDisclaimerAccepted().read()) {
        if (origin == PowerOffOrigin::unattended) {
            // Nobody is there to accept the warning; it must be accepted once from the display's card.
            platform::printLine(QStringLiteral("[DisplayStore] Power off declined: the power-off warning has not been accepted"));
            return ControlWriteStatus::declined;
        }
        platform::alerts::Alert alert;
        alert.style = platform::alerts::Style::warning;
        alert.messageText = tr("Turning off your monitor is highly dependant on how well your display manufacturer "
                               "implements the DDC specification.")
            + QStringLiteral("\n\n")
            + tr("The feature might not work at all, or cause unintended behavior / brick your display. Please proceed "
                 "only if you're okay with the risk.");
        alert.buttons = {tr("I Agree"), tr("Cancel")};
        alert.defaultButton = 1; // Return does not turn the monitor off
        if (platform::alerts::runModal(alert) != 0)
            return ControlWriteStatus::declined;
        SettingsKeys::powerOffDisclaimerAccepted().write(true);
    }
    const ControlWriteStatus status = setControlValue(ControlType::power, display, powerOffValue, false);
    refreshAfterDelay();
    return status;
}

bool DisplayStore::setRotation(uint32_t displayID, int degrees)
{
    if (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270)
        return false;
    const auto displays = platform::monitorpanel::displays();
    if (!displays || displays->empty())
        return false;
    for (const auto& d : *displays) {
        if (d.displayID < 0 || d.displayID != int64_t(displayID))
            continue;
        if (!d.canChangeOrientation) {
            platform::printLine(QStringLiteral("The display does not support changing orientation."));
            return false;
        }
        if (d.orientation != degrees)
            platform::monitorpanel::setOrientation(d.displayID, degrees);
        return true;
    }
    return false;
}

bool DisplayStore::writeAppleSiliconDDC(const platform::avs::AVServicePtr& service, uint8_t vcpCode, uint16_t value,
                                        bool alternateSource, const std::function<void(bool)>& report, int maxAttempts)
{
    return AppleSiliconDDC::write(service, vcpCode, value, alternateSource, report, maxAttempts);
}

bool DisplayStore::isAVServiceDiscouraged(uint32_t displayID)
{
    platform::printLine(QStringLiteral("[Info] Looking for AVService for Display: %1").arg(displayID));
    for (const auto& match : AppleSiliconDDC::matchServices({displayID}))
        if (match.displayID == displayID)
            return match.discouraged;
    platform::printLine(QStringLiteral("[Error] No Valid AVService found..."));
    return false;
}

// ---- The AV-service cache ----------------------------------------------------------------------

platform::avs::AVServicePtr DisplayStore::DisplayServiceCache::service(uint32_t displayID)
{
    std::lock_guard lock(m_lock);
    const auto it = m_services.find(displayID);
    return it == m_services.end() ? nullptr : it->second;
}

void DisplayStore::DisplayServiceCache::store(uint32_t displayID, platform::avs::AVServicePtr service)
{
    std::lock_guard lock(m_lock);
    m_services[displayID] = std::move(service);
}

void DisplayStore::DisplayServiceCache::remove(uint32_t displayID)
{
    std::lock_guard lock(m_lock);
    m_services.erase(displayID);
}

void DisplayStore::DisplayServiceCache::removeAll()
{
    std::lock_guard lock(m_lock);
    m_services.clear();
}

// ---- Onboarding --------------------------------------------------------------------------------

OnboardingStore& OnboardingStore::shared()
{
    return platform::SharedInstance<OnboardingStore>::get();
}

void OnboardingStore::completeOnboarding()
{
    SettingsKeys::onboardingCompleted().write(true);
    SettingsKeys::keyboardControlModeOverridenForExistingUser().write(true);
    DisplayStore::shared().refreshDisplays();
}

#include "moc_DisplayStore.cpp"
