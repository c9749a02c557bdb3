/*
 * Tests ScheduleStore, which loads the schedule list stored as JSON bytes under a defaults key,
 * saves it back, and writes a copy to the app group domain for a widget. It also covers telemetry
 * for each loaded schedule, changes refused by a full disk, and lists written by another process.
 * Each test starts from cleared defaults through CleanDefaultsTest. The fixture stores an empty
 * presets list and routes "schedule_loaded" telemetry into loaded. Building a ScheduleStore loads
 * the list. addSchedule, updateSchedule, deleteSchedule and presetRenamed save it, and
 * CountingScheduleStore counts how often a change calls setupTimedSchedules.
 */
#include "Fixtures.h"
#include "TestSupport.h"

#include "core/TelemetryStore.h"
#include "presets/PresetStore.h"
#include "presets/ScheduleStore.h"

#include "platform/Defaults.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>

using testing_support::CleanDefaultsTest;

namespace {

// The key in the standard domain that holds the schedule list as JSON bytes.
const QString schedulesKey = QStringLiteral("com_lumivo_schedules");
// The key in the app group domain that holds the widget's copy of the list.
const QString widgetKey = QStringLiteral("schedules_for_control_center");

class ScheduleStoreTest : public CleanDefaultsTest {
protected:
    void SetUp() override
    {
        CleanDefaultsTest::SetUp();
        // Presets already stored, so that the widget copy's look-up writes nothing.
        standard().setObject(QStringLiteral("com_quenmark_lumivo_presets"), QByteArray("[]"));
        // Keeps the "type" parameter of each schedule_loaded event in order. The fixture test sees
        // 12 entries, from "time" to "sunrise", one for each schedule.
        TelemetryStore::shared().setSink([this](const QString& s, const TelemetryStore::Parameters& p) {
            if (s == QLatin1String("schedule_loaded"))
                loaded.append(p.value(QStringLiteral("type")));
        });
    }
    void TearDown() override
    {
        // Clears the sink so the lambda, which captures this, is not called after the fixture is
        // gone.
        TelemetryStore::shared().setSink(nullptr);
        CleanDefaultsTest::TearDown();
    }

    void storeBytes(const QByteArray& bytes) { standard().setObject(schedulesKey, bytes); }
    QVariant stored() { return standard().storedObject(schedulesKey); }
    QJsonArray storedArray() { return QJsonDocument::fromJson(stored().toByteArray()).array(); }
    QVariant widgetCopy() { return platform::DefaultsDomain::appGroup().storedObject(widgetKey); }
    QJsonArray widgetArray() { return QJsonDocument::fromJson(widgetCopy().toByteArray()).array(); }

    // Each call makes a fresh uuid, so two schedules built here never share an id.
    static Schedule lockSchedule(const QString& preset = QStringLiteral("Dim"))
    {
        return {QUuid::createUuid(), ScheduleTrigger::lock, TriggerConfiguration::of(TriggerConfiguration::Case::lock), preset, true};
    }

    QStringList loaded;
};

// Counts re-arming of the timed schedules.
class CountingScheduleStore : public ScheduleStore {
public:
    int armed = 0;
    // Replaces the re-arming with a counter, so tests see how many changes re-armed the timed
    // schedules without arming real timers.
    void setupTimedSchedules() override { ++armed; }
};

} // namespace

TEST_F(ScheduleStoreTest, NothingStoredLoadsEmptyAndWritesNothing)
{
    ScheduleStore store;
    EXPECT_TRUE(store.schedules().empty());
    // With nothing stored, loading writes neither the list nor the widget copy and sends no
    // telemetry.
    EXPECT_FALSE(stored().isValid());
    EXPECT_FALSE(widgetCopy().isValid());
    EXPECT_TRUE(loaded.isEmpty());
}

TEST_F(ScheduleStoreTest, TheFixtureLoadsAndSavesBackUnchanged)
{
    storeBytes(preset_fixtures::bytes("schedules.json"));
    ScheduleStore store;
    ASSERT_EQ(store.schedules().size(), 12u);
    EXPECT_EQ(loaded.first(), QStringLiteral("time"));
    EXPECT_EQ(loaded.last(), QStringLiteral("sunrise"));
    EXPECT_EQ(loaded.size(), 12);
    ASSERT_TRUE(store.saveSchedules());
    // Saving an unchanged list gives back the fixture array exactly.
    EXPECT_EQ(storedArray(), preset_fixtures::array("schedules.json"));

    // The widget copy: ids, the preset's name, the trigger's text.
    const QJsonObject first = widgetArray().at(1).toObject();
    // The empty presets list stored in SetUp has no preset to name, so presetName is the record's
    // presetId, and trigger is the trigger's display text.
    EXPECT_EQ(first, (QJsonObject{{"id", "0B9D3F5E-7A21-4C68-8E4B-1F2A3C4D5E6F"}, {"presetName", "Evening"},
                                  {"trigger", "at sunset"}, {"isEnabled", false}}));
}

