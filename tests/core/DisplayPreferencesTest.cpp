/*
 * Tests the per-display preference store: how a record is found or made for a display, decoded and
 * saved, and how the records are kept as one compact JSON array under a single key of the standard
 * defaults domain. Tests seed that key directly through storeArray, then drive
 * DisplayPreferencesStore::shared() through preference, save, loadPreferences and
 * cacheReferenceModes. They check the stored array, the change signals, log messages and the
 * settings file's inode. Records that fail to decode, and stored values that are not an array, are
 * kept rather than overwritten. Some tests start PREFERENCES_WRITER child processes, which write
 * the same store at the same time as this process.
 */
#include "OrdinaryUser.h"
#include "TestSupport.h"

#include "core/DisplayPreferences.h"
#include "core/SettingsKeys.h"
#include "platform/SecretStore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

#include <sys/stat.h>

using testing_support::RecordingCoreTest;

namespace {

// Key under which the whole array of records is stored; tests read and write it directly to check
// the stored form.
const QString preferencesKey = QStringLiteral("com_quenmark_lumivo_display_preferences");

// Three stored records: a paired LG set, one whose volume mode names no case, and an old record
// without the optional keys and with a key no longer used.
const char* const fixture = R"([
  {"cfuuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34", "name": "DELL U2720Q", "displayName": "Desk",
   "preferredControlMode": "lgSmart", "showsBrightnessControl": true, "showsContrastControl": false,
   "showsVolumeControl": true, "keyboardBrightnessChangeIncrement": 10, "syncOffsetForBrightnessMax": 0.8,
   "lgSmartConnectionInfo": {"ipAddress": "127.0.0.1", "clientKey": "secret-client-key-1"},
   "cachedReferenceModes": [{"name": "sRGB", "uniqueID": "AQID", "index": 2}], "supportsReferenceModes": true},
  {"cfuuid": "C41A0E6D-93B2-4F58-A7D9-2E6B8F03C15A", "name": "LG HDR 4K", "displayName": "LG",
   "preferredControlMode": "external", "showsBrightnessControl": true, "showsContrastControl": true,
   "showsVolumeControl": true, "volumeControlMode": "loud",
   "samsungSmartConnectionInfo": {"ipAddress": "127.0.0.1", "token": "secret-token-2"}},
  {"cfuuid": "5B7D2C90-1E84-4A3F-B6C2-D09E7A4F8E21", "name": "AOC 24B2XH", "displayName": "AOC",
   "preferredControlMode": "software", "showsBrightnessControl": true, "showsContrastControl": true,
   "showsVolumeControl": false, "retiredKey": 1, "lastKnownSoftwareControlBrightness": 60.0}
])";

// Fixture helpers that reach past the store to the raw value in the defaults domain.
class DisplayPreferencesTest : public RecordingCoreTest {
protected:
    DisplayPreferencesStore& prefs() { return DisplayPreferencesStore::shared(); }

    // Writes the bytes as they are, without going through the store, so a test can plant any
    // bytes, including ones that are not valid JSON.
    void storeArray(const QByteArray& json) { standard().setObject(preferencesKey, json); }

    // The stored value is expected to be a byte array. Bytes that are not a valid JSON array give
    // an empty QJsonArray here, so a later size check fails instead of the test crashing.
    QJsonArray storedArray()
    {
        const QVariant v = standard().storedObject(preferencesKey);
        EXPECT_EQ(v.typeId(), QMetaType::QByteArray);
        return QJsonDocument::fromJson(v.toByteArray()).array();
    }

    // Order matters to callers, since saving moves a record to the end of the array.
    QStringList storedUUIDs()
    {
        QStringList out;
        for (const QJsonValue& v : storedArray())
            out.append(v.toObject().value(QStringLiteral("cfuuid")).toString());
        return out;
    }

    // Display 2 of the embedded machine (UUID 9E3F...), 3 (C41A...) and 4 (5B7D...).
    static Display display(uint32_t id, QString name = QStringLiteral("Monitor"))
    {
        // Only the id and the name vary between displays; the name becomes a new record's
        // displayName.
        return Display(id, name, DisplayType::external, QStringLiteral("Apple M2 Pro"), 50, 50, 50);
    }
};

} // namespace

