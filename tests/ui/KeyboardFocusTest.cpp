#include "platform/GuiApplication.h"

#include "TestSupport.h"

#include "ui/AnchoredPopover.h"
#include "ui/Animation.h"
#include "ui/KeyboardFocus.h"
#include "ui/Scheme.h"
#include "ui/Switch.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A button that draws itself, made a keyboard button as the views make theirs.
class DrawnButton : public QAbstractButton {
public:
    explicit DrawnButton(const QString& name, QWidget* parent = nullptr) : QAbstractButton(parent)
    {
        setObjectName(name);
        ui::makeKeyboardButton(this);
    }
    QSize sizeHint() const override { return {60, 24}; }

protected:
    void paintEvent(QPaintEvent*) override {}
};

QStringList names(const QList<QWidget*>& widgets)
{
    QStringList out;
    for (const QWidget* w : widgets)
        out << w->objectName();
    return out;
}

QPushButton* named(const QString& name, QWidget* parent = nullptr)
{
    auto* button = new QPushButton(name, parent);
    button->setObjectName(name);
    return button;
}

void activate(QWidget& window)
{
    window.show();
    QApplication::setActiveWindow(&window);
    QCoreApplication::processEvents();
}

} // namespace

// Tab goes as the window reads: the order of its layouts, whatever order the controls were made in.
TEST(KeyboardFocus, TabStopsFollowTheLayoutsNotTheOrderOfMaking)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* row = new QHBoxLayout;
    // Made last to first.
    QPushButton* last = named(QStringLiteral("last"), &window);
    QPushButton* hidden = named(QStringLiteral("hidden"), &window);
    QPushButton* disabled = named(QStringLiteral("disabled"), &window);
    auto* label = new QLabel(QStringLiteral("no stop"), &window);
    QPushButton* right = named(QStringLiteral("right"), &window);
    QPushButton* left = named(QStringLiteral("left"), &window);
    QPushButton* first = named(QStringLiteral("first"), &window);
    auto* leaving = new QWidget(&window);
    named(QStringLiteral("leaving"), leaving);
    (new QVBoxLayout(leaving))->addWidget(leaving->findChild<QPushButton*>());
    leaving->setAttribute(Qt::WA_TransparentForMouseEvents); // a view on its way out
    column->addWidget(first);
    row->addWidget(left);
    row->addWidget(right);
    column->addLayout(row);
    column->addWidget(label);
    column->addWidget(disabled);
    column->addWidget(hidden);
    column->addWidget(leaving);
    column->addWidget(last);
    disabled->setEnabled(false);
    hidden->hide();
    // Outside any layout: after the rest, top to bottom.
    QPushButton* floating = named(QStringLiteral("floating"), &window);
    floating->move(0, 500);
    QPushButton* higher = named(QStringLiteral("higher"), &window);
    higher->move(0, 400);
    activate(window);
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();

    EXPECT_EQ(names(ui::tabStops(&window)), (QStringList{"first", "left", "right", "last", "higher", "floating"}));

    // From no focus Tab goes to the first stop, Shift+Tab to the last; both wrap round.
    ASSERT_TRUE(ui::focusNextInLayoutOrder(&window, true));
    EXPECT_TRUE(first->hasFocus());
    ui::focusNextInLayoutOrder(&window, true);
    EXPECT_TRUE(left->hasFocus());
    ui::focusNextInLayoutOrder(&window, false);
    ui::focusNextInLayoutOrder(&window, false);
    EXPECT_TRUE(floating->hasFocus());
    ui::focusNextInLayoutOrder(&window, true);
    EXPECT_TRUE(first->hasFocus());

    QWidget empty;
    EXPECT_FALSE(ui::focusNextInLayoutOrder(&empty, true));
}

// A row of columns marked for it is read line by line, as the eye reads it: a key pad row by row, a
// button at the top beside a column of sliders after the first slider. Unmarked, a row goes item by item.
TEST(KeyboardFocus, ARowInReadingOrderIsTakenLineByLine)
{
    QWidget window;
    auto* page = new QVBoxLayout(&window);
    const auto column = [&window](const QStringList& names) {
        auto* stack = new QVBoxLayout;
        stack->setSpacing(16);
        for (const QString& name : names)
            stack->addWidget(named(name, &window));
        return stack;
    };
    // A pad: Left, a column of Up, OK and Down, then Right.
    auto* pad = new QHBoxLayout;
    pad->addWidget(named(QStringLiteral("left"), &window));
    pad->addLayout(column({QStringLiteral("up"), QStringLiteral("ok"), QStringLiteral("down")}));
    pad->addWidget(named(QStringLiteral("right"), &window));
    ui::setTabInReadingOrder(pad);
    page->addLayout(pad);
    // Sliders with a button at the top of the column beside them.
    auto* card = new QHBoxLayout;
    card->addLayout(column({QStringLiteral("first slider"), QStringLiteral("second slider"), QStringLiteral("more")}));
    card->addWidget(named(QStringLiteral("chevron"), &window), 0, Qt::AlignTop);
    ui::setTabInReadingOrder(card);
    page->addLayout(card);
    // The same, unmarked.
    auto* plain = new QHBoxLayout;
    plain->addLayout(column({QStringLiteral("a"), QStringLiteral("b")}));
    plain->addWidget(named(QStringLiteral("c"), &window), 0, Qt::AlignTop);
    page->addLayout(plain);
    activate(window);

    EXPECT_EQ(names(ui::tabStops(&window)),
              (QStringList{"up", "left", "ok", "right", "down", "first slider", "chevron", "second slider", "more", "a", "b", "c"}));
}

