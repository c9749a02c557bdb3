#pragma once

#include <QTime>
#include <QTimeEdit>

namespace ui {

// A time field of hours and minutes ("HH:mm") whose time counts once editing ends: Enter, the focus
// leaving the field, or the field being hidden with its window. Typing, the arrow keys and the wheel only
// change what it shows until then, and Escape puts back the time it had. The wheel turns it only while
// it has the focus; otherwise the wheel scrolls what holds it. On top of what QTimeEdit does, a click
// selects the section it lands in, and digits typed over the whole text fill it from the hour, so a time
// can be typed straight away.
class TimeField : public QTimeEdit {
    Q_OBJECT
public:
    explicit TimeField(QWidget* parent = nullptr);

    // Shows a time that is already chosen (stored): it is not committed again, and Escape comes back to it.
    void setCommittedTime(const QTime& time);

Q_SIGNALS:
    // The time the user chose, once per finished edit that changed it.
    void timeCommitted(const QTime& time);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void commit();

    // The shown time differs from the one last committed or set.
    bool m_edited = false;
    // What Escape puts back: the time last committed or set as chosen.
    QTime m_committed;
};

} // namespace ui
