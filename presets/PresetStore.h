#pragma once

#include "core/Display.h"
#include "core/DisplayStore.h"
#include "presets/Preset.h"

#include <QJsonValue>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>
#include <vector>

// What a change of the stored presets came to.
enum class PresetStoreResult {
    done,
    unreadable,   // the stored presets could not be read; nothing was changed
    emptyName,    // the name shows nothing: empty once spaces, invisible and control characters are removed
    nameTooLong,  // a new name longer than PresetNames::maximumLength
    nameHasControl, // a new name holding a control character or a direction override, embedding or isolate
    nameTaken,    // another preset already has this name (compared ignoring case and invisible characters)
    notFound,     // no stored preset has the name
    cannotEncode, // the preset cannot be written (a coordinate that is not a number)
    cannotWrite,  // the settings could not be written
};

// Keeps the user's presets as one JSON array under com_quenmark_lumivo_presets. Holds no copy of its
// own: every operation reads the stored array afresh, builds the new array in memory and writes it once.
// Main thread only.
//
// Records are decoded one by one: a record that cannot be decoded (one written by a newer version,
// say) is left out of the list and written back unchanged, so it never costs the others. Stored data
// that is not a JSON array at all is kept under a key of its own before a new preset is written.
class PresetStore : public QObject {
    Q_OBJECT
public:
    static PresetStore& shared();
    static void setSharedForTesting(PresetStore* store);

    // The stored presets by ascending `order` (absent counts as 0; ties keep their stored order);
    // none when the stored data is not a list of presets. Stores an empty list when nothing is stored.
    std::optional<std::vector<Preset>> loadPresets();

    // Appends a quick preset holding the displays' current values.
    PresetStoreResult createPresetFromCurrentDisplays(const QString& name, const QList<DisplayPtr>& displays);
    // Appends the preset. Its name is stored trimmed.
    PresetStoreResult addPreset(const Preset& preset);
    // Replaces the preset stored as `previousName` (the preset's own name when empty) with `preset`,
    // in its place. A preset that is not stored is appended. Refuses a name that another preset has.
    PresetStoreResult updatePreset(const Preset& preset, const QString& previousName = QString());
    // Gives the stored preset a new name, in its place; schedules naming it follow.
    PresetStoreResult renamePreset(const Preset& preset, const QString& newName);
    // Numbers the given presets 0, 1, 2... in the given order; stored presets not given follow them.
    PresetStoreResult reorderPresets(const std::vector<Preset>& presets);
    // Removes every preset with the preset's name.
    PresetStoreResult deletePreset(const Preset& preset);

    // Applies the preset to the displays (it need not be stored), then announces the activation. A person
    // who asked for it is shown the power-off warning; an unattended run declines power-offs until accepted.
    void activatePreset(const Preset& preset, PowerOffOrigin origin = PowerOffOrigin::unattended);

    // Writes the preset names, in list order, for the widget; false when nothing could be written.
    bool syncPresetsToWidget();

    // The message shown for a refused change of the preset named `name` (or given that name), as given: the
    // message isolates it where it quotes it.
    static QString describe(PresetStoreResult result, const QString& name);
    // The refusal as the store reports it.
    static PresetStoreResult refused(const PresetNames::Refusal& refusal);
    // Key under which stored data that is not a JSON array is kept when it has to be replaced.
    static QString unreadableKeyPrefix();

Q_SIGNALS:
    // The change stream: a rewrite of the stored list, or an activation.
    void onChange(PresetChangeType change);
    void objectWillChange();
    // A preset changed its name; things that refer to presets by name follow it.
    void presetRenamed(const QString& oldName, const QString& newName);
    // A stored preset of this name was deleted; things that refer to it by name let it go.
    void presetDeleted(const QString& name);

private:
    struct Entry {
        std::optional<Preset> preset;
        QJsonValue raw;
    };
    struct Stored {
        bool present = false;
        bool unreadable = false;
        std::vector<Entry> entries;
    };
    // What to store, given the stored state: the new entries, or a result that ends the change unwritten.
    struct Change {
        std::optional<std::vector<Entry>> entries;
        PresetStoreResult result = PresetStoreResult::done;
    };

    static Stored parse(const QVariant& value);
    PresetStoreResult transact(const std::function<Change(const Stored&)>& change);
    // A new preset under a free name, then the usage signal and the widget copy.
    PresetStoreResult append(Preset preset, const char* usageSignal);
    // Announces a rewrite of the list, sends the usage signal and refreshes the widget copy.
    void finishChange(const char* usageSignal);
    void renameReferences(const QString& oldName, const QString& newName);
    static bool nameTakenByOther(const Stored& stored, const QString& name, const QString& except);
};
