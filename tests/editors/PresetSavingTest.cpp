#include "platform/GuiApplication.h"

#include "EditorTestSupport.h"

#include "editors/PresetSaving.h"
#include "presets/PresetStore.h"
#include "presets/ScheduleStore.h"
#include "presets/StoredPresets.h"

#include <QSignalSpy>

using namespace editors_testing;
using namespace testing_support;
namespace alerts = platform::alerts;

namespace {

const QByteArray dell = displayJson(2, dellUUID, 0, 0, 2560, 1440, R"("vendor": 4268, "ddc": {}, "main": true)");
const QByteArray lg = displayJson(3, lgUUID, 2560, 0, 2560, 1440, R"("vendor": 7789, "ddc": {})");

const QString nameAlert = QStringLiteral("Please enter a name for your preset.");
const QString inclusionAlert = QStringLiteral("Atleast one display should be included in the preset!");
const QString duplicateAlert = QStringLiteral(
    "A preset with the same name already exists.\n\nYou can manage your existing presets in Lumivo Settings > Presets");
const QString arrangementAlert = QStringLiteral("Display arrangement is invalid");

SavedDisplayState stateOf(const QString& uuid, int brightness)
{
    SavedDisplayState s;
    s.displayName = QStringLiteral("Display");
    s.displayUuid = uuid;
    s.brightness = brightness;
    return s;
}

// A preset as the editor stores it, for the two connected displays (or the given UUIDs).
Preset storedPreset(const QString& name, const QStringList& uuids = {dellUUID, lgUUID})
{
    Preset p;
    p.name = name;
    p.isLegacyPreset = false;
    p.createdOn = 700000000;
    std::vector<SavedDisplayState> states;
    for (const QString& uuid : uuids)
        states.push_back(stateOf(uuid, 10));
    p.displayState = states;
    return p;
}

void setName(PresetEditorViewModel& model, const char* name)
{
    model.setPresetName(QString::fromUtf8(name));
}

void includeNone(PresetEditorViewModel& model)
{
    PresetEditorRows rows = model.displays();
    for (DisplayPresetViewModel& row : rows)
        row.includedInPreset = false;
    model.setDisplays(rows);
}

// Two displays a gap apart, with the arrangement included.
void arrangeApart(PresetEditorViewModel& model)
{
    model.setIncludeArrangement(true);
    model.setArrangement(DisplayArrangement{{item(dellUUID, 0, 0, 2560, 1440, true), item(lgUUID, 3000, 0, 2560, 1440)}});
}

void powerOffSecond(PresetEditorViewModel& model)
{
    DisplayPresetViewModel row = model.displays()[1];
    row.shouldPowerOff = true;
    model.setRow(1, row);
}

void setFirstBrightness(PresetEditorViewModel& model, int value)
{
    DisplayPresetViewModel row = model.displays()[0];
    row.setLevel(PresetLevel::brightness, value);
    model.setRow(0, row);
}

class PresetSavingTest : public SavingEditorTest {
protected:
    void SetUp() override
    {
        SavingEditorTest::SetUp();
        start(machineJson(dell + "," + lg));
    }
    static PresetStore& presets() { return PresetStore::shared(); }
    static QStringList shownMessages()
    {
        QStringList messages;
        for (const alerts::Alert& alert : alerts::shownAlerts()) {
            EXPECT_EQ(alert.style, alerts::Style::critical);
            EXPECT_EQ(alert.buttons, QStringList{QStringLiteral("Okay")});
            messages.append(alert.messageText);
        }
        return messages;
    }
    // The editor for a new preset, or for the stored preset of that name.
    std::unique_ptr<PresetEditorViewModel> editor(const std::optional<QString>& edits)
    {
        if (!edits)
            return std::make_unique<PresetEditorViewModel>(store->connectedDisplays());
        const std::optional<Preset> preset = stored(*edits);
        EXPECT_TRUE(preset) << edits->toStdString();
        return std::make_unique<PresetEditorViewModel>(preset.value_or(Preset{}));
    }

};

} // namespace