TEST_F(DisplayPreferencesTest, FirstLookUpStoresOneNewRecordAndASecondWritesNothing)
{
    // The test starts with nothing stored under the key.
    EXPECT_FALSE(standard().hasStoredObject(preferencesKey));
    Display d = display(2, QStringLiteral("DELL U2720Q"));
    const auto first = prefs().preference(d);
    ASSERT_TRUE(first);
    // A first look-up makes a record equal to makeNew built from the display's UUID, its name and
    // the external type.
    EXPECT_EQ(*first, DisplayPreference::makeNew(QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34"),
                                                 QStringLiteral("DELL U2720Q"), DisplayType::external));
    EXPECT_EQ(first->displayName, QStringLiteral("DELL U2720Q"));
    EXPECT_EQ(first->keyboardVolumeChangeIncrement, 5);
    EXPECT_EQ(first->lastKnownSoftwareControlContrast, 70);
    EXPECT_EQ(first->syncOffsetForVolumeMax, 1.0);
    EXPECT_FALSE(first->volumeControlMode);

    const QJsonArray stored = storedArray();
    ASSERT_EQ(stored.size(), 1);
    const QJsonObject record = stored.at(0).toObject();
    // Unset optional keys are left out of the stored record rather than written as null. The
    // record then has 21 keys, so adding a field that is always written changes this count.
    for (const char* absent : {"samsungSmartConnectionInfo", "lgSmartConnectionInfo", "supportsReferenceModes",
                               "cachedReferenceModes", "volumeControlMode"})
        EXPECT_FALSE(record.contains(QLatin1String(absent))) << absent;
    EXPECT_EQ(record.size(), 21);

    // The spy is made after the first look-up, so it counts only writes caused by the second one.
    QSignalSpy writes(&standard(), &platform::DefaultsDomain::changed);
    EXPECT_EQ(prefs().preference(d), first);
    EXPECT_EQ(writes.count(), 0);
}

TEST_F(DisplayPreferencesTest, StoredRecordsAreWrittenCompactWithoutWhitespace)
{
    Display d = display(2);
    prefs().preference(d);
    const QByteArray bytes = standard().storedObject(preferencesKey).toByteArray();
    // Checks the stored bytes themselves, not a re-serialisation, so any whitespace the store
    // writes would show here.
    EXPECT_TRUE(bytes.startsWith("[{")) << bytes.constData();
    EXPECT_FALSE(bytes.contains(' ')) << bytes.constData();
    EXPECT_FALSE(bytes.contains('\n'));
}

TEST_F(DisplayPreferencesTest, EmptyStoreIsInitialisedToAnEmptyArray)
{
    // With nothing stored, loading returns an engaged but empty list and also writes "[]" under
    // the key.
    const auto list = prefs().loadPreferences();
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->empty());
    EXPECT_EQ(standard().storedObject(preferencesKey).toByteArray(), QByteArray("[]"));
}

TEST_F(DisplayPreferencesTest, SavingReplacesByUUIDMovesToTheEndAndAnnounces)
{
    QSignalSpy announced(&store, &DisplayStore::objectWillChange);
    Display a = display(2), b = display(3);
    auto pa = *prefs().preference(a);
    auto pb = *prefs().preference(b);
    // Making records by look-up announces nothing; only save emits objectWillChange.
    EXPECT_EQ(announced.count(), 0);
    EXPECT_EQ(storedUUIDs(), (QStringList{pa.cfuuid, pb.cfuuid}));

    pa.displayName = QStringLiteral("Left");
    // Saving replaces the record with the same cfuuid and moves it to the end, so the order [a, b]
    // becomes [b, a].
    prefs().save(pa);
    EXPECT_EQ(announced.count(), 1);
    EXPECT_EQ(storedUUIDs(), (QStringList{pb.cfuuid, pa.cfuuid}));
    EXPECT_EQ(prefs().preference(a)->displayName, QStringLiteral("Left"));

    // A record whose UUID belongs to no known display is still appended on save.
    DisplayPreference unknown = DisplayPreference::makeNew(QStringLiteral("0"), QStringLiteral("Ghost"), DisplayType::software);
    prefs().save(unknown);
    EXPECT_EQ(storedUUIDs(), (QStringList{pb.cfuuid, pa.cfuuid, QStringLiteral("0")}));
}