// Tab brings the control it reaches into view in the scroll area it stands in, also when it comes from a
// control outside the area (wrapping round from the top to the last row).
TEST(KeyboardFocus, TabBringsTheControlItReachesIntoView)
{
    QWidget window;
    window.resize(200, 200);
    auto* column = new QVBoxLayout(&window);
    QPushButton* top = named(QStringLiteral("top"), &window);
    column->addWidget(top);
    auto* area = new QScrollArea(&window);
    area->setWidgetResizable(true);
    area->setFocusPolicy(Qt::NoFocus);
    auto* rows = new QWidget;
    auto* rowsLayout = new QVBoxLayout(rows);
    QList<QPushButton*> buttons;
    for (int i = 0; i < 20; ++i) {
        buttons << named(QStringLiteral("row %1").arg(i), rows);
        rowsLayout->addWidget(buttons.back());
    }
    area->setWidget(rows);
    column->addWidget(area);
    activate(window);
    top->setFocus();
    const auto shown = [area](QWidget* w) {
        const QRect inViewport(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
        return area->viewport()->rect().contains(inViewport);
    };
    ASSERT_FALSE(shown(buttons.back()));

    ASSERT_TRUE(ui::focusNextInLayoutOrder(&window, false));
    EXPECT_TRUE(buttons.back()->hasFocus());
    EXPECT_TRUE(shown(buttons.back()));
    ui::focusNextInLayoutOrder(&window, true);
    ui::focusNextInLayoutOrder(&window, true);
    EXPECT_TRUE(buttons.front()->hasFocus());
    EXPECT_TRUE(shown(buttons.front()));
}

// Space presses a drawn button as Qt's buttons do; Enter and Return too. Not a disabled one, not with a
// modifier, not again while the key repeats.
TEST(KeyboardFocus, EnterAndSpacePressAKeyboardButton)
{
    struct Case {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool enabled;
        bool autoRepeat;
        int clicks;
    };
    const Case cases[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, true, false, 1},
        {"Enter of the keypad", Qt::Key_Enter, Qt::KeypadModifier, true, false, 1},
        {"Space", Qt::Key_Space, Qt::NoModifier, true, false, 1},
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, true, false, 0},
        {"disabled", Qt::Key_Return, Qt::NoModifier, false, false, 0},
        {"a repeat of the key", Qt::Key_Return, Qt::NoModifier, true, true, 0},
        {"another key", Qt::Key_A, Qt::NoModifier, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        auto* button = new DrawnButton(QStringLiteral("drawn"), &window);
        EXPECT_EQ(button->focusPolicy(), Qt::StrongFocus);
        button->setEnabled(c.enabled);
        int clicks = 0;
        QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
        activate(window);
        button->setFocus();
        if (c.autoRepeat) {
            QKeyEvent repeat(QEvent::KeyPress, c.key, c.modifiers, QString(), true);
            QCoreApplication::sendEvent(button, &repeat);
        } else {
            QTest::keyClick(button, c.key, c.modifiers);
        }
        EXPECT_EQ(clicks, c.clicks);
    }
}

