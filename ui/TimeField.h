#pragma once

#include <QTimeEdit>

namespace ui {

// Typing into a time of two sections, the hour and then the minute, as time fields take it: a digit
// starts the section it lands in, a second one completes it when the two make a valid value (else it
// starts the section again), and a completed section, or one whose first digit cannot be followed
// (3 in the hour, 6 in the minute), hands over to the next one.
struct TimeTyping {
    int hour = 0;
    int minute = 0;
    int section = 0; // 0 the hour, 1 the minute
    bool started = false; // one digit of the section is typed and a second may follow
    bool operator==(const TimeTyping&) const = default;
};
TimeTyping typeDigit(TimeTyping state, int digit);

// A time field of hours and minutes ("HH:mm") that takes typed times: a click in a section selects it,
// and digits fill the sections as `typeDigit` says, also over the whole text selected.
class TimeField : public QTimeEdit {
public:
    explicit TimeField(QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void selectSection(int section);

    // What typing has done since the pointer or another key last moved the cursor.
    TimeTyping m_typing;
};

} // namespace ui