TEST_F(DisplayPreferencesTest, AHandedOutRecordIsTheCallersOwnCopy)
{
    Display a = display(2);
    // The look-up hands back a value, so changing it leaves the store untouched until the value is
    // saved.
    auto p = *prefs().preference(a);
    p.showsVolumeControl = false;
    EXPECT_TRUE(prefs().preference(a)->showsVolumeControl);
}

TEST_F(DisplayPreferencesTest, FixtureWithABadRecordKeepsItThroughReadsAndSaves)
{
    storeArray(fixture);
    const QJsonObject badBefore = QJsonDocument::fromJson(fixture).array().at(1).toObject();

    // Of the three fixture records, the second fails to decode because of its volume mode, so only
    // two come back, in stored order.
    const auto list = prefs().loadPreferences();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    const DisplayPreference& dell = list->at(0);
    EXPECT_EQ(dell.preferredControlMode, DisplayType::lgSmart);
    EXPECT_EQ(dell.keyboardBrightnessChangeIncrement, 10);
    // Keys absent from the stored record read as unset or false rather than failing.
    EXPECT_FALSE(dell.keyboardContrastChangeIncrement);
    EXPECT_FALSE(dell.isControlledByKeyboardShortcuts);
    EXPECT_EQ(dell.syncOffsetForBrightnessMax, 0.8);
    ASSERT_TRUE(dell.lgSmartConnectionInfo);
    EXPECT_EQ(dell.lgSmartConnectionInfo->clientKey, QStringLiteral("secret-client-key-1"));
    ASSERT_TRUE(dell.cachedReferenceModes);
    // uniqueID is stored as base64 text and read back as raw bytes.
    EXPECT_EQ(dell.cachedReferenceModes->at(0).uniqueID, QByteArray("\x01\x02\x03"));
    const DisplayPreference& aoc = list->at(1);
    // The stored 60.0 reads back as 60 in this field.
    EXPECT_EQ(aoc.lastKnownSoftwareControlBrightness, 60);

    // Saving one record rewrites the array: the undecodable one stays exactly as it was.
    DisplayPreference changed = aoc;
    changed.displayName = QStringLiteral("Kitchen");
    // Saving rewrites the whole array: the bad record keeps index 1 byte for byte, and the saved
    // record moves to the end.
    prefs().save(changed);
    QJsonArray after = storedArray();
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after.at(1).toObject(), badBefore);
    EXPECT_EQ(after.at(2).toObject().value(QStringLiteral("displayName")).toString(), QStringLiteral("Kitchen"));
    // Keys no longer read disappear at the next write; missing optional keys stay missing.
    EXPECT_FALSE(after.at(2).toObject().contains(QStringLiteral("retiredKey")));
    EXPECT_FALSE(after.at(2).toObject().contains(QStringLiteral("keyboardBrightnessChangeIncrement")));

    // The display whose record is bad gets a working record of its own; the bad one is still kept.
    Display lg = display(3, QStringLiteral("LG HDR 4K"));
    // Because the bad record cannot be used, display 3 gets a new record of its own, making four
    // stored records.
    const auto fresh = prefs().preference(lg);
    ASSERT_TRUE(fresh);
    // The new record does not take over the undecodable record's pairing.
    EXPECT_FALSE(fresh->samsungSmartConnectionInfo);
    after = storedArray();
    ASSERT_EQ(after.size(), 4);
    EXPECT_EQ(after.at(1).toObject(), badBefore);
}

