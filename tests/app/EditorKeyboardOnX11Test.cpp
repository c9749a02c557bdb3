// The preset editor from the keyboard alone, on a real X server without a window manager (a private
// Xvfb), with keys that the server itself makes (XTEST), as a person's keys reach the window.
#include "platform/GuiApplication.h"

#include "PrivateXServer.h"
#include "XTestInput.h"
#include "editors/EditorTestSupport.h"

#include "editors/ArrangementCanvas.h"
#include "editors/PresetDisplaySections.h"
#include "editors/PresetEditorView.h"
#include "editors/PresetSaving.h"
#include "editors/SchedulesView.h"
#include "presets/PresetStore.h"
#include "presets/PresetWindows.h"
#include "ui/KeyboardFocus.h"
#include "ui/Switch.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace editors_testing;

namespace {

class EditorKeyboardOnX11Test : public SavingEditorTest {
protected:
    void SetUp() override
    {
        SavingEditorTest::SetUp();
        input = std::make_unique<XTestInput>(qgetenv("DISPLAY"));
        ASSERT_TRUE(input->usable()) << "the X server has no XTEST extension";
        PresetEditorView::install();
        start(machine());
    }
    // The LG left of the built-in panel (the main display), the DELL right of it.
    virtual QByteArray machine() const
    {
        return machineJson(displayJson(1, builtInUUID, 0, 0, 1512, 982, R"("builtIn": true, "main": true)") + ","
                           + displayJson(2, dellUUID, 1512, 0, 2560, 1440, R"("vendor": 4268, "ddc": {})") + ","
                           + displayJson(3, lgUUID, -2560, 0, 2560, 1440, R"("vendor": 7789, "ddc": {})"));
    }
    void TearDown() override
    {
        if (QWidget* window = PresetWindows::shared().presetsWindow())
            window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        PresetWindows::contentFactory() = nullptr;
        input.reset();
        SavingEditorTest::TearDown();
    }
    // Tabs until `reached` holds for the focused widget, at most `most` times; the widget, or none.
    QWidget* tabTo(const std::function<bool(QWidget*)>& reached, int most)
    {
        for (int i = 0; i < most; ++i) {
            input->key(xkeys::tab);
            QCoreApplication::processEvents();
            if (QWidget* w = QApplication::focusWidget(); w && reached(w))
                return w;
        }
        return nullptr;
    }
    static std::optional<Preset> storedPreset(const QString& name)
    {
        for (const Preset& p : PresetStore::shared().loadPresets().value_or(std::vector<Preset>()))
            if (p.name == name)
                return p;
        return std::nullopt;
    }
    static QPointF originOf(const OptionalDisplayArrangement& arrangement, const QString& uuid)
    {
        if (arrangement)
            for (const DisplayArrangementItem& i : arrangement->items)
                if (i.displayUuid == uuid)
                    return i.origin;
        return QPointF(qQNaN(), qQNaN());
    }

    std::unique_ptr<XTestInput> input;
};

const QString aocUUID = QStringLiteral("5B7D2C90-1E84-4A3F-B6C2-D09E7A4F8E21");

// The stored preset "Evening Dim" and its machine: the LG left of the built-in panel, the DELL above it,
// the AOC below it.
class EveningDimOnX11Test : public EditorKeyboardOnX11Test {
protected:
    QByteArray machine() const override
    {
        return machineJson(displayJson(1, builtInUUID, 0, 0, 1512, 982, R"("builtIn": true, "main": true)") + ","
                           + displayJson(2, dellUUID, 0, -1440, 2560, 1440, R"("vendor": 4268, "ddc": {})") + ","
                           + displayJson(3, lgUUID, -2560, -300, 2560, 1440, R"("vendor": 7789, "ddc": {})") + ","
                           + displayJson(4, aocUUID, 0, 982, 1920, 1080, R"("vendor": 1507)"));
    }
    static Preset eveningDim()
    {
        Preset preset = presetOfDisplays(QStringLiteral("Evening Dim"), {builtInUUID, dellUUID, lgUUID, aocUUID}, 73);
        preset.displayArrangement = DisplayArrangement{{item(builtInUUID, 0, 0, 1512, 982, true), item(dellUUID, 0, -1440, 2560, 1440),
                                                        item(lgUUID, -2560, -300, 2560, 1440), item(aocUUID, 0, 982, 1920, 1080)}};
        return preset;
    }
};

} // namespace