// Each model state ends in exactly one alert and nothing stored, or in the preset stored and no alert.
TEST_F(PresetSavingTest, EachStateGivesOneAlertOrTheStoredPreset)
{
    struct Case {
        const char* name;
        QStringList stored;
        std::optional<QString> edits;
        std::function<void(PresetEditorViewModel&)> change;
        QString alert; // empty: the preset is stored
        QStringList storedAfter;
    };
    const auto named = [](const char* name, std::function<void(PresetEditorViewModel&)> more = {}) {
        return [name, more](PresetEditorViewModel& m) {
            setName(m, name);
            if (more)
                more(m);
        };
    };
    const std::vector<Case> cases = {
        // The checks in their order: only the first failing one is reported.
        {"empty name, nothing included", {}, {}, named("", includeNone), nameAlert, {}},
        {"a name of spaces only", {}, {}, named("   "), nameAlert, {}},
        {"nothing included", {}, {}, named("Evening", includeNone), inclusionAlert, {}},
        {"a stored name", {"Night"}, {}, named("Night"), duplicateAlert, {"Night"}},
        {"a stored name in another case, with spaces", {"Night"}, {}, named(" night "), duplicateAlert, {"Night"}},
        {"a stored name before an invalid arrangement", {"Night"}, {}, named("Night", arrangeApart), duplicateAlert, {"Night"}},
        {"an arrangement that does not touch", {}, {}, named("Evening", arrangeApart), arrangementAlert, {}},
        // Stored.
        {"arrangement left out", {}, {}, named("Evening", [](PresetEditorViewModel& m) { arrangeApart(m); m.setIncludeArrangement(false); }), {}, {"Evening"}},
        {"one display left to arrange", {}, {}, named("Evening", [](PresetEditorViewModel& m) { arrangeApart(m); powerOffSecond(m); }), {}, {"Evening"}},
        {"new, beside others", {"Day"}, {}, named("  Evening "), {}, {"Day", "Evening"}},
        {"edited under its own name", {"Day", "Work"}, QStringLiteral("Day"), [](PresetEditorViewModel& m) { setFirstBrightness(m, 77); }, {}, {"Day", "Work"}},
        {"edited and renamed, in its place", {"Day", "Work"}, QStringLiteral("Day"), named("Evening"), {}, {"Evening", "Work"}},
        {"edited and renamed in another case", {"Day"}, QStringLiteral("Day"), named("DAY"), {}, {"DAY"}},
        {"edited, only a disconnected display included", {"Away"}, QStringLiteral("Away"), {}, {}, {"Away"}},
        {"edited, nothing included", {"Day"}, QStringLiteral("Day"), includeNone, inclusionAlert, {"Day"}},
        // The store's refusals.
        {"renamed onto another preset", {"Day", "Evening"}, QStringLiteral("Day"), named("evening"), duplicateAlert, {"Day", "Evening"}},
        {"edited while the stored list cannot be read", {"Day"}, QStringLiteral("Day"),
         [](PresetEditorViewModel&) { platform::DefaultsDomain::standard().setObject(QStringLiteral("com_quenmark_lumivo_presets"), QByteArray("not presets")); },
         QStringLiteral("The saved presets could not be read."), {}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        platform::DefaultsDomain::standard().removeObject(QStringLiteral("com_quenmark_lumivo_presets"));
        for (const QString& name : tc.stored)
            ASSERT_EQ(presets().addPreset(storedPreset(name, name == QLatin1String("Away") ? QStringList{unpluggedUUID}
                                                                                          : QStringList{dellUUID, lgUUID})),
                      PresetStoreResult::done);
        auto model = editor(tc.edits);
        if (tc.change)
            tc.change(*model);
        const std::vector<Preset> before = storedPresets();
        alerts::clearShownAlerts();

        const bool saved = savePreset(*model, presets());

        EXPECT_EQ(saved, tc.alert.isEmpty());
        EXPECT_EQ(shownMessages(), tc.alert.isEmpty() ? QStringList{} : QStringList{tc.alert});
        EXPECT_EQ(storedNames(), tc.storedAfter);
        if (!saved) {
            // Nothing changed, and the model still holds what was entered.
            const std::vector<Preset> after = storedPresets();
            ASSERT_EQ(after.size(), before.size());
            for (size_t i = 0; i < after.size(); ++i)
                EXPECT_EQ(after[i].toJson(), before[i].toJson());
        }
    }
}

TEST_F(PresetSavingTest, TheStoredPresetIsWhatTheEditorMade)
{
    auto model = editor(std::nullopt);
    setName(*model, "Evening");
    setFirstBrightness(*model, 12);
    ASSERT_TRUE(savePreset(*model, presets()));
    const auto evening = stored(QStringLiteral("Evening"));
    ASSERT_TRUE(evening);
    Preset expected = model->makePreset();
    expected.name = QStringLiteral("Evening");
    EXPECT_EQ(evening->toJson(), expected.toJson());
    ASSERT_EQ(evening->displayState->size(), 2u);
    EXPECT_EQ(evening->displayState->front().brightness, std::optional<int>(12));

    // Editing it under a new name keeps its place and its schedules.
    ASSERT_EQ(presets().addPreset(storedPreset(QStringLiteral("Work"))), PresetStoreResult::done);
    Schedule schedule;
    schedule.presetId = QStringLiteral("Evening");
    schedules->addSchedule(schedule);
    auto edit = editor(QStringLiteral("Evening"));
    setName(*edit, "Late");
    setFirstBrightness(*edit, 5);
    ASSERT_TRUE(savePreset(*edit, presets()));
    EXPECT_EQ(storedNames(), (QStringList{"Late", "Work"}));
    EXPECT_EQ(stored(QStringLiteral("Late"))->displayState->front().brightness, std::optional<int>(5));
    EXPECT_EQ(schedules->schedules().front().presetId, QStringLiteral("Late"));
}

TEST_F(PresetSavingTest, TheSectionSavesOnlyOnceTheChecksPass)
{
    auto model = editor(std::nullopt);
    setName(*model, "  ");
    PresetSaveSection section(*model);
    QSignalSpy saved(&section, &PresetSaveSection::saved);
    EXPECT_EQ(section.saveButton()->text(), QStringLiteral("Save Preset"));

    section.saveButton()->click();
    EXPECT_EQ(shownMessages(), QStringList{nameAlert});
    EXPECT_EQ(saved.size(), 0);
    EXPECT_EQ(model->preset().name, QStringLiteral("  "));
    EXPECT_TRUE(storedNames().isEmpty());

    // Pressing again checks again from the start.
    alerts::clearShownAlerts();
    setName(*model, "Evening");
    arrangeApart(*model);
    section.saveButton()->click();
    EXPECT_EQ(shownMessages(), QStringList{arrangementAlert});
    ASSERT_EQ(alerts::shownAlerts().size(), 1u);
    EXPECT_EQ(alerts::shownAlerts().front().informativeText,
              QStringLiteral("All displays must be connected (touching edges). Please adjust the display arrangement so "
                             "that all displays share at least one edge with another display."));
    EXPECT_EQ(saved.size(), 0);

    alerts::clearShownAlerts();
    model->setIncludeArrangement(false);
    section.saveButton()->click();
    EXPECT_TRUE(shownMessages().isEmpty());
    EXPECT_EQ(saved.size(), 1);
    EXPECT_EQ(storedNames(), QStringList{"Evening"});
}