TEST_F(DisplayPreferencesTest, DataThatIsNotAnArrayIsSetAsideNotOverwritten)
{
    // Three kinds of unreadable value: invalid JSON, a JSON object instead of an array, and a
    // string rather than bytes holding "[]".
    const std::vector<QVariant> unreadable{QByteArray("{not json"), QByteArray("{\"cfuuid\": \"X\"}"),
                                           QStringLiteral("[]")};
    for (const QVariant& stored : unreadable) {
        // Resets the defaults for each value, so one round's set-aside copy cannot satisfy the
        // next round's check.
        CleanDefaultsTest::SetUp();
        standard().setObject(preferencesKey, stored);
        // Reading treats the value as no records and leaves it as it was.
        EXPECT_TRUE(prefs().loadPreferences()->empty());
        EXPECT_EQ(standard().storedObject(preferencesKey), stored) << "reading must not write";

        Display d = display(2);
        // The first write stores a new array holding one record and moves the old value under a
        // key that starts with unreadableKeyPrefix.
        ASSERT_TRUE(prefs().preference(d));
        EXPECT_EQ(storedArray().size(), 1);
        bool kept = false;
        // Keys are listed by parsing the settings file itself as a JSON object.
        QFile file(standard().filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject doc = QJsonDocument::fromJson(file.readAll()).object();
        for (const QString& key : doc.keys())
            if (key.startsWith(DisplayPreferencesStore::unreadableKeyPrefix()))
                kept = standard().storedObject(key) == stored;
        EXPECT_TRUE(kept) << stored.toString().toStdString();
    }
}

TEST_F(DisplayPreferencesTest, RecordsFailingToDecode)
{
    const QJsonObject good = QJsonDocument::fromJson(fixture).array().at(0).toObject();
    struct Case {
        const char* what;
        std::function<void(QJsonObject&)> edit;
    };
    // Each case changes one field of a decodable record; decoding must then fail and set a
    // non-empty error. Types are strict: 1 for a boolean, 2.5 for an integer and "0" for a number
    // are all rejected.
    const std::vector<Case> cases{
        {"missing cfuuid", [](QJsonObject& o) { o.remove(QStringLiteral("cfuuid")); }},
        {"missing showsVolumeControl", [](QJsonObject& o) { o.remove(QStringLiteral("showsVolumeControl")); }},
        {"unknown control mode", [](QJsonObject& o) { o.insert(QStringLiteral("preferredControlMode"), QStringLiteral("hdmi")); }},
        {"Boolean as number", [](QJsonObject& o) { o.insert(QStringLiteral("showsBrightnessControl"), 1); }},
        {"increment with fraction", [](QJsonObject& o) { o.insert(QStringLiteral("keyboardBrightnessChangeIncrement"), 2.5); }},
        {"offset as text", [](QJsonObject& o) { o.insert(QStringLiteral("syncOffsetForVolumeMin"), QStringLiteral("0")); }},
        {"pairing without key", [](QJsonObject& o) {
             o.insert(QStringLiteral("lgSmartConnectionInfo"), QJsonObject{{QStringLiteral("ipAddress"), QStringLiteral("127.0.0.1")}});
         }},
        {"mode without index", [](QJsonObject& o) {
             o.insert(QStringLiteral("cachedReferenceModes"), QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("P3")}}});
         }},
    };
    // The unedited record decodes, so each failure below is caused by its edit alone.
    ASSERT_TRUE(DisplayPreference::fromJson(good));
    for (const Case& c : cases) {
        QJsonObject record = good;
        c.edit(record);
        QString error;
        EXPECT_FALSE(DisplayPreference::fromJson(record, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
    // Null optional values read as none.
    QJsonObject withNull = good;
    // A null value for an optional key reads as unset instead of failing to decode.
    withNull.insert(QStringLiteral("volumeControlMode"), QJsonValue::Null);
    withNull.insert(QStringLiteral("lgSmartConnectionInfo"), QJsonValue::Null);
    const auto p = DisplayPreference::fromJson(withNull);
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->volumeControlMode);
    EXPECT_FALSE(p->lgSmartConnectionInfo);
}

TEST_F(DisplayPreferencesTest, PairingSecretsNeverReachTheLog)
{
    // Static because the handler has to be a capture-less lambda to convert to the function
    // pointer qInstallMessageHandler takes.
    static QStringList messages;
    messages.clear();
    const auto previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { messages.append(message); });
    // A problem is reported once per process: a UUID of this run's own for display 3 makes this one new.
    const QByteArray uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
    // Display 3 gets the fresh UUID, and the fixture's undecodable record, which carries a token
    // secret, is rewritten to the same UUID so that reading it produces the report.
    testing_support::useMachine(R"({"architecture": "arm64", "displays": [{"id": 3, "vendor": 7789, "model": 30470, "uuid": ")"
                                + uuid + R"("}]})");
    storeArray(QByteArray(fixture).replace("C41A0E6D-93B2-4F58-A7D9-2E6B8F03C15A", uuid));
    prefs().loadPreferences();
    Display d = display(3);
    prefs().preference(d);
    // The previous handler is restored before any assertion can end the test early.
    qInstallMessageHandler(previous);

    ASSERT_TRUE(messages.join(QLatin1Char('\n')).contains(QString::fromLatin1(uuid))) << "the bad record should be reported";
    for (const QString& m : messages) {
        // No captured message may contain any of the fixture's "secret-" values.
        EXPECT_FALSE(m.contains(QStringLiteral("secret-"))) << m.toStdString();
    }
}

