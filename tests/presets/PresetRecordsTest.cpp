/*
 * Checks how one preset record maps to and from JSON, and how display arrangements behave as
 * geometry. Preset::fromJson parses a record, either returning a Preset or leaving a reason that
 * starts with the quoted name of the field that failed. toJson writes the record back, and
 * encodingProblem reports values JSON cannot hold. PresetDisplayRecord and DisplayArrangementItem
 * have their own JSON forms nested inside a preset. Other cases check preset equality and hashing
 * by name, the PresetNames helpers, rectanglesShareEdge with its one-point tolerance,
 * DisplayArrangement connectivity, and the choice of main display.
 */
#include "Fixtures.h"

#include "core/Display.h"
#include "presets/Preset.h"

#include <QJsonDocument>

namespace {

using preset_fixtures::object;

// Compact JSON with sorted keys, so that a difference shows.
std::string text(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace

TEST(PresetRecords, EveryFixtureRecordReadsAndWritesBackTheSameJson)
{
    const QJsonArray records = preset_fixtures::array("presets-current.json");
    // The fixture must hold exactly four records, because the next test reads them by index 0 to
    // 3.
    ASSERT_EQ(records.size(), 4);
    for (const QJsonValue& record : records) {
        QString why;
        // why receives the reason only on failure. It is streamed into the assertion message so a
        // broken fixture names its field.
        const auto preset = Preset::fromJson(record, &why);
        ASSERT_TRUE(preset) << why.toStdString();
        // Comparing serialized text means any key the round trip drops, adds or reformats shows up
        // as a visible difference.
        EXPECT_EQ(text(preset->toJson()), text(record.toObject()));
        // No fixture record may hold a value that toJson cannot represent.
        EXPECT_FALSE(preset->encodingProblem());
    }
}

TEST(PresetRecords, FieldsReadFromTheOriginalFormat)
{
    const QJsonArray records = preset_fixtures::array("presets-current.json");
    const auto quick = Preset::fromJson(records.at(0));
    ASSERT_TRUE(quick);
    // Record 0 is the old quick-preset shape: legacy, order 1, two display entries.
    EXPECT_TRUE(quick->isLegacy());
    EXPECT_EQ(quick->order, 1);
    ASSERT_EQ(quick->data.size(), 2u);
    EXPECT_EQ(quick->data[0].contrast, 60);
    EXPECT_EQ(quick->data[1].type, DisplayType::internal);
    // uuidMap keys are display ids and its values are UUID strings.
    const std::map<uint32_t, QString> map{{1, QStringLiteral("37D8832A-2D66-02CA-B9F7-8F30A301B230")},
                                          {2, QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34")}};
    EXPECT_EQ(quick->uuidMap, map);
    // Seconds since 2001-01-01 in UTC.
    EXPECT_EQ(quick->createdOnDate().toUTC().toString(Qt::ISODateWithMs), QStringLiteral("2023-10-07T14:53:34.521Z"));

    const auto focus = Preset::fromJson(records.at(1));
    ASSERT_TRUE(focus && focus->displayState);
    EXPECT_FALSE(focus->isLegacy());
    const SavedDisplayState& dell = focus->displayState->at(0);
    EXPECT_EQ(dell.inputSource, DisplayInputSource::hdmi1);
    // 3,000,000,000 is above the signed 32-bit maximum of 2,147,483,647, so this value survives
    // reading only if it never passes through a signed 32-bit int.
    EXPECT_EQ(dell.resolution, 3000000000u);
    EXPECT_EQ(dell.colorProfile->urlString, QStringLiteral("file:///usr/share/color/icc/DisplayP3.icc"));
    // uniqueID is optional bytes inside an optional referenceMode. Entry 1 has both.
    EXPECT_EQ(focus->displayState->at(1).referenceMode->uniqueID, QByteArray("\x01\x02\x03\x04"));
    // Entry 2 has a referenceMode but no uniqueID, so the two levels are absent independently.
    EXPECT_FALSE(focus->displayState->at(2).referenceMode->uniqueID);
    // The origin may be negative and fractional; -200.5 must come back exactly.
    EXPECT_EQ(focus->displayArrangement->items.at(1).origin, QPointF(1512, -200.5));
    EXPECT_EQ(focus->allDisplaySettings->trueTone, PresetToggleBehavior::dontChange);

    const auto plain = Preset::fromJson(records.at(2));
    ASSERT_TRUE(plain);
    // Record 2 carries none of the optional fields. The next check shows an absent one is omitted
    // on writing rather than written as null.
    EXPECT_FALSE(plain->uuidMap || plain->order || plain->displayArrangement || plain->allDisplaySettings);
    EXPECT_FALSE(plain->toJson().contains(QStringLiteral("displayArrangement")));
    // Record 3's sortOrder() must be 0.
    EXPECT_EQ(Preset::fromJson(records.at(3))->sortOrder(), 0);
}

TEST(PresetRecords, MapsAndGeometryUseTheirArrayForms)
{
    Preset p;
    p.name = QStringLiteral("P");
    // An unset map is left out entirely, while an empty one is written as [], so "no map" and
    // "empty map" stay distinct through a round trip.
    EXPECT_FALSE(p.toJson().contains(QStringLiteral("uuidMap")));
    p.uuidMap = std::map<uint32_t, QString>{};
    EXPECT_EQ(p.toJson().value(QStringLiteral("uuidMap")), QJsonArray());
    p.uuidMap = std::map<uint32_t, QString>{{2, QStringLiteral("B")}, {1, QStringLiteral("A")}};
    // The map is written as one flat array alternating key and value, in ascending key order as
    // std::map iterates. Inserting {2:B, 1:A} therefore writes [1, "A", 2, "B"].
    EXPECT_EQ(p.toJson().value(QStringLiteral("uuidMap")), (QJsonArray{1, QStringLiteral("A"), 2, QStringLiteral("B")}));
    // Other writers list the pairs in any order.
    const auto read = Preset::fromJson(object(R"({"name": "P", "createdOn": 0, "data": [], "uuidMap": [2, "B", 1, "A"]})"));
    ASSERT_TRUE(read);
    // Reading [2, "B", 1, "A"] builds the same map as the ascending form.
    EXPECT_EQ(read->uuidMap, p.uuidMap);

    const DisplayArrangementItem item{QStringLiteral("U"), QPointF(0, 0), QSizeF(1920, 1080), true};
    // Points and sizes are written as two-number arrays, [x, y] and [width, height].
    EXPECT_EQ(item.toJson().value(QStringLiteral("origin")), (QJsonArray{0, 0}));
    EXPECT_EQ(item.toJson().value(QStringLiteral("size")), (QJsonArray{1920, 1080}));
}

TEST(PresetRecords, PresetsAreTheSameWhenTheirNamesAre)
{
    Preset a;
    a.name = QStringLiteral("Caf\u00e9");
    a.order = 3;
    Preset b;
    b.name = QStringLiteral("Cafe\u0301"); // the same text, decomposed
    b.isLegacyPreset = false;
    // Only the name decides equality: order and isLegacyPreset differ here. The precomposed é and
    // e followed by a combining acute count as the same name.
    EXPECT_EQ(a, b);
    // Equal presets must hash equally, or a QHash or QSet would keep both.
    EXPECT_EQ(qHash(a), qHash(b));
    b.name = QStringLiteral("caf\u00e9");
    // Equality is case-sensitive, while PresetNames::match below ignores case, including the
    // decomposed uppercase form.
    EXPECT_NE(a, b);
    EXPECT_TRUE(PresetNames::match(a.name, b.name));
    EXPECT_TRUE(PresetNames::match(QStringLiteral("CAFE\u0301"), a.name));
    // cleaned() strips leading and trailing spaces and tabs.
    EXPECT_EQ(PresetNames::cleaned(QStringLiteral("  Night \t")), QStringLiteral("Night"));
}

TEST(PresetRecords, ARecordThatCannotBeReadNamesWhy)
{
    // Each case breaks one field, in this order: missing name, missing createdOn, missing data, a
    // text createdOn, an unknown display type, an odd-length uuidMap, a text map key, a text
    // order, an unknown toggle value, an out-of-range input source, a missing isSyncSource, a
    // negative resolution, and a one-number origin. Each case also gives the field the reason must
    // start with.
    const struct {
        const char* json;
        const char* field;
    } cases[] = {
        {R"({"createdOn": 1, "data": []})", "name"},
        {R"({"name": "A", "data": []})", "createdOn"},
        {R"({"name": "A", "createdOn": 1})", "data"},
        {R"({"name": "A", "createdOn": "yesterday", "data": []})", "createdOn"},
        {R"({"name": "A", "createdOn": 1, "data": [{"id": 1, "name": "D", "type": "hologram", "gpu": "G"}]})", "data"},
        {R"({"name": "A", "createdOn": 1, "data": [], "uuidMap": [1]})", "uuidMap"},
        {R"({"name": "A", "createdOn": 1, "data": [], "uuidMap": ["1", "U"]})", "uuidMap"},
        {R"({"name": "A", "createdOn": 1, "data": [], "order": "first"})", "order"},
        {R"({"name": "A", "createdOn": 1, "data": [], "allDisplaySettings": {"nightShift": "sometimes"}})", "allDisplaySettings"},
        {R"({"name": "A", "createdOn": 1, "data": [], "displayState": [{"displayName": "D", "displayUuid": "U",
            "includedInPreset": true, "shouldPowerOff": false, "isSyncSource": false, "inputSource": 99}]})", "displayState"},
        {R"({"name": "A", "createdOn": 1, "data": [], "displayState": [{"displayName": "D", "displayUuid": "U",
            "includedInPreset": true, "shouldPowerOff": false}]})", "displayState"},
        {R"({"name": "A", "createdOn": 1, "data": [], "displayState": [{"displayName": "D", "displayUuid": "U",
            "includedInPreset": true, "shouldPowerOff": false, "isSyncSource": false, "resolution": -1}]})", "displayState"},
        {R"({"name": "A", "createdOn": 1, "data": [], "displayArrangement": {"items": [{"displayUuid": "U",
            "origin": [0], "size": [1, 1], "isMain": true}]}})", "displayArrangement"},
    };
    for (const auto& c : cases) {
        QString why;
        EXPECT_FALSE(Preset::fromJson(object(c.json), &why)) << c.json;
        // The reason begins with the field name in double quotes. For example, "createdOn":
        // "yesterday" must give a reason starting with "createdOn" in quotes.
        EXPECT_TRUE(why.startsWith(QStringLiteral("\"%1\"").arg(QLatin1String(c.field)))) << why.toStdString();
    }
}

