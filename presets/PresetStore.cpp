/*
 * Keeps the list of presets in the settings store as one compact JSON array. Every change goes
 * through `transact`. It parses the stored value inside a settings update, lets a callback return
 * the new entries or a refusal, then re-encodes the entries; records that could not be read are
 * written back as their raw JSON. Public operations clean and check names with PresetNames before
 * and inside the update. On success they emit change signals, send a usage signal and copy the
 * names to the widget's shared settings, and renames also reach the schedule store. Reads go
 * through `loadPresets`, which never writes.
 */
#include "presets/PresetStore.h"

#include "core/DisplayStore.h"
#include "core/SettingsKeys.h"
#include "core/StoredLists.h"
#include "core/TelemetryStore.h"
#include "platform/Console.h"
#include "platform/ConsoleLine.h"
#include "platform/Defaults.h"
#include "platform/SharedInstance.h"
#include "presets/PresetApplication.h"
#include "presets/ScheduleStore.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

const QString widgetNamesKey = QStringLiteral("presets_for_widget");

const QString component = QStringLiteral("[PresetStore]");

// Reads the name of a raw record without parsing the rest. It is empty for a non-object or for a
// missing or non-string name.
QString rawName(const QJsonValue& raw)
{
    return raw.toObject().value(QStringLiteral("name")).toString();
}

} // namespace

PresetStore& PresetStore::shared()
{
    return platform::SharedInstance<PresetStore>::get();
}

void PresetStore::setSharedForTesting(PresetStore* store)
{
    platform::SharedInstance<PresetStore>::setStandIn(store);
}

QString PresetStore::unreadableKeyPrefix()
{
    return StoredLists::unreadableKeyPrefix(SettingsKeys::presets().name());
}

PresetStoreResult PresetStore::refused(const PresetNames::Refusal& refusal)
{
    switch (refusal.kind) {
    case PresetNames::Refusal::Kind::blank:
        return PresetStoreResult::emptyName;
    case PresetNames::Refusal::Kind::tooLong:
        return PresetStoreResult::nameTooLong;
    case PresetNames::Refusal::Kind::character:
        return PresetStoreResult::nameHasControl;
    }
    // Reached only for a kind value outside the enum's listed ones.
    return PresetStoreResult::emptyName;
}

QString PresetStore::describe(PresetStoreResult result, const QString& given)
{
    // Isolated, so an override inside the name cannot turn the message around it.
    const QString name = QChar(0x2068) + given + QChar(0x2069);
    switch (result) {
    case PresetStoreResult::done:
        return {};
    case PresetStoreResult::unreadable:
        return tr("The saved presets could not be read.");
    case PresetStoreResult::emptyName:
        return PresetNames::Refusal{PresetNames::Refusal::Kind::blank}.message();
    case PresetStoreResult::nameTooLong:
    // The message is rebuilt from the name; if the name is no longer refused, the message is
    // empty.
    case PresetStoreResult::nameHasControl:
        if (const auto refusal = PresetNames::refusal(given))
            return refusal->message();
        return {};
    case PresetStoreResult::nameTaken:
        return tr("A preset named \"%1\" already exists.").arg(name);
    case PresetStoreResult::notFound:
        return tr("There is no preset named \"%1\".").arg(name);
    case PresetStoreResult::cannotEncode:
        return tr("The preset \"%1\" could not be saved.").arg(name);
    case PresetStoreResult::cannotWrite: {
        // Described right after the refused write, which said why.
        const QString why = platform::DefaultsDomain::lastWriteFailure();
        return why.isEmpty() ? tr("The presets could not be saved.") : tr("The presets could not be saved: %1.").arg(why);
    }
    }
    return {};
}

PresetStore::Stored PresetStore::parse(const QVariant& value)
{
    Stored s;
    // Nothing stored: not present, not unreadable, no entries, which reads as an empty list.
    if (!value.isValid())
        return s;
    s.present = true;
    // A value that is not a byte array is treated like unparsable JSON.
    const QJsonDocument doc = value.typeId() == QMetaType::QByteArray ? QJsonDocument::fromJson(value.toByteArray())
                                                                      : QJsonDocument();
    if (!doc.isArray()) {
        StoredLists::warnOnce(component, QStringLiteral("The stored presets are not a JSON array; they are kept and not read"));
        s.unreadable = true;
        return s;
    }
    for (const QJsonValue& item : doc.array()) {
        QString why;
        // Each item keeps its raw JSON whether or not it reads, so an unreadable preset can be
        // written back exactly as it was.
        Entry entry{Preset::fromJson(item, &why), item};
        if (!entry.preset) {
            const QString name = rawName(item);
            StoredLists::warnOnce(component, name.isEmpty()
                                      ? platform::consoleLine(u"A stored preset cannot be read (%1); it is kept as it is", why)
                                      : platform::consoleLine(u"A stored preset \"%1\" cannot be read (%2); it is kept as it is", name, why));
        }
        s.entries.push_back(std::move(entry));
    }
    return s;
}