TEST_F(DisplayPreferencesTest, ReferenceModeCacheWritesOnlyChangesToExistingRecords)
{
    // One mode has every field set; the other leaves both optional fields unset.
    const std::vector<DisplayReferenceMode> modes{{QStringLiteral("sRGB"), QStringLiteral("Web"), QByteArray("\x01"), 1},
                                                  {QStringLiteral("P3"), std::nullopt, std::nullopt, 2}};
    const QString uuid = QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34");
    QSignalSpy writes(&standard(), &platform::DefaultsDomain::changed);
    QSignalSpy announced(&store, &DisplayStore::objectWillChange);

    // There is no record for this UUID yet, so caching does not make one.
    prefs().cacheReferenceModes(uuid, true, modes);
    EXPECT_EQ(storedArray().size(), 0) << "never makes a record";

    Display other = display(3);
    Display d = display(2);
    prefs().preference(d);
    prefs().preference(other);
    // Clears the writes caused by the two look-ups, so only the caching calls are counted.
    writes.clear();

    // Trace of the counts: the first cache writes (1), the same call again writes nothing (1), a
    // changed support flag writes (2), and an empty list writes (3). objectWillChange is never
    // emitted by caching.
    prefs().cacheReferenceModes(uuid, true, modes);
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(storedUUIDs().last(), uuid) << "the updated record moves to the end";
    prefs().cacheReferenceModes(uuid, true, modes);
    EXPECT_EQ(writes.count(), 1);
    prefs().cacheReferenceModes(uuid, false, modes);
    EXPECT_EQ(writes.count(), 2);
    prefs().cacheReferenceModes(uuid, false, {});
    EXPECT_EQ(writes.count(), 3);
    EXPECT_EQ(announced.count(), 0);

    const auto p = prefs().preference(d);
    EXPECT_EQ(p->supportsReferenceModes, false);
    ASSERT_TRUE(p->cachedReferenceModes);
    EXPECT_TRUE(p->cachedReferenceModes->empty());
    // An empty list is stored as an empty array rather than omitted, so it reads back as cached
    // but empty, not as never cached.
    EXPECT_TRUE(storedArray().last().toObject().value(QStringLiteral("cachedReferenceModes")).isArray());
}

TEST_F(DisplayPreferencesTest, WritersInSeveralProcessesLoseNoRecord)
{
    std::vector<std::unique_ptr<QProcess>> writers;
    // Each writer is started with a UUID prefix (W0 to W2) and a count of 20.
    for (int w = 0; w < 3; ++w) {
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral(PREFERENCES_WRITER), {QStringLiteral("W%1").arg(w), QStringLiteral("20")});
        writers.push_back(std::move(process));
    }
    // This process saves 20 records of its own while the writers run; 3 × 20 + 20 gives the 80
    // records expected at the end.
    for (int i = 0; i < 20; ++i)
        prefs().save(DisplayPreference::makeNew(QStringLiteral("T-%1").arg(i), QStringLiteral("Here"), DisplayType::software));
    for (auto& process : writers) {
        ASSERT_TRUE(process->waitForFinished(30000));
        EXPECT_EQ(process->exitCode(), 0);
    }
    EXPECT_EQ(prefs().loadPreferences()->size(), 80u);
}

