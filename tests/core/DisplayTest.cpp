/*
 * Tests the Display model against the RecordingCoreTest fixture, whose `store` records each
 * control write with the sync flag and whose `ultraBright` records each extra-brightness level
 * sent, so a test can check what a setter hands on without any hardware. The tests cover the
 * setter write path and the willChange signal, the extra-brightness step and its saved preference,
 * the JSON encode and decode round trip, and UUID and preference-key derivation on a simulated
 * machine. They also cover sync state, the control mode taken from the preference record, and
 * virtual or AirPlay detection.
 */
#include "TestSupport.h"

#include "core/Display.h"
#include "core/DisplayPreferences.h"
#include "core/TelemetryStore.h"

#include <QJsonDocument>
#include <QSignalSpy>

using testing_support::RecordingCoreTest;
using testing_support::RecordingDisplayStore;
using testing_support::useMachine;

namespace {

// Display id 2 appears in every expected write below; the three trailing numbers are the starting
// control values, which tests either keep or replace through setInitialValues.
DisplayPtr dell()
{
    return std::make_shared<Display>(2, QStringLiteral("DELL U2720Q"), DisplayType::external, QStringLiteral("Apple M2 Pro"),
                                     50, 70, 30);
}

class DisplayModelTest : public RecordingCoreTest {};

} // namespace

// Each recorded write is {control, display id, value, sync flag}, and it is kept in call order;
// the flag copies store.isSyncInProgress as it stands when the setter runs.
TEST_F(DisplayModelTest, AssigningControlsHandsThemToTheWritePathWithTheSyncFlag)
{
    DisplayPtr d = dell();
    QSignalSpy willChange(d.get(), &Display::willChange);
    d->setBrightness(42);
    // Turning the flag on here, after the brightness call, is why only the contrast write and the
    // first volume write carry true.
    store.isSyncInProgress = true;
    d->setContrast(60);
    d->setVolume(10);
    // Assigning the same value still asks for the write: the monitor may have drifted.
    store.isSyncInProgress = false;
    d->setVolume(10);

    const std::vector<RecordingDisplayStore::Write> expected{
        {ControlType::brightness, 2, 42, false},
        {ControlType::contrast, 2, 60, true},
        {ControlType::volume, 2, 10, true},
        {ControlType::volume, 2, 10, false},
    };
    EXPECT_EQ(store.writes, expected);
    EXPECT_EQ(d->brightness(), 42);
    EXPECT_EQ(d->contrast(), 60);
    // Four setter calls give four willChange emissions, including the repeated volume value.
    EXPECT_EQ(willChange.count(), 4);
}

// setInitialValues(100, 70, 30, 40) starts brightness at full with level 40; writing 100 again
// leaves the level alone and sends nothing down the extra-brightness path.
TEST_F(DisplayModelTest, LoweringBrightnessBelowFullTurnsExtraBrightnessOffAndRemembersIt)
{
    DisplayPtr d = dell();
    d->setInitialValues(100, 70, 30, 40);

    d->setBrightness(100);
    EXPECT_EQ(d->xdrBrightness(), 40);
    EXPECT_TRUE(ultraBright.levels.empty());

    // Dropping from 100 to 99 sends the normal brightness write, sets the level to 0, sends (2, 0)
    // once, and saves 0 as the last known level in the display's preference record.
    d->setBrightness(99);
    EXPECT_EQ(store.writes.back(), (RecordingDisplayStore::Write{ControlType::brightness, 2, 99, false}));
    EXPECT_EQ(d->xdrBrightness(), 0);
    ASSERT_EQ(ultraBright.levels.size(), 1u);
    EXPECT_EQ(ultraBright.levels[0], std::make_pair(uint32_t(2), 0));
    const auto preference = DisplayPreferencesStore::shared().preference(*d);
    ASSERT_TRUE(preference);
    EXPECT_EQ(preference->lastKnownUltrabrightBrightness, 0);
}

// setXdrBrightness both sends the level and saves it to the preference record.
TEST_F(DisplayModelTest, ExtraBrightnessStepRemembersTheLevelAndSkipsAnUnchangedOne)
{
    DisplayPtr d = dell();
    d->setXdrBrightness(60);
    EXPECT_EQ(ultraBright.levels, (std::vector<std::pair<uint32_t, int>>{{2, 60}}));
    EXPECT_EQ(DisplayPreferencesStore::shared().preference(*d)->lastKnownUltrabrightBrightness, 60);
    // The level never goes through the control write path.
    EXPECT_TRUE(store.writes.empty());

    // The stored preferences are snapshotted so the test can prove that xdrBrightnessDidSet with
    // the unchanged value 60 neither sends a second level nor saves again.
    const QVariant before = standard().storedObject(QStringLiteral("com_quenmark_lumivo_display_preferences"));
    d->xdrBrightnessDidSet(60);
    EXPECT_EQ(ultraBright.levels.size(), 1u);
    EXPECT_EQ(standard().storedObject(QStringLiteral("com_quenmark_lumivo_display_preferences")), before);
}

