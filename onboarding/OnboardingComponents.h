#pragma once

#include "ui/Scheme.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <functional>


// Pieces every onboarding page shares: the main button, the drifting backdrop, the app-icon hero,
// the fonts of the pages and the hex colour rule.
namespace onboarding {


// The system's named colours in a scheme.
enum class NamedColor { blue, cyan, purple, orange };
QColor namedColor(NamedColor color, ui::ColorScheme scheme);
// A link's blue, darker or lighter than the system blue so that it reads at 4.5:1 on the onboarding's backdrops.
QColor linkColor(ui::ColorScheme scheme);
using ui::withOpacity;

// Text styles of the pages, in pixels as the desktop draws them.
enum class TextStyle { largeTitle, title, title2, title3, headline, body, subheadline, caption };
QFont textStyleFont(TextStyle style, QFont::Weight weight = QFont::Normal);

// What the main button looks like in a scheme, hovered or pressed.
struct NiceButtonLook {
    QColor label;
    QColor fillTop;
    QColor fillBottom;
    QColor border;
    QColor shadow;      // radius 8, 4 down
    QColor hoverShadow; // radius 12, 8 down
    double scale = 1.0;
    double offsetY = 0; // points down
    bool operator==(const NiceButtonLook&) const = default;
};
NiceButtonLook niceButtonLook(ui::ColorScheme scheme, bool hovering, bool pressed);

// The rounded, gradient-filled main button of every page. Hover and press move along springs.
class NiceButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(qreal hoverAmount READ hoverAmount WRITE setHoverAmount)
    Q_PROPERTY(qreal pressAmount READ pressAmount WRITE setPressAmount)
    Q_PROPERTY(qreal extraScale READ extraScale WRITE setExtraScale)
public:
    explicit NiceButton(const QString& title, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    // A width the button keeps at least (its label stays centred).
    void setMinimumContentWidth(int width);
    bool isHovering() const { return m_hovering; }
    // The look in the current scheme, for the state the button is in now.
    NiceButtonLook look() const;

    // Room around the drawn button for its shadows.
    static QMargins shadowMargins();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    qreal hoverAmount() const { return m_hoverAmount; }
    void setHoverAmount(qreal amount);
    qreal pressAmount() const { return m_pressAmount; }
    void setPressAmount(qreal amount);
    // A further scale about the centre a page may pulse with (1.0 by default).
    qreal extraScale() const { return m_extraScale; }
    void setExtraScale(qreal scale);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void setHovering(bool hovering);
    QRectF buttonRect() const;

    QString m_title;
    int m_minimumContentWidth = 0;
    bool m_hovering = false;
    qreal m_hoverAmount = 0;
    qreal m_pressAmount = 0;
    qreal m_extraScale = 1.0;
};

// The backdrop behind the onboarding card: a soft gradient and three blurred circles that drift back
// and forth every 8 seconds while it is shown.
class AmbientBackground : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal phase READ phase WRITE setPhase)
public:
    explicit AmbientBackground(QWidget* parent = nullptr);
    qreal phase() const { return m_phase; }
    void setPhase(qreal phase);

    struct Circle {
        QColor color;
        double diameter;
        double blur;
        QPointF offset; // from the centre
    };
    struct Look {
        QColor stops[3];
        QPointF gradientStart; // fractions of the size
        QPointF gradientEnd;
        Circle circles[3];
    };
    // The backdrop at a phase from 0 (at rest) to 1 (fully drifted).
    static Look look(ui::ColorScheme scheme, qreal phase);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    qreal m_phase = 0;
    bool m_started = false;
};

// The application icon over a breathing glow; takes `size` + 54 points square.
class AppIconHero : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal phase READ phase WRITE setPhase)
public:
    explicit AppIconHero(double size, QWidget* parent = nullptr);
    double iconSize() const { return m_size; }
    qreal phase() const { return m_phase; }
    void setPhase(qreal phase);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    double m_size;
    qreal m_phase = 0;
    bool m_started = false;
};

// Pictures shipped with the application ("smallAppIcon", "location_tutorial"); a null pixmap for
// any other name.
bool hasBundledImage(const QString& name);
QPixmap bundledImage(const QString& name, const QSize& size, qreal devicePixelRatio = 1.0);

// Moves `property` from 0 to 1 and back forever, `seconds` each way, with an ease-in-out curve; nothing
// with animations off. The animation belongs to `target`.
void startBreathing(QObject* target, const QByteArray& property, double seconds);

// Whether this system swaps a changed symbol and bounces it (newer systems only).
bool symbolEffectsAvailable();
// Plays the swap and the bounce of a changed symbol: `symbolSwap` and `symbolBounce` of `target` go from 0
// to 1; where the effects are missing, or with animations off, both are set to 1 at once.
void playSymbolEffects(QObject* target);
// The symbol's scale at that point of its bounce: it grows once and settles back.
double symbolBounceScale(double bounce);
// Paints a symbol change at point `swap` of its swap: the old one shrinks away while the new one grows in.
void paintSymbolSwap(QPainter& painter, const QRectF& rect, double swap, double scale,
                     const std::function<void(QPainter&, const QRectF&)>& paintOld,
                     const std::function<void(QPainter&, const QRectF&)>& paintNew);

// Paints a rounded rectangle's soft shadow.
void paintSoftShadow(QPainter& painter, const QRectF& rect, double cornerRadius, const QColor& color,
                     double blur, const QPointF& offset);

} // namespace onboarding