PresetStoreResult PresetStore::transact(const std::function<Change(const Stored&)>& change)
{
    const QString key = SettingsKeys::presets().name();
    PresetStoreResult result = PresetStoreResult::done;
    const bool written = SettingsKeys::presets().store().update([&](QVariantMap& values) {
        const Stored stored = parse(values.value(key));
        // The callback sees the value parsed inside this update, so its checks and the write act
        // on the same stored state.
        Change c = change(stored);
        result = c.result;
        // No entries means a refusal or nothing to do. Returning false writes nothing, and the
        // callback's result stands.
        if (!c.entries)
            return false;
        QJsonArray array;
        for (const Entry& entry : *c.entries) {
            if (!entry.preset) {
                array.append(entry.raw);
                continue;
            }
            // A single preset that cannot be encoded aborts the whole write.
            if (const auto problem = entry.preset->encodingProblem()) {
                qWarning().noquote() << platform::consoleLine(u"[PresetStore] The preset %1 cannot be saved: %2", entry.preset->name, *problem);
                result = PresetStoreResult::cannotEncode;
                return false;
            }
            array.append(entry.preset->toJson());
        }
        if (stored.unreadable) // kept under a key of its own rather than written over
            StoredLists::keepAside(values, key, component, QStringLiteral("presets"));
        values.insert(key, QJsonDocument(array).toJson(QJsonDocument::Compact));
        return true;
    });
    // The update wrote nothing while the callback left the result at done, so this is reported as
    // a failed write.
    if (!written && result == PresetStoreResult::done)
        return PresetStoreResult::cannotWrite;
    return result;
}

std::optional<std::vector<Preset>> PresetStore::loadPresets()
{
    // Reading never writes: nothing stored is an empty list, which the first change stores. A read
    // that wrote could do so while another program is still writing the file.
    const Stored stored = parse(SettingsKeys::presets().store().storedObject(SettingsKeys::presets().name()));
    if (stored.unreadable)
        return std::nullopt;
    std::vector<Preset> list;
    // Unreadable entries are skipped here but stay stored.
    for (const Entry& entry : stored.entries)
        if (entry.preset)
            list.push_back(*entry.preset);
    // The sort is stable and an absent order counts as 0, so equal orders keep their stored order.
    // Example: orders 2, absent, 1 come out as absent, 1, 2.
    std::stable_sort(list.begin(), list.end(), [](const Preset& a, const Preset& b) { return a.sortOrder() < b.sortOrder(); });
    return list;
}

bool PresetStore::nameTakenByOther(const Stored& stored, const QString& name, const QString& except)
{
    for (const Entry& entry : stored.entries) {
        // Unreadable records still take part, with the name read from their raw JSON.
        const QString other = entry.preset ? entry.preset->name : rawName(entry.raw);
        // The preset named `except` is skipped, and a null `except` skips none. Records with empty
        // names never clash.
        if (other.isEmpty() || (!except.isNull() && PresetNames::same(other, except)))
            continue;
        if (PresetNames::clash(other, name))
            return true;
    }
    return false;
}

void PresetStore::finishChange(const char* usageSignal)
{
    // The same sequence follows each successful change: the change signals, the usage signal, then
    // the widget copy.
    Q_EMIT onChange(PresetChangeType::presetChanged);
    Q_EMIT objectWillChange();
    TelemetryStore::shared().send(QLatin1String(usageSignal));
    syncPresetsToWidget();
}

PresetStoreResult PresetStore::append(Preset preset, const char* usageSignal)
{
    preset.name = PresetNames::cleaned(preset.name);
    // A name that is refused fails before any transaction, so it never touches the store.
    if (const auto refusal = PresetNames::refusal(preset.name))
        return refused(*refusal);
    const PresetStoreResult result = transact([&](const Stored& stored) -> Change {
        // Rechecked inside the update against what is stored at that moment.
        if (nameTakenByOther(stored, preset.name, QString()))
            return {std::nullopt, PresetStoreResult::nameTaken};
        std::vector<Entry> entries = stored.entries;
        entries.push_back({preset, QJsonValue()});
        return {entries};
    });
    if (result == PresetStoreResult::done)
        finishChange(usageSignal);
    return result;
}

