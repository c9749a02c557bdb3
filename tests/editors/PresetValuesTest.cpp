/*
 * Tests how a preset's brightness, UltraBright, contrast and volume levels are offered and shown.
 * The first two tests drive presetSliderRows and presetSummaryItems directly with tables of cases.
 * The fixture tests start a machine of displays from JSON, build a PresetEditorViewModel from the
 * connected displays, and open PresetValuePopover or PresetValuesButton against an anchor widget.
 * Popover sliders write into the model's row and follow changes made to it; the button's summary
 * follows the row and, after refreshControls, the display's saved preference. Each fixture test
 * calls startMachine or start itself before it touches model or anchor.
 */
#include "platform/GuiApplication.h"

#include "EditorTestSupport.h"
#include "HoverToolTip.h"

#include "editors/PresetSummaryView.h"
#include "editors/PresetValuePopover.h"
#include "panel/DisplayCardModel.h"
#include "panel/NeoSlider.h"

#include <QKeyEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace editors_testing;
using testing_support::hoverToolTip;

namespace {

// The built-in display sits at the origin at 1512 by 982, and the second display starts at x 1512,
// so the two lie side by side; only the second carries a ddc object.
const QByteArray builtIn = displayJson(1, builtInUUID, 0, 0, 1512, 982, R"("builtIn": true, "main": true)");
const QByteArray dell = displayJson(2, dellUUID, 1512, 0, 2560, 1440, R"("vendor": 4268, "ddc": {})");

// Collects the row labels in order, so a whole list of rows compares as one QStringList.
QStringList labels(const std::vector<PresetSliderRow>& rows)
{
    QStringList out;
    for (const PresetSliderRow& row : rows)
        out.append(row.label);
    return out;
}

// Builds the card facts that the slider rows are derived from; the table loop passes ultraBright
// back in as the eligibility flag for presetSliderRows.
CardFacts factsOf(DisplayType type, std::optional<CardPreference> preference, bool volumeSupport, bool ultraBright)
{
    CardFacts facts;
    facts.type = type;
    facts.preference = std::move(preference);
    facts.supportsVolumeControl = volumeSupport;
    facts.ultraBrightEligible = ultraBright;
    return facts;
}

// The defaults show every control, so a case names only the flags it turns off, in the order
// brightness, contrast, volume.
CardPreference preferenceOf(DisplayType mode, bool brightness = true, bool contrast = true, bool volume = true)
{
    CardPreference p;
    p.preferredControlMode = mode;
    p.showsBrightnessControl = brightness;
    p.showsContrastControl = contrast;
    p.showsVolumeControl = volume;
    return p;
}

} // namespace

