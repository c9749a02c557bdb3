/*
 * Exercises PresetStore, which keeps the preset list as JSON bytes under the presets key in the
 * standard defaults domain. loadPresets reads and sorts that list. addPreset,
 * createPresetFromCurrentDisplays, updatePreset, renamePreset, reorderPresets and deletePreset
 * check the name, write the list back, and answer with a PresetStoreResult that describe() turns
 * into a message. Each test installs its own ScheduleStore as the shared one and a telemetry sink
 * that records every event name except "launch", so tests can check schedule updates and which
 * edits were reported. The cases cover ordering, unreadable or newer records, the name rules,
 * schedule and widget updates on rename, and quick presets built from live displays.
 */
#include "Fixtures.h"
#include "TestSupport.h"

#include "core/SettingsKeys.h"
#include "core/TelemetryStore.h"
#include "platform/HiddenCharacters.h"
#include "presets/PresetStore.h"
#include "presets/ScheduleStore.h"

#include <QJsonDocument>
#include <QSignalSpy>

using testing_support::CleanDefaultsTest;

namespace {

using preset_fixtures::presetsKey;

using testing_support::WarningCatcher;

// Builds a current-format preset with one display state and a fixed createdOn. Tests tell records
// apart by the brightness given here, for example to see which of two look-alike names an update
// reached.
Preset editorPreset(const QString& name, int brightness = 50)
{
    Preset p;
    p.name = name;
    p.createdOn = 700000000;
    p.isLegacyPreset = false;
    SavedDisplayState s;
    s.displayName = QStringLiteral("DELL U2720Q");
    s.displayUuid = QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34");
    s.brightness = brightness;
    p.displayState = std::vector<SavedDisplayState>{s};
    return p;
}

class PresetStoreTest : public CleanDefaultsTest {
protected:
    // The base SetUp runs first. The ScheduleStore must then be installed as the shared one before
    // any store call, so that a rename updates this store's schedules.
    void SetUp() override
    {
        CleanDefaultsTest::SetUp();
        schedules = std::make_unique<ScheduleStore>();
        ScheduleStore::setSharedForTesting(schedules.get());
        // The sink captures this, so it must be removed in TearDown before the fixture is
        // destroyed.
        TelemetryStore::shared().setSink([this](const QString& s, const TelemetryStore::Parameters&) {
            if (s != QLatin1String("launch"))
                signals.append(s);
        });
    }
    void TearDown() override
    {
        // Teardown runs in reverse of SetUp: the sink goes first, and the shared pointer is
        // cleared before the ScheduleStore it points to is freed.
        TelemetryStore::shared().setSink(nullptr);
        ScheduleStore::setSharedForTesting(nullptr);
        schedules.reset();
        CleanDefaultsTest::TearDown();
    }

    PresetStore& store() { return PresetStore::shared(); }
    void storeBytes(const QByteArray& bytes) { standard().setObject(presetsKey, bytes); }
    QByteArray storedBytes() { return standard().storedObject(presetsKey).toByteArray(); }
    QJsonArray storedArray() { return QJsonDocument::fromJson(storedBytes()).array(); }
    // Goes through loadPresets, so it shows the sorted order with unreadable records skipped. If
    // the data is not a list at all, the result is empty.
    QStringList names()
    {
        QStringList out;
        for (const Preset& p : store().loadPresets().value_or(std::vector<Preset>{}))
            out.append(p.name);
        return out;
    }
    // Reads the raw stored array, so it shows stored order and every record, including ones
    // loadPresets does not list.
    QStringList storedNames()
    {
        QStringList out;
        for (const QJsonValue& v : storedArray())
            out.append(v.toObject().value(QStringLiteral("name")).toString());
        return out;
    }
    void storeNamed(const QStringList& list)
    {
        QJsonArray array;
        for (const QString& name : list)
            array.append(editorPreset(name).toJson());
        // Each record comes from editorPreset, so all are current-format and share the same
        // display.
        storeBytes(QJsonDocument(array).toJson(QJsonDocument::Compact));
    }

    std::unique_ptr<ScheduleStore> schedules;
    QStringList signals;
};

} // namespace