PresetStoreResult PresetStore::createPresetFromCurrentDisplays(const QString& name, const QList<DisplayPtr>& displays)
{
    Preset preset;
    preset.name = name;
    preset.setCreatedOn(QDateTime::currentDateTimeUtc());
    std::map<uint32_t, QString> uuids;
    for (const DisplayPtr& display : displays) {
        // Null displays are skipped.
        if (!display)
            continue;
        preset.data.push_back(PresetDisplayRecord::from(*display));
        // A display without a UUID gets no map entry, so it will be matched by its numeric id.
        if (const auto uuid = display->displayUUID())
            uuids[display->id()] = *uuid;
    }
    preset.uuidMap = uuids;
    // Order 0 sorts the new preset among those with no order.
    preset.order = 0;
    preset.isLegacyPreset = true;
    preset.displayState = std::vector<SavedDisplayState>{};
    return append(preset, "preset_created");
}

PresetStoreResult PresetStore::addPreset(const Preset& preset)
{
    return append(preset, "preset_created");
}

PresetStoreResult PresetStore::updatePreset(const Preset& given, const QString& previousName)
{
    Preset preset = given;
    preset.name = PresetNames::cleaned(preset.name);
    // Only blankness is checked before the transaction. The full refusal depends on whether the
    // preset keeps its stored name, which needs the stored list.
    if (PresetNames::isBlank(preset.name))
        return PresetStoreResult::emptyName;
    // Without a previous name, the stored preset is looked up under the given name as passed,
    // before cleaning.
    const QString oldName = previousName.isEmpty() ? given.name : previousName;
    bool replaced = false;
    const PresetStoreResult result = transact([&](const Stored& stored) -> Change {
        if (stored.unreadable)
            return {std::nullopt, PresetStoreResult::unreadable};
        // A stored preset that keeps its name brings no new clash (one stored before names were compared
        // without their invisible characters stays editable).
        const bool keepsItsName = PresetNames::same(preset.name, oldName)
            && std::any_of(stored.entries.begin(), stored.entries.end(),
                           [&](const Entry& e) { return e.preset && PresetNames::same(e.preset->name, oldName); });
        // A preset keeping its stored name passes that name as current, so a name stored before
        // the rules only has to show something.
        if (const auto refusal = PresetNames::refusal(preset.name, keepsItsName ? oldName : QString()))
            return {std::nullopt, refused(*refusal)};
        if (!keepsItsName && nameTakenByOther(stored, preset.name, oldName))
            return {std::nullopt, PresetStoreResult::nameTaken};
        std::vector<Entry> entries;
        for (const Entry& entry : stored.entries) {
            // The first stored preset with the old name is replaced in place, and any further ones
            // with that name are dropped.
            if (!entry.preset || !PresetNames::same(entry.preset->name, oldName)) {
                entries.push_back(entry);
            } else if (!replaced) {
                entries.push_back({preset, QJsonValue()});
                replaced = true;
            }
        }
        // If no stored preset had the old name, the edit is added at the end as a new preset.
        if (!replaced)
            entries.push_back({preset, QJsonValue()});
        return {entries};
    });
    if (result != PresetStoreResult::done)
        return result;
    // References are renamed only when a stored preset was replaced and the name really changed.
    if (replaced && !PresetNames::same(oldName, preset.name))
        renameReferences(oldName, preset.name);
    finishChange("preset_edited");
    return result;
}

PresetStoreResult PresetStore::renamePreset(const Preset& preset, const QString& requestedName)
{
    const QString newName = PresetNames::cleaned(requestedName);
    const QString oldName = preset.name;
    // The old name is passed as current, so a name stored before the rules may be kept.
    if (const auto refusal = PresetNames::refusal(newName, oldName))
        return refused(*refusal);
    const PresetStoreResult result = transact([&](const Stored& stored) -> Change {
        if (stored.unreadable)
            return {std::nullopt, PresetStoreResult::unreadable};
        // A new name that is the same text under canonical equivalence skips the clash check.
        if (!PresetNames::same(newName, oldName) && nameTakenByOther(stored, newName, oldName))
            return {std::nullopt, PresetStoreResult::nameTaken};
        std::vector<Entry> entries;
        bool found = false;
        for (const Entry& entry : stored.entries) {
            if (entry.preset && PresetNames::same(entry.preset->name, oldName)) {
                if (found)
                    continue; // one preset per name from here on
                Preset renamed = *entry.preset;
                renamed.name = newName;
                entries.push_back({renamed, QJsonValue()});
                found = true;
            } else {
                entries.push_back(entry);
            }
        }
        if (!found)
            return {std::nullopt, PresetStoreResult::notFound};
        return {entries};
    });
    if (result != PresetStoreResult::done)
        return result;
    if (!PresetNames::same(oldName, newName))
        renameReferences(oldName, newName);
    finishChange("preset_renamed");
    return result;
}

