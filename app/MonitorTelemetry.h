#pragma once

#include "core/AppleSiliconDDC.h"
#include "core/Display.h"
#include "core/DisplayTypes.h"
#include "core/TelemetryStore.h"
#include "platform/SerialQueue.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <optional>

// Usage signals about the monitors in use: how many displays are connected, and one description of
// each monitor when it is first seen or is found to take DDC/CI after it did not. Descriptions are
// built on the serial queue "com.lumivo.monitorTelemetry", where the monitor may be read over DDC/CI;
// those reads take the monitor's port lock, so they never land between another transfer's request
// and reply. Everything goes through the usage-signal store, which keeps it in its local file.
class MonitorTelemetry {
public:
    // What the queue needs of a display, taken on the main thread: the queue never touches a Display.
    struct DisplaySnapshot {
        uint32_t id = 0;
        QString name;
        QString displayName; // the name the user gave it, else `name`
        std::optional<QString> displayUUID;
        bool isBuiltin = false;
        bool isVirtual = false;
        DisplayType preferredControlType = DisplayType::external;
        std::optional<uint32_t> vendorNumber;
        std::optional<uint32_t> modelNumber;
        bool hasSamsungSmartConnection = false;
        bool hasLGSmartConnection = false;
    };

    // What the probe learnt. `known` is false when the monitor was not asked at all (reads turned
    // off): nothing can then be said either way.
    struct DDCCapabilities {
        bool known = true;
        bool brightnessSupported = false;
        bool contrastSupported = false;
        bool volumeSupported = false;
        std::optional<uint16_t> brightnessMax;
        std::optional<uint16_t> contrastMax;
        std::optional<uint16_t> volumeMax;
        bool any() const { return brightnessSupported || contrastSupported || volumeSupported; }
    };

    // The report queue and its worker, with both reports installed on the display store's refresh. The
    // application keeps one for its whole life and ends it in its quit teardown: the end uninstalls the
    // reports, leaves the descriptions still queued (no monitor is read for them any more; they are made
    // at a later start) and stops the worker once the read under way is done. Main thread; one at a time.
    class Reports {
    public:
        Reports();
        ~Reports();
        // Lets the work under way stop at its next step, without waiting: the end then waits less.
        void leaveQueued();
        Reports(const Reports&) = delete;
        Reports& operator=(const Reports&) = delete;

    private:
        friend class MonitorTelemetry;
        platform::SerialQueue m_queue;
    };

    // Main thread: queues the descriptions of the displays and returns at once; dropped without `Reports`.
    static void report(const QList<DisplayPtr>& displays);
    // Main thread: sends the display counts that changed since the last ones sent by this process.
    static void reportDisplayCounts(const QList<DisplayPtr>& displays);

    static DisplaySnapshot snapshot(const Display& display);
    // May read the monitor over DDC/CI: call on the report queue.
    static DDCCapabilities ddcCapabilities(const DisplaySnapshot& snapshot);
    // The "monitor_detected_v1" parameters. `salt` makes the monitor's identifier this installation's own.
    static TelemetryStore::Parameters parameters(const DisplaySnapshot& snapshot, const DDCCapabilities& capabilities,
                                                 const std::optional<AppleSiliconDDC::IOregService>& details,
                                                 const QByteArray& salt);
    static QString connectionType(const DisplaySnapshot& snapshot,
                                  const std::optional<AppleSiliconDDC::IOregService>& details);
    // The salted SHA-256 of the display UUID, as 64 lower-case hexadecimal digits.
    static QString monitorID(const QString& displayUUID, const QByteArray& salt);
    // This installation's random salt, made and stored with the settings on first use.
    static QByteArray installationSalt();
    // The framed console report of one description.
    static QString consoleReport(const QString& title, const QString& name, const TelemetryStore::Parameters& parameters);

    // Waits until every queued description was handled. For tests.
    static void waitUntilIdle();
    // Forgets the counts sent so far. For tests.
    static void resetCountsForTesting();

    static constexpr const char* saltKey = "com_lumivo_monitorIdSalt";

private:
    static void process(const QList<DisplaySnapshot>& snapshots);
};
