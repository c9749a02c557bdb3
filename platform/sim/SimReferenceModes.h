#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QSet>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace platform::sim {

// One reference mode (display preset) of a display.
struct SimPreset {
    quint64 index = 0;
    std::optional<QString> name;
    std::optional<QString> description;
    std::optional<QByteArray> uniqueID;
    bool valid = true;
    bool hasDictionary = true; // the preset carries its dictionary (where the unique identifier lives)
    bool operator==(const SimPreset&) const = default;
};

// What the display-preset manager knows of one display.
struct SimPresetDisplay {
    bool hasPresets = true;
    std::optional<std::vector<SimPreset>> presets; // none: the manager gives no list
    std::optional<quint64> active;                 // index of the active preset
    bool setFails = false;
};

// The reference modes of the simulated machine's displays. Thread-safe.
class SimReferenceModes {
public:
    // Reads `machine.referenceModes`; an absent value gives no display with reference modes.
    // nullptr (with `error`) when it is unusable.
    static std::shared_ptr<SimReferenceModes> parse(const QJsonValue& value, const QSet<uint32_t>& displayIDs,
                                                    QString* error);

    // none for a display the description gives no reference modes.
    std::optional<SimPresetDisplay> display(uint32_t displayID) const;
    std::optional<quint64> activePreset(uint32_t displayID) const;
    // Activates the preset of that index: records the call and, when the display takes it, announces the
    // reconfiguration on the main loop. False when the display's sets fail or it has no such preset.
    bool setActivePreset(uint32_t displayID, quint64 index);
    void setSetFails(uint32_t displayID, bool fails);
    // Every activation asked for, in order: display and preset index.
    std::vector<std::pair<uint32_t, quint64>> setCalls() const;
    // The system's own settings switch the display's mode: announced on the main loop.
    void changeActivePresetExternally(uint32_t displayID, std::optional<quint64> index);

private:
    mutable std::mutex m_mutex;
    std::map<uint32_t, SimPresetDisplay> m_displays;
    std::vector<std::pair<uint32_t, quint64>> m_calls;
};

// Queues the display-preset manager's reconfiguration notice on the main loop.
void postDisplayPresetsReconfigured();

} // namespace platform::sim