TEST_F(DisplayModelTest, EncodesThePublishedFieldsUnderTheirKeys)
{
    DisplayPtr d = dell();
    d->setInitialValues(100, 70, 30, 25);
    const QJsonObject json = d->encode();
    // QJsonObject keeps its keys sorted, so this list is alphabetical rather than in encode order.
    EXPECT_EQ(json.keys(), (QStringList{QStringLiteral("brightness"), QStringLiteral("contrast"), QStringLiteral("gpu"),
                                        QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("type"),
                                        QStringLiteral("volume"), QStringLiteral("xdrBrightness")}));
    EXPECT_EQ(json.value(QStringLiteral("id")).toInteger(), 2);
    // The type is encoded as its raw text, the same text DisplayTypes::rawValue produces.
    EXPECT_EQ(json.value(QStringLiteral("type")).toString(), QStringLiteral("external"));
    EXPECT_EQ(json.value(QStringLiteral("xdrBrightness")).toInteger(), 25);

    // Decoding the encoded object and encoding again must give the same JSON, field for field.
    auto back = Display::decode(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->encode(), json);
}

TEST_F(DisplayModelTest, DecodingReadsRequiredKeysAndToleratesAMissingLevel)
{
    // The base object holds every required key but no xdrBrightness, so each case changes exactly
    // one thing from a valid input.
    const QJsonObject base = QJsonDocument::fromJson(R"({"id": 7, "name": "Side", "type": "software", "gpu": "Unknown",
        "brightness": 80, "contrast": 50, "volume": 20})")
                                 .object();
    struct Case {
        const char* what;
        std::function<void(QJsonObject&)> edit;
        bool decodes;
        int level;
    };
    // A missing or non-numeric level decodes with level 0 and unknown keys are ignored; an unknown
    // type, a missing name, brightness given as text or a negative id all fail.
    const std::vector<Case> cases{
        {"no level", [](QJsonObject&) {}, true, 0},
        {"level", [](QJsonObject& o) { o.insert(QStringLiteral("xdrBrightness"), 35); }, true, 35},
        {"level not a number", [](QJsonObject& o) { o.insert(QStringLiteral("xdrBrightness"), QStringLiteral("high")); }, true, 0},
        {"unknown key ignored", [](QJsonObject& o) { o.insert(QStringLiteral("extra"), true); }, true, 0},
        {"unknown type", [](QJsonObject& o) { o.insert(QStringLiteral("type"), QStringLiteral("hdmi")); }, false, 0},
        {"missing name", [](QJsonObject& o) { o.remove(QStringLiteral("name")); }, false, 0},
        {"brightness as text", [](QJsonObject& o) { o.insert(QStringLiteral("brightness"), QStringLiteral("80")); }, false, 0},
        {"negative id", [](QJsonObject& o) { o.insert(QStringLiteral("id"), -1); }, false, 0},
    };
    for (const Case& c : cases) {
        QJsonObject json = base;
        c.edit(json);
        QString error;
        auto d = Display::decode(json, &error);
        // The ASSERT stops the loop at the first case that decodes when it should not, or the
        // other way round, and prints the decode error.
        ASSERT_EQ(bool(d), c.decodes) << c.what << ": " << error.toStdString();
        if (!d) {
            // A failed decode must always explain itself through the error text.
            EXPECT_FALSE(error.isEmpty()) << c.what;
            continue;
        }
        EXPECT_EQ(d->xdrBrightness(), c.level) << c.what;
        // Decoded displays get maxima of 100, no input source and no smart-display controller,
        // whatever the JSON holds.
        EXPECT_EQ(d->maxBrightess, 100);
        EXPECT_EQ(d->maxContrast, 100);
        EXPECT_EQ(d->maxVolume, 100);
        EXPECT_FALSE(d->inputSource);
        EXPECT_FALSE(d->samsungController());
    }
    // Decoding writes nothing to any display.
    EXPECT_TRUE(store.writes.empty());
    EXPECT_TRUE(ultraBright.levels.empty());
}