// A new preset named, its arrangement switched on, a display reached by Tab and moved by the arrow keys,
// and the preset saved, all from the keyboard: the stored preset holds the display where the keys put it.
TEST_F(EditorKeyboardOnX11Test, ADisplayMovedByTheArrowKeysIsSavedWhereTheKeysPutIt)
{
    PresetWindows::shared().openPresetsWindow();
    QWidget* window = PresetWindows::shared().presetsWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitFor([window] { return window->isActiveWindow(); }, 5000));
    auto* editor = window->findChild<PresetEditorView*>();
    ASSERT_TRUE(editor);
    PresetEditorViewModel* model = editor->viewModel();
    ASSERT_TRUE(QTest::qWaitFor([editor] { return QApplication::focusWidget() == editor->nameField(); }, 5000));
    input->type(QStringLiteral("evening"));
    ASSERT_TRUE(QTest::qWaitFor([editor] { return editor->nameField()->text() == QLatin1String("evening"); }, 5000));

    // The arrangement switched on with Space.
    ui::Switch* arrangementSwitch = editor->arrangementSwitch();
    ASSERT_TRUE(arrangementSwitch);
    ASSERT_TRUE(tabTo([&](QWidget* w) { return w == arrangementSwitch; }, 10)) << "Tab reaches the arrangement switch";
    input->key(xkeys::space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->includeArrangement() && editor->arrangementCanvas()->showsCanvas(); }, 5000));

    // The next stop is the first display as the canvas reads, left to right: the LG.
    DisplayArrangementView* canvas = editor->arrangementCanvas()->canvas();
    QWidget* tile = tabTo([](QWidget*) { return true; }, 1);
    ASSERT_TRUE(tile);
    ASSERT_EQ(tile, canvas->displayTile(lgUUID)) << "Tab goes from the switch to the first display";
    EXPECT_TRUE(ui::showsFocusRing(tile));
    const QPointF start = originOf(model->arrangement(), lgUUID);
    ASSERT_EQ(start, QPointF(-2560, 0));
    QSignalSpy writes(model, &PresetEditorViewModel::arrangementChanged);

    // Down slides it a step along the built-in panel's edge; with Shift, a larger step. One write each.
    input->key(xkeys::down);
    EXPECT_TRUE(QTest::qWaitFor([&] { return originOf(model->arrangement(), lgUUID) == QPointF(-2560, 10); }, 5000));
    EXPECT_EQ(writes.count(), 1);
    input->key(xkeys::down, true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return originOf(model->arrangement(), lgUUID) == QPointF(-2560, 110); }, 5000));
    EXPECT_EQ(writes.count(), 2);
    // Left leads nowhere: nothing lies that way. Space and Enter on a display do nothing: no move, no
    // save, the window stays. The Down after them is taken once they were.
    input->key(xkeys::left);
    input->key(xkeys::space);
    input->key(xkeys::enter);
    input->key(xkeys::down);
    EXPECT_TRUE(QTest::qWaitFor([&] { return originOf(model->arrangement(), lgUUID) == QPointF(-2560, 120); }, 5000));
    EXPECT_EQ(writes.count(), 3);
    EXPECT_EQ(QApplication::focusWidget(), tile);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(storedPreset(QStringLiteral("evening")));

    // Saved with the "Save Preset" button, reached by Tab and pressed with Space.
    QPushButton* save = editor->saveSection()->saveButton();
    ASSERT_TRUE(tabTo([&](QWidget* w) { return w == save; }, 80)) << "Tab reaches Save Preset";
    input->key(xkeys::space);
    ASSERT_TRUE(QTest::qWaitFor([] { return storedPreset(QStringLiteral("evening")).has_value(); }, 5000));
    EXPECT_TRUE(platform::alerts::shownAlerts().empty());
    const Preset saved = *storedPreset(QStringLiteral("evening"));
    EXPECT_EQ(originOf(saved.displayArrangement, lgUUID), QPointF(-2560, 120));
    EXPECT_EQ(originOf(saved.displayArrangement, builtInUUID), QPointF(0, 0));
    EXPECT_EQ(originOf(saved.displayArrangement, dellUUID), QPointF(1512, 0));
}