// The rows follow the control card's choice of sliders, UltraBright after brightness, and fixed symbols.
TEST(PresetSliderRows, FollowTheCardsSlidersAndUltraBright)
{
    using T = DisplayType;
    const QString b = QStringLiteral("Brightness"), u = QStringLiteral("UltraBright"), c = QStringLiteral("Contrast"),
                  v = QStringLiteral("Volume");
    struct Case {
        const char* name;
        CardFacts facts;
        QStringList expected;
    };
    // The two software-preference cases differ in both type and volume support, and only the
    // second keeps Volume. A natively supported preference leaves Brightness alone even with every
    // show flag on. With no preference, a built-in card gives Brightness and UltraBright, while an
    // external or lgSmart card gives all three plain controls.
    const std::vector<Case> cases = {
        {"built-in, eligible", factsOf(T::internal, std::nullopt, false, true), {b, u}},
        {"built-in, brightness hidden", factsOf(T::internal, preferenceOf(T::internal, false), false, true), {u}},
        {"external, all shown", factsOf(T::external, preferenceOf(T::external), false, false), {b, c, v}},
        {"external, eligible", factsOf(T::external, preferenceOf(T::external), false, true), {b, u, c, v}},
        {"external, no preference", factsOf(T::external, std::nullopt, false, false), {b, c, v}},
        {"software, no volume support", factsOf(T::software, preferenceOf(T::software), false, false), {b, c}},
        {"software, contrast hidden", factsOf(T::software, preferenceOf(T::software, true, false), false, false), {b}},
        {"software, volume support", factsOf(T::external, preferenceOf(T::software), true, false), {b, c, v}},
        {"native mode ignores show flags", factsOf(T::external, preferenceOf(T::nativelySupported), true, false), {b}},
        {"internal mode, all hidden", factsOf(T::internal, preferenceOf(T::internal, false, false, false), false, false), {}},
        {"smart set", factsOf(T::lgSmart, std::nullopt, false, false), {b, c, v}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // visibleControls turns the facts into a list of controls, and the facts' eligibility flag
        // then decides whether UltraBright joins the rows.
        EXPECT_EQ(labels(presetSliderRows({visibleControls(tc.facts), tc.facts.ultraBrightEligible})), tc.expected);
    }

    // Input source and power add no row; the symbols never follow the value.
    const auto rows = presetSliderRows({{ControlType::inputSource, ControlType::volume, ControlType::power,
                                         ControlType::brightness, ControlType::contrast},
                                        true});
    QStringList symbols;
    for (const PresetSliderRow& row : rows)
        symbols.append(row.symbol);
    // The input lists volume before brightness, yet the labels come out brightness, UltraBright,
    // contrast, volume, so the rows keep a fixed order rather than the input's.
    EXPECT_EQ(labels(rows), (QStringList{b, u, c, v}));
    EXPECT_EQ(symbols, (QStringList{"sun.min", "sun.max", "circle.lefthalf.filled", "speaker.wave.2"}));
    // The UltraBright row, second in that order, is the one bound to the xdrBrightness level.
    EXPECT_EQ(rows[1].level, PresetLevel::xdrBrightness);
}

// Summary items come from the row's stored levels, filtered by the offered controls; each item's
// tooltip is checked to end with ": " and its own value.
TEST(PresetSummaryItems, ShowWhatThePopoverChangesAndUltraBrightWhenOn)
{
    // One row is reused across all cases and only xdrBrightness changes per case; a brightness of
    // 0 shows that a zero level still yields an item.
    DisplayPresetViewModel row;
    row.brightness = 0;
    row.contrast = 55;
    row.volume = 30;
    const QList<ControlType> all{ControlType::brightness, ControlType::contrast, ControlType::volume};
    struct Case {
        const char* name;
        PresetValueControls controls;
        int ultraBright;
        QStringList expected; // tooltips, in order
    };
    // An xdrBrightness of 0 counts as off and adds no item, while 1 already adds one. Eligibility
    // false hides it even at 40. In "UltraBright at 1", UltraBright appears although brightness is
    // not among the controls.
    const std::vector<Case> cases = {
        {"all, UltraBright off", {all, true}, 0, {"Brightness: 0", "Contrast: 55", "Volume: 30"}},
        {"all, UltraBright on", {all, true}, 40, {"Brightness: 0", "UltraBright Brightness: 40", "Contrast: 55", "Volume: 30"}},
        {"UltraBright on, not eligible", {all, false}, 40, {"Brightness: 0", "Contrast: 55", "Volume: 30"}},
        {"UltraBright at 1", {{ControlType::volume}, true}, 1, {"UltraBright Brightness: 1", "Volume: 30"}},
        {"nothing offered", {{}, false}, 40, {}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        row.xdrBrightness = tc.ultraBright;
        QStringList tips;
        for (const PresetSummaryItem& item : presetSummaryItems(row, tc.controls)) {
            tips.append(item.toolTip);
            EXPECT_TRUE(item.toolTip.endsWith(QStringLiteral(": ") + QString::number(item.value)));
        }
        EXPECT_EQ(tips, tc.expected);
    }
    // After the loop, xdrBrightness is still 40 from the last case, so all controls plus
    // eligibility give four items carrying the four fixed symbols.
    const auto items = presetSummaryItems(row, {all, true});
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].symbol, QStringLiteral("sun.min"));
    EXPECT_EQ(items[1].symbol, QStringLiteral("sun.max"));
    EXPECT_EQ(items[2].symbol, QStringLiteral("circle.lefthalf.filled"));
    EXPECT_EQ(items[3].symbol, QStringLiteral("speaker.wave.2"));

    // Levels the preset leaves alone have no item; with none left the summary says why.
    row.contrast.reset();
    // With contrast and xdrBrightness reset, only brightness and volume remain, and while any item
    // remains presetSummaryNote returns nothing.
    row.xdrBrightness.reset();
    QStringList tips;
    for (const PresetSummaryItem& item : presetSummaryItems(row, {all, true}))
        tips.append(item.toolTip);
    EXPECT_EQ(tips, (QStringList{"Brightness: 0", "Volume: 30"}));
    EXPECT_EQ(presetSummaryNote(row, {all, true}), std::nullopt);
    row.brightness.reset();
    row.volume.reset();
    // With every level reset, no item is left and the note reads Unchanged. When no control is
    // offered at all, the note stays absent even so.
    EXPECT_TRUE(presetSummaryItems(row, {all, true}).empty());
    ASSERT_TRUE(presetSummaryNote(row, {all, true}));
    EXPECT_EQ(presetSummaryNote(row, {all, true})->text, QStringLiteral("Unchanged"));
    EXPECT_EQ(presetSummaryNote(row, {{}, false}), std::nullopt);
}

