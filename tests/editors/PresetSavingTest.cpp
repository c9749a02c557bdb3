#include "platform/GuiApplication.h"

#include "EditorTestSupport.h"

#include "core/DisplayArrangement.h"
#include "editors/ArrangementCanvas.h"
#include "editors/PresetSaving.h"
#include "core/SettingsKeys.h"
#include "editors/PresetDisplaySections.h"
#include "presets/PresetStore.h"
#include "presets/ScheduleStore.h"
#include "presets/StoredPresets.h"
#include "ui/Scheme.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>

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
    const std::string tooLong(257, 'n');
    const std::vector<Case> cases = {
        // The checks in their order: only the first failing one is reported.
        {"empty name, nothing included", {}, {}, named("", includeNone), nameAlert, {}},
        {"a name of spaces only", {}, {}, named("   "), nameAlert, {}},
        {"a zero-width space only", {}, {}, named("\u200B"), nameAlert, {}},
        {"Hangul fillers only", {}, {}, named("\u3164\u3164"), nameAlert, {}},
        {"a variation selector only", {}, {}, named("\uFE0F"), nameAlert, {}},
        {"a stored name but for a zero-width space", {"Night"}, {}, named("Night\u200B"), duplicateAlert, {"Night"}},
        {"a stored name but for a variation selector", {"Night"}, {}, named("Night\uFE0F"), duplicateAlert, {"Night"}},
        {"an override", {"Night"}, {}, named("\u202EthgiN"),
         QStringLiteral("A preset name cannot contain control or text-direction characters; this one contains U+202E."), {"Night"}},
        {"an escape sequence", {}, {}, named("Red\x1B[31mALERT"),
         QStringLiteral("A preset name cannot contain control or text-direction characters; this one contains U+001B."), {}},
        {"renamed to a name past the limit", {"Day"}, QStringLiteral("Day"), named(tooLong.c_str()),
         QStringLiteral("A preset name can have at most 256 characters; this one has 257."), {"Day"}},
        {"nothing included", {}, {}, named("Evening", includeNone), inclusionAlert, {}},
        {"a stored name", {"Night"}, {}, named("Night"), duplicateAlert, {"Night"}},
        {"a stored name in another case, with spaces", {"Night"}, {}, named(" night "), duplicateAlert, {"Night"}},
        {"a stored name before an invalid arrangement", {"Night"}, {}, named("Night", arrangeApart), duplicateAlert, {"Night"}},
        {"an arrangement that does not touch", {}, {}, named("Evening", arrangeApart), arrangementAlert, {}},
        // Stored.
        {"arrangement left out", {}, {}, named("Evening", [](PresetEditorViewModel& m) { arrangeApart(m); m.setIncludeArrangement(false); }), {}, {"Evening"}},
        {"one display left to arrange", {}, {}, named("Evening", [](PresetEditorViewModel& m) { arrangeApart(m); powerOffSecond(m); }), {}, {"Evening"}},
        {"new, beside others", {"Day"}, {}, named("  Evening "), {}, {"Day", "Evening"}},
        {"format characters inside a new name", {}, {}, named("Late\u200DNight"), {}, {"Late\u200DNight"}},
        {"renamed onto another preset but for a zero-width space", {"Day", "Evening"}, QStringLiteral("Day"), named("Evening\u200B"), duplicateAlert, {"Day", "Evening"}},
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

// Names stored before the rules (a control or direction character, too long) open, save under their own name
// and can be renamed; a new name for them is checked like any other.
TEST_F(PresetSavingTest, StoredNamesThatANewNameCouldNotHaveStillSave)
{
    const QString escapes = QStringLiteral("Red\x1B[31mALERT\x1B[0m \x1B]0;TITLE\x07");
    const QString overridden = QStringLiteral(u"\u202EthgiN");
    const QString longName(300, QLatin1Char('n'));
    for (const QString& name : {escapes, overridden, longName}) {
        SCOPED_TRACE(name.left(12).toStdString());
        QJsonArray array;
        array.append(storedPreset(name).toJson());
        platform::DefaultsDomain::standard().setObject(QStringLiteral("com_quenmark_lumivo_presets"),
                                                       QJsonDocument(array).toJson(QJsonDocument::Compact));
        alerts::clearShownAlerts();
        auto edit = editor(name);
        setFirstBrightness(*edit, 33);
        ASSERT_TRUE(savePreset(*edit, presets()));
        EXPECT_EQ(stored(name)->displayState->front().brightness, std::optional<int>(33));

        edit = editor(name);
        edit->setPresetName(name + QStringLiteral("\a"));
        EXPECT_FALSE(savePreset(*edit, presets()));
        edit->setPresetName(QStringLiteral("Renamed"));
        EXPECT_TRUE(savePreset(*edit, presets()));
        EXPECT_EQ(storedNames(), QStringList{QStringLiteral("Renamed")});
        EXPECT_EQ(shownMessages().size(), 1);
    }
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

// "Save Preset" is the editor's default: drawn as one, and pressed by Enter that no control takes (Enter
// in the name field).
TEST_F(PresetSavingTest, SavePresetIsTheEditorsDefaultButton)
{
    auto model = editor(std::nullopt);
    setName(*model, "Evening");
    model->setIncludeArrangement(false);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* name = new QLineEdit(&window);
    column->addWidget(name);
    auto* section = new PresetSaveSection(*model, &window);
    column->addWidget(section);
    QSignalSpy saved(section, &PresetSaveSection::saved);
    EXPECT_TRUE(section->saveButton()->isDefault());
    EXPECT_TRUE(ui::isProminent(section->saveButton()));
    window.show();
    QApplication::setActiveWindow(&window);
    name->setFocus();
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(saved.size(), 1);
    EXPECT_EQ(storedNames(), QStringList{"Evening"});
}

namespace {

// Three connected displays; a stored layout may also name a fourth that is not connected.
class ArrangementSavingTest : public SavingEditorTest {
protected:
    void SetUp() override
    {
        SavingEditorTest::SetUp();
        start(machineJson(displayJson(1, builtInUUID, 0, 0, 1512, 982, R"("builtIn": true, "main": true)") + ","
                          + displayJson(2, dellUUID, 1512, 0, 2560, 1440, R"("vendor": 4268, "ddc": {})") + ","
                          + displayJson(3, lgUUID, -2560, 0, 2560, 1440, R"("vendor": 7789, "ddc": {})")));
    }
    static PresetStore& presets() { return PresetStore::shared(); }

    // The preset "Night" over the given displays, arranged in a row: LG, built-in (main), DELL; the unplugged
    // display below the LG.
    static Preset night(const QStringList& uuids)
    {
        Preset p = storedPreset(QStringLiteral("Night"), uuids);
        const std::map<QString, DisplayArrangementItem> places = {
            {lgUUID, item(lgUUID, -2560, 0, 2560, 1440)},
            {builtInUUID, item(builtInUUID, 0, 0, 1512, 982, true)},
            {dellUUID, item(dellUUID, 1512, 0, 2560, 1440)},
            {unpluggedUUID, item(unpluggedUUID, -2560, 1440, 1920, 1080)},
        };
        DisplayArrangement arrangement;
        for (const QString& uuid : {lgUUID, builtInUUID, dellUUID, unpluggedUUID})
            if (uuids.contains(uuid))
                arrangement.items.push_back(places.at(uuid));
        p.displayArrangement = arrangement;
        return p;
    }
    static int rowOf(const PresetEditorViewModel& model, const QString& uuid)
    {
        const auto& rows = model.displays();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].lastKnownDisplayUUID == uuid)
                return int(i);
        return -1;
    }
public:
    void unplugLG() { unplug(3); }
    void unplug(uint32_t id)
    {
        machine->unplug(id);
        testing_support::refreshAndWait(*store);
        nextTurn();
    }
    void runNextTurn() { nextTurn(); }
};

void setMain(PresetEditorViewModel& model, const QString& uuid)
{
    model.setMainDisplayUUID(uuid);
    OptionalDisplayArrangement arrangement = model.arrangement();
    arrangement->setMainDisplay(uuid);
    model.setArrangement(arrangement);
}

// The preset of that name as the settings file on disk holds it.
std::optional<Preset> presetInFile(const QString& name)
{
    QFile file(SettingsKeys::presets().store().filePath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonValue value = QJsonDocument::fromJson(file.readAll()).object().value(SettingsKeys::presets().name());
    const QByteArray list = QByteArray::fromBase64(value.toObject().value(QStringLiteral("$data")).toString().toLatin1());
    for (const QJsonValue& stored : QJsonDocument::fromJson(list).array())
        if (stored.toObject().value(QStringLiteral("name")).toString() == name)
            return Preset::fromJson(stored);
    return std::nullopt;
}

std::vector<QString> itemUUIDs(const std::optional<DisplayArrangement>& arrangement)
{
    std::vector<QString> uuids;
    if (arrangement)
        for (const DisplayArrangementItem& i : arrangement->items)
            uuids.push_back(i.displayUuid);
    return uuids;
}

} // namespace

// Whether the canvas draws that display in its not-connected look: grey where a connected one is tinted
// with the accent. Read over a grid inside its rectangle, so the cover's words do not decide.
bool drawnNotConnected(DisplayArrangementView& canvas, const QString& uuid)
{
    const QImage image = canvas.grab().toImage();
    const QRectF frame = canvas.displayFrames().at(uuid);
    std::vector<int> spreads;
    for (int i = 1; i <= 5; ++i)
        for (int j = 1; j <= 5; ++j) {
            const QColor pixel = image.pixelColor(
                QPointF(frame.left() + frame.width() * i / 6, frame.top() + frame.height() * j / 6).toPoint());
            spreads.push_back(std::max({pixel.red(), pixel.green(), pixel.blue()})
                              - std::min({pixel.red(), pixel.green(), pixel.blue()}));
        }
    std::nth_element(spreads.begin(), spreads.begin() + 12, spreads.end());
    return spreads[12] <= 6;
}

// An edited preset saved from the editor: what its stored layout holds before and after, for displays that
// are connected, that were not connected when the editor opened, and that went away while it was open.
// A display that is not connected keeps its stored item through every edit that does not move it, and the
// canvas draws what will be saved, the displays that are not connected in their own look.
TEST_F(ArrangementSavingTest, ALayoutKeepsTheDisplaysThatAreNotConnected)
{
    const QStringList all{builtInUUID, dellUUID, lgUUID};
    const QStringList withUnplugged{builtInUUID, dellUUID, lgUUID, unpluggedUUID};
    using Change = std::function<void(ArrangementSavingTest&, PresetEditorViewModel&)>;
    struct Case {
        const char* name;
        QStringList stored;
        Change change;
        std::optional<std::vector<QString>> after; // none: the stored layout, unchanged
        std::optional<DisplayArrangementItem> unpluggedAfter = {}; // none: as stored
        std::function<void(Preset&)> storedAs = {};
        std::optional<DisplayArrangement> exactly = {}; // the whole stored layout, when it matters
    };
    const auto unchanged = std::nullopt;
    const auto leaveOut = [](const QString& uuid) {
        return [uuid](ArrangementSavingTest& t, PresetEditorViewModel& m) {
            DisplayPresetViewModel row = m.displays()[size_t(rowOf(m, uuid))];
            row.includedInPreset = false;
            m.setRow(rowOf(m, uuid), row);
            m.prepareArrangement();
            t.runNextTurn();
        };
    };
    // As the form's switch does: off, then on again, which takes the system's layout.
    const auto offAndOn = [](ArrangementSavingTest&, PresetEditorViewModel& m) {
        m.setIncludeArrangement(false);
        m.setIncludeArrangement(true);
        m.refreshArrangementFromSystem();
    };
    const auto turned = [](const QString& uuid, int degrees) {
        return [uuid, degrees](ArrangementSavingTest&, PresetEditorViewModel& m) {
            choosePresetRowEntry(m, rowOf(m, uuid), PresetRowSetting::rotation, QString::number(degrees));
        };
    };
    const auto leaveOutBoth = [leaveOut](const QString& first, const QString& second) {
        return [=](ArrangementSavingTest& t, PresetEditorViewModel& m) {
            leaveOut(first)(t, m);
            leaveOut(second)(t, m);
        };
    };
    // Only the built-in panel is connected; the unplugged display stands right of it, higher up, as the
    // DELL does on the simulated machine.
    const auto pairBesideIt = [](Preset& p) { p.displayArrangement->items.back() = item(unpluggedUUID, 1512, -300, 2560, 1440); };
    const auto pairBelowIt = [](Preset& p) { p.displayArrangement->items.back() = item(unpluggedUUID, 0, 982, 1920, 1080); };
    // The unplugged display was stored where the LG stands now; the LG was stored right of the DELL.
    const auto lgWhereUnpluggedWas = [](Preset& p) {
        for (DisplayArrangementItem& i : p.displayArrangement->items) {
            if (i.displayUuid == unpluggedUUID)
                i = item(unpluggedUUID, -2560, 0, 2560, 1440);
            if (i.displayUuid == lgUUID)
                i = item(lgUUID, 4072, 0, 2560, 1440);
        }
    };
    // The LG below the DELL, which a DELL turned upright would stand on.
    const auto lgBelowDell = [](Preset& p) {
        for (DisplayArrangementItem& i : p.displayArrangement->items)
            if (i.displayUuid == lgUUID)
                i = item(lgUUID, 1512, 1440, 2560, 1440);
    };
    const auto moved = [](const QString& uuid, QPointF to) {
        return [uuid, to](ArrangementSavingTest&, PresetEditorViewModel& m) {
            DisplayArrangement arrangement = *m.arrangement();
            for (DisplayArrangementItem& i : arrangement.items)
                if (i.displayUuid == uuid)
                    i.origin = to;
            m.setArrangement(arrangement);
        };
    };
    const std::vector<Case> cases = {
        {"all connected, unchanged", all, {}, unchanged},
        {"one not connected, unchanged", withUnplugged, {}, unchanged},
        {"one not connected, the only other arranged display", {builtInUUID, unpluggedUUID}, {}, unchanged, {},
         [](Preset& p) { p.displayArrangement->items.back().origin = QPointF(0, 982); }},
        // Each kind of edit, with a display not connected.
        {"one not connected, another main display", withUnplugged,
         [](ArrangementSavingTest&, PresetEditorViewModel& m) { setMain(m, dellUUID); },
         std::vector{lgUUID, builtInUUID, dellUUID, unpluggedUUID}},
        {"one not connected, a display left out", withUnplugged, leaveOut(dellUUID), std::vector{builtInUUID, lgUUID, unpluggedUUID}},
        {"one not connected, a display powered off", withUnplugged,
         [](ArrangementSavingTest& t, PresetEditorViewModel& m) {
             DisplayPresetViewModel row = m.displays()[size_t(rowOf(m, dellUUID))];
             row.shouldPowerOff = true;
             m.setRow(rowOf(m, dellUUID), row);
             m.prepareArrangement();
             t.runNextTurn();
         },
         std::vector{builtInUUID, lgUUID, unpluggedUUID}},
        {"one not connected, the layout switched off", withUnplugged,
         [](ArrangementSavingTest&, PresetEditorViewModel& m) { m.setIncludeArrangement(false); }, std::vector<QString>{}},
        {"one not connected, the layout switched off and on", withUnplugged, offAndOn,
         std::vector{builtInUUID, dellUUID, lgUUID, unpluggedUUID}},
        {"one not connected, a connected display dragged", withUnplugged, moved(dellUUID, QPointF(1512, 200)),
         std::vector{lgUUID, builtInUUID, dellUUID, unpluggedUUID}},
        {"one not connected, moved itself", withUnplugged, moved(unpluggedUUID, QPointF(1512, 1440)),
         std::vector{lgUUID, builtInUUID, dellUUID, unpluggedUUID}, item(unpluggedUUID, 1512, 1440, 1920, 1080)},
        {"one not connected and main, a display left out", withUnplugged, leaveOut(dellUUID),
         std::vector{unpluggedUUID, lgUUID, builtInUUID}, {}, [](Preset& p) { p.displayArrangement->setMainDisplay(unpluggedUUID); }},
        // One connected display left beside an unplugged one: still a layout, saved with both.
        {"one connected display plus an unplugged one, turned away from it", {builtInUUID, unpluggedUUID},
         turned(builtInUUID, 90), std::vector{builtInUUID, unpluggedUUID}, {}, pairBesideIt,
         DisplayArrangement{{item(builtInUUID, 530, 0, 982, 1512, true), item(unpluggedUUID, 1512, -300, 2560, 1440)}}},
        {"one connected display plus an unplugged one, turned onto it", {builtInUUID, unpluggedUUID},
         turned(builtInUUID, 90), std::vector{builtInUUID, unpluggedUUID}, {}, pairBelowIt,
         DisplayArrangement{{item(builtInUUID, 0, -530, 982, 1512, true), item(unpluggedUUID, 0, 982, 1920, 1080)}}},
        {"one connected display plus an unplugged one, its values changed", {builtInUUID, unpluggedUUID},
         [](ArrangementSavingTest&, PresetEditorViewModel& m) { setFirstBrightness(m, 3); }, unchanged, {}, pairBesideIt},
        {"one connected display plus an unplugged one, the others left out", withUnplugged, leaveOutBoth(dellUUID, lgUUID),
         std::vector{builtInUUID, unpluggedUUID}, {}, {},
         DisplayArrangement{{item(builtInUUID, -640, 1440, 1512, 982, true), item(unpluggedUUID, -2560, 1440, 1920, 1080)}}},
        // A connected display now stands where the unplugged one was stored: it moves beside it.
        {"a connected display where the unplugged one was stored, the layout switched off and on", withUnplugged, offAndOn,
         std::vector{builtInUUID, dellUUID, lgUUID, unpluggedUUID}, {}, lgWhereUnpluggedWas,
         DisplayArrangement{{item(builtInUUID, 0, 0, 1512, 982, true), item(dellUUID, 1512, 0, 2560, 1440),
                             item(lgUUID, -5120, 0, 2560, 1440), item(unpluggedUUID, -2560, 0, 2560, 1440)}}},
        {"a connected display where the unplugged one was stored, refreshed", withUnplugged,
         [](ArrangementSavingTest&, PresetEditorViewModel& m) { m.refreshArrangementFromSystem(); },
         std::vector{builtInUUID, dellUUID, lgUUID, unpluggedUUID}, {}, lgWhereUnpluggedWas},
        // Unplugged while the editor is open.
        {"unplugged while open, unchanged", all,
         [](ArrangementSavingTest& t, PresetEditorViewModel&) { t.unplugLG(); }, unchanged},
        {"unplugged while open after its values changed", all,
         [](ArrangementSavingTest& t, PresetEditorViewModel& m) {
             DisplayPresetViewModel row = m.displays()[size_t(rowOf(m, lgUUID))];
             row.setLevel(PresetLevel::brightness, 99);
             row.inputSource = PickableDisplayInputSource::none;
             m.setRow(rowOf(m, lgUUID), row);
             t.unplugLG();
         },
         unchanged},
        {"unplugged while open after the layout changed", all,
         [](ArrangementSavingTest& t, PresetEditorViewModel& m) {
             setMain(m, dellUUID);
             t.unplugLG();
         },
         std::vector{dellUUID, lgUUID, builtInUUID}}, // the main display first, as the layout is kept apart
        // Edited, then unplugged before Save: its row and its item go back to what was stored, together, and
        // the displays its edit pushed aside keep clear of its stored place. Turned upright, the LG touches
        // no display and the layout is tidied round it, the DELL going left of the panel; the LG's stored
        // place then sends the DELL back to the right.
        {"a display turned, then unplugged before Save", all,
         [turned](ArrangementSavingTest& t, PresetEditorViewModel& m) {
             turned(lgUUID, 90)(t, m);
             t.runNextTurn();
             t.unplug(3);
         },
         std::vector{builtInUUID, lgUUID, dellUUID}, {}, {},
         DisplayArrangement{{item(builtInUUID, 0, 0, 1512, 982, true), item(lgUUID, -2560, 0, 2560, 1440),
                             item(dellUUID, 1512, 0, 2560, 1440)}}},
        // Turned upright, the DELL stands on the LG below it, which moves beside the panel; unplugged, the
        // DELL's stored place sends the LG to the panel's other side.
        {"a display turned onto its neighbour, then unplugged before Save", all,
         [turned](ArrangementSavingTest& t, PresetEditorViewModel& m) {
             turned(dellUUID, 90)(t, m);
             t.runNextTurn();
             t.unplug(2);
         },
         std::vector{builtInUUID, lgUUID, dellUUID}, {}, lgBelowDell,
         DisplayArrangement{{item(builtInUUID, 0, 0, 1512, 982, true), item(lgUUID, -2560, 0, 2560, 1440),
                             item(dellUUID, 1512, 0, 2560, 1440)}}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        platform::DefaultsDomain::standard().removeObject(QStringLiteral("com_quenmark_lumivo_presets"));
        for (const uint32_t id : {2u, 3u}) {
            if (!connected(id)) {
                machine->plug(id);
                testing_support::refreshAndWait(*store);
            }
        }
        Preset preset = night(tc.stored);
        if (tc.storedAs)
            tc.storedAs(preset);
        ASSERT_EQ(presets().addPreset(preset), PresetStoreResult::done);
        const Preset before = *stored(QStringLiteral("Night"));
        PresetEditorViewModel model(before);
        ArrangementViewWrapper wrapper(&model);
        wrapper.resize(600, 200);
        wrapper.show();
        nextTurn();
        if (tc.change)
            tc.change(*this, model);
        nextTurn();
        alerts::clearShownAlerts();

        // What the canvas draws is what will be saved.
        const OptionalDisplayArrangement saving = model.savedArrangement();
        const auto connectedNow = [&](const QString& uuid) {
            const auto& shown = store->connectedDisplays();
            return std::any_of(shown.begin(), shown.end(), [&](const DisplayPtr& d) { return d->displayUUID() == uuid; });
        };
        if (saving && model.arrangementDisplays().size() >= 2) {
            EXPECT_TRUE(wrapper.showsCanvas());
            std::vector<QString> drawn;
            for (const auto& [uuid, frame] : wrapper.canvas()->displayFrames())
                drawn.push_back(uuid);
            std::vector<QString> saved = itemUUIDs(saving);
            std::sort(saved.begin(), saved.end());
            EXPECT_EQ(drawn, saved);
            for (const QString& uuid : drawn)
                EXPECT_EQ(drawnNotConnected(*wrapper.canvas(), uuid), !connectedNow(uuid)) << uuid.toStdString();
        }

        ASSERT_TRUE(savePreset(model, presets()));

        EXPECT_TRUE(alerts::shownAlerts().empty());
        const std::optional<Preset> inFile = presetInFile(QStringLiteral("Night"));
        ASSERT_TRUE(inFile);
        const Preset after = *inFile;
        // A display that is not connected keeps its stored state, whatever was done to its row before.
        for (const SavedDisplayState& state : *before.displayState) {
            if (connectedNow(state.displayUuid))
                continue;
            const auto kept = std::find_if(after.displayState->begin(), after.displayState->end(),
                                           [&](const SavedDisplayState& s) { return s.displayUuid == state.displayUuid; });
            ASSERT_NE(kept, after.displayState->end()) << state.displayUuid.toStdString();
            EXPECT_EQ(kept->toJson(), state.toJson()) << state.displayUuid.toStdString();
        }
        if (!tc.after) {
            EXPECT_EQ(after.displayArrangement, before.displayArrangement);
            continue;
        }
        EXPECT_EQ(itemUUIDs(after.displayArrangement), *tc.after);
        if (tc.exactly)
            EXPECT_EQ(after.displayArrangement, tc.exactly);
        if (!after.displayArrangement)
            continue;
        EXPECT_TRUE(after.displayArrangement->isConnected());
        const auto& items = after.displayArrangement->items;
        EXPECT_EQ(std::count_if(items.begin(), items.end(), [](const DisplayArrangementItem& i) { return i.isMain; }), 1);
        for (size_t i = 0; i < items.size(); ++i)
            for (size_t j = i + 1; j < items.size(); ++j)
                EXPECT_FALSE(arrangementFramesOverlap(items[i].frame(), items[j].frame()))
                    << items[i].displayUuid.toStdString() << " " << items[j].displayUuid.toStdString();
        // A display that is not connected keeps its stored item, unless it was itself moved.
        for (const DisplayArrangementItem& storedItem : before.displayArrangement->items) {
            if (connectedNow(storedItem.displayUuid))
                continue;
            const auto kept = std::find_if(items.begin(), items.end(),
                                           [&](const DisplayArrangementItem& i) { return i.displayUuid == storedItem.displayUuid; });
            ASSERT_NE(kept, items.end()) << storedItem.displayUuid.toStdString();
            const bool expectedMoved = tc.unpluggedAfter && storedItem.displayUuid == unpluggedUUID;
            EXPECT_EQ(*kept, expectedMoved ? *tc.unpluggedAfter : storedItem) << storedItem.displayUuid.toStdString();
        }
    }
}

// The unplugged display's only neighbour left out: the connected displays move together, as arranged, to
// the nearest place beside its stored one, rather than leave it apart or drop it.
TEST_F(ArrangementSavingTest, ALayoutJoinsTheStoredPlaceOfANotConnectedDisplay)
{
    ASSERT_EQ(presets().addPreset(night({builtInUUID, dellUUID, lgUUID, unpluggedUUID})), PresetStoreResult::done);
    PresetEditorViewModel model(*stored(QStringLiteral("Night")));
    DisplayPresetViewModel row = model.displays()[size_t(rowOf(model, lgUUID))];
    row.includedInPreset = false;
    model.setRow(rowOf(model, lgUUID), row);
    model.prepareArrangement();
    nextTurn();
    const DisplayArrangement joined{{item(builtInUUID, -640, 1440, 1512, 982, true), item(dellUUID, 872, 1440, 2560, 1440),
                                     item(unpluggedUUID, -2560, 1440, 1920, 1080)}};
    EXPECT_EQ(model.arrangement(), joined);
    ASSERT_TRUE(savePreset(model, presets()));
    EXPECT_EQ(presetInFile(QStringLiteral("Night"))->displayArrangement, joined);
}

// Two unplugged displays whose stored places only a left-out display joined: the layout falls apart, which
// is refused as any layout that does, rather than saved without one of them.
TEST_F(ArrangementSavingTest, ALayoutLeavingNotConnectedDisplaysApartIsRefused)
{
    const QString secondUnplugged = QStringLiteral("0F0F0F0F-2222-4222-8333-444455556666");
    Preset night = ArrangementSavingTest::night({builtInUUID, dellUUID, lgUUID, unpluggedUUID});
    night.displayArrangement->items.push_back(item(secondUnplugged, 4072, 0, 1920, 1080));
    std::vector<SavedDisplayState> states = *night.displayState;
    states.push_back(stateOf(secondUnplugged, 10));
    night.displayState = states;
    ASSERT_EQ(presets().addPreset(night), PresetStoreResult::done);
    const Preset before = *stored(QStringLiteral("Night"));
    PresetEditorViewModel model(before);
    DisplayPresetViewModel row = model.displays()[size_t(rowOf(model, lgUUID))];
    row.includedInPreset = false;
    model.setRow(rowOf(model, lgUUID), row);
    model.prepareArrangement();
    nextTurn();
    EXPECT_EQ(itemUUIDs(model.arrangement()), (std::vector{builtInUUID, dellUUID, unpluggedUUID, secondUnplugged}));

    EXPECT_FALSE(savePreset(model, presets()));
    ASSERT_EQ(alerts::shownAlerts().size(), 1u);
    EXPECT_EQ(alerts::shownAlerts().front().messageText, arrangementAlert);
    EXPECT_EQ(presetInFile(QStringLiteral("Night"))->toJson(), before.toJson());

    // Included again, it saves the whole layout.
    row.includedInPreset = true;
    model.setRow(rowOf(model, lgUUID), row);
    model.prepareArrangement();
    nextTurn();
    ASSERT_TRUE(savePreset(model, presets()));
    EXPECT_EQ(itemUUIDs(presetInFile(QStringLiteral("Night"))->displayArrangement),
              (std::vector{builtInUUID, dellUUID, unpluggedUUID, secondUnplugged, lgUUID}));
}

// A display unplugged while the editor is open turns to its not-connected row, as if the editor had opened
// without it; plugged in again, it can be edited again.
TEST_F(ArrangementSavingTest, RowsFollowTheConnectedDisplays)
{
    ASSERT_EQ(presets().addPreset(night({builtInUUID, dellUUID, lgUUID})), PresetStoreResult::done);
    PresetEditorViewModel model(*stored(QStringLiteral("Night")));
    const int lg = rowOf(model, lgUUID);
    DisplayPresetViewModel row = model.displays()[size_t(lg)];
    row.setLevel(PresetLevel::brightness, 99);
    row.expanded = false;
    model.setRow(lg, row);
    EXPECT_FALSE(model.hasDisconnectedArrangementDisplays());
    EXPECT_EQ(model.arrangementDisplays().size(), 3u);

    unplugLG();
    const DisplayPresetViewModel& away = model.displays()[size_t(lg)];
    EXPECT_EQ(away.display, nullptr);
    EXPECT_EQ(away.brightness, std::optional<int>(10)); // as stored
    EXPECT_FALSE(away.expanded);                         // the form's own state stays
    EXPECT_FALSE(model.isArrangementDisplay(lg));
    EXPECT_EQ(model.arrangementDisplays().size(), 2u);
    EXPECT_TRUE(model.hasDisconnectedArrangementDisplays());

    machine->plug(3);
    testing_support::refreshAndWait(*store);
    nextTurn();
    EXPECT_EQ(model.displays()[size_t(lg)].display, connected(3));
    EXPECT_TRUE(model.isArrangementDisplay(lg));
    EXPECT_FALSE(model.hasDisconnectedArrangementDisplays());

    // A new preset keeps what was set for a display that went away.
    PresetEditorViewModel fresh(store->connectedDisplays());
    const int freshLG = rowOf(fresh, lgUUID);
    DisplayPresetViewModel freshRow = fresh.displays()[size_t(freshLG)];
    freshRow.setLevel(PresetLevel::brightness, 42);
    fresh.setRow(freshLG, freshRow);
    unplugLG();
    EXPECT_EQ(fresh.displays()[size_t(freshLG)].display, nullptr);
    EXPECT_EQ(fresh.displays()[size_t(freshLG)].brightness, std::optional<int>(42));
    EXPECT_EQ(itemUUIDs(fresh.arrangement()), (std::vector{builtInUUID, dellUUID}));
}