// "Evening Dim" edited from the keyboard: each arrow key moves a display a step along its neighbours, a
// neighbour in its way stops it, the opposite key brings it back, and the preset saved holds the displays
// where the keys left them.
TEST_F(EveningDimOnX11Test, EachArrowKeyMovesADisplayAStepOrNotAtAll)
{
    ASSERT_EQ(PresetStore::shared().addPreset(eveningDim()), PresetStoreResult::done);
    PresetWindows::shared().openEditPresetWindow(eveningDim());
    QWidget* window = PresetWindows::shared().presetsWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitFor([window] { return window->isActiveWindow(); }, 5000));
    auto* editor = window->findChild<PresetEditorView*>();
    ASSERT_TRUE(editor && editor->arrangementCanvas());
    PresetEditorViewModel* model = editor->viewModel();
    ASSERT_TRUE(QTest::qWaitFor([editor] { return editor->arrangementCanvas()->showsCanvas(); }, 5000));
    DisplayArrangementView* canvas = editor->arrangementCanvas()->canvas();
    const DisplayArrangement stored = *eveningDim().displayArrangement;
    ASSERT_EQ(model->arrangement(), stored);
    QSignalSpy writes(model, &PresetEditorViewModel::arrangementChanged);
    // Where the keys have put the displays so far.
    DisplayArrangement expected = stored;
    const auto put = [&](const QString& uuid, const QPointF& origin) {
        for (DisplayArrangementItem& i : expected.items)
            if (i.displayUuid == uuid)
                i.origin = origin;
    };
    const auto tabToDisplay = [&](const QString& uuid) {
        return tabTo([&](QWidget* w) { return w == canvas->displayTile(uuid); }, 20) != nullptr;
    };
    // The displays in their Tab order. Each key that stays is followed by one that moves: once that has
    // moved, the one before was taken.
    struct Key {
        xcb_keysym_t key;
        QPointF origin; // the display's, after the key
        int writes;
    };
    const struct {
        QString uuid;
        std::vector<Key> keys;
    } displays[] = {
        // The DELL runs into the LG to its left and the panel below it.
        {dellUUID,
         {{xkeys::left, QPointF(0, -1440), 0},
          {xkeys::down, QPointF(0, -1440), 0},
          {xkeys::right, QPointF(10, -1440), 1},
          {xkeys::left, QPointF(0, -1440), 2}}},
        // Up slides the LG along the built-in panel; Right runs into the panel and the DELL, Left into
        // nothing it could touch.
        {lgUUID,
         {{xkeys::up, QPointF(-2560, -310), 3},
          {xkeys::right, QPointF(-2560, -310), 3},
          {xkeys::left, QPointF(-2560, -310), 3},
          {xkeys::down, QPointF(-2560, -300), 4},
          {xkeys::up, QPointF(-2560, -310), 5}}},
        // The AOC runs into the panel above it.
        {aocUUID, {{xkeys::up, QPointF(0, 982), 5}, {xkeys::right, QPointF(10, 982), 6}, {xkeys::left, QPointF(0, 982), 7}}},
    };
    int written = 0;
    for (const auto& [uuid, keys] : displays) {
        SCOPED_TRACE(uuid.toStdString());
        ASSERT_TRUE(tabToDisplay(uuid)) << "Tab reaches the display";
        for (const Key& k : keys) {
            input->key(k.key);
            put(uuid, k.origin);
            if (k.writes == written)
                continue;
            written = k.writes;
            EXPECT_TRUE(QTest::qWaitFor([&] { return writes.count() >= k.writes; }, 5000));
            EXPECT_EQ(writes.count(), k.writes) << "one write for this key, none for those before it that stay";
            EXPECT_EQ(model->arrangement(), expected) << "after key " << std::hex << k.key;
        }
    }
    // Up, Right, Left on the LG left it 10 points higher, and every other display where it was.
    DisplayArrangement lgRaised = stored;
    lgRaised.items[2].origin = QPointF(-2560, -310);
    EXPECT_EQ(model->arrangement(), lgRaised);

    QPushButton* save = editor->saveSection()->saveButton();
    ASSERT_TRUE(tabTo([&](QWidget* w) { return w == save; }, 80)) << "Tab reaches Save Preset";
    input->key(xkeys::space);
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return originOf(storedPreset(QStringLiteral("Evening Dim"))->displayArrangement, lgUUID) == QPointF(-2560, -310); },
        5000));
    EXPECT_TRUE(platform::alerts::shownAlerts().empty());
    EXPECT_EQ(storedPreset(QStringLiteral("Evening Dim"))->displayArrangement, lgRaised);
}

