#include "ui/Animation.h"

#include <QColor>
#include <QPropertyAnimation>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace ui {
namespace {

bool g_animationsEnabled = true;
constexpr double settledWithin = 1e-3;

class SpringAnimation final : public QPropertyAnimation {
public:
    SpringAnimation(QObject* target, const QByteArray& property, Spring spring, QObject* parent)
        : QPropertyAnimation(target, property, parent), m_spring(spring)
    {
    }

protected:
    QVariant interpolated(const QVariant& from, const QVariant& to, qreal progress) const override
    {
        if (progress >= 1.0)
            return to;
        double value = springValue(m_spring, progress * duration() / 1000.0);
        // Colours cannot pass their ends.
        if (from.typeId() == QMetaType::QColor)
            value = std::clamp(value, 0.0, 1.0);
        return QPropertyAnimation::interpolated(from, to, value);
    }

private:
    Spring m_spring;
};

void stopRunning(QObject* target, const QByteArray& property)
{
    const auto running = target->findChildren<QPropertyAnimation*>(QString(), Qt::FindDirectChildrenOnly);
    for (QPropertyAnimation* animation : running) {
        if (animation->targetObject() == target && animation->propertyName() == property
            && animation->state() != QAbstractAnimation::Stopped)
            animation->stop();
    }
}

// Worked out once per spring: the views use a handful, and a slider asks on every change.
int settlingMilliseconds(Spring spring)
{
    struct Known {
        Spring spring;
        int msecs;
    };
    static std::vector<Known> known;
    for (const Known& k : known) {
        if (k.spring.response == spring.response && k.spring.damping == spring.damping)
            return k.msecs;
    }
    const int msecs = std::max(1, int(std::lround(springSettlingTime(spring) * 1000)));
    if (known.size() < 64)
        known.push_back({spring, msecs});
    return msecs;
}

// A view nobody sees (its window closed, or it was never shown) takes its values at once: an
// animation there would only wake the program for frames nobody sees.
bool isHiddenView(QObject* target)
{
    const auto* widget = qobject_cast<QWidget*>(target);
    return widget && !widget->isVisible();
}

} // namespace

double springValue(Spring spring, double t)
{
    if (!(t > 0))
        return 0.0;
    const double omega = 2 * std::numbers::pi / std::max(spring.response, 1e-3);
    const double zeta = std::max(spring.damping, 0.0);
    if (zeta < 1.0 - 1e-9) {
        const double omegaD = omega * std::sqrt(1 - zeta * zeta);
        return 1 - std::exp(-zeta * omega * t)
                       * (std::cos(omegaD * t) + (zeta * omega / omegaD) * std::sin(omegaD * t));
    }
    if (zeta <= 1.0 + 1e-9)
        return 1 - std::exp(-omega * t) * (1 + omega * t);
    const double root = std::sqrt(zeta * zeta - 1);
    const double r1 = -omega * (zeta - root);
    const double r2 = -omega * (zeta + root);
    return 1 - (r2 * std::exp(r1 * t) - r1 * std::exp(r2 * t)) / (r2 - r1);
}

double springSettlingTime(Spring spring)
{
    // The last moment the spring is more than `settledWithin` from its target. Over-damped and
    // critically damped springs approach it without passing it, so that moment is the one crossing.
    // An under-damped one swings with its distance peaking at k * pi / omegaD, each peak e^(-zeta omega t)
    // high: the answer lies between the last peak above the bound and the next zero crossing, where the
    // distance only falls. Either way a bisection on a falling stretch finds it.
    const double response = std::max(spring.response, 1e-3);
    const double cap = 20 * response;
    const double omega = 2 * std::numbers::pi / response;
    const double zeta = std::max(spring.damping, 0.0);
    const auto distance = [spring](double t) { return std::abs(1 - springValue(spring, t)); };
    double from = 0;
    double to = cap;
    if (zeta < 1.0 - 1e-9) {
        if (zeta <= 0)
            return cap; // never settles
        const double omegaD = omega * std::sqrt(1 - zeta * zeta);
        const double halfPeriod = std::numbers::pi / omegaD;
        // The last peak k with e^(-zeta omega k halfPeriod) > settledWithin.
        const double k = std::ceil(std::log(1 / settledWithin) / (zeta * omega * halfPeriod)) - 1;
        from = std::max(k, 0.0) * halfPeriod;
        // The zero crossing after it: 1 - x = A e^(-zeta omega t) cos(omegaD t - phi), phi = atan(zeta omega / omegaD).
        const double phi = std::atan2(zeta * omega, omegaD);
        to = (std::max(k, 0.0) * std::numbers::pi + std::numbers::pi / 2 + phi) / omegaD;
        if (from >= cap)
            return cap;
        to = std::min(to, cap);
    } else if (distance(cap) > settledWithin) {
        return cap;
    }
    for (int i = 0; i < 60 && to - from > 1e-9; ++i) {
        const double middle = (from + to) / 2;
        (distance(middle) > settledWithin ? from : to) = middle;
    }
    return to;
}

bool animationsEnabled()
{
    return g_animationsEnabled;
}

void setAnimationsEnabled(bool enabled)
{
    g_animationsEnabled = enabled;
}

QAbstractAnimation* animate(QObject* target, const QByteArray& property, const QVariant& to, Spring spring)
{
    if (!target)
        return nullptr;
    stopRunning(target, property);
    if (!g_animationsEnabled || isHiddenView(target)) {
        target->setProperty(property.constData(), to);
        return nullptr;
    }
    auto* animation = new SpringAnimation(target, property, spring, target);
    animation->setStartValue(target->property(property.constData()));
    animation->setEndValue(to);
    animation->setDuration(settlingMilliseconds(spring));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

QAbstractAnimation* animate(QObject* target, const QByteArray& property, const QVariant& to, int msecs,
                            QEasingCurve::Type easing)
{
    if (!target)
        return nullptr;
    stopRunning(target, property);
    if (!g_animationsEnabled || msecs <= 0 || isHiddenView(target)) {
        target->setProperty(property.constData(), to);
        return nullptr;
    }
    auto* animation = new QPropertyAnimation(target, property, target);
    animation->setStartValue(target->property(property.constData()));
    animation->setEndValue(to);
    animation->setDuration(msecs);
    animation->setEasingCurve(easing);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

} // namespace ui
