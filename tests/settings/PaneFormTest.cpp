/*
 * Exercises the settings panes' building blocks: PaneForm sections holding labelled rows and
 * stacks, the clamping Stepper, and bindBool and bindInt, which tie a control to a SettingsKey
 * both ways and run an optional handler when the stored value changes while the control is shown.
 * BoundSwitch pairs one bound switch with a log of its handler's calls, so a test can compare what
 * was clicked, stored and handled. The last test grabs each custom control with mouse focus, then
 * with keyboard focus, and counts the pixels that turned accent.
 */
#include "platform/GuiApplication.h"

#include "TestSupport.h"

#include "core/SettingsKeys.h"
#include "input/KeyboardShortcuts.h"
#include "settings/MediaKeysSettingsView.h"
#include "settings/PaneForm.h"
#include "settings/SettingsKeyBinding.h"
#include "settings/ShortcutRecorder.h"
#include "ui/Animation.h"
#include "ui/KeyboardFocus.h"
#include "ui/Scheme.h"
#include "ui/Switch.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

using namespace settings;

namespace {

class PaneFormTest : public testing_support::CleanDefaultsTest {
protected:
    ui::AnimationsOff animationsOff;
};

TEST_F(PaneFormTest, SectionsHoldRowsUnderOptionalHeaders)
{
    PaneForm form;
    // Without a title a section gets no header widget.
    FormSection* plain = form.addSection();
    FormSection* titled = form.addSection(QStringLiteral("Visible Sections"));
    plain->addRow(new ui::Switch(QStringLiteral("One")));
    plain->addRow(new ui::Switch(QStringLiteral("Two")));
    auto* recorder = new QToolButton;
    // The labelled overload returns the same control, reparented into a new row that also holds a
    // label named FormRowLabel.
    EXPECT_EQ(plain->addRow(QStringLiteral("Increase brightness"), recorder), recorder);
    QVBoxLayout* stack = titled->addStack();
    // Markup given to a caption is kept as plain text, so the tags show literally.
    stack->addWidget(captionText(QStringLiteral("<b>not rich</b>")));

    EXPECT_EQ(form.sections(), (QList<FormSection*>{plain, titled}));
    EXPECT_EQ(plain->header(), nullptr);
    ASSERT_NE(titled->header(), nullptr);
    EXPECT_EQ(titled->header()->text(), QStringLiteral("Visible Sections"));
    // Three rows: the two switches and the labelled recorder; the titled section's stack counts as
    // its one row.
    EXPECT_EQ(plain->rows().size(), 3);
    ASSERT_NE(plain->rows()[2]->findChild<QLabel*>(QStringLiteral("FormRowLabel")), nullptr);
    EXPECT_EQ(plain->rows()[2]->findChild<QLabel*>(QStringLiteral("FormRowLabel"))->text(), QStringLiteral("Increase brightness"));
    EXPECT_EQ(recorder->parentWidget(), plain->rows()[2]);
    EXPECT_EQ(titled->rows().size(), 1);
    EXPECT_EQ(stack->spacing(), 8);
    EXPECT_FALSE(form.viewport()->autoFillBackground()) << "the window's background shows through";
    const auto* caption = titled->findChild<QLabel*>(QStringLiteral("Caption"));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->textFormat(), Qt::PlainText);
    EXPECT_TRUE(caption->wordWrap());
}

TEST_F(PaneFormTest, StepperStaysInItsRange)
{
    Stepper stepper(QStringLiteral("Presets shown upfront: %1"), 1, 20);
    std::vector<int> changes;
    QObject::connect(&stepper, &Stepper::valueChanged, [&](int value) { changes.push_back(value); });
    // Traced: 5 is taken; 40 clamps to 20 and disables the up button, so the click there does
    // nothing; -3 clamps to 1; up then gives 2, so the signal carries 5, 20, 1, 2.
    stepper.setValue(5);
    EXPECT_EQ(stepper.label()->text(), QStringLiteral("Presets shown upfront: 5"));
    stepper.setValue(40);
    EXPECT_EQ(stepper.value(), 20);
    EXPECT_FALSE(stepper.upButton()->isEnabled());
    stepper.upButton()->click(); // nothing past the end
    stepper.setValue(-3);
    EXPECT_EQ(stepper.value(), 1);
    EXPECT_FALSE(stepper.downButton()->isEnabled());
    stepper.upButton()->click();
    EXPECT_EQ(changes, (std::vector<int>{5, 20, 1, 2}));
}

