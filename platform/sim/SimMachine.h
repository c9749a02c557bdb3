#pragma once

#include "platform/AVService.h"
#include "platform/DisplayServices.h"
#include "platform/sim/SimAudio.h"
#include "platform/sim/SimColorProfiles.h"
#include "platform/sim/SimAppearance.h"
#include "platform/sim/SimHDR.h"
#include "platform/sim/SimApplications.h"
#include "platform/sim/SimKeyEvents.h"
#include "platform/sim/SimLevelIndicator.h"
#include "platform/sim/SimLocation.h"
#include "platform/sim/SimMonitor.h"
#include "platform/sim/SimPointer.h"
#include "platform/sim/SimReferenceModes.h"
#include "platform/sim/SimScreenOutput.h"
#include "platform/sim/SimSystemEvents.h"

#include <QByteArray>
#include <QJsonObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace platform::sim {

class SimConfiguration;

constexpr uint32_t noNumber = 0xFFFFFFFF; // what a display without a vendor or model number reports

// The brightness level of a built-in or Apple display, which the system's private entry points reach.
struct SimNativeBrightness {
    float level = 0.5f; // 0...1
    bool canChange = true;
    bool operator==(const SimNativeBrightness&) const = default;
};

// What the orientation manager knows of a display.
struct SimRotation {
    bool canRotate = true;
    int degrees = 0; // 0, 90, 180 or 270
    bool operator==(const SimRotation&) const = default;
};

// One display of the simulated machine, as its description gives it.
struct SimDisplay {
    uint32_t id = 0;
    bool builtIn = false;
    bool main = false;
    bool online = true;
    uint32_t vendor = noNumber;
    uint32_t model = noNumber;
    uint32_t serial = 0; // 0: no serial number
    std::optional<QString> uuid; // none: the system cannot make a UUID for it
    QRect bounds;
    std::optional<QString> gpu; // name of the GPU driving it; none when there is none
    // The display's info dictionary (product names per locale and other facts); none when the system gives none.
    std::optional<QVariantMap> info;

    std::optional<QString> productName; // English product name
    int yearManufactured = 2021;
    int weekManufactured = 10;
    QSize imageSize{600, 340}; // millimetres
    QString transport = QStringLiteral("DP"); // the port's downstream transport
    QByteArray edid;                    // what an EDID read returns
    std::optional<uint32_t> edidBytes;  // an EDID read reports at most this many bytes received
    std::optional<SimNativeBrightness> nativeBrightness;
    bool hasIODisplay = true; // whether a display-connection service stands for it
    QVariantMap ioDisplayInfo; // entries replacing or adding to that service's derived ones; a null value removes one
    QVariantMap screen; // entries replacing or adding to its screen's device description; a null value removes one
    std::optional<SimRotation> rotation = SimRotation{}; // none: the orientation manager does not list it
    SimScreenOutputFacts output; // its gamma, extended range and the desktop screen showing it
};

// One I2C bus behind an Intel framebuffer.
struct SimI2CBus {
    enum class Fault { none, copy, open, send };
    // Transaction-type mask; none: the service lacks the property (the bus still takes types 1 and 2).
    std::optional<uint64_t> transactionTypes = 6;
    Fault fail = Fault::none;
};

// One Intel framebuffer.
struct SimFramebuffer {
    std::optional<uint32_t> displayID; // the display on it; none when none is tied to it
    std::vector<SimI2CBus> buses;
    bool noInfo = false;             // the framebuffer gives no info dictionary at all
    std::optional<QVariantMap> info; // given: the whole info dictionary, instead of the display's facts
    // Tells framebuffers apart for the platform's handles; a display plugged in again gets a new one.
    uint32_t number = 0;
};

// One entry of the Apple-silicon I/O registry.
struct SimRegistryEntry {
    avs::RegistryEntry entry;
    // A proxy: the display whose monitor its AV service reaches. Another entry: the display it is the framebuffer of.
    std::optional<uint32_t> displayID;
};

