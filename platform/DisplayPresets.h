#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// The display-preset manager: the reference modes of each display and the one that is active.
namespace platform::displaypresets {

// Posted on the in-process notification centre, on the main loop, after the manager reconfigured displays.
inline const QString reconfiguredNotification = QStringLiteral("com.apple.mpf.displaysReconfigured");
// The dictionary key of a preset's unique identifier (bytes).
inline const QString uniqueIDKey = QStringLiteral("PresetUniqueID");

struct Preset {
    bool isValid = true;
    quint64 presetIndex = 0;
    std::optional<QString> presetName;
    std::optional<QString> presetDescription;
    std::optional<QVariantMap> presetDictionary;
};

struct PanelDisplay {
    uint32_t displayID = 0;
    bool hasPresets = false;
    std::optional<std::vector<Preset>> presets;
    std::optional<Preset> activePreset;
};

// One manager; its calls may take a while, so they belong off the main thread.
class Manager {
public:
    // none when the manager cannot be made.
    static std::unique_ptr<Manager> make();

    // The displays the manager knows, in its order; none when it gives no list.
    std::optional<std::vector<PanelDisplay>> displays() const;
    // Activates `preset` on the display; false when it is not taken.
    bool setActivePreset(uint32_t displayID, const Preset& preset);
};

} // namespace platform::displaypresets