// A read never writes (it could catch the file while another program writes it); the first change stores the list.
TEST_F(PresetStoreTest, NothingStoredReadsAsAnEmptyListAndStoresNothing)
{
    EXPECT_EQ(store().loadPresets().value().size(), 0u);
    // The read above wrote nothing, so the key is still absent.
    EXPECT_FALSE(standard().storedObject(presetsKey).isValid());
    EXPECT_EQ(store().addPreset(editorPreset(QStringLiteral("First"))), PresetStoreResult::done);
    EXPECT_EQ(names(), QStringList{QStringLiteral("First")});
}

TEST_F(PresetStoreTest, ListsByOrderKeepingStoredOrderForTies)
{
    QJsonArray array;
    for (const auto& [name, order] : std::vector<std::pair<QString, std::optional<int>>>{
             {QStringLiteral("A"), 2}, {QStringLiteral("B"), std::nullopt}, {QStringLiteral("C"), 1}, {QStringLiteral("D"), 0}}) {
        Preset p = editorPreset(name);
        if (order)
            p.order = *order;
        array.append(p.toJson());
    }
    storeBytes(QJsonDocument(array).toJson());
    // D, C and A carry orders 0, 1 and 2; B has none. B sorts ahead of D, which fits B counting as
    // 0 and being stored before D in a stable sort.
    EXPECT_EQ(names(), (QStringList{"B", "D", "C", "A"}));
}

TEST_F(PresetStoreTest, ARecordFromANewerVersionIsKeptAndWrittenBackWithOneWarning)
{
    const QJsonArray original = preset_fixtures::array("presets-with-newer-record.json");
    storeBytes(preset_fixtures::bytes("presets-with-newer-record.json"));
    WarningCatcher warnings;
    EXPECT_EQ(names(), (QStringList{"Work"}));
    // Reading twice still yields a single warning about the Cinema record.
    EXPECT_EQ(names(), (QStringList{"Work"}));
    // The filter counts only warning lines mentioning Cinema. The whole log is printed if the
    // count is wrong.
    EXPECT_EQ(warnings.lines().filter(QStringLiteral("Cinema")).size(), 1) << warnings.lines().join('\n').toStdString();

    ASSERT_EQ(store().addPreset(editorPreset(QStringLiteral("Night"))), PresetStoreResult::done);
    // After one add and one delete, the records the store did not list are still written back
    // verbatim at the front, and Night follows them.
    ASSERT_EQ(store().deletePreset(editorPreset(QStringLiteral("Work"))), PresetStoreResult::done);
    const QJsonArray stored = storedArray();
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored.at(0), original.at(1)); // verbatim, unknown keys included
    EXPECT_EQ(stored.at(1), original.at(2));
    EXPECT_EQ(names(), (QStringList{"Night"}));
    // Its name is still taken.
    EXPECT_EQ(store().addPreset(editorPreset(QStringLiteral("cinema"))), PresetStoreResult::nameTaken);
}

TEST_F(PresetStoreTest, DataThatIsNoListIsKeptAsideBeforeANewPresetIsStored)
{
    storeBytes("not presets");
    // Bytes that are not a list make loadPresets return nullopt. Rename and delete then answer
    // unreadable, and they leave the bytes and the telemetry untouched.
    EXPECT_FALSE(store().loadPresets());
    EXPECT_EQ(store().renamePreset(editorPreset(QStringLiteral("A")), QStringLiteral("B")), PresetStoreResult::unreadable);
    EXPECT_EQ(store().deletePreset(editorPreset(QStringLiteral("A"))), PresetStoreResult::unreadable);
    EXPECT_EQ(storedBytes(), QByteArray("not presets"));
    EXPECT_TRUE(signals.isEmpty());

    // Adding to unreadable data succeeds: the old bytes are kept under a key starting with
    // unreadableKeyPrefix(), and a new list is stored.
    ASSERT_EQ(store().addPreset(editorPreset(QStringLiteral("A"))), PresetStoreResult::done);
    EXPECT_EQ(names(), (QStringList{"A"}));
    QStringList aside;
    // Scans every stored value for keys carrying that prefix and collects their text.
    standard().update([&](QVariantMap& values) {
        for (auto it = values.begin(); it != values.end(); ++it)
            if (it.key().startsWith(PresetStore::unreadableKeyPrefix()))
                aside.append(QString::fromUtf8(it.value().toByteArray()));
        return false;
    });
    EXPECT_EQ(aside, QStringList{QStringLiteral("not presets")});
}

