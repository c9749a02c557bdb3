#pragma once

#include <QAbstractAnimation>
#include <QByteArray>
#include <QEasingCurve>
#include <QObject>
#include <QVariant>

namespace ui {

// A damped spring: `response` is the undamped period in seconds, `damping` the damping fraction
// (1 settles without overshoot, below 1 overshoots).
struct Spring {
    double response;
    double damping;
};

// The springs our views use.
namespace springs {
inline constexpr Spring buttonLight{0.24, 0.72};    // a clicked action button lights up
inline constexpr Spring buttonDim{0.28, 0.78};      // and goes dark again
inline constexpr Spring buttonActive{0.28, 0.8};    // any other change of its lit state
inline constexpr Spring sliderValue{0.24, 0.78};    // fill and knob follow the value
inline constexpr Spring sliderDragging{0.2, 0.82};  // the knob's glow
inline constexpr Spring sliderLabel{0.16, 0.9};     // the number label follows the knob
inline constexpr Spring stepperPress{0.18, 0.72};
inline constexpr Spring stepperRelease{0.22, 0.8};
inline constexpr Spring popoverSections{0.42, 0.86}; // sections and cards come and go
} // namespace springs

// Position of a spring released from 0 towards 1 after `t` seconds (may pass 1 when under-damped).
double springValue(Spring spring, double t);
// Seconds until the spring stays within a thousandth of its target.
double springSettlingTime(Spring spring);

// One switch for every animation; tests and the snapshot program turn it off.
bool animationsEnabled();
void setAnimationsEnabled(bool enabled);
// Animations off for as long as it lives (tests and still renderings), then back on.
class AnimationsOff {
public:
    AnimationsOff() { setAnimationsEnabled(false); }
    ~AnimationsOff() { setAnimationsEnabled(true); }
    AnimationsOff(const AnimationsOff&) = delete;
    AnimationsOff& operator=(const AnimationsOff&) = delete;
};

// Moves `target`'s `property` to `to` along the spring, replacing a running animation of that property.
// With animations off the value is set at once and nullptr is returned. The animation belongs to `target`.
QAbstractAnimation* animate(QObject* target, const QByteArray& property, const QVariant& to, Spring spring);
// The same with a fixed duration and easing curve.
QAbstractAnimation* animate(QObject* target, const QByteArray& property, const QVariant& to, int msecs,
                            QEasingCurve::Type easing);

} // namespace ui