PresetStoreResult PresetStore::reorderPresets(const std::vector<Preset>& presets)
{
    const PresetStoreResult result = transact([&](const Stored& stored) -> Change {
        if (stored.unreadable)
            return {std::nullopt, PresetStoreResult::unreadable};
        std::vector<Entry> rest = stored.entries;
        std::vector<Entry> entries;
        qint64 position = 0;
        // Moves the first remaining readable entry that matches into the result and gives it the
        // next order number.
        const auto take = [&](auto matches) {
            for (auto it = rest.begin(); it != rest.end(); ++it) {
                if (it->preset && matches(*it->preset)) {
                    Preset p = *it->preset;
                    p.order = position++;
                    entries.push_back({p, QJsonValue()});
                    rest.erase(it);
                    return;
                }
            }
        };
        // The stored presets, in the given order; a name no longer stored is passed over.
        for (const Preset& given : presets)
            take([&](const Preset& p) { return PresetNames::same(p.name, given.name); });
        // Presets the caller did not know about keep their place after the others.
        while (std::any_of(rest.begin(), rest.end(), [](const Entry& e) { return e.preset.has_value(); }))
            take([](const Preset&) { return true; });
        // Unreadable entries go last, in their stored order, with no order number.
        entries.insert(entries.end(), rest.begin(), rest.end());
        return {entries};
    });
    if (result == PresetStoreResult::done)
        finishChange("preset_reordered");
    return result;
}

PresetStoreResult PresetStore::deletePreset(const Preset& preset)
{
    bool empty = false;
    QStringList removed; // as stored, which may differ from the given text in its composition
    const PresetStoreResult result = transact([&](const Stored& stored) -> Change {
        // Cleared at the start so the names reflect only the stored state the callback saw last.
        removed.clear();
        if (stored.unreadable)
            return {std::nullopt, PresetStoreResult::unreadable};
        // A list with no readable preset returns before any write, and no signal is sent.
        empty = std::none_of(stored.entries.begin(), stored.entries.end(), [](const Entry& e) { return e.preset.has_value(); });
        if (empty)
            return {};
        std::vector<Entry> entries;
        for (const Entry& entry : stored.entries) {
            // Every stored preset with the name is removed, and each distinct stored spelling is
            // signalled once.
            if (!entry.preset || !PresetNames::same(entry.preset->name, preset.name))
                entries.push_back(entry);
            else if (!removed.contains(entry.preset->name))
                removed.append(entry.preset->name);
        }
        return {entries};
    });
    if (result != PresetStoreResult::done || empty)
        return result;
    for (const QString& name : std::as_const(removed))
        Q_EMIT presetDeleted(name);
    Q_EMIT onChange(PresetChangeType::presetChanged);
    Q_EMIT objectWillChange();
    TelemetryStore::shared().send(QStringLiteral("preset_deleted"));
    syncPresetsToWidget();
    return result;
}

void PresetStore::renameReferences(const QString& oldName, const QString& newName)
{
    // The schedule store is updated before listeners hear of the rename.
    ScheduleStore::shared().presetRenamed(oldName, newName);
    Q_EMIT presetRenamed(oldName, newName);
}

void PresetStore::activatePreset(const Preset& preset, PowerOffOrigin origin)
{
    // The signals go out after applying, whether or not any display matched.
    PresetApplication::applyPreset(DisplayStore::shared(), preset, origin);
    Q_EMIT onChange(PresetChangeType::presetActivated);
    Q_EMIT objectWillChange();
}

bool PresetStore::syncPresetsToWidget()
{
    // An unreadable list leaves the widget's names as they are, and false is returned.
    const auto presets = loadPresets();
    if (!presets)
        return false;
    QStringList names;
    for (const Preset& p : *presets)
        names.append(p.name);
    // The widget host re-reads the suite when it changes, so writing it is the reload.
    return platform::DefaultsDomain::appGroup().setObject(widgetNamesKey, names);
}

#include "moc_PresetStore.cpp"
