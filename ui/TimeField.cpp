#include "ui/TimeField.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QWheelEvent>

namespace ui {

TimeField::TimeField(QWidget* parent) : QTimeEdit(parent)
{
    setDisplayFormat(QStringLiteral("HH:mm"));
    // A typed time is read once, when editing ends; the times passed on the way there are never used.
    setKeyboardTracking(false);
    // The wheel passing over the field gives it no focus, and so changes nothing (wheelEvent).
    setFocusPolicy(Qt::StrongFocus);
    m_committed = time();
    connect(this, &QTimeEdit::timeChanged, this, [this] { m_edited = true; });
    connect(this, &QAbstractSpinBox::editingFinished, this, &TimeField::commit);
    // Clicks on the text reach the line edit, not this field.
    lineEdit()->installEventFilter(this);
}

void TimeField::setCommittedTime(const QTime& time)
{
    {
        const QSignalBlocker quiet(this);
        setTime(time);
    }
    m_committed = this->time();
    m_edited = false;
}

void TimeField::commit()
{
    if (!m_edited)
        return;
    m_edited = false;
    m_committed = time();
    Q_EMIT timeCommitted(time());
}

bool TimeField::eventFilter(QObject* watched, QEvent* event)
{
    // A click, not a drag that selected text: the section it landed in is selected once the line edit has
    // finished with the click, so that typing visibly replaces it (QTimeEdit leaves a bare cursor, into
    // which digits do not go).
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !lineEdit()->hasSelectedText())
        QMetaObject::invokeMethod(this, [this] {
            if (hasFocus() && !lineEdit()->hasSelectedText())
                setSelectedSection(currentSection() == MinuteSection ? MinuteSection : HourSection);
        }, Qt::QueuedConnection);
    return QTimeEdit::eventFilter(watched, event);
}

void TimeField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && !(event->modifiers() & ~Qt::KeypadModifier)) {
        const QString stored = textFromDateTime(QDateTime(QDate(2000, 1, 1), m_committed));
        // Nothing typed or stepped: Escape is the window's (it may close it).
        if (!m_edited && lineEdit()->text() == stored)
            return event->ignore();
        {
            const QSignalBlocker quiet(this);
            setTime(m_committed);
        }
        m_edited = false;
        // The typed text goes too, when the time itself was never changed.
        lineEdit()->setText(stored);
        setSelectedSection(currentSection() == MinuteSection ? MinuteSection : HourSection);
        return event->accept();
    }
    // QTimeEdit takes no digit over the whole text (select-all): typing starts in the hour instead.
    const QString text = event->text();
    const QLineEdit* edit = lineEdit();
    if (!isReadOnly() && text.size() == 1 && text.front().isDigit()
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && edit->hasSelectedText()
        && edit->selectedText() == edit->text())
        setSelectedSection(HourSection);
    QTimeEdit::keyPressEvent(event);
}

void TimeField::focusInEvent(QFocusEvent* event)
{
    // A time shown by a plain setTime and never edited is the one the edit starts from.
    if (!m_edited)
        m_committed = time();
    QTimeEdit::focusInEvent(event);
}

void TimeField::wheelEvent(QWheelEvent* event)
{
    if (!hasFocus())
        return event->ignore();
    QTimeEdit::wheelEvent(event);
}

void TimeField::hideEvent(QHideEvent* event)
{
    // Hiding takes in what was typed (QAbstractSpinBox does that); a closed window ends the edit too.
    QTimeEdit::hideEvent(event);
    commit();
}

} // namespace ui
