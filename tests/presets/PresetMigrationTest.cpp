/*
 * Checks the one-time conversion of the stored preset list from the older record format.
 * migratePresetsFromVersion1_2To1_3 reads the bytes under the presets key in the standard defaults
 * domain, rewrites old-format records, and sets a guard flag so that later calls leave the list
 * alone. The fixture's two helpers read the result back: the stored bytes parsed as a JSON array,
 * and the guard as a bool. The cases cover a full conversion, lists already in the current format,
 * nothing stored, a record that cannot be read, and bytes that are not a list at all.
 */
#include "Fixtures.h"
#include "TestSupport.h"

#include "presets/PresetMigration.h"
#include "presets/PresetStore.h"

#include <QJsonDocument>

using testing_support::CleanDefaultsTest;

namespace {

using preset_fixtures::presetsKey;
// Flag the migration sets once it has run. Tests write false here to make the migration run a
// second time.
const QString guardKey = QStringLiteral("com_lumivo_migratedPresetsFromVersion1_2To1_3");

class PresetMigrationTest : public CleanDefaultsTest {
protected:
    // QJsonDocument::fromJson yields a null document for bytes that are not JSON, and array() on
    // that gives an empty array. A comparison against a fixture then fails visibly instead of
    // crashing.
    QJsonArray storedArray() { return QJsonDocument::fromJson(standard().storedObject(presetsKey).toByteArray()).array(); }
    // An absent key gives an invalid QVariant, and toBool() on that is false, so "never set" and
    // "set to false" read the same.
    bool guardSet() { return standard().storedObject(guardKey).toBool(); }
};

} // namespace

TEST_F(PresetMigrationTest, AListOfTheOldFormatBecomesQuickPresets)
{
    standard().setObject(presetsKey, preset_fixtures::bytes("presets-1.2.json"));
    migratePresetsFromVersion1_2To1_3();
    EXPECT_TRUE(guardSet());
    EXPECT_EQ(storedArray(), preset_fixtures::array("presets-1.2-converted.json"));
    const auto presets = PresetStore::shared().loadPresets();
    ASSERT_TRUE(presets);
    ASSERT_EQ(presets->size(), 2u);
    // Index 1 of the first preset's display list must come out as an external display, so the
    // conversion keeps each display's type.
    EXPECT_EQ(presets->at(0).data.at(1).type, DisplayType::external);

    // Once only, whatever is stored later.
    standard().setObject(presetsKey, preset_fixtures::bytes("presets-1.2.json"));
    // The guard is already set, so this call must not touch the old-format bytes stored just
    // before. They stay unconverted, as the next check shows.
    migratePresetsFromVersion1_2To1_3();
    EXPECT_EQ(storedArray(), preset_fixtures::array("presets-1.2.json"));
}

TEST_F(PresetMigrationTest, AListAlreadyInTheCurrentFormatIsLeftAloneWithoutTheGuard)
{
    const QByteArray current = preset_fixtures::bytes("presets-current.json");
    standard().setObject(presetsKey, current);
    migratePresetsFromVersion1_2To1_3();
    // The guard is set even though nothing needed rewriting. The byte-for-byte comparison shows
    // the list was not even re-serialized.
    EXPECT_TRUE(guardSet());
    EXPECT_EQ(standard().storedObject(presetsKey).toByteArray(), current);

    // One current record among old ones is enough.
    QJsonArray mixed = preset_fixtures::array("presets-1.2.json");
    // Index 2 of the current fixture is appended after the old records, giving a list that mixes
    // both formats.
    mixed.append(preset_fixtures::array("presets-current.json").at(2));
    const QByteArray bytes = QJsonDocument(mixed).toJson();
    standard().setObject(presetsKey, bytes);
    // Clears the guard so the migration considers this mixed list at all.
    standard().setObject(guardKey, false);
    migratePresetsFromVersion1_2To1_3();
    EXPECT_EQ(standard().storedObject(presetsKey).toByteArray(), bytes);
}

TEST_F(PresetMigrationTest, NothingStoredSetsOnlyTheGuard)
{
    migratePresetsFromVersion1_2To1_3();
    EXPECT_TRUE(guardSet());
    EXPECT_FALSE(standard().hasStoredObject(presetsKey));
}

TEST_F(PresetMigrationTest, AnOldRecordThatDoesNotReadIsKeptAndTheOthersConverted)
{
    QJsonArray old = preset_fixtures::array("presets-1.2.json");
    // This display entry has only id, name, brightness, contrast and volume. The test expects the
    // conversion to reject it while converting the records around it.
    const QJsonObject broken{{"name", "No GPU"}, {"createdOn", 1}, {"data", QJsonArray{QJsonObject{{"id", 5}, {"name", "X"},
                                                                           {"brightness", 1}, {"contrast", 1}, {"volume", 1}}}}};
    // Inserted at index 1, it sits between the two old records. The expected array keeps it at
    // that position, unchanged.
    old.insert(1, broken);
    standard().setObject(presetsKey, QJsonDocument(old).toJson());
    migratePresetsFromVersion1_2To1_3();
    const QJsonArray converted = preset_fixtures::array("presets-1.2-converted.json");
    EXPECT_EQ(storedArray(), (QJsonArray{converted.at(0), broken, converted.at(1)}));

    // Data that is no list at all stays as it was.
    standard().setObject(presetsKey, QByteArray("garbage"));
    standard().setObject(guardKey, false);
    migratePresetsFromVersion1_2To1_3();
    EXPECT_EQ(standard().storedObject(presetsKey).toByteArray(), QByteArray("garbage"));
    // Even when the data cannot be read, the guard is still set, so the migration is not retried
    // on every launch.
    EXPECT_TRUE(guardSet());
}