TEST_F(ScheduleStoreTest, IdsGivenAtLoadAreWrittenBackOnceAndUndecodableRecordsKept)
{
    // The mixed fixture has three records: the first has no id, the second does not decode, and
    // the store keeps two schedules.
    const QJsonArray original = preset_fixtures::array("schedules-mixed.json");
    storeBytes(preset_fixtures::bytes("schedules-mixed.json"));
    QSignalSpy writes(&standard(), &platform::DefaultsDomain::changed);
    QUuid given;
    {
        ScheduleStore store;
        ASSERT_EQ(store.schedules().size(), 2u);
        given = store.schedules().front().id;
        // Loading writes once, to store the id given to the record that had none.
        EXPECT_EQ(writes.size(), 1);
    }
    ScheduleStore again;
    EXPECT_EQ(again.schedules().front().id, given);
    // A second load finds that id already stored, so it writes nothing.
    EXPECT_EQ(writes.size(), 1); // nothing left to write back

    const QJsonArray stored = storedArray();
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored.at(0).toObject().value(QStringLiteral("id")).toString(), uuidText(given));
    // The record that could not be decoded is written back unchanged at index 1.
    EXPECT_EQ(stored.at(1), original.at(1)); // the newer trigger, verbatim and in its place

    // Changes keep it too.
    ASSERT_TRUE(again.deleteSchedule(given));
    ASSERT_TRUE(again.addSchedule(lockSchedule()));
    // With the first schedule deleted and a new one appended, the undecodable record moves to
    // index 0 but is still there, so the count stays 3.
    EXPECT_EQ(storedArray().at(0), original.at(1));
    EXPECT_EQ(storedArray().size(), 3);
}

TEST_F(ScheduleStoreTest, AValueThatIsNoListIsKeptAsideAtTheFirstSave)
{
    // Bytes that are not a JSON list load as no schedules. The widget still gets "[]", and the
    // stored bytes stay untouched until something is saved.
    storeBytes("{broken");
    ScheduleStore store;
    EXPECT_TRUE(store.schedules().empty());
    EXPECT_EQ(widgetCopy().toByteArray(), QByteArray("[]"));
    EXPECT_EQ(stored().toByteArray(), QByteArray("{broken"));

    const Schedule s = lockSchedule();
    ASSERT_TRUE(store.addSchedule(s));
    EXPECT_EQ(storedArray().size(), 1);
    QStringList aside;
    // Collects every value whose key starts with the unreadable prefix, to check that the first
    // save moved the broken bytes there.
    standard().update([&](QVariantMap& values) {
        for (auto it = values.begin(); it != values.end(); ++it)
            if (it.key().startsWith(ScheduleStore::unreadableKeyPrefix()))
                aside.append(QString::fromUtf8(it.value().toByteArray()));
        return false;
    });
    // Exactly one copy is kept aside, holding the original bytes.
    EXPECT_EQ(aside, QStringList{QStringLiteral("{broken")});
}

TEST_F(ScheduleStoreTest, UpdatingAndDeleting)
{
    CountingScheduleStore store;
    const Schedule a = lockSchedule(QStringLiteral("A"));
    const Schedule b = lockSchedule(QStringLiteral("B"));
    ASSERT_TRUE(store.addSchedule(a));
    ASSERT_TRUE(store.addSchedule(b));
    QSignalSpy changed(&store, &ScheduleStore::schedulesChanged);
    QSignalSpy writes(&standard(), &platform::DefaultsDomain::changed);
    // Clears the count from the two adds above, so only the calls below are counted.
    store.armed = 0;

    Schedule off = a;
    off.isEnabled = false;
    EXPECT_TRUE(store.updateSchedule(off));
    // The updated schedule keeps its position at the front of the list.
    EXPECT_FALSE(store.schedules().front().isEnabled); // in its place
    EXPECT_EQ(widgetArray().at(0).toObject().value(QStringLiteral("isEnabled")), false);

    // An id not in the list changes nothing but is re-armed.
    const QByteArray before = stored().toByteArray();
    // An unknown id makes updateSchedule return false and leaves the stored bytes alone. The
    // single write counted is the earlier update.
    EXPECT_FALSE(store.updateSchedule(lockSchedule()));
    EXPECT_EQ(stored().toByteArray(), before);
    EXPECT_EQ(writes.size(), 1);

    // Deleting an id that is not in the list still returns true and keeps both schedules.
    EXPECT_TRUE(store.deleteSchedule(QUuid::createUuid()));
    EXPECT_EQ(store.schedules().size(), 2u);
    EXPECT_TRUE(store.deleteSchedule(a.id));
    ASSERT_EQ(store.schedules().size(), 1u);
    EXPECT_EQ(store.schedules().front().id, b.id);
    // All four calls since the reset re-armed, including the two that changed nothing.
    EXPECT_EQ(store.armed, 4);
    // Four calls since the spy started gave three signals.
    EXPECT_EQ(changed.size(), 3);
}