TEST(PresetRecords, OptionalFieldsThatAreNullOrMissingReadAsAbsent)
{
    // An explicit null counts the same as a missing key for optional fields, both at the top level
    // and inside allDisplaySettings.
    const auto p = Preset::fromJson(object(R"({"name": "A", "createdOn": 1, "data": [], "order": null,
        "allDisplaySettings": {"darkMode": "dontChange", "trueTone": null}})"));
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->order);
    EXPECT_EQ(p->allDisplaySettings->darkMode, PresetToggleBehavior::dontChange);
    EXPECT_FALSE(p->allDisplaySettings->trueTone);
}

TEST(PresetRecords, DisplayRecordsReadExtraBrightnessLenientlyAndLeaveOutUnknownLevels)
{
    // xdrBrightness "max" is not a number. It reads as 0 rather than making the whole record fail.
    const auto r = PresetDisplayRecord::fromJson(object(
        R"({"id": 7, "name": "D", "type": "external", "gpu": "G", "brightness": 10, "contrast": 20, "volume": 30, "xdrBrightness": "max"})"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->xdrBrightness, 0);

    // A level the display never reported is not written, and reads back as unknown.
    const PresetDisplayRecord unknown{3, QStringLiteral("LG"), DisplayType::external, QStringLiteral("G"), 50, std::nullopt, std::nullopt, 0};
    const QJsonObject json = unknown.toJson();
    // Both levels are nullopt here, so neither key appears, while brightness 50 is written.
    EXPECT_FALSE(json.contains(QStringLiteral("contrast")) || json.contains(QStringLiteral("volume")));
    const auto back = PresetDisplayRecord::fromJson(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->brightness, 50);
    EXPECT_FALSE(back->contrast || back->volume);
}

TEST(PresetRecords, ANonFiniteCoordinateCannotBeWritten)
{
    Preset p;
    p.name = QStringLiteral("P");
    // JSON has no way to express infinity, so this coordinate makes encodingProblem() true.
    p.displayArrangement = DisplayArrangement{{{QStringLiteral("U"), QPointF(qInf(), 0), QSizeF(1, 1), true}}};
    EXPECT_TRUE(p.encodingProblem());
}

TEST(DisplayArrangementTest, FramesShareAnEdgeWithinAPoint)
{
    // Edges touching across a gap of 0.5 still count, while a gap of 1 does not. The side they
    // share must overlap by more than one point: with a's right edge spanning y 0 to 1080, b
    // starting at y 1079 overlaps by 1 and fails, while b starting at 1078.5 overlaps by 1.5 and
    // passes. Corners alone, or identical frames, never count.
    const struct {
        QRectF a, b;
        bool shared;
        const char* what;
    } cases[] = {
        {{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}, true, "side by side"},
        {{0, 0, 1920, 1080}, {1920.5, 0, 1920, 1080}, true, "half a point apart"},
        {{0, 0, 1920, 1080}, {1921, 0, 1920, 1080}, false, "a point apart"},
        {{0, 0, 1920, 1080}, {0, 1080, 1920, 1080}, true, "one above the other"},
        {{0, 0, 1920, 1080}, {1920, 1080, 100, 100}, false, "corners touching"},
        {{0, 0, 1920, 1080}, {1920, 1079, 100, 100}, false, "sharing one point of edge"},
        {{0, 0, 1920, 1080}, {1920, 1078.5, 100, 100}, true, "sharing a point and a half"},
        {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, false, "the same frame"},
    };
    for (const auto& c : cases) {
        // Both argument orders are checked, so the result must not depend on which rectangle comes
        // first.
        EXPECT_EQ(rectanglesShareEdge(c.a, c.b), c.shared) << c.what;
        EXPECT_EQ(rectanglesShareEdge(c.b, c.a), c.shared) << c.what;
    }
}

TEST(DisplayArrangementTest, ConnectedWhenEveryDisplayIsReachedThroughSharedEdges)
{
    // Every item is 100 by 100 and not main, so items at x 0 and x 100 share a full edge.
    const auto item = [](const char* uuid, double x, double y) {
        return DisplayArrangementItem{QLatin1String(uuid), QPointF(x, y), QSizeF(100, 100), false};
    };
    const struct {
        std::vector<DisplayArrangementItem> items;
        bool connected;
        const char* what;
    } cases[] = {
        {{}, true, "empty"},
        {{item("A", 0, 0)}, true, "one display"},
        {{item("A", 0, 0), item("B", 100, 0), item("C", 100, 100)}, true, "a chain"},
        {{item("C", 100, 100), item("A", 0, 0), item("B", 100, 0)}, true, "a chain listed out of order"},
        {{item("A", 0, 0), item("B", 100, 0), item("C", 300, 0)}, false, "one apart"},
        {{item("A", 0, 0), item("A", 100, 0)}, false, "the same UUID twice"},
    };
    // An empty list and a single display both count as connected. Listing order does not matter. A
    // display 100 points away from the others, or one UUID used twice, leaves the arrangement not
    // connected.
    for (const auto& c : cases)
        EXPECT_EQ(DisplayArrangement{c.items}.isConnected(), c.connected) << c.what;
}

TEST(DisplayArrangementTest, OneMainDisplay)
{
    // A starts out as the main display.
    DisplayArrangement a{{{QStringLiteral("A"), {}, {}, true}, {QStringLiteral("B"), {}, {}, false}, {QStringLiteral("C"), {}, {}, false}}};
    // Choosing B must clear A's flag, leaving exactly one main display.
    a.setMainDisplay(QStringLiteral("B"));
    EXPECT_EQ(a.mainDisplayUuid(), QStringLiteral("B"));
    EXPECT_FALSE(a.items[0].isMain || a.items[2].isMain);
    // An unknown UUID leaves no main display at all: B's flag is cleared too.
    a.setMainDisplay(QStringLiteral("Z"));
    EXPECT_FALSE(a.mainDisplayUuid());
    // An arrangement with no items has no main display.
    EXPECT_FALSE(DisplayArrangement{}.mainDisplayUuid());
}
