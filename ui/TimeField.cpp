#include "ui/TimeField.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace ui {

namespace {
constexpr int sectionMaximum[] = {23, 59};

int& valueOf(TimeTyping& state)
{
    return state.section == 0 ? state.hour : state.minute;
}
} // namespace

TimeTyping typeDigit(TimeTyping state, int digit)
{
    const int maximum = sectionMaximum[state.section];
    int& value = valueOf(state);
    if (state.started && value * 10 + digit <= maximum) {
        value = value * 10 + digit;
        state.started = false;
    } else {
        // A first digit, or a second one that would make no valid value and so begins the section again.
        value = digit;
        state.started = digit * 10 <= maximum;
    }
    if (!state.started && state.section == 0)
        state.section = 1;
    return state;
}

TimeField::TimeField(QWidget* parent) : QTimeEdit(parent)
{
    setDisplayFormat(QStringLiteral("HH:mm"));
    // Clicks on the text reach the line edit, not this field.
    lineEdit()->installEventFilter(this);
}

void TimeField::selectSection(int section)
{
    setSelectedSection(section == 0 ? HourSection : MinuteSection);
}

bool TimeField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lineEdit() && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)) {
        m_typing.started = false;
        // A click, not a drag that selected text: the section it landed in is selected, once the line edit
        // has finished with the click, so that typing visibly replaces it.
        if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton
            && !lineEdit()->hasSelectedText())
            QMetaObject::invokeMethod(this, [this] {
                if (hasFocus() && !lineEdit()->hasSelectedText())
                    selectSection(currentSection() == MinuteSection ? 1 : 0);
            }, Qt::QueuedConnection);
    }
    return QTimeEdit::eventFilter(watched, event);
}

void TimeField::focusInEvent(QFocusEvent* event)
{
    m_typing.started = false;
    QTimeEdit::focusInEvent(event);
}

void TimeField::keyPressEvent(QKeyEvent* event)
{
    const QString text = event->text();
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (isReadOnly() || !plain || text.size() != 1 || !text.front().isDigit()) {
        m_typing.started = false;
        QTimeEdit::keyPressEvent(event);
        return;
    }
    const QLineEdit* edit = lineEdit();
    const bool allSelected = edit->hasSelectedText() && edit->selectedText() == edit->text();
    const int section = allSelected ? 0 : (currentSection() == MinuteSection ? 1 : 0);
    if (allSelected || section != m_typing.section)
        m_typing.started = false;
    m_typing.section = section;
    m_typing.hour = time().hour();
    m_typing.minute = time().minute();
    m_typing = typeDigit(m_typing, text.front().digitValue());
    setTime(QTime(m_typing.hour, m_typing.minute));
    selectSection(m_typing.section);
    event->accept();
}

} // namespace ui
