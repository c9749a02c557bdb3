#pragma once

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QPointer>

namespace ui {

// An on/off switch with its label before it: a checkable button drawn as a track with a sliding knob,
// the track in the accent colour while on. Clicking, Space, Enter and the label all toggle it.
class Switch : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(qreal knobPosition READ knobPosition WRITE setKnobPosition)
public:
    explicit Switch(const QString& label = QString(), QWidget* parent = nullptr);

    // 0 at the off end, 1 at the on end; follows the checked state.
    qreal knobPosition() const { return m_knob; }
    void setKnobPosition(qreal position);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int trackWidth = 32;
    static constexpr int trackHeight = 18;
    // Room around the track for the focus ring, which stands apart from it.
    static constexpr int ringRoom = 4;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    QRect trackRect() const;
    qreal m_knob = 0;
    QPointer<QAbstractAnimation> m_animation;
};

} // namespace ui
