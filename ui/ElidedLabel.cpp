#include "ui/ElidedLabel.h"

#include "ui/DisplayText.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <utility>

namespace ui {

namespace {

bool breaksLines(QChar c)
{
    switch (c.unicode()) {
    case '\n':
    case '\r':
    case '\t':
    case '\v':
    case '\f':
    case 0x0085: // next line
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
        return true;
    default:
        return false;
    }
}

bool hasLineBreaks(const QString& text)
{
    return std::any_of(text.begin(), text.end(), breaksLines);
}

bool isIsolated(const QString& text)
{
    return text.size() >= 2 && text.front() == QChar(0x2068) && text.back() == QChar(0x2069);
}

// The isolation marks draw nothing, but a font may still give them an advance.
int marksWidth(const QFontMetrics& metrics)
{
    return metrics.horizontalAdvance(isolatedName(QString()));
}

// A cut can take the closing mark of a name isolated inside a longer text: close what is left open.
QString closeIsolates(QString text)
{
    int open = 0;
    for (const QChar c : std::as_const(text)) {
        if (c == QChar(0x2066) || c == QChar(0x2067) || c == QChar(0x2068))
            ++open;
        else if (c == QChar(0x2069) && open > 0)
            --open;
    }
    text.append(QString(open, QChar(0x2069)));
    return text;
}

} // namespace

QTextOption wrappedTextOption(Qt::Alignment alignment)
{
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

QStringList wrappedLines(const QString& text, const QFont& font, qreal width)
{
    QTextLayout layout(text, font);
    layout.setTextOption(wrappedTextOption(Qt::AlignLeft));
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.append(text.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    return lines;
}

QString singleLine(const QString& text)
{
    if (!hasLineBreaks(text))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            continue; // one break, one space
        out.append(breaksLines(c) ? QLatin1Char(' ') : c);
    }
    return out;
}

QString elidedName(const QString& text, const QFontMetrics& metrics, int width, Qt::TextElideMode mode)
{
    // An isolated name is cut inside its isolate: the closing mark must stay, or the cut name's
    // direction leaks into what follows it.
    if (isIsolated(text)) {
        const QString inner = text.mid(1, text.size() - 2);
        return isolatedName(elidedName(inner, metrics, width - marksWidth(metrics), mode));
    }
    const QString line = singleLine(text);
    // Measured as size hints measure it: a text given the width it asked for shows whole.
    if (metrics.horizontalAdvance(line) <= width)
        return line;
    return closeIsolates(metrics.elidedText(line, mode, std::max(0, width)));
}

QString plainToolTip(const QString& name)
{
    // Alone in its tooltip a name needs no isolation: the tooltip has it as it is.
    const QString text = isIsolated(name) ? name.mid(1, name.size() - 2) : name;
    // A tooltip that looks like markup would be drawn as markup.
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(text.toHtmlEscaped());
}

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : ElidedLabel(parent)
{
    setText(text);
}

void ElidedLabel::setText(const QString& text)
{
    QLabel::setText(text);
    syncToolTip();
}

QSize ElidedLabel::sizeHint() const
{
    if (!hasLineBreaks(text()))
        return QLabel::sizeHint();
    // One line, whatever breaks the text holds.
    const QMargins m = contentsMargins();
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(singleLine(text())) + 2 * margin() + m.left() + m.right(),
            metrics.height() + 2 * margin() + m.top() + m.bottom()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    const QFontMetrics metrics(font());
    const int least = m.left() + m.right() + 2 * margin() + metrics.horizontalAdvance(QStringLiteral("…")) + 2;
    const int height = hasLineBreaks(text()) ? sizeHint().height() : QLabel::minimumSizeHint().height();
    return {std::max(least, std::min(sizeHint().width(), m_keptWidth)), height};
}

void ElidedLabel::setKeptWidth(int width)
{
    m_keptWidth = width;
    updateGeometry();
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    update();
    syncToolTip();
}

QString ElidedLabel::shownText() const
{
    return elidedName(text(), QFontMetrics(font()), contentsRect().width() - 2 * margin(), m_mode);
}

bool ElidedLabel::isElided() const
{
    return shownText() != singleLine(text());
}

void ElidedLabel::syncToolTip()
{
    if (toolTip() != m_ownToolTip)
        return; // the owner's own
    const QString wanted = isElided() ? plainToolTip(text()) : QString();
    if (wanted == m_ownToolTip)
        return;
    m_ownToolTip = wanted;
    setToolTip(wanted);
}

bool ElidedLabel::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip || event->type() == QEvent::FontChange)
        syncToolTip();
    return QLabel::event(event);
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    syncToolTip();
}

void ElidedLabel::paintEvent(QPaintEvent* event)
{
    // The text may have been set through QLabel.
    syncToolTip();
    const QString shown = shownText();
    if (shown == text()) {
        QLabel::paintEvent(event);
        return;
    }
    // The frame and background (a style sheet's capsule) as the label draws them; the text on one line,
    // cut short where it must be.
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, room, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
}

} // namespace ui

#include "moc_ElidedLabel.cpp"