// How a private brightness entry point behaves.
enum class EntryPointState { present, absent, failing };

struct BrightnessChangedCall {
    uint32_t displayID = 0;
    double level = 0;
    bool operator==(const BrightnessChangedCall&) const = default;
};

// The generated EDID block of a display: a valid 128-byte EDID 1.4 made from its facts.
QByteArray generatedEdid(const SimDisplay& display);
// The three-letter maker code packed in a vendor number (4268 -> "DEL"); empty for a display without one.
QString pnpManufacturerID(uint32_t vendor);
// The "EDID UUID" text an Apple-silicon framebuffer entry shows for a display.
QString edidUUID(const SimDisplay& display);
// The vendor, product and serial entries (and the English name unless `withProductName` is false) a
// display-connection service or framebuffer gives for a display; only the facts the display has.
QVariantMap connectionInfo(const SimDisplay& display, bool withProductName);
// `base` with `overrides` applied: each entry replaces or adds one, a null value removes one.
QVariantMap withOverrides(QVariantMap base, const QVariantMap& overrides);

// The simulated machine: everything the platform layer reads about hardware.
// One instance is current per process; tests install their own.
class SimMachine {
public:
    // Parses a machine description. On failure returns nullptr and says why in `error`.
    static std::shared_ptr<SimMachine> fromJson(const QByteArray& json, QString* error = nullptr);
    static std::shared_ptr<SimMachine> embeddedDefault();
    // The machine named by LUMIVO_MACHINE, else the embedded default. nullptr (with `error`) when the named file is unusable.
    static std::shared_ptr<SimMachine> loadConfigured(QString* error = nullptr);
    // Far above any real description.
    static constexpr qint64 maxDescriptionBytes = 16 * 1024 * 1024;

    // The current machine; on first use the configured one (falling back to the default with a warning).
    static SimMachine& current();
    // The same, held for the caller: stays valid while a test installs another machine.
    static std::shared_ptr<SimMachine> currentShared();
    static void setCurrent(std::shared_ptr<SimMachine> machine);

    QString architecture() const;
    int osVersion() const;
    // Displays in the order the system lists them.
    std::vector<SimDisplay> displays() const;
    std::optional<SimDisplay> display(uint32_t id) const;
    std::vector<uint32_t> onlineDisplayIDs() const;

    // Where the description came from, for messages.
    QString source() const;

    // --- DDC/CI monitors and the bus transactions they see ---

    // The monitor of a display; nullptr when the display does not speak DDC.
    std::shared_ptr<SimMonitor> monitor(uint32_t displayID) const;
    // Every transaction of every monitor and every EDID read, in the order they happened.
    std::vector<SimTransaction> transactions() const;
    void clearTransactions();
    // Records a transaction no DDC monitor sees (EDID reads).
    void recordTransaction(const SimTransaction& transaction);

    // --- Intel framebuffers ---

    // In enumeration order; empty on Apple silicon.
    std::vector<SimFramebuffer> framebuffers() const;
    bool framebufferEnumerationFails() const;
    bool i2cEnumerationFails() const;
    // Connections opened and not yet closed.
    int openI2CConnections() const { return m_openI2CConnections.load(); }
    void noteI2CConnectionOpened() { ++m_openI2CConnections; }
    void noteI2CConnectionClosed() { --m_openI2CConnections; }

    // --- Apple-silicon registry ---

    // In walk order; empty on Intel.
    std::vector<SimRegistryEntry> registry() const;
    bool registryWalkFails() const;
    std::optional<SimRegistryEntry> registryEntry(uint64_t entryID) const;
    std::optional<QByteArray> platformModel() const;

    // --- display-connection services and native brightness ---