// Owns the editor model and the anchor widget that popovers open against; TearDown destroys the
// anchor before the model, and both before the base teardown.
class PresetValuesTest : public EditorTest {
protected:
    // Starts a machine with the built-in and second displays, builds the model from the connected
    // displays and shows a 120 by 24 anchor. A failed ASSERT here only returns from this helper,
    // not from the calling test.
    void startMachine()
    {
        start(machineJson(builtIn + "," + dell));
        model = std::make_unique<PresetEditorViewModel>(store->connectedDisplays());
        ASSERT_EQ(model->displays().size(), 2u);
        anchor = std::make_unique<QWidget>();
        anchor->resize(120, 24);
        anchor->show();
    }
    void TearDown() override
    {
        anchor.reset();
        model.reset();
        EditorTest::TearDown();
    }
    // Reads a level as the row shows it, through shownLevel, returned as a plain int for direct
    // comparison.
    int level(int index, PresetLevel which) const { return model->displays()[size_t(index)].shownLevel(which); }
    // Drags the slider to the leading or trailing end and lets go.
    static void dragToEnd(NeoSlider* slider, bool trailing)
    {
        // A position 10 pixels beyond either edge drives the slider to that end, which the popover
        // test reads back as 100 or 0; dragEnded then finishes the drag as a release would.
        slider->model().dragChanged(trailing ? slider->width() + 10 : -10, slider->width());
        slider->model().dragEnded();
    }

    std::unique_ptr<PresetEditorViewModel> model;
    std::unique_ptr<QWidget> anchor;
};

TEST_F(PresetValuesTest, ControlsComeFromTheDisplaysPreference)
{
    startMachine();
    const DisplayPtr external = connected(2);
    EXPECT_EQ(sliderControls(*external), (QList<ControlType>{ControlType::brightness, ControlType::contrast, ControlType::volume}));
    // The shared preference store is the source here: hiding contrast and saving the preference
    // drops Contrast from the next sliderControls call.
    auto preference = DisplayPreferencesStore::shared().preference(*external);
    ASSERT_TRUE(preference);
    preference->showsContrastControl = false;
    DisplayPreferencesStore::shared().save(*preference);
    EXPECT_EQ(sliderControls(*external), (QList<ControlType>{ControlType::brightness, ControlType::volume}));
    // connected(1) is the built-in display in this machine, and it offers brightness alone.
    EXPECT_EQ(presetValueControls(*connected(1)).controls, QList<ControlType>{ControlType::brightness});
}

