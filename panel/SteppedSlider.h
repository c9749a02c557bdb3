#pragma once

#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>

namespace stepped_slider {
inline constexpr double knobDimension = 22;
inline constexpr std::chrono::milliseconds pressedFor{120};
} // namespace stepped_slider

enum class StepperButton { none, left, right };

// Which button is under the pointer in a control `width` wide: the left one wins where they overlap.
StepperButton stepperButtonAt(double x, double y, double width, double height = 22,
                              double knob = stepped_slider::knobDimension);

// A slider-shaped control without a value: a button at each end steps a setting down or up. From the
// keyboard the left and down arrows and Page Down press the left button, the right and up arrows and
// Page Up the right one.
class SteppedSlider : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal leftScale READ leftScale WRITE setLeftScale)
    Q_PROPERTY(qreal rightScale READ rightScale WRITE setRightScale)
public:
    SteppedSlider(QString image, std::function<void()> leftButtonClicked, std::function<void()> rightButtonClicked,
                  QWidget* parent = nullptr);

    bool leftPressed() const { return m_leftPressed; }
    bool rightPressed() const { return m_rightPressed; }
    // A click on one button: pressed at once, the action, released 0.12 s later.
    void click(StepperButton button);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    qreal leftScale() const { return m_leftScale; }
    void setLeftScale(qreal scale);
    qreal rightScale() const { return m_rightScale; }
    void setRightScale(qreal scale);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setPressed(StepperButton button, bool pressed);

    QString m_image;
    std::function<void()> m_leftButtonClicked;
    std::function<void()> m_rightButtonClicked;
    bool m_leftPressed = false;
    bool m_rightPressed = false;
    qreal m_leftScale = 1.0;
    qreal m_rightScale = 1.0;
    StepperButton m_mouseDownOn = StepperButton::none;
};
