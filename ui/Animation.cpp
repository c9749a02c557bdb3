#include "ui/Animation.h"

#include <QColor>
#include <QPropertyAnimation>

#include <algorithm>
#include <cmath>
#include <numbers>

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
    // The last moment the spring is still away from its target, found by stepping through time;
    // a spring without damping never settles and stops at the cap.
    const double response = std::max(spring.response, 1e-3);
    const double cap = 20 * response;
    const double step = response / 200;
    double last = 0;
    for (double t = step; t <= cap; t += step) {
        if (std::abs(1 - springValue(spring, t)) > settledWithin)
            last = t;
    }
    return std::min(last + step, cap);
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
    if (!g_animationsEnabled) {
        target->setProperty(property.constData(), to);
        return nullptr;
    }
    auto* animation = new SpringAnimation(target, property, spring, target);
    animation->setStartValue(target->property(property.constData()));
    animation->setEndValue(to);
    animation->setDuration(std::max(1, int(std::lround(springSettlingTime(spring) * 1000))));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

QAbstractAnimation* animate(QObject* target, const QByteArray& property, const QVariant& to, int msecs,
                            QEasingCurve::Type easing)
{
    if (!target)
        return nullptr;
    stopRunning(target, property);
    if (!g_animationsEnabled || msecs <= 0) {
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