// A change the disk refuses is not made, not even in memory: the schedules shown and answered are the
// stored ones, and the store says why.
TEST_F(ScheduleStoreTest, AChangeThatCannotBeSavedIsNotMade)
{
    CountingScheduleStore store;
    const Schedule a = lockSchedule(QStringLiteral("A"));
    ASSERT_TRUE(store.addSchedule(a));
    const QByteArray before = stored().toByteArray();
    const QVariant widgetBefore = widgetCopy();
    QSignalSpy changed(&store, &ScheduleStore::schedulesChanged);
    Schedule off = a;
    off.isEnabled = false;
    struct Case {
        const char* name;
        std::function<bool()> change;
    };
    // Each change runs once while the disk is full. It must return false and leave the schedules
    // in memory, the stored bytes and the widget copy exactly as they were.
    for (const Case& c : {Case{"add", [&] { return store.addSchedule(lockSchedule(QStringLiteral("B"))); }},
                          Case{"update", [&] { return store.updateSchedule(off); }},
                          Case{"delete", [&] { return store.deleteSchedule(a.id); }},
                          Case{"rename its preset", [&] { return store.presetRenamed(QStringLiteral("A"), QStringLiteral("Z")); }}}) {
        SCOPED_TRACE(c.name);
        {
            // FullDisk lasts only for this block, so the checks below run with the disk writable
            // again.
            testing_support::FullDisk full;
            EXPECT_FALSE(c.change());
        }
        // After the refused change, lastSaveFailure holds the disk's error text.
        EXPECT_EQ(store.lastSaveFailure(), QStringLiteral("no space left on device"));
        ASSERT_EQ(store.schedules().size(), 1u);
        EXPECT_TRUE(store.schedules().front().isEnabled);
        EXPECT_EQ(store.schedules().front().presetId, QStringLiteral("A"));
        EXPECT_EQ(stored().toByteArray(), before);
        EXPECT_EQ(widgetCopy(), widgetBefore);
    }
    // No refused change emitted schedulesChanged.
    EXPECT_EQ(changed.size(), 0);
    // The next change that is saved clears it.
    EXPECT_TRUE(store.updateSchedule(off));
    EXPECT_TRUE(store.lastSaveFailure().isEmpty());
    // A new store reads the disabled schedule back, which proves the last update reached the disk.
    EXPECT_FALSE(ScheduleStore().schedules().front().isEnabled);
}

TEST_F(ScheduleStoreTest, TheWidgetNamesTheStoredPresetOrFallsBackToThePresetId)
{
    Preset p;
    // The preset spells é as one code point, while the schedule's presetId uses e plus a combining
    // accent. The widget still finds the preset and shows its stored spelling.
    p.name = QStringLiteral("Caf\u00e9");
    ASSERT_EQ(PresetStore::shared().addPreset(p), PresetStoreResult::done);
    ScheduleStore store;
    ASSERT_TRUE(store.addSchedule(lockSchedule(QStringLiteral("Cafe\u0301"))));
    ASSERT_TRUE(store.addSchedule(lockSchedule(QStringLiteral("Deleted"))));
    EXPECT_EQ(widgetArray().at(0).toObject().value(QStringLiteral("presetName")).toString(), QStringLiteral("Caf\u00e9"));
    // No preset is named "Deleted", so the widget falls back to the presetId.
    EXPECT_EQ(widgetArray().at(1).toObject().value(QStringLiteral("presetName")).toString(), QStringLiteral("Deleted"));
    EXPECT_EQ(widgetArray().at(1).toObject().value(QStringLiteral("trigger")).toString(), QStringLiteral("when Mac is locked"));
}

