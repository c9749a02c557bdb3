#pragma once

#include "platform/Clock.h"
#include "ui/Scheme.h"

#include <QAbstractSlider>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class SymbolPulse;

// A value that belongs to someone else: read it, write it.
struct IntBinding {
    std::function<int()> get;
    std::function<void(int)> set;
};

namespace neo_slider {
inline constexpr double height = 22;
inline constexpr double knobDimension = 22;
// Above this value the number sits inside the fill in dark text; at or below, right of the knob in white.
inline constexpr int labelThreshold = 23;
inline constexpr double labelBoxWidth = 32;
inline constexpr std::chrono::milliseconds holdBack{25};
inline constexpr std::chrono::milliseconds labelLinger{1000};
inline constexpr int labelFadeMs = 350;
} // namespace neo_slider

// Where the parts of a slider `width` wide sit for a value (fractional while it animates).
struct NeoSliderGeometry {
    double trackWidth = 0;
    double fillWidth = 0;
    double knobOffset = 0;
    double labelOffset = 0;
    bool operator==(const NeoSliderGeometry&) const = default;
};
NeoSliderGeometry neoSliderGeometry(double width, double percentage, double knob = neo_slider::knobDimension,
                                    double height = neo_slider::height);

// The value under the pointer, truncated and kept within 0 to 100; none while the slider has no width.
std::optional<int> neoSliderValueAt(double x, double width);

struct NeoSliderLabel {
    QString text;
    QColor color;
    bool insideFill = false;
    bool operator==(const NeoSliderLabel&) const = default;
};
// On the white fill the number is dark; beside it, on the grey track, it is in the scheme's text colour.
NeoSliderLabel neoSliderLabel(int percentage, ui::ColorScheme scheme);

// Reaching 0, 50 or 100 from another value makes the symbol pulse.
bool neoSliderPulses(int newValue, int shownValue);

// What the slider decides: the value it shows, when it writes the bound value, the number label and
// the pulse. While dragging with the hold-back on, writes wait until the pointer rests 25 ms or the drag ends.
class NeoSliderModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(qreal labelOpacity READ labelOpacity WRITE setLabelOpacity NOTIFY labelOpacityChanged)
public:
    NeoSliderModel(IntBinding externalPercentage, bool debouncesExternalUpdates, QObject* parent = nullptr);
    ~NeoSliderModel() override;

    int percentage() const { return m_percentage; }
    bool isDragging() const { return m_isDragging; }
    qreal labelOpacity() const { return m_labelOpacity; }
    int highlightToken() const { return m_highlightToken; }
    bool debouncesExternalUpdates() const { return m_debounces; }
    bool hasPendingWrite() const { return m_pendingWrite.isValid(); }
    // The card decides afresh on every render whether writes are held back.
    void setDebouncesExternalUpdates(bool debounces) { m_debounces = debounces; }

    // A change of the drag, the pointer `x` points from the leading edge of a slider `width` wide.
    void dragChanged(double x, double width);
    void dragEnded();
    // A whole change at once, from the keyboard: shown, written through the binding as a drag's end
    // writes, the number shown for a moment.
    void changeTo(int value);
    // The bound value may have changed, whoever changed it.
    void externalValueChanged();

    void setLabelOpacity(qreal opacity);

Q_SIGNALS:
    void percentageChanged(int percentage);
    void draggingChanged(bool dragging);
    void labelOpacityChanged(qreal opacity);
    void highlightTokenChanged(int token);

private:
    bool holdsBackWrites() const;
    void write(int value);
    void setPercentage(int value);
    // The number fades out a while after the last change.
    void fadeLabelLater();

    IntBinding m_external;
    bool m_debounces;
    int m_percentage;
    int m_lastExternal;
    bool m_isDragging = false;
    qreal m_labelOpacity = 0;
    int m_highlightToken = 0;
    platform::TimerHandle m_pendingWrite;
    platform::TimerHandle m_labelFade;
};

// A 0-100 slider with a white fill, a round knob, a number shown while dragging and an optional symbol.
// It is 22 high and takes the width it is given. From the keyboard it is Qt's slider: the arrow keys move
// it by 1, Page Up and Page Down by 10, Home and End to the ends; each move is written at once.
class NeoSlider : public QAbstractSlider {
    Q_OBJECT
    Q_PROPERTY(qreal shownPercentage READ shownPercentage WRITE setShownPercentage)
    Q_PROPERTY(qreal glow READ glow WRITE setGlow)
    Q_PROPERTY(qreal labelX READ labelX WRITE setLabelX)
public:
    NeoSlider(IntBinding externalPercentage, QString image, bool showsIcon, bool debouncesExternalUpdates,
              QWidget* parent = nullptr);

    NeoSliderModel& model() { return *m_model; }
    const QString& image() const { return m_image; }
    // The symbol can follow the value (a dim sun at half brightness or less).
    void setImage(const QString& image);
    bool showsIcon() const { return m_showsIcon; }
    // Call when the bound value changed from outside.
    void externalValueChanged() { m_model->externalValueChanged(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    qreal shownPercentage() const { return m_shownPercentage; }
    void setShownPercentage(qreal value);
    qreal glow() const { return m_glow; }
    void setGlow(qreal glow);
    qreal labelX() const { return m_labelX; }
    void setLabelX(qreal x);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The wheel scrolls the panel around the slider, not the value.
    void wheelEvent(QWheelEvent* event) override;

private:
    NeoSliderModel* m_model;
    bool m_showingModel = false;
    SymbolPulse* m_pulse;
    QString m_image;
    bool m_showsIcon;
    bool m_pressed = false;
    qreal m_shownPercentage;
    qreal m_glow = 0;
    qreal m_labelX = 0;
};

// The extra-brightness slider: no symbol, writes held back while dragging.
class UltraBrightSlider : public NeoSlider {
    Q_OBJECT
public:
    UltraBrightSlider(IntBinding percentage, QString image, QWidget* parent = nullptr)
        : NeoSlider(std::move(percentage), std::move(image), false, true, parent)
    {
    }
};
