/*
 * Tests the settings shortcut recorder widget and the free functions that turn Qt key codes and
 * modifier flags into the registry's key codes and flags. A fixture installs a fresh registry as
 * the shared one and shows a window holding one recorder for the name "increaseBrightness". Tests
 * drive it with synthetic clicks and key events, then read its displayed text, refusal and
 * recording state, and the registry's stored binding. Teardown destroys the window before the
 * shared registry is unset and freed, so no recorder outlives the registry it edits.
 */
#include "platform/GuiApplication.h"

#include "TestSupport.h"

#include "input/KeyboardShortcuts.h"
#include "platform/KeyEvents.h"
#include "settings/ShortcutRecorder.h"
#include "ui/DisplayText.h"
#include "ui/Scheme.h"

#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

using namespace settings;
using KeyboardShortcuts::Shortcut;
namespace keys = platform::keys;

namespace {

// Control plus Option. Paired with B, the tests expect it to be stored as Shortcut{11, ctrlOpt}.
constexpr uint64_t ctrlOpt = keys::flagControl | keys::flagOption;

// Each test gets cleared defaults from the base fixture, plus its own registry and a shown window
// with one recorder.
class ShortcutRecorderTest : public testing_support::CleanDefaultsTest {
protected:
    void SetUp() override
    {
        CleanDefaultsTest::SetUp();
        // The registry is created and made shared before the recorder exists, so every edit the
        // recorder makes lands in the registry that stored() reads.
        registry = std::make_unique<KeyboardShortcuts::Registry>();
        KeyboardShortcuts::Registry::setSharedForTesting(registry.get());
        window = std::make_unique<QWidget>();
        // The layout and the recorder are children of the window, so resetting the window deletes
        // them; that is why the recorder is a plain pointer.
        auto* layout = new QVBoxLayout(window.get());
        recorder = new ShortcutRecorder(QStringLiteral("increaseBrightness"), window.get());
        layout->addWidget(recorder);
        // Showing the window gives the recorder real geometry for clicks at its centre, for its
        // clear button rect and for grab().
        window->show();
    }
    void TearDown() override
    {
        // The window goes first, while the shared registry is still set, and the shared pointer is
        // cleared before the registry is freed, so nothing points at a freed registry.
        window.reset();
        KeyboardShortcuts::Registry::setSharedForTesting(nullptr);
        registry.reset();
        CleanDefaultsTest::TearDown();
    }
    // Without a point, the click lands at the widget's centre. An explicit QPoint(0, 0) is also
    // null, so it falls back to the centre as well.
    void click(ShortcutRecorder* target, QPoint at = {})
    {
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, at.isNull() ? target->rect().center() : at);
    }
    // Sends one event of the given type with exactly the modifier state given. This lets a test
    // reproduce the flags a modifier's own press or release carries, rather than those QTest
    // generates.
    static void send(QWidget* target, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers)
    {
        QKeyEvent event(type, key, modifiers);
        QApplication::sendEvent(target, &event);
    }
    // Reads the binding from the registry, not the widget. It is empty when the name has no
    // binding.
    std::optional<Shortcut> stored(const QString& name = QStringLiteral("increaseBrightness")) const
    {
        return registry->shortcut(name);
    }

    std::unique_ptr<KeyboardShortcuts::Registry> registry;
    std::unique_ptr<QWidget> window;
    ShortcutRecorder* recorder = nullptr;
};

