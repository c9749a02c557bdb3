#pragma once

#include "automation/ServicePayloads.h"
#include "core/Display.h"

#include <QString>

#include <optional>
#include <variant>
#include <vector>

// Names the target display of a command.
struct DisplayIdentifier {
    enum class Kind { name, uuid, displayID, index, all };
    Kind kind = Kind::all;
    QString text;      // name or UUID
    qint64 number = 0; // display ID or index

    static DisplayIdentifier byName(QString name) { return {Kind::name, std::move(name), 0}; }
    static DisplayIdentifier byUUID(QString uuid) { return {Kind::uuid, std::move(uuid), 0}; }
    static DisplayIdentifier byDisplayID(uint32_t id) { return {Kind::displayID, QString(), qint64(id)}; }
    static DisplayIdentifier byIndex(qint64 index) { return {Kind::index, QString(), index}; }
    static DisplayIdentifier allDisplays() { return {Kind::all, QString(), 0}; }
    // "name '<name>'", "UUID '<uuid>'", "display ID '<id>'", "index <n>", "all displays".
    QString description() const;
};

// One requested change of one property.
struct PropertyChange {
    enum class Kind { brightness, contrast, volume, inputSource, rotation, controlMode, xdrBrightness };
    Kind kind = Kind::brightness;
    qint64 value = 0;            // every kind but controlMode
    DisplayType mode = DisplayType::external; // controlMode

    static PropertyChange make(Kind kind, qint64 value) { return {kind, value, DisplayType::external}; }
    static PropertyChange controlModeChange(DisplayType mode) { return {Kind::controlMode, 0, mode}; }
};

// The one command layer behind the command line, the Shortcuts actions and the widget's links.
// Every operation runs on the main thread and fails by throwing LumivoServiceError.
class LumivoService {
public:
    enum class Source { cli, appIntent, controlCenter, untracked };
    enum class Command {
        listDisplays, findDisplays, getDisplay, getDisplayDetails, getDisplayValue, setProperties, setBrightness,
        setContrast, setVolume, setInputSource, setRotation, setControlMode, setUltrabright, listPresets,
        activatePreset, listSchedules, enableSchedule, disableSchedule, getSyncStatus, enableSync, disableSync,
        sendSamsungCommand, sendLGCommand,
    };

    static LumivoService& shared();
    static QString sourceText(Source source);
    static QString commandText(Command command);

    void trackCommand(Command command, Source source);
    static Command commandForChanges(const std::vector<PropertyChange>& changes);
    void validate(const std::vector<PropertyChange>& changes);
    DisplayPtr resolveDisplays(const DisplayIdentifier& identifier);
    // Applies the changes in order; throws controlNotSupported naming what could not be written.
    void apply(const std::vector<PropertyChange>& changes, Display& display);
    void setProperties(const std::vector<PropertyChange>& changes, const std::vector<DisplayIdentifier>& identifiers,
                       Source source, std::optional<Command> command = std::nullopt);
    void setProperties(const std::vector<PropertyChange>& changes, const DisplayIdentifier& identifier, Source source,
                       std::optional<Command> command = std::nullopt);

    static std::optional<int> inputSourceCode(const QString& text);
    void setInputSource(const QString& text, const DisplayIdentifier& identifier, Source source);

    DisplayInfo displayInfo(Display& display);
    std::vector<DisplayInfo> listDisplays(Source source);

    // Operations whose components are not part of this build yet: each throws controlNotSupported.
    std::vector<PresetInfo> listPresets(Source source);
    void activatePreset(const QString& name, Source source);
    void activatePreset(const QString& name, double delaySeconds, Source source);
    std::vector<ScheduleInfo> listSchedules(Source source);
    void setScheduleEnabled(const QString& id, bool enabled, Source source);
    SyncInfo syncStatus(Source source);
    void enableSync(const DisplayIdentifier& identifier, Source source);
    void disableSync(Source source);
    void sendSamsungCommand(const QString& command, const DisplayIdentifier& identifier, Source source);
    void sendLGCommand(const QString& command, const DisplayIdentifier& identifier, Source source);
    void applyControlMode(Display& display, DisplayType mode);

    static QString unavailable(const QString& what);
};
