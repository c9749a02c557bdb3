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

// A two-thumb slider over one track. Reports an edit on every movement of a drag and once more when
// the drag ends.
class RangeSlider : public QWidget {
    Q_OBJECT
public:
    explicit RangeSlider(ClosedRange range, double sliderHeight = 36, double thumbSizeMultiplier = 0.7,
                         QWidget* parent = nullptr);

    ClosedRange range() const { return m_range; }
    void setRange(ClosedRange range);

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

private:
    ClosedRange m_range;
    double m_sliderHeight;
    double m_thumbHeight;
    std::optional<RangeThumb> m_dragging;
};