TEST_F(PresetValuesTest, SlidersWriteIntoTheRowAndFollowIt)
{
    startMachine();
    // Row 1 is the second display. Its popover offers no UltraBright slider, and both the popover
    // and its content are 280 wide.
    QPointer<PresetValuePopover> popover = PresetValuePopover::open(anchor.get(), *model, 1);
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->rowIndex(), 1);
    EXPECT_EQ(popover->content()->width(), 280);
    EXPECT_EQ(popover->width(), 280);
    EXPECT_EQ(labels(popover->content()->rows()), (QStringList{"Brightness", "Contrast", "Volume"}));
    EXPECT_EQ(popover->content()->slider(PresetLevel::xdrBrightness), nullptr);

    NeoSlider* contrast = popover->content()->slider(PresetLevel::contrast);
    ASSERT_TRUE(contrast);
    EXPECT_EQ(contrast->model().percentage(), level(1, PresetLevel::contrast));
    const int brightnessBefore = level(1, PresetLevel::brightness);
    // Dragging to each end in turn writes 100 and then 0 straight into the row's contrast, leaving
    // that row's brightness and row 0 as they were.
    for (const bool trailing : {true, false}) {
        dragToEnd(contrast, trailing);
        EXPECT_EQ(model->displays()[1].contrast, std::optional<int>(trailing ? 100 : 0));
    }
    EXPECT_EQ(level(1, PresetLevel::brightness), brightnessBefore);
    EXPECT_EQ(level(0, PresetLevel::contrast), model->displays()[0].shownLevel(PresetLevel::contrast)); // other row untouched

    // A change of the row from elsewhere moves the slider.
    DisplayPresetViewModel row = model->displays()[1];
    // setLevel on a copy followed by setRow pushes the change through the model, and the open
    // slider shows it at once.
    row.setLevel(PresetLevel::volume, 42);
    model->setRow(1, row);
    EXPECT_EQ(popover->content()->slider(PresetLevel::volume)->model().percentage(), 42);

    // Closing keeps the values; opening again starts from them.
    QSignalSpy dismissed(popover.data(), &PresetValuePopover::dismissed);
    // close emits dismissed once. The widget itself goes away only when deferred deletes run,
    // which the QPointer then shows as null.
    popover->close();
    EXPECT_EQ(dismissed.size(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(popover);
    EXPECT_EQ(model->displays()[1].contrast, std::optional<int>(0));
    popover = PresetValuePopover::open(anchor.get(), *model, 1);
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->content()->slider(PresetLevel::contrast)->model().percentage(), 0);
    EXPECT_EQ(popover->content()->slider(PresetLevel::volume)->model().percentage(), 42);
    popover->close();
}

TEST_F(PresetValuesTest, NothingOpensForAMissingOrDisconnectedRow)
{
    startMachine();
    // Index 2 is past the two rows and -1 is before them; a null anchor also opens nothing.
    EXPECT_EQ(PresetValuePopover::open(anchor.get(), *model, 2), nullptr);
    EXPECT_EQ(PresetValuePopover::open(anchor.get(), *model, -1), nullptr);
    EXPECT_EQ(PresetValuePopover::open(nullptr, *model, 0), nullptr);
    PresetEditorRows rows = model->displays();
    // A row whose display pointer is cleared counts as disconnected, and no popover opens for it.
    rows[0].display = nullptr;
    model->setDisplays(rows);
    EXPECT_EQ(PresetValuePopover::open(anchor.get(), *model, 0), nullptr);
}