// Ctrl+W and Escape close the editor also while one of its pickers has the keys; a letter typed there
// still picks its entry.
TEST_F(EditorKeyboardOnX11Test, TheWindowKeysCloseTheEditorFromAPicker)
{
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Ctrl+W");
        PresetWindows::shared().openPresetsWindow();
        QPointer<QWidget> window = PresetWindows::shared().presetsWindow();
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->isActiveWindow(); }, 5000));
        auto* editor = window->findChild<PresetEditorView*>();
        ASSERT_TRUE(editor);
        PresetPicker* darkMode = editor->sharedSettingPicker(0);
        ASSERT_TRUE(tabTo([&](QWidget* w) { return w == darkMode; }, 10)) << "Tab reaches the Dark Mode picker";
        input->type(QStringLiteral("t"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return darkMode->currentText() == QLatin1String("Turn on"); }, 5000));
        if (escape)
            input->key(xkeys::escape);
        else
            input->chord(xkeys::control, 'w');
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window || !window->isVisible(); }, 5000));
        if (window)
            window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The schedules window without presets: "Create Preset" pressed from the keyboard, the preset named and
// saved with Return. The editor gives the keys back to the schedules window, also with the pointer over no
// window, where nothing else would: they are on "Add Schedule", which Space presses.
TEST_F(EditorKeyboardOnX11Test, AfterAPresetMadeFromSchedulesTheKeysAreOnAddSchedule)
{
    ASSERT_TRUE(PresetStore::shared().loadPresets().value_or(std::vector<Preset>()).empty());
    QPointer<QWidget> schedulesWindow = SchedulesWindowController::openNew()->window();
    ASSERT_TRUE(QTest::qWaitFor([&] { return schedulesWindow->isActiveWindow(); }, 5000));
    auto* create = schedulesWindow->findChild<QPushButton*>(QStringLiteral("CreatePreset"));
    auto* add = schedulesWindow->findChild<QPushButton*>(QStringLiteral("AddSchedule"));
    ASSERT_TRUE(create && add);
    ASSERT_TRUE(tabTo([&](QWidget* w) { return w == create; }, 5)) << "Tab reaches Create Preset";
    input->moveTo(QPoint(1360, 762));
    input->key(xkeys::enter);
    QWidget* editorWindow = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            editorWindow = PresetWindows::shared().presetsWindow();
            return editorWindow && editorWindow->isActiveWindow();
        },
        5000));
    auto* editor = editorWindow->findChild<PresetEditorView*>();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(QTest::qWaitFor([editor] { return QApplication::focusWidget() == editor->nameField(); }, 5000));
    input->type(QStringLiteral("night"));
    ASSERT_TRUE(QTest::qWaitFor([editor] { return editor->nameField()->text() == QLatin1String("night"); }, 5000));
    input->key(xkeys::enter);
    ASSERT_TRUE(QTest::qWaitFor([] { return storedPreset(QStringLiteral("night")).has_value(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !create->isVisible() && add->isEnabled(); }, 5000));

    ASSERT_TRUE(QTest::qWaitFor([&] { return schedulesWindow->isActiveWindow(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == add; }, 5000));
    input->key(xkeys::space);
    EXPECT_TRUE(QTest::qWaitFor([&] { return schedules->schedules().size() == 1; }, 5000));
    schedulesWindow->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int main(int argc, char** argv)
{
    return runOnPrivateXServer(argc, argv, "1366x768x24", [] { return RUN_ALL_TESTS(); });
}
