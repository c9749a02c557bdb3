#include "platform/GuiApplication.h"

#include "ui/TimeField.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The time after typing `digits` from `start`, and the section typing stands in then.
ui::TimeTyping typed(ui::TimeTyping start, const char* digits)
{
    for (const char* d = digits; *d; ++d)
        start = ui::typeDigit(start, *d - '0');
    return start;
}

// Where a click puts the field's cursor at `position`.
QPoint pointAt(QLineEdit& text, int position)
{
    for (int x = 0; x < text.width(); ++x)
        if (text.cursorPositionAt(QPoint(x, text.height() / 2)) == position)
            return QPoint(x, text.height() / 2);
    return QPoint(-1, -1);
}

} // namespace

TEST(TimeTyping, DigitsFillTheHourThenTheMinute)
{
    using T = ui::TimeTyping;
    struct Row {
        const char* what;
        T start;
        const char* digits;
        T expected;
    };
    const Row rows[] = {
        {"two digits make the hour and hand over to the minute", {9, 0, 0, false}, "05", {5, 0, 1, false}},
        {"a whole time", {9, 0, 0, false}, "0517", {5, 17, 1, false}},
        {"the last time of the day", {9, 30, 0, false}, "2359", {23, 59, 1, false}},
        {"one digit that may be followed waits for it", {9, 0, 0, false}, "1", {1, 0, 0, true}},
        {"an hour digit that cannot be followed hands over at once", {9, 0, 0, false}, "3", {3, 0, 1, false}},
        {"two digits past the hour's end begin it again", {9, 0, 0, false}, "27", {7, 0, 1, false}},
        {"2 then 4 is no hour: 4 alone is", {9, 0, 0, false}, "24", {4, 0, 1, false}},
        {"three digits: an hour that hands over, then a minute begun", {9, 0, 0, false}, "345", {3, 45, 1, false}},
        {"a minute digit that cannot be followed", {9, 0, 1, false}, "7", {9, 7, 1, false}},
        {"two digits past the minute's end begin it again", {9, 0, 1, false}, "68", {9, 8, 1, false}},
        {"a completed minute starts again with the next digit", {9, 0, 1, false}, "4512", {9, 12, 1, false}},
        {"the minute keeps the hour", {18, 0, 1, false}, "30", {18, 30, 1, false}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const T result = typed(r.start, r.digits);
        EXPECT_EQ(result.hour, r.expected.hour);
        EXPECT_EQ(result.minute, r.expected.minute);
        EXPECT_EQ(result.section, r.expected.section);
        EXPECT_EQ(result.started, r.expected.started);
    }
}

TEST(TimeField, TakesTypedTimesWhereverTheCursorWasPut)
{
    struct Row {
        const char* what;
        int clickAt;   // the cursor's place in "09:00" after a click there; -1 select-all, -2 Tab into the field
        const char* keys;
        QTime expected;
    };
    const Row rows[] = {
        {"inside the hour", 1, "05", QTime(5, 0)},
        {"before the hour", 0, "17", QTime(17, 0)},
        {"right after the hour's digits", 2, "21", QTime(21, 0)},
        {"inside the minute", 4, "45", QTime(9, 45)},
        {"select-all", -1, "0517", QTime(5, 17)},
        {"Tab into the field", -2, "1230", QTime(12, 30)},
        {"one digit", 1, "7", QTime(7, 0)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        QWidget window;
        auto* before = new QLineEdit(&window);
        auto* field = new ui::TimeField(&window);
        field->move(0, 40);
        field->setTime(QTime(9, 0));
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        auto* text = field->findChild<QLineEdit*>();
        ASSERT_TRUE(text);
        ASSERT_EQ(text->text(), QStringLiteral("09:00"));
        if (r.clickAt == -2) {
            before->setFocus();
            QTest::keyClick(before, Qt::Key_Tab);
            ASSERT_TRUE(field->hasFocus());
        } else {
            const QPoint point = pointAt(*text, r.clickAt < 0 ? 1 : r.clickAt);
            ASSERT_GE(point.x(), 0);
            QTest::mouseClick(text, Qt::LeftButton, {}, point);
            QCoreApplication::processEvents();
            if (r.clickAt == -1)
                QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        }
        QSignalSpy changes(field, &QTimeEdit::timeChanged);
        QTest::keyClicks(field, QString::fromLatin1(r.keys));
        EXPECT_EQ(field->time(), r.expected) << text->text().toStdString();
        EXPECT_EQ(text->text(), r.expected.toString(QStringLiteral("HH:mm")));
        ASSERT_FALSE(changes.isEmpty());
        EXPECT_EQ(changes.constLast().at(0).toTime(), r.expected);
    }
}

TEST(TimeField, AClickSelectsTheSectionItLandsInAndOtherKeysKeepTheirWork)
{
    QWidget window;
    auto* field = new ui::TimeField(&window);
    field->setTime(QTime(9, 30));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* text = field->findChild<QLineEdit*>();
    ASSERT_TRUE(text);

    QTest::mouseClick(text, Qt::LeftButton, {}, pointAt(*text, 4));
    QCoreApplication::processEvents();
    EXPECT_EQ(text->selectedText(), QStringLiteral("30"));
    QTest::mouseClick(text, Qt::LeftButton, {}, pointAt(*text, 1));
    QCoreApplication::processEvents();
    EXPECT_EQ(text->selectedText(), QStringLiteral("09"));

    // The arrows still step the section; a digit typed then starts it anew.
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(field->time(), QTime(10, 30));
    QTest::keyClicks(field, QStringLiteral("1"));
    EXPECT_EQ(field->time(), QTime(1, 30));
    // A key with Control is no digit typed.
    QTest::keyClick(field, Qt::Key_5, Qt::ControlModifier);
    EXPECT_EQ(field->time(), QTime(1, 30));
}
