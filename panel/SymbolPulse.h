#pragma once

#include <QObject>

// Makes a symbol pulse (dim and come back) once each time it is triggered; the symbol's painter
// reads `opacity`. With animations off the symbol stays as it is.
class SymbolPulse : public QObject {
    Q_OBJECT
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity NOTIFY opacityChanged)
public:
    static constexpr int durationMs = 500;
    static constexpr qreal dimmest = 0.35;

    using QObject::QObject;

    qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity);
    void trigger();

Q_SIGNALS:
    void opacityChanged(qreal opacity);

private:
    qreal m_opacity = 1.0;
};