// Enter that no focused control takes presses the window's default button: from a text field, from a
// control that ignores Enter. A focused push button takes it itself; a hidden, disabled or leaving default
// is not pressed; a dialog keeps its own default.
TEST(KeyboardFocus, EnterPressesTheWindowSDefaultButton)
{
    struct Case {
        const char* what;
        std::function<void(QWidget& window, QAbstractButton& defaultButton, QWidget*& focus)> arrange;
        int defaultClicks;
        int otherClicks;
    };
    const Case cases[] = {
        {"from a text field", [](QWidget& w, QAbstractButton&, QWidget*& f) { f = w.findChild<QLineEdit*>(); }, 1, 0},
        {"from a label that takes the focus",
         [](QWidget& w, QAbstractButton&, QWidget*& f) {
             auto* label = w.findChild<QLabel*>();
             label->setFocusPolicy(Qt::StrongFocus);
             f = label;
         },
         1, 0},
        {"with nothing focused", [](QWidget&, QAbstractButton&, QWidget*& f) { f = nullptr; }, 1, 0},
        {"a focused push button takes it", [](QWidget& w, QAbstractButton&, QWidget*& f) { f = w.findChild<QPushButton*>(QStringLiteral("other")); }, 0, 1},
        {"the default hidden", [](QWidget& w, QAbstractButton& d, QWidget*& f) { d.hide(); f = w.findChild<QLineEdit*>(); }, 0, 0},
        {"the default disabled", [](QWidget& w, QAbstractButton& d, QWidget*& f) { d.setEnabled(false); f = w.findChild<QLineEdit*>(); }, 0, 0},
        {"the default on its way out",
         [](QWidget& w, QAbstractButton& d, QWidget*& f) {
             d.parentWidget()->setAttribute(Qt::WA_TransparentForMouseEvents);
             f = w.findChild<QLineEdit*>();
         },
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        column->addWidget(new QLineEdit(&window));
        column->addWidget(new QLabel(QStringLiteral("words"), &window));
        QPushButton* other = named(QStringLiteral("other"), &window);
        column->addWidget(other);
        auto* page = new QWidget(&window);
        column->addWidget(page);
        auto* defaultButton = new DrawnButton(QStringLiteral("default"), page);
        (new QVBoxLayout(page))->addWidget(defaultButton);
        ui::setDefaultButton(defaultButton);
        EXPECT_TRUE(ui::isDefaultButton(defaultButton));
        int defaultClicks = 0;
        int otherClicks = 0;
        QObject::connect(defaultButton, &QAbstractButton::clicked, [&] { ++defaultClicks; });
        QObject::connect(other, &QAbstractButton::clicked, [&] { ++otherClicks; });
        activate(window);
        QWidget* focus = nullptr;
        c.arrange(window, *defaultButton, focus);
        if (focus)
            focus->setFocus();
        QTest::keyClick(focus ? focus : &window, Qt::Key_Return);
        EXPECT_EQ(defaultClicks, c.defaultClicks);
        EXPECT_EQ(otherClicks, c.otherClicks);
    }
}

// The window keys: Ctrl+W closes, Escape only a window that asked for it, Ctrl+F runs the window's find;
// a control that takes the key itself keeps it. Enter presses the focused button whatever its kind, and a
// control that is no Qt button answers Space and Enter through the same helper.
TEST(KeyboardFocus, TheWindowKeysAndTheKeyboardButtons)
{
    // A field that takes Escape itself, as a recorder does while it records.
    class EscapeTaker : public QLineEdit {
    protected:
        void keyPressEvent(QKeyEvent* event) override
        {
            if (event->key() == Qt::Key_Escape)
                event->accept();
            else
                QLineEdit::keyPressEvent(event);
        }
    };
    enum Focus { field, taker, tool, drawn };
    struct Case {
        const char* what;
        bool escapeCloses;
        Focus focus;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool closes;
        int finds;
        int toolClicks;
        int drawnPresses;
    };
    const Case cases[] = {
        {"Ctrl+W", false, field, Qt::Key_W, Qt::ControlModifier, true, 0, 0, 0},
        {"Escape where it does not close", false, field, Qt::Key_Escape, Qt::NoModifier, false, 0, 0, 0},
        {"Escape where it closes", true, field, Qt::Key_Escape, Qt::NoModifier, true, 0, 0, 0},
        {"Shift+Escape", true, field, Qt::Key_Escape, Qt::ShiftModifier, false, 0, 0, 0},
        {"Escape taken by the focused control", true, taker, Qt::Key_Escape, Qt::NoModifier, false, 0, 0, 0},
        {"Ctrl+F", false, field, Qt::Key_F, Qt::ControlModifier, false, 1, 0, 0},
        {"Enter on a tool button", false, tool, Qt::Key_Return, Qt::NoModifier, false, 0, 1, 0},
        {"Enter on the keypad", false, tool, Qt::Key_Enter, Qt::KeypadModifier, false, 0, 1, 0},
        {"Enter on a drawn control", false, drawn, Qt::Key_Return, Qt::NoModifier, false, 0, 0, 1},
        {"Space on a drawn control", false, drawn, Qt::Key_Space, Qt::NoModifier, false, 0, 0, 1},
        {"Ctrl+Enter is no Enter", false, tool, Qt::Key_Return, Qt::ControlModifier, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        int finds = 0;
        ui::installWindowKeys(&window, {.escapeCloses = c.escapeCloses, .find = [&] { ++finds; }});
        auto* column = new QVBoxLayout(&window);
        auto* plain = new QLineEdit(&window);
        auto* takesEscape = new EscapeTaker;
        auto* toolButton = new QToolButton(&window);
        auto* drawnControl = new QWidget(&window);
        int drawnPresses = 0;
        ui::makeKeyboardButton(drawnControl, [&] { ++drawnPresses; });
        for (QWidget* w : std::initializer_list<QWidget*>{plain, takesEscape, toolButton, drawnControl})
            column->addWidget(w);
        int toolClicks = 0;
        QObject::connect(toolButton, &QAbstractButton::clicked, [&] { ++toolClicks; });
        activate(window);
        QWidget* const focused[] = {plain, takesEscape, toolButton, drawnControl};
        focused[c.focus]->setFocus();
        QTest::keyClick(focused[c.focus], Qt::Key(c.key), c.modifiers);
        EXPECT_EQ(!window.isVisible(), c.closes);
        EXPECT_EQ(finds, c.finds);
        EXPECT_EQ(toolClicks, c.toolClicks);
        EXPECT_EQ(drawnPresses, c.drawnPresses);
    }
}

TEST(KeyboardFocus, ADefaultButtonAnswersForTheWindowItIsPlacedInAndADialogKeepsItsOwn)
{
    // Made before it has a window, as a page is, and placed into one later.
    auto* page = new QWidget;
    auto* button = new DrawnButton(QStringLiteral("default"), page);
    ui::setDefaultButton(button);
    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    column->addWidget(field);
    column->addWidget(page);
    activate(window);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(clicks, 1);

    QDialog dialog;
    auto* dialogField = new QLineEdit(&dialog);
    auto* drawn = new DrawnButton(QStringLiteral("drawn"), &dialog);
    ui::setDefaultButton(drawn);
    int drawnClicks = 0;
    QObject::connect(drawn, &QAbstractButton::clicked, [&] { ++drawnClicks; });
    activate(dialog);
    dialogField->setFocus();
    QTest::keyClick(dialogField, Qt::Key_Return);
    EXPECT_EQ(drawnClicks, 0) << "a dialog's Enter is the dialog's";
}

// The ring shows only while the focus came by the keyboard, in the accent; a switch wears it apart from
// its track, also when the track is in the accent.
TEST(KeyboardFocus, TheRingShowsWhenTheKeyboardBroughtTheFocus)
{
    ui::AnimationsOff still;
    QWidget window;
    window.setPalette(ui::qtPalette(ui::ColorScheme::light));
    auto* column = new QVBoxLayout(&window);
    auto* toggle = new ui::Switch(QStringLiteral("Check for updates"), &window);
    toggle->setChecked(true);
    column->addWidget(toggle);
    activate(window);
    toggle->setFocus(Qt::MouseFocusReason);
    EXPECT_TRUE(toggle->hasFocus());
    EXPECT_FALSE(ui::showsFocusRing(toggle));
    const auto accentPixels = [toggle] {
        const QImage image = toggle->grab().toImage();
        const QColor accent = ui::palette(ui::ColorScheme::light).accent;
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixelColor(x, y) == accent ? 1 : 0;
        return count;
    };
    const int track = accentPixels();
    window.setAttribute(Qt::WA_KeyboardFocusChange);
    EXPECT_TRUE(ui::showsFocusRing(toggle));
    // Two points around the whole track, beside its own accent.
    EXPECT_GT(accentPixels() - track, 2 * (ui::Switch::trackWidth + ui::Switch::trackHeight));
    toggle->clearFocus();
    EXPECT_FALSE(ui::showsFocusRing(toggle));
}

// A popover opened from the keyboard gives its first control the keys, as a menu does; opened by the
// pointer it leaves them where they were.
TEST(KeyboardFocus, APopoverOpenedFromTheKeyboardFocusesItsFirstControl)
{
    for (const bool byKeyboard : {true, false}) {
        SCOPED_TRACE(byKeyboard ? "by the keyboard" : "by the pointer");
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* anchor = new DrawnButton(QStringLiteral("anchor"), &window);
        column->addWidget(anchor);
        activate(window);
        window.setAttribute(Qt::WA_KeyboardFocusChange, byKeyboard);
        anchor->setFocus(byKeyboard ? Qt::TabFocusReason : Qt::MouseFocusReason);
        auto* content = new QWidget;
        auto* rows = new QVBoxLayout(content);
        rows->addWidget(new QLabel(QStringLiteral("Brightness")));
        QPushButton* first = named(QStringLiteral("first"));
        rows->addWidget(first);
        rows->addWidget(named(QStringLiteral("second")));
        auto* popover = new ui::AnchoredPopover(anchor, content);
        popover->present();
        QCoreApplication::processEvents();
        EXPECT_EQ(first->hasFocus(), byKeyboard);
        EXPECT_EQ(ui::showsFocusRing(first), byKeyboard);
        popover->close();
        QCoreApplication::processEvents();
    }
}