TEST(ShortcutKeyTable, MapsQtKeysToTheRegistrysKeys)
{
    struct Case {
        int qtKey;
        QString keyName;
    };
    const std::vector<Case> cases{
        {Qt::Key_A, "A"}, {Qt::Key_B, "B"}, {Qt::Key_M, "M"}, {Qt::Key_Z, "Z"}, {Qt::Key_1, "1"}, {Qt::Key_5, "5"},
        {Qt::Key_6, "6"}, {Qt::Key_9, "9"}, {Qt::Key_0, "0"}, {Qt::Key_Minus, "-"}, {Qt::Key_Equal, "="},
        {Qt::Key_BracketLeft, "["}, {Qt::Key_BracketRight, "]"}, {Qt::Key_Semicolon, ";"}, {Qt::Key_Apostrophe, "'"},
        {Qt::Key_Backslash, "\\"}, {Qt::Key_Comma, ","}, {Qt::Key_Period, "."}, {Qt::Key_Slash, "/"},
        {Qt::Key_QuoteLeft, "`"},
        // Shifted symbols name the key that makes them.
        {Qt::Key_Exclam, "1"}, {Qt::Key_At, "2"}, {Qt::Key_Percent, "5"}, {Qt::Key_AsciiCircum, "6"},
        {Qt::Key_ParenLeft, "9"}, {Qt::Key_ParenRight, "0"}, {Qt::Key_Underscore, "-"}, {Qt::Key_Plus, "="},
        {Qt::Key_BraceLeft, "["}, {Qt::Key_Bar, "\\"}, {Qt::Key_Colon, ";"}, {Qt::Key_QuoteDbl, "'"},
        {Qt::Key_Less, ","}, {Qt::Key_Greater, "."}, {Qt::Key_Question, "/"}, {Qt::Key_AsciiTilde, "`"},
        {Qt::Key_Backtab, "⇥"},
        {Qt::Key_Return, "↩"}, {Qt::Key_Enter, "↩"}, {Qt::Key_Tab, "⇥"}, {Qt::Key_Space, "Space"},
        {Qt::Key_Backspace, "⌫"}, {Qt::Key_Delete, "⌦"}, {Qt::Key_Escape, "⎋"}, {Qt::Key_Home, "↖"},
        {Qt::Key_End, "↘"}, {Qt::Key_PageUp, "⇞"}, {Qt::Key_PageDown, "⇟"}, {Qt::Key_Left, "←"},
        {Qt::Key_Right, "→"}, {Qt::Key_Up, "↑"}, {Qt::Key_Down, "↓"},
        {Qt::Key_F1, "F1"}, {Qt::Key_F2, "F2"}, {Qt::Key_F3, "F3"}, {Qt::Key_F4, "F4"}, {Qt::Key_F5, "F5"},
        {Qt::Key_F6, "F6"}, {Qt::Key_F7, "F7"}, {Qt::Key_F8, "F8"}, {Qt::Key_F9, "F9"}, {Qt::Key_F10, "F10"},
        {Qt::Key_F11, "F11"}, {Qt::Key_F12, "F12"}, {Qt::Key_F13, "F13"}, {Qt::Key_F14, "F14"},
        {Qt::Key_F15, "F15"}, {Qt::Key_F16, "F16"}, {Qt::Key_F17, "F17"}, {Qt::Key_F18, "F18"},
        {Qt::Key_F19, "F19"}, {Qt::Key_F20, "F20"},
    };
    // Each Qt key must yield a code whose registry name is the expected text. A failure prints the
    // key as Qt spells it.
    for (const Case& c : cases) {
        const auto code = shortcutKeyCode(c.qtKey);
        ASSERT_TRUE(code) << QKeySequence(c.qtKey).toString().toStdString();
        EXPECT_EQ(Shortcut::keyName(*code), c.keyName) << QKeySequence(c.qtKey).toString().toStdString();
    }
    // Every row of the table names a key the registry knows, and every key it knows can be typed.
    std::set<int64_t> reachable;
    // Every table row must name a key the registry knows. The codes seen are collected for the
    // reverse check.
    for (const auto& [qtKey, code] : shortcutKeyTable()) {
        EXPECT_FALSE(Shortcut::keyName(code).isEmpty()) << qtKey;
        reachable.insert(code);
    }
    // Every code below 256 that the registry can name must be produced by some Qt key, so no
    // binding is unrecordable.
    for (int64_t code = 0; code < 256; ++code) {
        if (!Shortcut::keyName(code).isEmpty()) {
            EXPECT_TRUE(reachable.count(code)) << "no Qt key gives " << Shortcut::keyName(code).toStdString();
        }
    }
    // Modifiers alone, and keys no binding can hold, give nothing.
    for (int key : {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_Meta, Qt::Key_CapsLock, Qt::Key_VolumeUp,
                    Qt::Key_MonBrightnessUp, Qt::Key_F21, Qt::Key_unknown})
        EXPECT_FALSE(shortcutKeyCode(key)) << key;
}