// Reads come from memory, yet never from an old copy: what another process stored is seen by the next
// read (no event loop turn needed), and what this process saved by the next read after it.
TEST_F(DisplayPreferencesTest, ReadsSeeTheLatestWriteOfThisAndOtherProcesses)
{
    // ASSERT inside this lambda returns only from the lambda, not from the test.
    const auto writeFromAnotherProcess = [](const QString& prefix) {
        QProcess writer;
        writer.start(QStringLiteral(PREFERENCES_WRITER), {prefix, QStringLiteral("2")});
        ASSERT_TRUE(writer.waitForFinished(30000));
        ASSERT_EQ(writer.exitCode(), 0);
    };
    // Collects every name stored under the UUID, so a duplicated record would show up as two
    // entries.
    const auto namesOf = [this](const QString& uuid) {
        QStringList names;
        // Held here: a loop over `*loadPreferences()` would read a list already gone.
        const auto stored = prefs().loadPreferences();
        for (const DisplayPreference& p : stored.value())
            if (p.cfuuid == uuid)
                names.append(p.displayName);
        return names;
    };

    const Display dell = display(2);
    ASSERT_TRUE(prefs().preference(dell));
    writeFromAnotherProcess(QStringLiteral("W"));
    // With a count of 2, the writer stores W-0 and W-1, each named "Writer".
    EXPECT_EQ(namesOf(QStringLiteral("W-0")), QStringList{QStringLiteral("Writer")});
    EXPECT_EQ(namesOf(QStringLiteral("W-1")), QStringList{QStringLiteral("Writer")});

    DisplayPreference mine = *prefs().preference(dell);
    mine.displayName = QStringLiteral("Desk");
    prefs().save(mine);
    EXPECT_EQ(prefs().preference(dell)->displayName, QStringLiteral("Desk"));
    DisplayPreference theirs = DisplayPreference::makeNew(QStringLiteral("W-0"), QStringLiteral("Writer"), DisplayType::external);
    theirs.displayName = QStringLiteral("Renamed here");
    // A record made here under the writer's UUID replaces the writer's record instead of being
    // added beside it.
    prefs().save(theirs);
    EXPECT_EQ(namesOf(QStringLiteral("W-0")), QStringList{QStringLiteral("Renamed here")});

    // The other process writes the record again: its version is what the next read gives.
    writeFromAnotherProcess(QStringLiteral("W"));
    // The writer's second run wins for W-0, while this process's change to display 2's record
    // stays.
    EXPECT_EQ(namesOf(QStringLiteral("W-0")), QStringList{QStringLiteral("Writer")});
    EXPECT_EQ(prefs().preference(dell)->displayName, QStringLiteral("Desk"));
}

// A settings file that cannot be read for a while still answers with the records last read.
TEST_F(DisplayPreferencesTest, AFileThatCannotBeReadKeepsTheLastGoodCopy)
{
    const Display dell = display(2);
    DisplayPreference record = *prefs().preference(dell);
    record.displayName = QStringLiteral("Desk");
    prefs().save(record);

    const QByteArray path = QFile::encodeName(standard().filePath());
    // Mode 0 makes the file unreadable to anyone but a user that ignores permissions.
    ASSERT_EQ(::chmod(path.constData(), 0), 0);
    // The checks run as an ordinary user, and the call reports whether permissions applied to them
    // at all.
    const bool applies = testing_support::asOrdinaryUser(standard().filePath(), [&] {
        EXPECT_EQ(prefs().preference(dell)->displayName, QStringLiteral("Desk"));
        EXPECT_EQ(prefs().loadPreferences()->size(), 1u);
    });
    // Permissions are restored before a possible skip, so the rest of the test and later tests can
    // use the file.
    ASSERT_EQ(::chmod(path.constData(), 0600), 0);
    if (!applies)
        GTEST_SKIP() << "file permissions do not apply to this test's threads";
    EXPECT_EQ(prefs().preference(dell)->displayName, QStringLiteral("Desk"));
}

