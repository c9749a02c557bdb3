/*
 * Drives ui::TimeField with real clicks and key presses in a shown window and checks three things:
 * the text of the QLineEdit inside it, time(), and how often timeCommitted fires. Shown builds the
 * window with a plain line edit ahead of the field, so focus can be moved away or tabbed in. Each
 * row of the first test starts a fresh field at 09:00, places the cursor, types, ends the edit in
 * one of three ways and expects exactly one commit carrying the typed time. The second test covers
 * section selection by click, arrow steps and Control keys.
 */
#include "platform/GuiApplication.h"

#include "ui/TimeField.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Where a click puts the field's cursor at `position`.
QPoint pointAt(QLineEdit& text, int position)
{
    // Scans the field from left to right along its middle row and returns the first x whose cursor
    // position matches. It returns (-1, -1) when none does, which callers assert against.
    for (int x = 0; x < text.width(); ++x)
        if (text.cursorPositionAt(QPoint(x, text.height() / 2)) == position)
            return QPoint(x, text.height() / 2);
    return QPoint(-1, -1);
}

// Members are built in declaration order: the window first, then the line edit and the field as
// its children, the line edit ahead so that a Tab from it lands in the field.
struct Shown {
    QWidget window;
    QLineEdit* before = new QLineEdit(&window);
    ui::TimeField* field = new ui::TimeField(&window);
    QLineEdit* text = nullptr;

    explicit Shown(QTime time)
    {
        // Moved down, clear of the line edit at the window's top-left.
        field->move(0, 40);
        field->setTime(time);
        window.show();
        window.activateWindow();
        // The field's own QLineEdit, null if it has none; each test asserts it is there.
        text = field->findChild<QLineEdit*>();
    }
};

} // namespace

// Digits go where the cursor was put, as QTimeEdit takes them once a section is selected; the time counts
// once, when editing ends, whatever was passed on the way.
TEST(TimeField, TakesTypedTimesAndCommitsThemOnceEditingEnds)
{
    enum class End { enter, focusLeaves, hidden };
    struct Row {
        const char* what;
        int clickAt; // the cursor's place in "09:00" after a click there; -1 select-all, -2 Tab into the field
        const char* keys;
        End end;
        QTime expected;
    };
    // The keys "345" give 03:45: no hour begins 34, so the 4 goes to the minutes.
    const Row rows[] = {
        {"inside the hour", 1, "05", End::enter, QTime(5, 0)},
        {"before the hour", 0, "17", End::focusLeaves, QTime(17, 0)},
        {"right after the hour's digits", 2, "21", End::enter, QTime(21, 0)},
        {"inside the minute", 4, "45", End::focusLeaves, QTime(9, 45)},
        {"select-all", -1, "0517", End::enter, QTime(5, 17)},
        {"select-all, then hidden", -1, "0517", End::hidden, QTime(5, 17)},
        {"Tab into the field", -2, "1230", End::focusLeaves, QTime(12, 30)},
        {"one digit", 1, "7", End::focusLeaves, QTime(7, 0)},
        {"an hour digit that cannot be followed", -1, "345", End::enter, QTime(3, 45)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Shown shown(QTime(9, 0));
        ASSERT_TRUE(QTest::qWaitForWindowActive(&shown.window));
        ASSERT_TRUE(shown.text);
        ASSERT_EQ(shown.text->text(), QStringLiteral("09:00"));
        if (r.clickAt == -2) {
            shown.before->setFocus();
            QTest::keyClick(shown.before, Qt::Key_Tab);
            ASSERT_TRUE(shown.field->hasFocus());
        } else {
            // Select-all rows first click inside the hour, then press Control+A.
            const QPoint point = pointAt(*shown.text, r.clickAt < 0 ? 1 : r.clickAt);
            ASSERT_GE(point.x(), 0);
            QTest::mouseClick(shown.text, Qt::LeftButton, {}, point);
            QCoreApplication::processEvents();
            if (r.clickAt == -1)
                QTest::keyClick(shown.field, Qt::Key_A, Qt::ControlModifier);
        }
        // Set up after the cursor is placed, so only what typing and ending the edit emit is
        // counted.
        QSignalSpy committed(shown.field, &ui::TimeField::timeCommitted);
        QTest::keyClicks(shown.field, QString::fromLatin1(r.keys));
        EXPECT_EQ(shown.text->text(), r.expected.toString(QStringLiteral("HH:mm")));
        // Typing alone commits nothing, even once the text shows a whole valid time.
        EXPECT_TRUE(committed.isEmpty());

        switch (r.end) {
        case End::enter:
            QTest::keyClick(shown.field, Qt::Key_Return);
            break;
        case End::focusLeaves:
            shown.before->setFocus();
            break;
        case End::hidden:
            shown.window.hide();
            break;
        }
        // Lets the focus change or hide reach the field before it is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(shown.field->time(), r.expected);
        ASSERT_EQ(committed.size(), 1);
        EXPECT_EQ(committed.front().at(0).toTime(), r.expected);

        // An edit that ends without a change commits nothing.
        if (r.end != End::hidden) {
            // Skipped for the hidden row, whose field cannot take focus in a hidden window.
            // Otherwise focus enters and leaves without typing.
            shown.field->setFocus();
            shown.before->setFocus();
            QCoreApplication::processEvents();
            EXPECT_EQ(committed.size(), 1);
        }
    }
}

TEST(TimeField, AClickSelectsTheSectionItLandsInAndTheArrowsStepUntilEditingEnds)
{
    Shown shown(QTime(9, 30));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown.window));
    ASSERT_TRUE(shown.text);
    QSignalSpy committed(shown.field, &ui::TimeField::timeCommitted);

    // Position 4 lies in the minutes, "30"; position 1 lies in the hour, "09".
    QTest::mouseClick(shown.text, Qt::LeftButton, {}, pointAt(*shown.text, 4));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.text->selectedText(), QStringLiteral("30"));
    QTest::mouseClick(shown.text, Qt::LeftButton, {}, pointAt(*shown.text, 1));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.text->selectedText(), QStringLiteral("09"));

    // The arrows still step the section, shown at once and committed once.
    QTest::keyClick(shown.field, Qt::Key_Up);
    // Two Up presses on the selected hour take 9:30 to 11:30, which time() shows at once although
    // nothing is committed yet.
    QTest::keyClick(shown.field, Qt::Key_Up);
    EXPECT_EQ(shown.field->time(), QTime(11, 30));
    EXPECT_TRUE(committed.isEmpty());
    // A key with Control is no digit typed.
    QTest::keyClick(shown.field, Qt::Key_5, Qt::ControlModifier);
    EXPECT_EQ(shown.field->time(), QTime(11, 30));
    // Return ends the edit and commits 11:30 once.
    QTest::keyClick(shown.field, Qt::Key_Return);
    ASSERT_EQ(committed.size(), 1);
    EXPECT_EQ(committed.front().at(0).toTime(), QTime(11, 30));
}
