/*
 * These tests drive the shared PresetWindows object against a display store loaded from a made-up
 * machine description. They check that only one presets window exists at a time, and what its
 * title, size, position and entrance animation are. They also check the help texts for each system
 * version, and that old systems get no window at all. The fixture turns animations off, installs
 * the editor view and records every telemetry signal except "launch" into signals_. TearDown
 * undoes these steps in reverse order, so each test starts from the same state.
 */
#include "platform/GuiApplication.h"

#include "TestSupport.h"

#include "core/TelemetryStore.h"
#include "editors/PresetEditorView.h"
#include "presets/PresetWindows.h"
#include "presets/StoredPresets.h"
#include "ui/Animation.h"
#include "ui/DisplayText.h"
#include "ui/WindowEntrance.h"

#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

using namespace testing_support;

namespace {

// Builds a machine description in JSON with the given osVersion placed between a fixed
// architecture and one built-in display; for example, 15 gives "osVersion": 15.
QByteArray machineOn(int osVersion)
{
    return QByteArray(R"({"architecture": "arm64", "osVersion": )") + QByteArray::number(osVersion)
        + R"(, "displays": [{"id": 1, "builtIn": true, "vendor": 1552, "model": 40960,
        "uuid": "37D8832A-2D66-02CA-B9F7-8F30A301B230"}]})";
}

class PresetWindowsTest : public OwnStoreTest<DisplayStore> {
protected:
    void SetUp() override
    {
        OwnStoreTest::SetUp();
        // With animations off, a window opens straight at its final position and full opacity, so
        // the position checks need no waiting.
        ui::setAnimationsEnabled(false);
        PresetEditorView::install();
        // The sink captures this fixture, so TearDown must clear it before the fixture and
        // signals_ are destroyed.
        TelemetryStore::shared().setSink([this](const QString& signal, const TelemetryStore::Parameters&) {
            if (signal != QLatin1String("launch"))
                signals_.append(signal);
        });
    }
    void TearDown() override
    {
        closePresetsWindow();
        TelemetryStore::shared().setSink(nullptr);
        PresetWindows::contentFactory() = nullptr;
        // Animations are turned back on so that later tests in the same program start with the
        // default.
        ui::setAnimationsEnabled(true);
        OwnStoreTest::TearDown();
    }
    // Installs the fake machine first and then waits for the store refresh, so any window opened
    // afterwards sees that system version; it may be called again within one test.
    void start(int osVersion)
    {
        useMachine(machineOn(osVersion));
        refreshAndWait(installStore());
    }
    static QWidget* window() { return PresetWindows::shared().presetsWindow(); }
    // The editor's name field; null when the window holds no editor.
    static QLineEdit* nameField()
    {
        // findChild searches every descendant, not only direct children.
        auto* editor = window() ? window()->findChild<PresetEditorView*>() : nullptr;
        return editor ? editor->nameField() : nullptr;
    }
    // The placeholder tells "no editor" apart from an editor whose name is empty.
    static QString shownName() { return nameField() ? nameField()->text() : QStringLiteral("(no editor)"); }
    // Gives the top-left point that centres a window of this size in the primary screen's free
    // area.
    static QPoint centred(QSize size)
    {
        return ui::centredOrigin(QGuiApplication::primaryScreen()->availableGeometry(), size);
    }

    QStringList signals_;
};

TEST_F(PresetWindowsTest, OneWindowAtATimeKeptUntilItCloses)
{
    start(15);
    auto& windows = PresetWindows::shared();
    windows.openPresetsWindow();
    QPointer<QWidget> first = window();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Presets"));
    EXPECT_EQ(first->size(), QSize(740, 696));
    EXPECT_EQ(shownName(), QString()) << "a new preset starts without a name";
    nameField()->setText(QStringLiteral("Typed"));

    // A second open request reuses the window that is already open rather than building another
    // one.
    windows.openPresetsWindow();
    EXPECT_EQ(window(), first.data()) << "the same window, brought forward";
    // An edit request while the new-preset window is open neither retitles it nor replaces it, so
    // the typed text survives.
    windows.openEditPresetWindow(presetNamed(QStringLiteral("Evening")));
    EXPECT_EQ(window(), first.data());
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Presets")) << "unchanged, still for the new preset";
    EXPECT_EQ(shownName(), QStringLiteral("Typed"));
    // One signal is recorded for each call, even when the call only brings the existing window
    // forward.
    EXPECT_EQ(signals_, (QStringList{QStringLiteral("open_presets_v2"), QStringLiteral("open_presets_v2"),
                                     QStringLiteral("edit_presets_v2")}));

    // Closing clears the shared pointer at once, but the widget itself is deleted only when the
    // deferred-delete events are delivered, which is when the QPointer turns null.
    first->close();
    EXPECT_FALSE(window()) << "forgotten when it closes";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first) << "and released";

    // Markup and ampersands in a name are shown as literal text, and the title wraps the name with
    // isolatedName.
    windows.openEditPresetWindow(presetNamed(QStringLiteral("<b>Evening</b> & more")));
    ASSERT_TRUE(window());
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("Edit Preset ") + ui::isolatedName(QStringLiteral("<b>Evening</b> & more")));
    EXPECT_EQ(window()->size(), QSize(600, 620));
    EXPECT_EQ(shownName(), QStringLiteral("<b>Evening</b> & more"));

    // A name stored before control characters were refused: the title bar gets them spelled, emoji as typed.
    window()->close();
    const QString stored = QStringLiteral(u"Red\x1B]0;TITLE\x07 \u2600\uFE0F");
    windows.openEditPresetWindow(presetNamed(stored));
    ASSERT_TRUE(window());
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("Edit Preset ") + ui::isolatedName(QStringLiteral(u"Red\\u001B]0;TITLE\\u0007 \u2600\uFE0F")));
    EXPECT_EQ(shownName(), stored) << "the field holds the name as stored";
}