// Saving what is stored already, and looking records up, leave the file as it is. (Each write puts a
// new file in the old one's place, so the file's inode tells whether anything was written.)
TEST_F(DisplayPreferencesTest, NothingIsWrittenWhenNothingChanges)
{
    const auto inode = [this] {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(standard().filePath()).constData(), &st), 0);
        return st.st_ino;
    };
    const Display dell = display(2);
    const DisplayPreference record = *prefs().preference(dell);
    // The inode is taken after the first look-up has made and written the record.
    const ino_t made = inode();
    prefs().save(record);
    prefs().preference(dell);
    prefs().loadPreferences();
    EXPECT_EQ(inode(), made);

    // The record had no cached modes, so caching an empty list is a change and replaces the file.
    prefs().cacheReferenceModes(record.cfuuid, true, {});
    const ino_t cached = inode();
    EXPECT_NE(cached, made) << "a change is written";
    // Repeating the same cache and saving the unchanged record must leave the replaced file in
    // place.
    prefs().cacheReferenceModes(record.cfuuid, true, {});
    prefs().save(*prefs().preference(dell));
    EXPECT_EQ(inode(), cached);
}

TEST_F(DisplayPreferencesTest, EveryUnreadableVersionIsKept)
{
    const std::vector<QByteArray> broken{"{ broken copy 1", "{ broken copy 2"};
    // Each broken value is stored and then overwritten by a save, which has to set it aside under
    // a key of its own without replacing the copy kept before.
    for (const QByteArray& bytes : broken) {
        storeArray(bytes);
        prefs().save(DisplayPreference::makeNew(QStringLiteral("A"), QStringLiteral("A"), DisplayType::external));
    }
    QFile file(standard().filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject doc = QJsonDocument::fromJson(file.readAll()).object();
    QList<QByteArray> kept;
    for (const QString& key : doc.keys())
        if (key.startsWith(DisplayPreferencesStore::unreadableKeyPrefix()))
            kept.append(standard().storedObject(key).toByteArray());
    // Sorted because the order of the keys in the file says nothing about the order in which the
    // copies were kept.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (QList<QByteArray>{broken[0], broken[1]}));
}

TEST_F(DisplayPreferencesTest, SmartPairingsKeepTheirCertificateAndNoSecretInTheRecord)
{
    DisplayPreference p = DisplayPreference::makeNew(QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34"),
                                                     QStringLiteral("TV"), DisplayType::lgSmart);
    p.lgSmartConnectionInfo = LGSmartConnectionInfo();
    p.lgSmartConnectionInfo->ipAddress = QStringLiteral("127.0.0.9");
    p.lgSmartConnectionInfo->certificateSHA256 = QStringLiteral("ab12");
    // The pairing round-trips with its address and certificate, while its client key comes back
    // empty because it is not written into the record.
    const auto back = DisplayPreference::fromJson(p.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->lgSmartConnectionInfo, p.lgSmartConnectionInfo);
    EXPECT_EQ(back->lgSmartConnectionInfo->clientKey, QString());

    // A record written before keys were kept apart still holds its own.
    p.lgSmartConnectionInfo->clientKey = QStringLiteral("older");
    // A client key that the record itself holds is still read back.
    EXPECT_EQ(DisplayPreference::fromJson(p.toJson())->lgSmartConnectionInfo->clientKey, QStringLiteral("older"));

    // The Samsung token likewise.
    p.samsungSmartConnectionInfo = SamsungSmartConnectionInfo{QStringLiteral("127.0.0.8"), QString(), QStringLiteral("cd34")};
    const auto samsung = DisplayPreference::fromJson(p.toJson());
    ASSERT_TRUE(samsung);
    EXPECT_EQ(samsung->samsungSmartConnectionInfo, p.samsungSmartConnectionInfo);
    p.samsungSmartConnectionInfo->token = QStringLiteral("4242");
    EXPECT_EQ(DisplayPreference::fromJson(p.toJson())->samsungSmartConnectionInfo->token, QStringLiteral("4242"));
}

TEST_F(DisplayPreferencesTest, DisplaysWithoutAUUIDNeverShareARecordAndTheirOldRecordStaysReadable)
{
    QTemporaryDir dir;
    // A file-only secret store in a temporary directory is installed as the shared one; Restore
    // removes it when the scope ends, including after an early return from a failed assertion.
    platform::SecretStore secrets(platform::SecretStore::Backend::fileOnly, dir.path());
    platform::SecretStore::setSharedForTesting(&secrets);
    struct Restore {
        ~Restore() { platform::SecretStore::setSharedForTesting(nullptr); }
    } restore;
    // Displays 5 and 6 have the same vendor and model and no serial, so they end up with the same
    // displayUUID; display 7 has a serial.
    testing_support::useMachine(R"({"architecture": "arm64", "displays": [
        {"id": 5, "vendor": 7789, "model": 30470}, {"id": 6, "vendor": 7789, "model": 30470},
        {"id": 7, "vendor": 4268, "model": 41350, "serial": 809058892}]})");
    // As stored before: one record under "0" that both sets shared, paired with an LG set whose key is kept
    // apart, and one under the third display's serial number.
    DisplayPreference shared = DisplayPreference::makeNew(QStringLiteral("0"), QStringLiteral("Bedroom TV"), DisplayType::lgSmart);
    // The record's client key is empty; the key itself is stored in the secret store under the
    // account for "0" below.
    shared.lgSmartConnectionInfo = LGSmartConnectionInfo{QStringLiteral("127.0.0.9"), QString(), std::nullopt};
    DisplayPreference serial = DisplayPreference::makeNew(QStringLiteral("809058892"), QStringLiteral("DELL"), DisplayType::external);
    serial.displayName = QStringLiteral("Desk");
    storeArray(QJsonDocument(QJsonArray{shared.toJson(), serial.toJson()}).toJson(QJsonDocument::Compact));
    secrets.store(lgClientKeyAccount(QStringLiteral("0")), QStringLiteral("kept-apart"));

    Display bedroom = display(5, QStringLiteral("LG TV")), kitchen = display(6, QStringLiteral("LG TV SSCR2"));
    Display desk = display(7, QStringLiteral("DELL U2720Q"));
    ASSERT_EQ(bedroom.displayUUID(), kitchen.displayUUID()) << "both stand in with serial 0";

    // A read-only look-up sees the old record and writes nothing.
    {
        // Inside the read-only scope, the look-up finds the old record but writes nothing.
        DisplayPreferencesStore::ReadOnlyScope readOnly;
        EXPECT_EQ(prefs().preference(bedroom)->displayName, QStringLiteral("Bedroom TV"));
    }
    EXPECT_EQ(storedUUIDs(), (QStringList{QStringLiteral("0"), QStringLiteral("809058892")}));

    // The first display to look its record up takes the old one over, its pairing key with it.
    const auto first = prefs().preference(bedroom);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->displayName, QStringLiteral("Bedroom TV"));
    // The record is re-keyed under the display's preferenceKey, which is not the UUID it shares
    // with the kitchen set.
    EXPECT_EQ(first->cfuuid, bedroom.preferenceKey());
    // The secret moves to the new key's account, and the old account no longer holds it.
    EXPECT_EQ(secrets.lookup(lgClientKeyAccount(first->cfuuid)), QStringLiteral("kept-apart"));
    EXPECT_FALSE(secrets.lookup(lgClientKeyAccount(QStringLiteral("0"))));

    // The other gets a record of its own, with its own name and no pairing.
    const auto second = prefs().preference(kitchen);
    ASSERT_TRUE(second);
    EXPECT_NE(second->cfuuid, first->cfuuid);
    EXPECT_EQ(second->displayName, QStringLiteral("LG TV SSCR2"));
    EXPECT_FALSE(second->lgSmartConnectionInfo);

    // Renaming one leaves the other as it was.
    DisplayPreference renamed = *first;
    renamed.displayName = QStringLiteral("Guest TV");
    prefs().save(renamed);
    EXPECT_EQ(prefs().preference(kitchen)->displayName, QStringLiteral("LG TV SSCR2"));
    EXPECT_EQ(prefs().preference(bedroom)->displayName, QStringLiteral("Guest TV"));

    // A display keyed by its serial number finds the record it had.
    EXPECT_EQ(prefs().preference(desk)->displayName, QStringLiteral("Desk"));
    // Three records remain, the taken-over one, the kitchen's new one and the serial one, so the
    // record under "0" was not kept alongside them.
    EXPECT_EQ(prefs().loadPreferences()->size(), 3u);
}
