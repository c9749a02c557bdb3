#pragma once

#include <QLabel>
#include <QTextOption>

class QFontMetrics;

namespace ui {

// A name on one line: line and paragraph breaks (and tabs) become spaces, so a name that fits shows whole.
QString singleLine(const QString& text);
// The name on one line, cut short with "…" (where `mode` says) to fit `width`.
QString elidedName(const QString& text, const QFontMetrics& metrics, int width, Qt::TextElideMode mode = Qt::ElideRight);
// A paragraph's option for text in lines of a given width: broken between words, and only a word longer
// than a line anywhere. Qt's text flags have one or the other, never both.
QTextOption wrappedTextOption(Qt::Alignment alignment);
// `text` in lines of `width` with that option, as QPainter::drawText with it draws them.
QStringList wrappedLines(const QString& text, const QFont& font, qreal width);
// A tooltip that shows `text` as it is: the text itself, or escaped where it would pass for markup. A name
// wrapped whole in an isolate (see isolatedName) is shown without the marks.
QString plainToolTip(const QString& text);

// A one-line plain-text label that asks for its whole text but can be given less: then the text is cut
// short with "…" (at the end, or where `setElideMode` says) instead of widening whatever holds it, and the
// whole text is its tooltip. Line breaks show as spaces. Its least width is a few letters, never the text's.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    // Through an ElidedLabel the tooltip follows at once; through a QLabel it follows at the next paint.
    void setText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The text as drawn at the current width.
    QString shownText() const;
    // Whether the text is drawn cut short.
    bool isElided() const;
    // Up to this width the text is shown whole before anything beside it gives up room (none by default).
    void setKeptWidth(int width);
    void setElideMode(Qt::TextElideMode mode);
    Qt::TextElideMode elideMode() const { return m_mode; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The whole text as tooltip while it is cut short; a tooltip the owner set is left alone.
    void syncToolTip();

    int m_keptWidth = 0;
    Qt::TextElideMode m_mode = Qt::ElideRight;
    QString m_ownToolTip;
};

} // namespace ui