// A switch bound to a key, on screen, counting what its handler saw.
struct BoundSwitch {
    // The handler logs every value it gets; the switch is shown because a hidden control's handler
    // is not run.
    explicit BoundSwitch(const SettingsKey<bool>& key)
    {
        binding = bindBool(&control, key, [this](bool on) { handled.push_back(on); });
        control.show();
    }
    ui::Switch control{QStringLiteral("Capture")};
    BoolBinding* binding;
    std::vector<bool> handled;
};

TEST_F(PaneFormTest, BoolBindingShowsWritesAndHandles)
{
    const SettingsKey<bool>& key = SettingsKeys::brightnessKeyAutoMapping();
    // Written before binding, so the switch starts from a stored true.
    key.write(true);
    BoundSwitch bound(key);
    EXPECT_TRUE(bound.control.isChecked()) << "the stored value, shown";
    EXPECT_TRUE(bound.handled.empty()) << "the first value runs no handler";

    bound.control.click();
    EXPECT_FALSE(key.read()) << "a user change is written at once";
    EXPECT_EQ(bound.handled, (std::vector<bool>{false}));

    key.write(true); // another window of the application
    EXPECT_TRUE(bound.control.isChecked());
    EXPECT_EQ(bound.handled, (std::vector<bool>{false, true}));

    // Writing a different key, or the same value again, runs no handler, so the log stays at two.
    SettingsKeys::volumeKeyAutoMapping().write(true); // another key of the domain
    SettingsKeys::brightnessKeyAutoMapping().write(true); // no change
    EXPECT_EQ(bound.handled.size(), 2u);

    bound.control.hide();
    key.write(false);
    EXPECT_FALSE(bound.control.isChecked()) << "shown also while hidden";
    EXPECT_EQ(bound.handled.size(), 2u) << "handled only while on screen";
}

TEST_F(PaneFormTest, TwoControlsOfOneKeyAgree)
{
    const SettingsKey<bool>& key = SettingsKeys::volumeKeyAutoMapping();
    BoundSwitch first(key);
    QCheckBox second;
    std::vector<bool> handled;
    bindBool(&second, key, [&](bool on) { handled.push_back(on); });
    second.show();
    // One click on the switch checks the checkbox bound to the same key, and each binding's
    // handler runs once with true.
    first.control.click();
    EXPECT_TRUE(second.isChecked());
    EXPECT_EQ(first.handled, (std::vector<bool>{true}));
    EXPECT_EQ(handled, (std::vector<bool>{true}));
}

TEST_F(PaneFormTest, ComputedBindingLeavesTheKeyToItsSetter)
{
    const SettingsKey<bool>& key = SettingsKeys::ddcReadValuesEnabled();
    BoundSwitch bound(key);
    std::vector<bool> asked;
    // This setter accepts without writing: the key stays false, the switch springs back to the
    // stored value, and no handler runs since nothing changed.
    bound.binding->setUserSetter([&](bool on) {
        asked.push_back(on);
        return true;
    });
    bound.control.click();
    EXPECT_EQ(asked, (std::vector<bool>{true}));
    EXPECT_FALSE(key.read());
    EXPECT_FALSE(bound.control.isChecked()) << "the control keeps showing the stored value";
    EXPECT_TRUE(bound.handled.empty());

    // A setter that writes the key makes the change stick, and the handler then sees true.
    bound.binding->setUserSetter([&](bool on) {
        key.write(on);
        return true;
    });
    bound.control.click();
    EXPECT_TRUE(bound.control.isChecked());
    EXPECT_EQ(bound.handled, (std::vector<bool>{true}));
}