    bool ioDisplayEnumerationFails() const;
    EntryPointState entryPointState(nativebrightness::EntryPoint entryPoint) const;
    void setEntryPointState(nativebrightness::EntryPoint entryPoint, EntryPointState state);
    // The display-connection services' "brightness" parameter.
    EntryPointState ioDisplayBrightnessParameterState() const;
    void setIODisplayBrightnessParameterState(EntryPointState state);
    // none for a display without native brightness.
    std::optional<float> nativeBrightnessLevel(uint32_t displayID) const;
    // Clamped to 0...1; false (and nothing changes) for a display without native brightness.
    bool setNativeBrightnessLevel(uint32_t displayID, float level);
    void noteBrightnessChanged(uint32_t displayID, double level);
    // How many times DisplayServicesBrightnessChanged was called, and with what.
    int brightnessChangedCalls() const;
    std::vector<BrightnessChangedCall> brightnessChangedHistory() const;

    // --- what happens to the machine: tests and the driver make it happen ---
    // Each delivers its reconfiguration notices to the registered callbacks on the main loop, in order.

    // Attaches a detached display: begin, added|enabled, desktopShapeChanged. Nothing for an unknown or attached one.
    void plug(uint32_t displayID);
    // Detaches an attached display: begin, removed|disabled, desktopShapeChanged. Its monitor stops answering and
    // it leaves the framebuffers, the registry, the display-connection services and the screens.
    void unplug(uint32_t displayID);
    // A monitor that accepts a power-off (0xD6 set to 4 or 5) or a switch to another input unplugs its display
    // 0.1 s later, through the shared Clock.
    // An attached display changes mode: begin, setMode.
    void changeMode(uint32_t displayID);
    // Moves an attached display's origin: begin, moved.
    void moveDisplay(uint32_t displayID, QPoint origin);
    // Exactly one notice, whatever the display and flags.
    void deliverReconfiguration(uint32_t displayID, uint32_t flags);
    // Workspace notices: willSleep; then didWake and screensDidWake.
    void sleep();
    void wake();

    // --- the orientation manager ---

    bool monitorPanelUnavailable() const;
    // Turns an attached display the manager lists and that can rotate: records the call, swaps the bounds' width
    // and height between landscape and portrait, and delivers begin, moved|setMode. Otherwise (or for degrees
    // other than 0, 90, 180 and 270) changes and records nothing and returns false.
    bool setOrientation(uint32_t displayID, int degrees);
    // The turns made so far, in order.
    std::vector<std::pair<uint32_t, int>> orientationCalls() const;
    // In degrees; 0 for a display the manager does not know.
    int orientation(uint32_t displayID) const;

    // The machine's audio devices.
    SimAudio& audio() const { return *m_audio; }
    // Gamma curves and overlay windows.
    SimScreenOutput& screenOutput() { return m_screenOutput; }
    // Mode tables, mirroring and configuration transactions (SimConfiguration.h).
    SimConfiguration& configuration() const { return *m_configuration; }
    // Edits the displays under the machine's lock, then delivers the notices (display, flags) `edit` returns, in order.
    void changeDisplays(const std::function<std::vector<std::pair<uint32_t, uint32_t>>(std::vector<SimDisplay>&)>& edit);
    // The mouse pointer, and the system's own level indicator with what it was asked to show.
    SimPointer& pointer() const { return *m_pointer; }
    SimLevelIndicator& levelIndicator() const { return *m_levelIndicator; }

    // --- colour profiles and reference modes ---

    SimColorProfiles& colorProfiles() const { return *m_colorProfiles; }
    SimReferenceModes& referenceModes() const { return *m_referenceModes; }

    // The HDR display objects and the preferred modes written to them.
    SimHDR& hdr() { return m_hdr; }
    const SimHDR& hdr() const { return m_hdr; }

    // The appearance, Night Shift and True Tone, and the requests made to switch them.
    SimAppearance& appearance() { return m_appearance; }
    const SimAppearance& appearance() const { return m_appearance; }

