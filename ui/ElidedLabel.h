#pragma once

#include <QLabel>

namespace ui {

// A one-line plain-text label that asks for its whole text but can be given less: then the text ends
// in "…" instead of widening whatever holds it.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    // The text as drawn at the current width.
    QString shownText() const;
    // Up to this width the text is shown whole before anything beside it gives up room (none by default).
    void setKeptWidth(int width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_keptWidth = 0;
};

} // namespace ui