TEST_F(PaneFormTest, IntBindingsWriteEveryStep)
{
    const SettingsKey<qint64>& key = SettingsKeys::presetsShownUpfront();
    Stepper stepper(QStringLiteral("Presets shown upfront: %1"), 1, 20);
    QSpinBox spin;
    spin.setRange(1, 20);
    std::vector<qint64> handled;
    // Only the stepper's binding has a handler; the spin box binding just shows and writes.
    bindInt(&stepper, key, [&](qint64 value) { handled.push_back(value); });
    bindInt(&spin, key);
    stepper.show();
    EXPECT_EQ(stepper.value(), 5) << "the default, nothing stored";
    EXPECT_EQ(spin.value(), 5);
    EXPECT_TRUE(handled.empty());

    // Each step is written at once and the other control follows: 5 to 6 through the stepper, then
    // to 20 through the spin box.
    stepper.upButton()->click();
    EXPECT_EQ(key.read(), 6);
    EXPECT_EQ(spin.value(), 6);
    spin.setValue(20);
    EXPECT_EQ(key.read(), 20);
    EXPECT_EQ(stepper.value(), 20);
    EXPECT_EQ(handled, (std::vector<qint64>{6, 20}));

    key.write(qint64(1) << 40); // no control can show it: each shows its end
    EXPECT_EQ(stepper.value(), 20);
    EXPECT_EQ(spin.value(), 20);
}

// The panes' own controls show the accent ring when the keyboard brought the focus, and only then: the
// stepper round its buttons, a segment also while it is lit in the accent, the shortcut field.
TEST_F(PaneFormTest, ThePanesOwnControlsWearTheRingFromTheKeyboard)
{
    KeyboardShortcuts::Registry registry;
    struct Case {
        const char* what;
        std::function<QWidget*(QWidget& window)> make; // returns the control that takes the focus
    };
    const Case cases[] = {
        {"the stepper",
         [](QWidget& w) -> QWidget* { return new Stepper(QStringLiteral("Presets shown upfront: %1"), 1, 20, &w); }},
        {"a segment",
         [](QWidget& w) -> QWidget* {
             auto* picker = new TargetDisplaysPicker(&w);
             // The same segment unchecked here and checked in the next case, so the ring is tested
             // also on the accent fill.
             picker->allDisplays()->setChecked(false);
             return picker->allDisplays();
         }},
        {"a segment lit in the accent",
         [](QWidget& w) -> QWidget* {
             auto* picker = new TargetDisplaysPicker(&w);
             picker->allDisplays()->setChecked(true);
             return picker->allDisplays();
         }},
        {"the shortcut field",
         [&registry](QWidget& w) -> QWidget* { return new ShortcutRecorder(QStringLiteral("increaseBrightness"), registry, &w); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        // The window uses the current scheme's palette, so the accent compared below is the one
        // the controls draw.
        window.setPalette(ui::qtPalette(ui::currentColorScheme()));
        auto* column = new QVBoxLayout(&window);
        QWidget* control = c.make(window);
        // A segment's parent is its picker, so the picker goes in the layout; the stepper and the
        // recorder are the window's direct children.
        column->addWidget(control->parentWidget() == &window ? control : control->parentWidget());
        window.show();
        // Focus only lands in an active window, so the window is activated and its events served
        // first.
        QApplication::setActiveWindow(&window);
        QCoreApplication::processEvents();
        const QColor accent = ui::palette(ui::currentColorScheme()).accent;
        QRect ring = control->rect();
        if (auto* stepper = qobject_cast<Stepper*>(control))
            ring = stepper->downButton()->geometry().united(stepper->upButton()->geometry());
        // Mouse focus with the keyboard flag cleared must show no ring; setting
        // WA_KeyboardFocusChange alone then turns it on.
        control->setFocus(Qt::MouseFocusReason);
        window.setAttribute(Qt::WA_KeyboardFocusChange, false);
        ASSERT_TRUE(control->hasFocus());
        EXPECT_FALSE(ui::showsFocusRing(control));
        const QImage plain = control->grab().toImage();
        window.setAttribute(Qt::WA_KeyboardFocusChange);
        EXPECT_TRUE(ui::showsFocusRing(control));
        const QImage ringed = control->grab().toImage();
        ASSERT_EQ(plain.size(), ringed.size());
        // Counts pixels that are exactly the accent in the ringed grab but were not in the plain
        // one; for a 40 by 20 ring at least 60 are needed.
        int turnedAccent = 0;
        for (int y = 0; y < ringed.height(); ++y)
            for (int x = 0; x < ringed.width(); ++x)
                turnedAccent += ringed.pixelColor(x, y) == accent && plain.pixelColor(x, y) != accent ? 1 : 0;
        // Where the ring runs (round the stepper's buttons), at least a point along each side.
        EXPECT_GE(turnedAccent, ring.width() + ring.height()) << "ring " << ring.width() << "x" << ring.height();
    }
}

} // namespace
