#pragma once

#include <QWidget>

#include <optional>

// A closed range of fractions from 0 to 1.
struct ClosedRange {
    double lower = 0;
    double upper = 1;
    bool operator==(const ClosedRange&) const = default;
};

enum class RangeThumb { lower, upper };

namespace range_slider {
inline constexpr double step = 0.001;
inline constexpr double thumbWidth = 8;
inline constexpr double hitSide = 44;
inline constexpr int minimumWidth = 300;
inline constexpr int minimumHeight = 22;
// Room kept around the track for the focus ring of a thumb at either end.
inline constexpr int ringRoom = 3;
} // namespace range_slider

// The value under the pointer `x` points from the leading edge of a slider `width` wide: linear over the
// span the thumbs' centres can take, rounded to the step and kept within 0...1. None without width.
std::optional<double> rangeSliderValueAt(double x, double width);
// Where a thumb's centre sits for a value.
double rangeSliderThumbCentre(double value, double width);
// Moves one thumb to `value`; the other is pushed along when it is passed, so lower never exceeds upper.
ClosedRange dragRangeThumb(ClosedRange range, RangeThumb thumb, double value);
// Which thumb a press at `x` takes: the nearer one whose hit area holds the point; on equal distance
// (thumbs together) the one that can move away from the other. None outside both hit areas.
std::optional<RangeThumb> rangeThumbAt(ClosedRange range, double x, double y, double width, double height);

// Where a thumb goes for a key: the arrows move it by 0.01 (one unit of the labels), Page Up and Page
// Down by 0.1, Home and End to the ends; none for any other key.
std::optional<double> rangeThumbValueForKey(double value, int key, bool rightToLeft = false);

// A two-thumb slider over one track. Reports an edit on every movement of a drag and once more when
// the drag ends. From the keyboard each thumb is a stop of its own (Tab goes from the lower to the upper
// one) and moves by the keys of `rangeThumbValueForKey`; each move is an ended edit.
class RangeSlider : public QWidget {
    Q_OBJECT
public:
    explicit RangeSlider(ClosedRange range, double sliderHeight = 36, double thumbSizeMultiplier = 0.7,
                         QWidget* parent = nullptr);

    ClosedRange range() const { return m_range; }
    void setRange(ClosedRange range);
    // The thumb the keys move.
    RangeThumb focusedThumb() const { return m_focusedThumb; }
    // Where the track lies in the slider, with room around it for the focus ring; the thumbs and the
    // pointer are placed along it.
    QRectF track() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void rangeChanged(ClosedRange range);
    void edited(bool editing);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void moveThumb(RangeThumb thumb, double value);

    ClosedRange m_range;
    RangeThumb m_focusedThumb = RangeThumb::lower;
    double m_sliderHeight;
    double m_thumbHeight;
    std::optional<RangeThumb> m_dragging;
};