// Another process stores the schedule list (a schedule added, one deleted): the store follows it, and a
// change made here afterwards is made to that list, also when it comes before the store heard of it.
TEST_F(ScheduleStoreTest, ListsStoredByAnotherProcessAreFollowedAndNeverWrittenOver)
{
    storeBytes(preset_fixtures::bytes("schedules.json"));
    ScheduleStore store;
    ASSERT_EQ(store.schedules().size(), 12u);
    // Writes the list from a separate DEFAULTS_WRITER process as base64 under "$data". It waits up
    // to 30 seconds and requires exit code 0, printing the writer's stderr if it fails.
    const auto storeElsewhere = [](const QJsonArray& list) {
        const QByteArray data = QJsonDocument(list).toJson(QJsonDocument::Compact);
        const QJsonObject value{{QStringLiteral("$data"), QString::fromLatin1(data.toBase64())}};
        QProcess writer;
        writer.start(QStringLiteral(DEFAULTS_WRITER),
                     {platform::DefaultsDomain::defaultDirectory(), QString::fromLatin1(platform::DefaultsDomain::standardName),
                      schedulesKey, QString::fromUtf8(QJsonDocument(value).toJson(QJsonDocument::Compact))});
        ASSERT_TRUE(writer.waitForFinished(30000));
        ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
    };
    const auto ids = [](const QJsonArray& list) {
        QStringList out;
        for (const QJsonValue& v : list)
            out.append(v.toObject().value(QStringLiteral("id")).toString());
        return out;
    };
    const struct {
        const char* what;
        bool adds; // else the other process deletes the last schedule
        bool heardFirst; // the store took the new list before the change here
    } cases[] = {
        {"a schedule added, then a toggle here", true, true},
        {"a schedule added, a toggle here before the notice", true, false},
        {"a schedule deleted, then a toggle here", false, true},
        {"a schedule deleted, a toggle here before the notice", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from what is stored now, so each case builds on the list the previous case left.
        QJsonArray theirs = storedArray();
        const size_t before = size_t(theirs.size());
        QString added;
        QString deleted;
        if (c.adds) {
            const Schedule extra = lockSchedule(QStringLiteral("Theirs"));
            added = uuidText(extra.id);
            theirs.append(extra.toJson());
        } else {
            deleted = theirs.last().toObject().value(QStringLiteral("id")).toString();
            theirs.removeLast();
        }
        QSignalSpy changed(&store, &ScheduleStore::schedulesChanged);
        storeElsewhere(theirs);
        const size_t expected = c.adds ? before + 1 : before - 1;
        // When heardFirst is set, the test waits until the store's list has the new size before
        // changing anything. Otherwise the toggle below runs before the store has heard of the
        // other write.
        if (c.heardFirst) {
            ASSERT_TRUE(testing_support::serveUntil([&] { return store.schedules().size() == expected; }));
            EXPECT_GE(changed.size(), 1);
            if (c.adds)
                EXPECT_TRUE(store.schedule(QUuid::fromString(added)));
            EXPECT_EQ(widgetArray().size(), qsizetype(expected)) << "the widget's copy follows";
        }

        // The app toggles its first schedule.
        Schedule first = store.schedules().front();
        first.isEnabled = !first.isEnabled;
        ASSERT_TRUE(store.updateSchedule(first));
        const QJsonArray now = storedArray();
        // The other process's addition or deletion survives the save.
        EXPECT_EQ(size_t(now.size()), expected);
        if (c.adds)
            EXPECT_TRUE(ids(now).contains(added));
        else
            EXPECT_FALSE(ids(now).contains(deleted));
        EXPECT_EQ(now.first().toObject().value(QStringLiteral("isEnabled")).toBool(), first.isEnabled);
        EXPECT_EQ(store.schedules().size(), expected);
        EXPECT_EQ(widgetArray().size(), qsizetype(expected));
        // Our own write is no news.
        QCoreApplication::processEvents();
        EXPECT_EQ(store.schedules().size(), expected);
    }

    // A reader that must see the other process's list at once (the automation service) asks for it.
    QJsonArray theirs = storedArray();
    theirs.removeFirst();
    storeElsewhere(theirs);
    // followStoredList reads the stored list at once, without waiting for a notice.
    store.followStoredList();
    EXPECT_EQ(store.schedules().size(), size_t(theirs.size()));
}