    // The keyboard, the session's event taps, Accessibility trust and global hot keys.
    SimKeyEvents& keyEvents() const { return *m_keyEvents; }
    // The other running applications and the workspace's notices about them.
    SimApplications& applications() const { return *m_applications; }

    // The power source and screen lock (SimSystemEvents.h), and the location service (SimLocation.h).
    SimSystemEvents& systemEvents() const { return *m_systemEvents; }
    SimLocation& location() const { return *m_location; }

private:
    // Marks a display attached or detached and delivers the notices; nothing when it already is.
    void setOnline(uint32_t displayID, bool online);
    // Rebuilds what follows from the attached displays. Holds m_mutex.
    void refreshDerivedLocked();
    // Whether a described entry is tied to a detached display. Holds m_mutex.
    bool detachedLocked(const std::optional<uint32_t>& displayID) const;
    std::vector<SimRegistryEntry> visibleRegistryLocked() const;

    static constexpr size_t entryPointCount = 7; // the six of nativebrightness::EntryPoint, then the IODisplay parameter

    mutable std::mutex m_mutex;
    QString m_source;
    QString m_architecture = QStringLiteral("arm64");
    int m_osVersion = 15;
    std::vector<SimDisplay> m_displays;

    std::map<uint32_t, std::shared_ptr<SimMonitor>> m_monitors; // fixed once parsed
    SimTransactionLog m_otherTransactions;

    // Taken around each change and its notices, so that the notices of two changes never interleave.
    // Recursive: without an application the notices run at once, and a callback may change the machine again.
    std::recursive_mutex m_changeMutex;
    // Per display: the description's info entries; none for "info": null.
    std::map<uint32_t, std::optional<QVariantMap>> m_infoOverrides;

    std::vector<SimFramebuffer> m_framebuffers;
    bool m_framebuffersDescribed = false;
    uint32_t m_nextFramebufferNumber = 0;
    bool m_framebufferEnumerationFails = false;
    bool m_i2cEnumerationFails = false;
    std::atomic<int> m_openI2CConnections{0};

    std::vector<SimRegistryEntry> m_registry;
    bool m_registryDescribed = false;
    uint64_t m_nextEntryID = 0; // set when parsed
    std::map<uint32_t, int> m_registryPorts; // the port each display was first given; it keeps it when plugged again
    int m_nextPort = 0;
    bool m_registryWalkFails = false;
    std::optional<QByteArray> m_platformModel = QByteArray("Mac14,10", 9); // with its trailing NUL

    bool m_ioDisplayEnumerationFails = false;
    std::array<EntryPointState, entryPointCount> m_entryPoints{};
    std::vector<BrightnessChangedCall> m_brightnessChanged;

    bool m_monitorPanelUnavailable = false;
    std::vector<std::pair<uint32_t, int>> m_orientationCalls;

    std::shared_ptr<SimAudio> m_audio = std::make_shared<SimAudio>();
    std::shared_ptr<SimColorProfiles> m_colorProfiles = std::make_shared<SimColorProfiles>();
    std::shared_ptr<SimReferenceModes> m_referenceModes = std::make_shared<SimReferenceModes>();
    SimScreenOutput m_screenOutput;
    std::shared_ptr<SimConfiguration> m_configuration;
    SimHDR m_hdr;
    SimAppearance m_appearance;
    std::shared_ptr<SimPointer> m_pointer = std::make_shared<SimPointer>();
    std::shared_ptr<SimLevelIndicator> m_levelIndicator = std::make_shared<SimLevelIndicator>();
    std::shared_ptr<SimKeyEvents> m_keyEvents = std::make_shared<SimKeyEvents>();
    std::shared_ptr<SimApplications> m_applications = std::make_shared<SimApplications>();
    std::shared_ptr<SimSystemEvents> m_systemEvents = std::make_shared<SimSystemEvents>();
    std::shared_ptr<SimLocation> m_location = std::make_shared<SimLocation>();
};

QByteArray embeddedDefaultMachineJson();

} // namespace platform::sim