// Keypad is dropped and each remaining Qt modifier becomes one registry flag; all four together
// give the full combination mask.
TEST(ShortcutKeyTable, MapsModifiers)
{
    const std::vector<std::pair<Qt::KeyboardModifiers, uint64_t>> cases{
        {Qt::NoModifier, 0},
        {Qt::ShiftModifier, keys::flagShift},
        {Qt::ControlModifier, keys::flagControl},
        {Qt::AltModifier, keys::flagOption},
        {Qt::MetaModifier, keys::flagCommand},
        {Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier, keys::combinationFlags},
        {Qt::KeypadModifier | Qt::ControlModifier, keys::flagControl},
    };
    for (const auto& [qt, flags] : cases)
        EXPECT_EQ(shortcutModifiers(qt), flags) << int(qt);
}

TEST_F(ShortcutRecorderTest, RecordsOnClickAndShowsTheDescription)
{
    // Nothing is bound yet, so a placeholder is shown and the clear button has an empty rect.
    EXPECT_EQ(recorder->displayedText(), "Record Shortcut");
    EXPECT_TRUE(recorder->clearButtonRect().isEmpty());
    click(recorder);
    ASSERT_TRUE(recorder->isRecording());
    EXPECT_EQ(recorder->displayedText(), "Type Shortcut");
    // As the desktop reports modifiers: a press before its own flag is set, a release while it still is.
    send(recorder, QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier);
    send(recorder, QEvent::KeyPress, Qt::Key_Alt, Qt::ControlModifier);
    EXPECT_EQ(recorder->displayedText(), "⌃⌥…");
    send(recorder, QEvent::KeyRelease, Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(recorder->displayedText(), "⌃…");
    // A key with Control and Option completes the recording: it ends, stores {11, ctrlOpt}, shows
    // the description and gains a clear button.
    QTest::keyClick(recorder, Qt::Key_B, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(stored(), (Shortcut{11, ctrlOpt}));
    EXPECT_EQ(recorder->displayedText(), "⌃⌥B");
    EXPECT_FALSE(recorder->clearButtonRect().isEmpty());

    // A function key needs no modifier; a new recording replaces the binding.
    click(recorder);
    // F5 alone is accepted as {96, 0} and overwrites the earlier binding.
    QTest::keyClick(recorder, Qt::Key_F5);
    EXPECT_EQ(stored(), (Shortcut{96, 0}));
    EXPECT_EQ(recorder->displayedText(), "F5");
}

TEST_F(ShortcutRecorderTest, EscapeCancelsAndTheClearButtonRemoves)
{
    // Starts from a known binding so a cancel can be seen to keep it.
    ASSERT_EQ(registry->setShortcut(Shortcut{11, ctrlOpt}, QStringLiteral("increaseBrightness")),
              KeyboardShortcuts::Registry::SetResult::done);
    click(recorder);
    ASSERT_TRUE(recorder->isRecording());
    // Plain Escape cancels the recording and leaves the binding as it was.
    QTest::keyClick(recorder, Qt::Key_Escape);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(stored(), (Shortcut{11, ctrlOpt}));
    EXPECT_EQ(recorder->displayedText(), "⌃⌥B");

    // Esc with a modifier is a combination like any other.
    click(recorder);
    // Control+Escape is stored, as {53, control}, instead of cancelling.
    QTest::keyClick(recorder, Qt::Key_Escape, Qt::ControlModifier);
    EXPECT_EQ(stored(), (Shortcut{53, keys::flagControl}));

    // Clicking while recording stops without storing.
    click(recorder);
    // The second click ends the recording that the first one started.
    click(recorder);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(stored(), (Shortcut{53, keys::flagControl}));

    // A click on the clear button removes the binding without starting a recording.
    click(recorder, recorder->clearButtonRect().center());
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(stored());
    EXPECT_EQ(recorder->displayedText(), "Record Shortcut");
}

TEST_F(ShortcutRecorderTest, SaysWhyItRefuses)
{
    // Three other names are bound first so the conflict cases have owners to report. Their names
    // exercise the plain, preset and input forms of the description.
    ASSERT_EQ(registry->setShortcut(Shortcut{11, ctrlOpt}, QStringLiteral("increaseVolume")),
              KeyboardShortcuts::Registry::SetResult::done);
    ASSERT_EQ(registry->setShortcut(Shortcut{46, keys::flagCommand}, QStringLiteral("preset_activate_Movie night")),
              KeyboardShortcuts::Registry::SetResult::done);
    ASSERT_EQ(registry->setShortcut(Shortcut{18, keys::flagCommand}, QStringLiteral("ABC-123_input_17")),
              KeyboardShortcuts::Registry::SetResult::done);
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString refusal;
    };
    // Letters and Space with no modifier, or with Shift only, need one of ⌃, ⌥ or ⌘. A key with no
    // registry code, such as volume up, is refused outright, and a taken combination names its
    // current owner.
    const std::vector<Case> cases{
        {Qt::Key_B, Qt::NoModifier, "B needs ⌃, ⌥ or ⌘ (or use a function key)"},
        {Qt::Key_B, Qt::ShiftModifier, "⇧B needs ⌃, ⌥ or ⌘ (or use a function key)"},
        {Qt::Key_Space, Qt::NoModifier, "Space needs ⌃, ⌥ or ⌘ (or use a function key)"},
        {Qt::Key_VolumeUp, Qt::ControlModifier, "This key cannot be used in a shortcut"},
        {Qt::Key_B, Qt::ControlModifier | Qt::AltModifier, "⌃⌥B is already used by Increase volume"},
        {Qt::Key_M, Qt::MetaModifier, "⌘M is already used by Activate preset \"" + ui::isolatedName("Movie night") + "\""},
        {Qt::Key_1, Qt::MetaModifier, "⌘1 is already used by Switch to HDMI 1 (display not listed)"},
    };
    // A refusal keeps the recording open, shows the refusal as the text and stores nothing.
    for (const Case& c : cases) {
        click(recorder);
        ASSERT_TRUE(recorder->isRecording());
        QTest::keyClick(recorder, Qt::Key(c.key), c.modifiers);
        EXPECT_TRUE(recorder->isRecording()) << c.refusal.toStdString();
        EXPECT_EQ(recorder->refusal(), c.refusal);
        EXPECT_EQ(recorder->displayedText(), c.refusal);
        EXPECT_FALSE(stored());
        // The next key is a new attempt.
        send(recorder, QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
        EXPECT_TRUE(recorder->refusal().isEmpty());
        QTest::keyClick(recorder, Qt::Key(c.key), c.modifiers);
        // Escape ends the attempt and the refusal with it, back to the placeholder.
        QTest::keyClick(recorder, Qt::Key_Escape);
        EXPECT_FALSE(recorder->isRecording());
        // The complaint ends with the attempt.
        EXPECT_TRUE(recorder->refusal().isEmpty());
        EXPECT_EQ(recorder->displayedText(), "Record Shortcut");
    }
    // No refused conflict disturbed the owner's binding.
    EXPECT_EQ(stored(QStringLiteral("increaseVolume")), (Shortcut{11, ctrlOpt}));
}

TEST_F(ShortcutRecorderTest, TwoRecordersOfOneNameAgree)
{
    // A second recorder shares the fixture's name; a third watches a different name.
    auto* other = new ShortcutRecorder(QStringLiteral("increaseBrightness"), window.get());
    window->layout()->addWidget(other);
    auto* unrelated = new ShortcutRecorder(QStringLiteral("decreaseBrightness"), window.get());
    window->layout()->addWidget(unrelated);
    int repaintsAsked = 0;
    // Counts registry change signals for the shared name. One recording should raise exactly one.
    QObject::connect(registry.get(), &KeyboardShortcuts::Registry::shortcutChanged, other,
                     [&](const QString& name) { repaintsAsked += name == other->name(); });

    click(recorder);
    QTest::keyClick(recorder, Qt::Key_F7);
    // The other recorder of the same name follows the new binding; the unrelated one does not.
    EXPECT_EQ(other->displayedText(), "F7");
    EXPECT_EQ(unrelated->displayedText(), "Record Shortcut");
    EXPECT_EQ(repaintsAsked, 1);

    // Clearing through one recorder updates the other.
    click(other, other->clearButtonRect().center());
    EXPECT_EQ(recorder->displayedText(), "Record Shortcut");

    // Pointed at another name, a recorder shows and edits that name's binding.
    ASSERT_EQ(registry->setShortcut(Shortcut{98, 0}, QStringLiteral("decreaseBrightness")),
              KeyboardShortcuts::Registry::SetResult::done);
    // Renaming makes the recorder re-read the binding for the new name: {98, 0} shows as F7.
    recorder->setName(QStringLiteral("decreaseBrightness"));
    EXPECT_EQ(recorder->displayedText(), "F7");
    // The clear button then removes the new name's binding, which the unrelated recorder of that
    // name reflects.
    click(recorder, recorder->clearButtonRect().center());
    EXPECT_EQ(unrelated->displayedText(), "Record Shortcut");
}

TEST_F(ShortcutRecorderTest, KeysGoToTheRecorderWhileItRecords)
{
    int fired = 0;
    // An application shortcut on Control+Q would normally take the key from the focused widget.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window.get());
    QObject::connect(shortcut, &QShortcut::activated, window.get(), [&] { ++fired; });
    window->activateWindow();
    recorder->setFocus();

    click(recorder);
    // While recording, the recorder takes the combination: the shortcut never fires and {12,
    // control} is stored.
    QTest::keyClick(recorder, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(stored(), (Shortcut{12, keys::flagControl}));

    // Tab moves no focus while recording: it is refused as a key without modifier, then taken with one.
    click(recorder);
    // Plain Tab is refused and recording continues, so focus stays put. Alt+Tab is then stored as
    // {48, option}.
    QTest::keyClick(recorder, Qt::Key_Tab);
    EXPECT_TRUE(recorder->isRecording());
    QTest::keyClick(recorder, Qt::Key_Tab, Qt::AltModifier);
    EXPECT_EQ(stored(), (Shortcut{48, keys::flagOption}));
}

// From the keyboard: Space and Enter start a recording as a click does, Delete and Backspace remove the
// binding as the clear button does; not with a modifier, not while recording (then they are keys to take).
TEST_F(ShortcutRecorderTest, TheKeyboardRecordsAndClears)
{
    // Fields: whether a binding exists before the key, whether recording is already under way,
    // then the expected recording state and binding after the key.
    struct Case {
        const char* what;
        bool bound;
        bool recording;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool recordsAfter;
        std::optional<Shortcut> storedAfter;
    };
    const Shortcut bound{11, ctrlOpt};
    const Case cases[] = {
        {"Space", true, false, Qt::Key_Space, Qt::NoModifier, true, bound},
        {"Return", false, false, Qt::Key_Return, Qt::NoModifier, true, std::nullopt},
        {"Enter of the keypad", true, false, Qt::Key_Enter, Qt::KeypadModifier, true, bound},
        {"Delete", true, false, Qt::Key_Delete, Qt::NoModifier, false, std::nullopt},
        {"Backspace", true, false, Qt::Key_Backspace, Qt::NoModifier, false, std::nullopt},
        {"Delete with nothing bound", false, false, Qt::Key_Delete, Qt::NoModifier, false, std::nullopt},
        {"Ctrl+Delete", true, false, Qt::Key_Delete, Qt::ControlModifier, false, bound},
        {"Ctrl+Delete while recording is taken", true, true, Qt::Key_Delete, Qt::ControlModifier, false,
         Shortcut{117, keys::flagControl}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case resets the binding, using nullopt to clear it, so cases do not depend on one
        // another.
        ASSERT_EQ(registry->setShortcut(c.bound ? std::optional<Shortcut>(bound) : std::nullopt, QStringLiteral("increaseBrightness")),
                  KeyboardShortcuts::Registry::SetResult::done);
        // Focus comes as from tabbing, the way a keyboard user reaches the field.
        recorder->setFocus(Qt::TabFocusReason);
        if (c.recording)
            recorder->startRecording();
        // Keypad Enter, which carries the keypad modifier, still starts a recording. Delete with a
        // modifier clears nothing when idle, but while recording it is stored as {117, control}.
        QTest::keyClick(recorder, c.key, c.modifiers);
        EXPECT_EQ(recorder->isRecording(), c.recordsAfter);
        EXPECT_EQ(stored(), c.storedAfter);
        // Ends any recording so the next case starts idle.
        recorder->cancelRecording();
    }
}

// What the field says reads at 4.5:1 or more on its own fill, in either scheme, where it stands on a form's
// section: "Record Shortcut", and a refusal in red.
TEST_F(ShortcutRecorderTest, ItsTextsReadOnItsFillInEitherScheme)
{
    // The colour of most of the field's pixels (its fill), and the one of its pixels that stands out most.
    const auto fillAndInk = [this] {
        // RGB32 makes pixel() return plain QRgb values that can be counted and compared.
        const QImage image = recorder->grab().toImage().convertToFormat(QImage::Format_RGB32);
        std::map<QRgb, int> counts;
        // Inside the outline.
        for (int y = 3; y < image.height() - 3; ++y)
            for (int x = 3; x < image.width() - 3; ++x)
                ++counts[image.pixel(x, y)];
        // The fill is the most frequent colour inside the margin.
        const QColor fill = QColor::fromRgb(std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                                                return a.second < b.second;
                                            })->first);
        // The ink starts as the fill, whose contrast with itself is the lowest possible. It is
        // replaced by any colour that contrasts more, ending as the most contrasting pixel.
        QColor ink = fill;
        for (const auto& [rgb, count] : counts)
            if (ui::contrastRatio(QColor::fromRgb(rgb), fill) > ui::contrastRatio(ink, fill))
                ink = QColor::fromRgb(rgb);
        return std::pair(fill, ink);
    };
    recorder->setMinimumWidth(240);
    for (const ui::ColorScheme scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ui::ColorScheme::dark ? "dark" : "light");
        // The window takes the scheme's palette with the card background as its window colour.
        // With auto fill it paints that colour, so the field is judged against a form section.
        QPalette section = ui::qtPalette(scheme);
        section.setColor(QPalette::Window, ui::palette(scheme).cardBackground);
        window->setPalette(section);
        window->setAutoFillBackground(true);
        // This also ends the recording left open by the previous scheme's refusal, so the
        // placeholder is shown again.
        recorder->cancelRecording();
        ASSERT_EQ(recorder->displayedText(), "Record Shortcut");
        auto [fill, ink] = fillAndInk();
        EXPECT_GE(ui::contrastRatio(ink, fill), 4.5) << "Record Shortcut";
        click(recorder);
        // Plain B needs a modifier, so it is refused and the refusal text is drawn.
        QTest::keyClick(recorder, Qt::Key_B);
        ASSERT_FALSE(recorder->refusal().isEmpty());
        std::tie(fill, ink) = fillAndInk();
        // The refusal's most contrasting pixel must lean red, so the check measures the red text
        // and not some other mark.
        EXPECT_GT(ink.red(), ink.green()) << "the refusal's red";
        EXPECT_GE(ui::contrastRatio(ink, fill), 4.5) << "the refusal";
    }
}

} // namespace