TEST_F(PresetStoreTest, NamesAreTrimmedAndUniqueIgnoringCase)
{
    storeNamed({QStringLiteral("Night")});
    const struct {
        const char* name;
        PresetStoreResult result;
    } cases[] = {
        {"night", PresetStoreResult::nameTaken},
        {"  NIGHT ", PresetStoreResult::nameTaken},
        {"   ", PresetStoreResult::emptyName},
        {"", PresetStoreResult::emptyName},
        {"  Day ", PresetStoreResult::done},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(store().addPreset(editorPreset(QLatin1String(c.name))), c.result) << c.name;
        // createPresetFromCurrentDisplays runs with the same name right after addPreset. A name
        // addPreset just accepted is therefore already taken; for example "  Day " gives nameTaken
        // the second time.
        EXPECT_EQ(store().createPresetFromCurrentDisplays(QLatin1String(c.name), {}),
                  c.result == PresetStoreResult::done ? PresetStoreResult::nameTaken : c.result)
            << c.name;
    }
    // "  Day " was stored trimmed, after the existing Night.
    EXPECT_EQ(storedNames(), (QStringList{"Night", "Day"}));
    // A name of one space trims to nothing, so the rename is refused as empty.
    EXPECT_EQ(store().renamePreset(editorPreset(QStringLiteral("Day")), QStringLiteral(" ")), PresetStoreResult::emptyName);
}

TEST_F(PresetStoreTest, RenamingOrEditingOntoAnotherPresetsNameIsRefused)
{
    storeNamed({QStringLiteral("Work"), QStringLiteral("Night")});
    const QByteArray before = storedBytes();
    // NIGHT clashes with Night, ignoring case. The update that follows would turn Night into Work,
    // where the second argument is the name being replaced, and clashes with Work in the same way.
    EXPECT_EQ(store().renamePreset(editorPreset(QStringLiteral("Work")), QStringLiteral("NIGHT")), PresetStoreResult::nameTaken);
    EXPECT_EQ(store().updatePreset(editorPreset(QStringLiteral("Night"), 99), QStringLiteral("Work")), PresetStoreResult::nameTaken);
    // A refused change writes nothing and reports no telemetry.
    EXPECT_EQ(storedBytes(), before);
    EXPECT_TRUE(signals.isEmpty());

    // A change of case is the same preset.
    EXPECT_EQ(store().renamePreset(editorPreset(QStringLiteral("Work")), QStringLiteral("WORK")), PresetStoreResult::done);
    EXPECT_EQ(storedNames(), (QStringList{"WORK", "Night"}));
    // An unknown current name gives notFound.
    EXPECT_EQ(store().renamePreset(editorPreset(QStringLiteral("Gone")), QStringLiteral("Back")), PresetStoreResult::notFound);
}

