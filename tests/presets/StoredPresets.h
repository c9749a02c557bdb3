#pragma once

#include "presets/PresetStore.h"
#include "presets/PresetWindows.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

namespace testing_support {

// A preset of this name. Not legacy (`false`) is the editor's kind, which carries display states (none here).
inline Preset presetNamed(const QString& name, std::optional<bool> legacy = std::nullopt)
{
    Preset p;
    p.name = name;
    p.isLegacyPreset = legacy;
    if (legacy == false)
        p.displayState = std::vector<SavedDisplayState>{};
    return p;
}

// The shared store's presets as stored; none when the list cannot be read.
inline std::vector<Preset> storedPresets()
{
    return PresetStore::shared().loadPresets().value_or(std::vector<Preset>{});
}

inline QStringList storedNames()
{
    QStringList names;
    for (const Preset& p : storedPresets())
        names.append(p.name);
    return names;
}

inline std::optional<Preset> stored(const QString& name)
{
    for (const Preset& p : storedPresets())
        if (p.name == name)
            return p;
    return std::nullopt;
}

// Closes the presets window and deletes it now, so the next test starts without one.
inline void closePresetsWindow()
{
    if (QWidget* window = PresetWindows::shared().presetsWindow())
        window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace testing_support
