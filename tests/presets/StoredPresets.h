#pragma once

#include "core/SettingsKeys.h"
#include "platform/Defaults.h"
#include "presets/PresetStore.h"
#include "presets/PresetWindows.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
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

// Appends the preset as an older version stored it, without the checks of new names (a name holding a control
// or direction character, or past the length limit), and announces the change as the store does.
inline void appendStoredBefore(const Preset& preset)
{
    const QString key = SettingsKeys::presets().name();
    platform::DefaultsDomain& domain = SettingsKeys::presets().store();
    QJsonArray array = QJsonDocument::fromJson(domain.storedObject(key).toByteArray()).array();
    array.append(preset.toJson());
    domain.setObject(key, QJsonDocument(array).toJson(QJsonDocument::Compact));
    PresetStore& store = PresetStore::shared();
    Q_EMIT store.onChange(PresetChangeType::presetChanged);
    Q_EMIT store.objectWillChange();
    store.syncPresetsToWidget();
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