TEST_F(PresetStoreTest, UpdateRenameAndReorderWriteOnce)
{
    storeNamed({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    // writes counts changes to the defaults domain; changes counts the store's own onChange
    // notifications.
    QSignalSpy writes(&standard(), &platform::DefaultsDomain::changed);
    QSignalSpy changes(&store(), &PresetStore::onChange);

    ASSERT_EQ(store().updatePreset(editorPreset(QStringLiteral("B"), 10)), PresetStoreResult::done);
    // Each successful operation writes the list exactly once and keeps the edited record in its
    // place.
    EXPECT_EQ(writes.size(), 1);
    EXPECT_EQ(storedNames(), (QStringList{"A", "B", "C"})); // in its place
    EXPECT_EQ(store().loadPresets()->at(1).displayState->at(0).brightness, 10);

    // Update with the old name B renames B to Bee and sets brightness 20. Telemetry reports this
    // as preset_edited, not preset_renamed.
    ASSERT_EQ(store().updatePreset(editorPreset(QStringLiteral("Bee"), 20), QStringLiteral("B")), PresetStoreResult::done);
    ASSERT_EQ(store().renamePreset(editorPreset(QStringLiteral("A")), QStringLiteral("Ay")), PresetStoreResult::done);
    // The reorder names only C and Ay; Bee is left out of it.
    ASSERT_EQ(store().reorderPresets({editorPreset(QStringLiteral("C")), editorPreset(QStringLiteral("Ay"))}), PresetStoreResult::done);
    EXPECT_EQ(writes.size(), 4);
    EXPECT_EQ(changes.size(), 4);
    EXPECT_EQ(signals, (QStringList{"preset_edited", "preset_edited", "preset_renamed", "preset_reordered"}));

    // The preset the reorder did not name is kept, after the others.
    EXPECT_EQ(names(), (QStringList{"C", "Ay", "Bee"}));
    std::vector<qint64> orders;
    for (const QJsonValue& v : storedArray())
        orders.push_back(v.toObject().value(QStringLiteral("order")).toInteger());
    // Every stored record gets a fresh order, and the stored array follows it: C is 0, Ay is 1,
    // and Bee is 2.
    EXPECT_EQ(orders, (std::vector<qint64>{0, 1, 2}));
}

TEST_F(PresetStoreTest, DuplicatesLeftByOlderVersionsBecomeOnePresetOnUpdate)
{
    storeNamed({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A")});
    // The two records named A collapse into one, placed where the first A was.
    ASSERT_EQ(store().updatePreset(editorPreset(QStringLiteral("A"), 5)), PresetStoreResult::done);
    EXPECT_EQ(storedNames(), (QStringList{"A", "B"}));
}

TEST_F(PresetStoreTest, RenamingMovesTheSchedulesThatNameThePreset)
{
    storeNamed({QStringLiteral("Work"), QStringLiteral("Night")});
    // A schedule refers to its preset by name, through presetId.
    Schedule lock{QUuid::createUuid(), ScheduleTrigger::lock, TriggerConfiguration::of(TriggerConfiguration::Case::lock),
                  QStringLiteral("Work"), true};
    Schedule wake{QUuid::createUuid(), ScheduleTrigger::wake, TriggerConfiguration::of(TriggerConfiguration::Case::wake),
                  QStringLiteral("Night"), true};
    ASSERT_TRUE(schedules->addSchedule(lock));
    ASSERT_TRUE(schedules->addSchedule(wake));
    QSignalSpy renamed(&store(), &PresetStore::presetRenamed);

    ASSERT_EQ(store().renamePreset(editorPreset(QStringLiteral("Work")), QStringLiteral("Office")), PresetStoreResult::done);
    // An update that changes the name moves schedules the same way a rename does, and both changes
    // emit presetRenamed.
    ASSERT_EQ(store().updatePreset(editorPreset(QStringLiteral("Late")), QStringLiteral("Night")), PresetStoreResult::done);
    EXPECT_EQ(schedules->schedule(lock.id)->presetId, QStringLiteral("Office"));
    EXPECT_EQ(schedules->schedule(wake.id)->presetId, QStringLiteral("Late"));
    EXPECT_EQ(renamed.size(), 2);

    // What is stored, and what the widget shows, follows too.
    ScheduleStore reloaded;
    EXPECT_EQ(reloaded.schedule(lock.id)->presetId, QStringLiteral("Office"));
    const QJsonArray widget = QJsonDocument::fromJson(
        platform::DefaultsDomain::appGroup().storedObject(QStringLiteral("schedules_for_control_center")).toByteArray()).array();
    EXPECT_EQ(widget.at(1).toObject().value(QStringLiteral("presetName")), QStringLiteral("Late"));
}

TEST_F(PresetStoreTest, APresetThatCannotBeWrittenIsRefusedAndTheListKept)
{
    storeNamed({QStringLiteral("A")});
    const QByteArray before = storedBytes();
    Preset bad = editorPreset(QStringLiteral("B"));
    // NaN cannot be written as JSON, so both add and update refuse this preset with cannotEncode.
    bad.displayArrangement = DisplayArrangement{{{QStringLiteral("U"), QPointF(qQNaN(), 0), QSizeF(1, 1), true}}};
    EXPECT_EQ(store().addPreset(bad), PresetStoreResult::cannotEncode);
    // Using the existing name A makes the update reach a real preset, so the refusal comes from
    // encoding rather than from notFound.
    bad.name = QStringLiteral("A");
    EXPECT_EQ(store().updatePreset(bad), PresetStoreResult::cannotEncode);
    EXPECT_EQ(storedBytes(), before);
    EXPECT_TRUE(signals.isEmpty());
}

TEST_F(PresetStoreTest, DeletingAndTheWidgetNames)
{
    // Deleting from an empty list answers done but writes nothing and reports nothing.
    EXPECT_EQ(store().deletePreset(editorPreset(QStringLiteral("A"))), PresetStoreResult::done);
    EXPECT_TRUE(signals.isEmpty()); // an empty list is left alone

    storeNamed({QStringLiteral("A"), QStringLiteral("B")});
    ASSERT_EQ(store().deletePreset(editorPreset(QStringLiteral("A"))), PresetStoreResult::done);
    EXPECT_EQ(signals, QStringList{"preset_deleted"});
    // The app-group key presets_for_widget holds the names left after the delete.
    EXPECT_EQ(platform::DefaultsDomain::appGroup().storedObject(QStringLiteral("presets_for_widget")).toStringList(),
              QStringList{"B"});
}

TEST_F(PresetStoreTest, AQuickPresetHoldsTheDisplaysValues)
{
    // The display has id 2 and values 35, 60 and 20.
    auto dell = std::make_shared<Display>(2, QStringLiteral("DELL U2720Q"), DisplayType::external, QStringLiteral("Apple M2 Pro"), 35, 60, 20);
    ASSERT_EQ(store().createPresetFromCurrentDisplays(QStringLiteral("Quick"), {dell}), PresetStoreResult::done);
    const Preset p = store().loadPresets()->at(0);
    // A quick preset is legacy with order 0. It has an empty displayState and records each
    // display's values in data, keyed by id in uuidMap.
    EXPECT_TRUE(p.isLegacyPreset.value_or(false));
    EXPECT_EQ(p.order, 0);
    EXPECT_EQ(p.displayState->size(), 0u);
    EXPECT_EQ(p.uuidMap, (std::map<uint32_t, QString>{{2, *dell->displayUUID()}}));
    // The stored record must match the display's own encode() output exactly.
    EXPECT_EQ(p.data.at(0).toJson(), dell->encode());
    // createdOn must be within 60 seconds of the current time.
    EXPECT_LT(std::abs(p.createdOnDate().secsTo(QDateTime::currentDateTimeUtc())), 60);
}

TEST_F(PresetStoreTest, AQuickPresetLeavesOutLevelsNeverRead)
{
    // Contrast and volume were never read: their 0 is a placeholder, not the monitor's level.
    auto lg = std::make_shared<Display>(3, QStringLiteral("LG HDR 4K"), DisplayType::external, QStringLiteral("GPU"), 35, 0, 0);
    // Marks the placeholder 0s so the record leaves these levels out and keeps brightness.
    lg->markUnknown(ControlType::contrast);
    lg->markUnknown(ControlType::volume);
    ASSERT_EQ(store().createPresetFromCurrentDisplays(QStringLiteral("Quick"), {lg}), PresetStoreResult::done);
    const PresetDisplayRecord r = store().loadPresets()->at(0).data.at(0);
    EXPECT_EQ(r.brightness, 35);
    EXPECT_FALSE(r.contrast);
    EXPECT_FALSE(r.volume);
}

// Names are checked as they show: default-ignorable characters (zero-width spaces and joiners, direction
// marks, variation selectors, fillers) and control characters do not count and blank-looking ones count as
// spaces, so a name of them alone is no name and a name equal to another but for them is that other name.
// A new name holding a control or direction character, or longer than every path carries, is refused.
// Every way of storing a name shares the rule.
TEST_F(PresetStoreTest, NamesThatShowNothingLookLikeAnotherOrCannotTravelAreRefused)
{
    const struct {
        const char* name;
        QString given;
        PresetStoreResult result;
    } cases[] = {
        {"empty", QString(), PresetStoreResult::emptyName},
        {"spaces", QStringLiteral("  \t "), PresetStoreResult::emptyName},
        {"a zero-width space only", QStringLiteral(u"\u200B"), PresetStoreResult::emptyName},
        {"format and control characters with spaces", QStringLiteral(u" \u200B\u2060\u00AD\u0007 \uFEFF"), PresetStoreResult::emptyName},
        {"a tag character only (outside the basic plane)", QStringLiteral(u"\U000E0041"), PresetStoreResult::emptyName},
        {"Hangul fillers only", QStringLiteral(u"\u3164\u3164\u115F\uFFA0"), PresetStoreResult::emptyName},
        {"blank Braille patterns only", QStringLiteral(u"\u2800\u2800"), PresetStoreResult::emptyName},
        {"a combining grapheme joiner only", QStringLiteral(u"\u034F"), PresetStoreResult::emptyName},
        {"a variation selector only", QStringLiteral(u"\uFE0F"), PresetStoreResult::emptyName},
        {"wide and no-break spaces only", QStringLiteral(u"\u3000\u00A0\u2007"), PresetStoreResult::emptyName},
        {"a combining accent only", QStringLiteral(u"\u0301"), PresetStoreResult::emptyName},
        {"combining marks and spaces only", QStringLiteral(u"\u0308 \u0301\u0323"), PresetStoreResult::emptyName},
        {"another's name and a zero-width space", QStringLiteral(u"Night\u200B"), PresetStoreResult::nameTaken},
        {"another's name and a variation selector", QStringLiteral(u"Night\uFE0F"), PresetStoreResult::nameTaken},
        {"another's name and a blank Braille pattern", QStringLiteral(u"Night\u2800"), PresetStoreResult::nameTaken},
        {"another's name after a Hangul filler", QStringLiteral(u"\u3164Night"), PresetStoreResult::nameTaken},
        {"another's name with a joiner inside", QStringLiteral(u"Ni\u200Dght"), PresetStoreResult::nameTaken},
        {"another's name in another case with marks", QStringLiteral(u"\u200ENIGHT\u200F"), PresetStoreResult::nameTaken},
        {"another's name after a space and a zero-width space", QStringLiteral(u" \u200B Night"), PresetStoreResult::nameTaken},
        {"another's name with other spaces", QStringLiteral(u"Late\u00A0night"), PresetStoreResult::nameTaken},
        {"another's name with a blank Braille pattern for a space", QStringLiteral(u"Late\u2800Night"), PresetStoreResult::nameTaken},
        {"a right-to-left override drawn as another's name", QStringLiteral(u"\u202EthgiN"), PresetStoreResult::nameHasControl},
        {"a right-to-left override", QStringLiteral(u"\u202Ethgin dim"), PresetStoreResult::nameHasControl},
        {"an embedding", QStringLiteral(u"\u202Bmid\u202C"), PresetStoreResult::nameHasControl},
        {"an isolate", QStringLiteral(u"\u2067mid\u2069"), PresetStoreResult::nameHasControl},
        {"escape sequences and a bell", QStringLiteral("Red\x1B[31mALERT\x1B[0m \x1B]0;TITLE\x07"), PresetStoreResult::nameHasControl},
        {"a line break", QStringLiteral("Late\nNight"), PresetStoreResult::nameHasControl},
        {"a line separator", QStringLiteral(u"Late\u2028Night"), PresetStoreResult::nameHasControl},
        {"format characters inside a new name", QStringLiteral(u"Late\u200DNight"), PresetStoreResult::done},
        {"direction marks", QStringLiteral(u"\u200FLate"), PresetStoreResult::done},
        {"emoji with selectors and joiners", QStringLiteral(u"\u2600\uFE0F \U0001F468\u200D\U0001F469\u200D\U0001F467 1\uFE0F\u20E3"), PresetStoreResult::done},
        {"a combining accent on a letter", QStringLiteral(u"Cafe\u0301"), PresetStoreResult::done},
        {"256 characters", QString(256, QLatin1Char('n')), PresetStoreResult::done},
        {"256 characters outside the basic plane", QString(256, QLatin1Char('n')).replace(QLatin1Char('n'), QStringLiteral(u"\U0001F319")), PresetStoreResult::done},
        {"256 characters and surrounding spaces", QStringLiteral("  ") + QString(256, QLatin1Char('n')) + QStringLiteral("  "), PresetStoreResult::done},
        {"257 characters", QString(257, QLatin1Char('n')), PresetStoreResult::nameTooLong},
        {"8,000 characters", QString(8000, QLatin1Char('n')), PresetStoreResult::nameTooLong},
    };
    const QStringList stored{QStringLiteral("Night"), QStringLiteral("Day"), QStringLiteral("Late Night")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The list is rebuilt before each of the four paths so they all start from the same three
        // names. Update and rename target Day, so Day itself never counts as a clash.
        storeNamed(stored);
        EXPECT_EQ(store().addPreset(editorPreset(c.given)), c.result);
        storeNamed(stored);
        EXPECT_EQ(store().createPresetFromCurrentDisplays(c.given, {}), c.result);
        storeNamed(stored);
        EXPECT_EQ(store().updatePreset(editorPreset(c.given), QStringLiteral("Day")), c.result);
        storeNamed(stored);
        EXPECT_EQ(store().renamePreset(editorPreset(QStringLiteral("Day")), c.given), c.result);
        // Stored as given, less surrounding spaces.
        if (c.result == PresetStoreResult::done)
            EXPECT_EQ(storedNames(), (QStringList{QStringLiteral("Night"), c.given.trimmed(), QStringLiteral("Late Night")}));
        else
            EXPECT_EQ(storedNames(), stored);
    }
}

// What the refusals say: the limit, or the character by its code.
TEST_F(PresetStoreTest, RefusedNamesAreExplained)
{
    const struct {
        QString given;
        PresetStoreResult result;
        QString message;
    } cases[] = {
        {QString(300, QLatin1Char('n')), PresetStoreResult::nameTooLong,
         QStringLiteral("A preset name can have at most 256 characters; this one has 300.")},
        {QStringLiteral("Red\x1B[31m"), PresetStoreResult::nameHasControl,
         QStringLiteral("A preset name cannot contain control or text-direction characters; this one contains U+001B.")},
        {QStringLiteral("Ding\x07"), PresetStoreResult::nameHasControl,
         QStringLiteral("A preset name cannot contain control or text-direction characters; this one contains U+0007.")},
        {QStringLiteral(u"\u202EthgiN"), PresetStoreResult::nameHasControl,
         QStringLiteral("A preset name cannot contain control or text-direction characters; this one contains U+202E.")},
        {QStringLiteral(u"\u3164"), PresetStoreResult::emptyName, QStringLiteral("Please enter a name for this preset")},
        {QStringLiteral("night"), PresetStoreResult::nameTaken, QStringLiteral(u"A preset named \"\u2068night\u2069\" already exists.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        storeNamed({QStringLiteral("Night")});
        EXPECT_EQ(store().addPreset(editorPreset(c.given)), c.result);
        // The character code is that of the first offending character: "Red\x1B[31m" names U+001B.
        // The taken name is wrapped in U+2068 and U+2069, first-strong isolate and pop isolate, so
        // its text direction stays inside the quotes.
        EXPECT_EQ(PresetStore::describe(c.result, c.given), c.message);
    }
}

// Names stored before the rules, holding such characters or too long, still load, are found by their exact
// name, can be edited under it though another preset looks the same, and can be renamed.
TEST_F(PresetStoreTest, StoredNamesWithInvisibleCharactersKeepWorking)
{
    const QString hidden = QStringLiteral(u"Night\u200B");
    const QString escapes = QStringLiteral("Red\x1B[31mALERT\x1B[0m \x1B]0;TITLE\x07");
    const QString overridden = QStringLiteral(u"\u202Eyad");
    const QString longName(8000, QLatin1Char('n'));
    storeNamed({QStringLiteral("Night"), hidden, overridden, escapes, longName});
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Night"), hidden, overridden, escapes, longName}));
    // The exact stored name picks the record at index 1, and the visually identical Night at index
    // 0 keeps brightness 50.
    EXPECT_EQ(store().updatePreset(editorPreset(hidden, 77)), PresetStoreResult::done);
    EXPECT_EQ(store().loadPresets()->at(1).displayState->at(0).brightness, 77);
    EXPECT_EQ(store().loadPresets()->at(0).displayState->at(0).brightness, 50);
    for (const QString& name : {escapes, overridden, longName}) {
        SCOPED_TRACE(name.left(20).toStdString());
        // Keeping a name stored before the rules, through update or rename, succeeds even though
        // the same name would be refused as a new one.
        EXPECT_EQ(store().updatePreset(editorPreset(name, 60), name), PresetStoreResult::done);
        EXPECT_EQ(store().renamePreset(editorPreset(name), name), PresetStoreResult::done);
    }
    // Hidden shows as Night, but renaming it to night still clashes with the real Night.
    EXPECT_EQ(store().renamePreset(editorPreset(hidden), QStringLiteral("night")), PresetStoreResult::nameTaken);
    EXPECT_EQ(store().renamePreset(editorPreset(hidden), QStringLiteral("Late")), PresetStoreResult::done);
    EXPECT_EQ(store().renamePreset(editorPreset(escapes), QStringLiteral("Red alert")), PresetStoreResult::done);
    // Update replaces the overridden record under the new name Day.
    EXPECT_EQ(store().updatePreset(editorPreset(QStringLiteral("Day")), overridden), PresetStoreResult::done);
    // A new name for one of them is checked as any new name.
    EXPECT_EQ(store().renamePreset(editorPreset(longName), longName + QStringLiteral("n")), PresetStoreResult::nameTooLong);
    EXPECT_EQ(store().renamePreset(editorPreset(longName), QStringLiteral("Short")), PresetStoreResult::done);
    // Every rename kept its record's position in the stored list.
    EXPECT_EQ(storedNames(), (QStringList{QStringLiteral("Night"), QStringLiteral("Late"), QStringLiteral("Day"),
                                          QStringLiteral("Red alert"), QStringLiteral("Short")}));
}

TEST(PresetNames, WhatANameShows)
{
    // visible() drops default-ignorable characters such as U+200B, U+200D and U+202E, then trims
    // the ends.
    EXPECT_EQ(PresetNames::visible(QStringLiteral(u" \u200BNi\u200Dght\u202E\t")), QStringLiteral("Night"));
    // Blank-looking characters become spaces, so U+2800 and U+3000 leave two spaces between the
    // words. The leading filler becomes a space that is trimmed, and trailing selectors and blanks
    // go.
    EXPECT_EQ(PresetNames::visible(QStringLiteral(u"\u3164Late\u2800\u3000Night\uFE0F\u034F\u2800")), QStringLiteral("Late  Night"));
    EXPECT_EQ(PresetNames::visible(QStringLiteral(u"Caf\u00E9 \U0001F319")), QStringLiteral(u"Caf\u00E9 \U0001F319"));
    // Isolate marks alone, or a combining accent with no base, show nothing. An accent on a letter
    // does show.
    EXPECT_TRUE(PresetNames::isBlank(QStringLiteral(u"\u2066\u2069")));
    EXPECT_TRUE(PresetNames::isBlank(QStringLiteral(u"\u0301")));
    EXPECT_FALSE(PresetNames::isBlank(QStringLiteral(u"e\u0301")));
    // Lookups ignore what does not show, never surrounding spaces.
    EXPECT_TRUE(PresetNames::match(QStringLiteral(u"night\u200B"), QStringLiteral("NIGHT")));
    // match() keeps surrounding spaces, so " Night" differs from "Night". clash() trims them, and
    // also ignores invisibles and case.
    EXPECT_FALSE(PresetNames::match(QStringLiteral(" Night"), QStringLiteral("Night")));
    EXPECT_TRUE(PresetNames::clash(QStringLiteral(u" \u200BNight"), QStringLiteral("night")));
}

// Words written with joiners (Persian, Hindi, a Malayalam chillu) are found by the name as the tool and
// the editor show it, and by the same words typed without the joiners; they cannot stand beside them.
TEST(PresetNames, WordsWrittenWithJoinersAreFoundAsShown)
{
    const struct {
        QString name, withoutJoiners;
    } cases[] = {
        {QStringLiteral(u"\u0646\u0645\u06CC\u200C\u062F\u0627\u0646\u0645 \U0001F937\u200D\u2640\uFE0F"),
         QStringLiteral(u"\u0646\u0645\u06CC\u062F\u0627\u0646\u0645 \U0001F937\u2640")},
        {QStringLiteral(u"\U0001F468\u200D\U0001F469\u200D\U0001F467 \u0915\u094D\u200D\u0937\u0923"),
         QStringLiteral(u"\U0001F468\U0001F469\U0001F467 \u0915\u094D\u0937\u0923")},
        {QStringLiteral(u"\u0D05\u0D35\u0D28\u0D4D\u200D \u2764\uFE0F\u200D\U0001F525"),
         QStringLiteral(u"\u0D05\u0D35\u0D28\u0D4D \u2764\U0001F525")},
    };
    for (const auto& c : cases) {
        // spelledOut must leave the joiners in place, so the name is shown exactly as typed.
        const QString shown = platform::text::spelledOut(c.name);
        EXPECT_EQ(shown, c.name) << "shown as typed";
        EXPECT_TRUE(PresetNames::match(c.name, shown));
        EXPECT_TRUE(PresetNames::match(c.name, c.withoutJoiners));
        EXPECT_TRUE(PresetNames::clash(c.name, c.withoutJoiners));
        // refusal() returns nothing for these names, so joiners inside words do not block a new
        // name.
        EXPECT_FALSE(PresetNames::refusal(c.name)) << "a name that can be given";
    }
}