TEST_F(PresetWindowsTest, ShownAgainItIsCentredAndKeepsTheSizeTheUserGaveIt)
{
    start(15);
    PresetWindows::shared().openPresetsWindow();
    ASSERT_TRUE(window());
    // The first opening is centred on the window's own size.
    EXPECT_EQ(window()->pos(), centred(window()->size()));
    window()->resize(700, 640);
    // The user's move to (3, 4) is ignored when the window is opened again: it is re-centred using
    // its frame size, while the user's size is kept.
    window()->move(3, 4);
    PresetWindows::shared().openPresetsWindow();
    EXPECT_EQ(window()->size(), QSize(700, 640));
    EXPECT_EQ(window()->pos(), centred(window()->frameGeometry().size())) << "centred with its frame";

    // Left larger than the screen it comes back on: no larger than the screen's free area, frame and all.
    window()->resize(1200, 1000);
    PresetWindows::shared().openPresetsWindow();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(window()->frameGeometry()));
}

TEST_F(PresetWindowsTest, TheWindowRisesIntoPlaceWhileItFadesIn)
{
    start(15);
    // Turned back on for this test only, so the entrance animation actually runs.
    ui::setAnimationsEnabled(true);
    PresetWindows::shared().openPresetsWindow();
    ASSERT_TRUE(window());
    const QPoint end = centred(window()->size());
    // The window starts windowEntranceRise pixels below its final place and mostly transparent,
    // then must reach that place at full opacity within 5 seconds.
    EXPECT_EQ(window()->pos(), end + QPoint(0, ui::windowEntranceRise));
    EXPECT_LT(window()->windowOpacity(), 0.5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window()->pos() == end && window()->windowOpacity() == 1.0; }, 5000));
}

// Help texts name the window and pane the system has: the settings window's Presets pane from 14 on, the older
// preferences window's Presets and Keyboard Shortcuts panes before; and the editor's save hint says so.
TEST_F(PresetWindowsTest, HelpTextsNameThePanesTheSystemHas)
{
    // From version 14 the shortcut text points to the same Presets pane as the presets text.
    struct Case {
        int osVersion;
        const char* presets;
        const char* shortcuts;
    };
    for (const Case c : {Case{13, "Lumivo Preferences > Presets", "Lumivo Preferences > Keyboard Shortcuts"},
                         Case{14, "Lumivo Settings > Presets", "Lumivo Settings > Presets"},
                         Case{26, "Lumivo Settings > Presets", "Lumivo Settings > Presets"}}) {
        SCOPED_TRACE(c.osVersion);
        // Each case reinstalls the machine, and the window is closed at the end, so the next case
        // builds a fresh window with that version's labels.
        start(c.osVersion);
        EXPECT_EQ(presetsSettingsLocation(), QString::fromUtf8(c.presets));
        EXPECT_EQ(presetShortcutsSettingsLocation(), QString::fromUtf8(c.shortcuts));
        PresetWindows::shared().openPresetsWindow();
        ASSERT_TRUE(window());
        QStringList texts;
        // The texts of all labels are collected, so the failure message lists everything that was
        // actually shown.
        for (QLabel* label : window()->findChildren<QLabel*>())
            texts.append(label->text());
        EXPECT_TRUE(texts.contains(QStringLiteral("You can also create a keyboard shortcut for this preset in %1.")
                                       .arg(QString::fromUtf8(c.shortcuts))))
            << texts.join(" | ").toStdString();
        closePresetsWindow();
    }
}

TEST_F(PresetWindowsTest, OlderSystemsHaveNoPresetWindows)
{
    // On version 12, neither open call makes a window or records a signal.
    start(12);
    PresetWindows::shared().openPresetsWindow();
    PresetWindows::shared().openEditPresetWindow(presetNamed(QStringLiteral("Evening")));
    EXPECT_FALSE(window());
    EXPECT_TRUE(signals_.isEmpty());
}

} // namespace