TEST_F(PresetValuesTest, TheValuesButtonShowsTheSummaryAndOpensThePopover)
{
    startMachine();
    PresetValuesButton button(*model, 1, anchor.get());
    QSignalSpy shown(&button, &PresetValuesButton::popoverShownChanged);
    // Reads the summary's tooltips and checks them against what the labels draw. Each value
    // label's parent tooltip, minus its last word, is joined to the label's text: "Brightness: 0"
    // becomes "Brightness:" plus " " plus "0".
    const auto tips = [&] {
        QStringList out;
        for (const PresetSummaryItem& item : button.summary()->items())
            out.append(item.toolTip);
        // What is drawn says the same.
        QStringList shown;
        for (const QLabel* value : button.summary()->findChildren<QLabel*>(QStringLiteral("PresetSummaryValue")))
            shown.append(value->parentWidget()->toolTip().section(QLatin1Char(' '), 0, -2) + QLatin1Char(' ') + value->text());
        EXPECT_EQ(shown, out);
        return out;
    };
    // Before any change, the second display's summary holds three items.
    ASSERT_EQ(button.summary()->items().size(), 3u);

    DisplayPresetViewModel row = model->displays()[1];
    row.setLevel(PresetLevel::brightness, 0);
    row.setLevel(PresetLevel::contrast, 64);
    row.setLevel(PresetLevel::volume, 100);
    model->setRow(1, row);
    EXPECT_EQ(tips(), (QStringList{"Brightness: 0", "Contrast: 64", "Volume: 100"}));

    // Clicking opens the popover and emits popoverShownChanged once; dragging its brightness
    // slider to the trailing end moves the summary to 100 with no further call.
    button.click();
    ASSERT_TRUE(button.popover());
    EXPECT_EQ(shown.size(), 1);
    dragToEnd(button.popover()->content()->slider(PresetLevel::brightness), true);
    EXPECT_EQ(tips(), (QStringList{"Brightness: 100", "Contrast: 64", "Volume: 100"}));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Escape sent to the popover closes it and emits the signal a second time, carrying false; the
    // button's popover pointer is null once deferred deletes run.
    QCoreApplication::sendEvent(button.popover(), &escape);
    EXPECT_EQ(shown.size(), 2);
    EXPECT_EQ(shown.last().first().toBool(), false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(button.popover(), nullptr);

    // The display's preference hides contrast: the summary follows once the controls are read again.
    auto preference = DisplayPreferencesStore::shared().preference(*connected(2));
    preference->showsContrastControl = false;
    DisplayPreferencesStore::shared().save(*preference);
    // The controls are read again with refreshControls before the check, and the summary then
    // drops Contrast.
    button.refreshControls();
    EXPECT_EQ(tips(), (QStringList{"Brightness: 100", "Volume: 100"}));
}

// The summary shows what the saved preset will set, and says why when that is nothing: a monitor that does
// not answer DDC never reported its levels, so they stay out of the preset until the user sets them.
TEST_F(PresetValuesTest, TheSummaryShowsWhatIsSaved)
{
    const QString aocUUID = QStringLiteral("5B7D2C90-1E84-4A3F-B6C2-D09E7A4F8E21");
    // A third display with no ddc object joins the two, placed below the built-in one at y 982.
    start(machineJson(builtIn + "," + dell + "," + displayJson(4, aocUUID, 0, 982, 1920, 1080, R"("vendor": 1507)")));
    model = std::make_unique<PresetEditorViewModel>(store->connectedDisplays());
    ASSERT_EQ(model->displays().size(), 3u);
    anchor = std::make_unique<QWidget>();
    anchor->show();

    // Per row: the summary's values, the note, and the levels the saved state carries.
    const auto summaryOf = [&](int index) {
        // Builds a fresh button per call. The note counts only when its label exists and is not
        // hidden, and it must match the summary's own note text.
        PresetValuesButton button(*model, index, anchor.get());
        QStringList shown;
        for (const PresetSummaryItem& item : button.summary()->items())
            shown.append(item.toolTip);
        const auto* note = button.summary()->findChild<QLabel*>(QStringLiteral("PresetSummaryNote"));
        const QString noteText = note && !note->isHidden() ? note->text() : QString();
        EXPECT_EQ(noteText, button.summary()->note() ? button.summary()->note()->text : QString());
        return std::pair(shown, noteText);
    };
    const auto savedOf = [&](int index) {
        // makePreset builds a preset from the model's current rows, and a level is listed only
        // when the saved state holds a value for it.
        const Preset preset = model->makePreset();
        const SavedDisplayState& state = (*preset.displayState)[size_t(index)];
        QStringList levels;
        if (state.brightness)
            levels.append(QStringLiteral("Brightness: %1").arg(*state.brightness));
        if (state.contrast)
            levels.append(QStringLiteral("Contrast: %1").arg(*state.contrast));
        if (state.volume)
            levels.append(QStringLiteral("Volume: %1").arg(*state.volume));
        return levels;
    };
    struct Case {
        const char* name;
        int row;
        std::function<void()> change;
        QStringList shown;
        QString note;
    };
    // The cases run in order on one shared model, so the third case's change leaves row 2 with
    // brightness 35. In each case, the summary must equal what the saved preset holds.
    const std::vector<Case> cases = {
        {"a monitor that answers DDC", 1, {}, {"Brightness: 50", "Contrast: 70", "Volume: 30"}, {}},
        {"a monitor that does not", 2, {}, {}, QStringLiteral("Not reported")},
        {"its brightness set by the user", 2,
         [&] {
             DisplayPresetViewModel row = model->displays()[2];
             row.setLevel(PresetLevel::brightness, 35);
             model->setRow(2, row);
         },
         {"Brightness: 35"}, {}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        if (tc.change)
            tc.change();
        const auto [shown, note] = summaryOf(tc.row);
        EXPECT_EQ(shown, tc.shown);
        EXPECT_EQ(note, tc.note);
        EXPECT_EQ(savedOf(tc.row), tc.shown);
    }

    // A stored preset that left the levels out says so for a connected monitor that reports them.
    Preset stored = model->makePreset();
    (*stored.displayState)[1].brightness.reset();
    (*stored.displayState)[1].contrast.reset();
    (*stored.displayState)[1].volume.reset();
    // Rebuilding the model from a stored preset whose second display lacks every level gives no
    // items and the Unchanged note, as opposed to Not reported for the display with no ddc object.
    model = std::make_unique<PresetEditorViewModel>(stored);
    const auto [shown, note] = summaryOf(1);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(note, QStringLiteral("Unchanged"));
    EXPECT_TRUE(savedOf(1).isEmpty());
}

// The summary explains itself under the pointer: each value names itself and the note says why it is there,
// while a press anywhere on the summary still opens the popover.
TEST_F(PresetValuesTest, TheSummaryExplainsItselfWhenHovered)
{
    const QString aocUUID = QStringLiteral("5B7D2C90-1E84-4A3F-B6C2-D09E7A4F8E21");
    start(machineJson(builtIn + "," + dell + "," + displayJson(4, aocUUID, 0, 982, 1920, 1080, R"("vendor": 1507)")));
    model = std::make_unique<PresetEditorViewModel>(store->connectedDisplays());
    ASSERT_EQ(model->displays().size(), 3u);
    // Both buttons sit in one shown window, and pending events are processed so the labels are
    // laid out and visible before hovering.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* dellValues = new PresetValuesButton(*model, 1, &window);
    auto* aocValues = new PresetValuesButton(*model, 2, &window);
    column->addWidget(dellValues);
    column->addWidget(aocValues);
    window.show();
    QCoreApplication::processEvents();

    // The third display's button shows the note label, since that display reported no levels.
    QLabel* note = aocValues->findChild<QLabel*>(QStringLiteral("PresetSummaryNote"));
    ASSERT_TRUE(note && note->isVisible());
    EXPECT_EQ(hoverToolTip(note).text,
              QStringLiteral("The display did not report its levels, so this preset leaves them unchanged. Click to set them."));
    QStringList valueTips;
    for (QLabel* value : dellValues->findChildren<QLabel*>(QStringLiteral("PresetSummaryValue")))
        valueTips.append(hoverToolTip(value).text);
    EXPECT_EQ(valueTips, (QStringList{"Brightness: 50", "Contrast: 70", "Volume: 30"}));
    QToolTip::hideText();

    QSignalSpy shown(aocValues, &PresetValuesButton::popoverShownChanged);
    // Clicking the note label, not the button body, still opens the popover and emits
    // popoverShownChanged once.
    QTest::mouseClick(note, Qt::LeftButton);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(aocValues->popover());
    aocValues->popover()->close();
}