TEST_F(DisplayModelTest, UuidIsUpperCaseTextOrTheSerialNumberWhenNoneCanBeMade)
{
    // Display 1 has a UUID, display 2 only a serial number, and displays 3 and 4 have neither.
    useMachine(R"({"displays": [
        {"id": 1, "uuid": "9e3f52b1-7a4c-4d11-8e2b-5c0d6f1a7b34"},
        {"id": 2, "serial": 809058892},
        {"id": 3},
        {"id": 4}
    ]})");
    std::vector<QString> sent;
    // The sink collects telemetry event names, leaving out launch events, so the test can count
    // the fallbacks taken.
    TelemetryStore::shared().setSink([&](const QString& s, const TelemetryStore::Parameters&) {
        if (s != QLatin1String("launch"))
            sent.push_back(s);
    });

    const auto uuidOf = [](uint32_t id) {
        return Display(id, QStringLiteral("X"), DisplayType::external, QStringLiteral("Unknown"), 0, 0, 0).displayUUID();
    };
    // A UUID is returned as upper-case text and sends no event.
    EXPECT_EQ(uuidOf(1), QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34"));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(uuidOf(2), QStringLiteral("809058892"));
    EXPECT_EQ(uuidOf(3), QStringLiteral("0"));
    // One event each for the serial fallback on display 2 and the "0" fallback on display 3; the
    // serial one comes first.
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent.front(), QStringLiteral("uuid_get_failure_but_valid_serial_number"));

    // Two displays without UUID or serial share the UUID text, but never a preference record.
    Display a(3, QStringLiteral("A"), DisplayType::software, QStringLiteral("Unknown"), 0, 0, 0);
    Display b(4, QStringLiteral("B"), DisplayType::software, QStringLiteral("Unknown"), 0, 0, 0);
    EXPECT_EQ(a.displayUUID(), b.displayUUID());
    // Both displays have the UUID text "0", yet they get different preference keys, so their
    // records stay apart and the store holds two.
    EXPECT_NE(a.preferenceKey(), b.preferenceKey());
    EXPECT_EQ(DisplayPreferencesStore::shared().preference(a)->displayName, QStringLiteral("A"));
    EXPECT_EQ(DisplayPreferencesStore::shared().preference(b)->displayName, QStringLiteral("B"));
    EXPECT_EQ(DisplayPreferencesStore::shared().loadPreferences()->size(), 2u);
    // A display with a UUID files its record under it.
    Display c(1, QStringLiteral("C"), DisplayType::external, QStringLiteral("Unknown"), 0, 0, 0);
    EXPECT_EQ(c.preferenceKey(), c.displayUUID());

    // The sink captures the local `sent` by reference, so it is cleared before the vector goes out
    // of scope.
    TelemetryStore::shared().setSink(nullptr);
}

TEST_F(DisplayModelTest, SyncStateComparesIdentifiersNotObjects)
{
    DisplayPtr d = dell();
    EXPECT_EQ(d->syncState(), DisplaySyncState::none);
    // A fresh object with the same id counts as the synced display, because syncState compares ids
    // and not pointers.
    store.setSyncedDisplay(dell()); // a rebuilt object of the same display
    EXPECT_EQ(d->syncState(), DisplaySyncState::syncHost);
    store.setSyncedDisplay(std::make_shared<Display>(1, QStringLiteral("Built-in Display"), DisplayType::internal,
                                                     QStringLiteral("Apple M2 Pro"), 50, 50, 50));
    EXPECT_EQ(d->syncState(), DisplaySyncState::syncClient);
}

TEST_F(DisplayModelTest, EffectiveControlModeFollowsThePreferenceRecord)
{
    DisplayPtr d = dell();
    EXPECT_EQ(d->effectiveControlMode(), DisplayType::external);
    EXPECT_FALSE(d->usesNativeBrightness());
    auto preference = DisplayPreferencesStore::shared().preference(*d);
    // Saving a record with a preferred control mode changes effectiveControlMode and
    // native-brightness use, while type() keeps the detected external type.
    preference->preferredControlMode = DisplayType::nativelySupported;
    DisplayPreferencesStore::shared().save(*preference);
    EXPECT_EQ(d->effectiveControlMode(), DisplayType::nativelySupported);
    EXPECT_TRUE(d->usesNativeBrightness());
    EXPECT_EQ(d->type(), DisplayType::external);
}

TEST_F(DisplayModelTest, VirtualOrAirPlayPrefersTheVirtualFlag)
{
    // Display 1 has the virtual flag false and AirPlay true, and display 3 has a non-boolean
    // virtual flag with AirPlay true.
    useMachine(R"({"displays": [
        {"id": 1, "info": {"kCGDisplayIsVirtualDevice": false, "kCGDisplayIsAirPlay": true}},
        {"id": 2, "info": {"kCGDisplayIsVirtualDevice": true}},
        {"id": 3, "info": {"kCGDisplayIsVirtualDevice": "yes", "kCGDisplayIsAirPlay": true}},
        {"id": 4, "info": {}},
        {"id": 5, "info": null}
    ]})");
    // A boolean virtual flag decides on its own, so display 1 is false; when the flag is not a
    // boolean, the AirPlay flag decides, so display 3 is true; empty info, null info and the
    // unknown id 99 give false.
    const std::vector<std::pair<uint32_t, bool>> cases{{1, false}, {2, true}, {3, true}, {4, false}, {5, false}, {99, false}};
    for (const auto& [id, expected] : cases)
        EXPECT_EQ(isVirtualOrAirPlayDisplay(id), expected) << id;
}
