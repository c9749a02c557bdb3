#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>

class QPushButton;

namespace ui {

enum class ColorScheme { light, dark };

// Light or dark from the appearance setting the system keeps in the defaults.
ColorScheme currentColorScheme();

struct Palette {
    QColor background;      // the popover's backdrop
    QColor cardBackground;  // a card on the backdrop
    QColor text;
    QColor secondaryText;
    QColor outline;         // thin outlines and separators
    QColor accent;          // check marks and "on" states (system green)
    QColor activeBackground; // a lit button
    QColor activeText;
    QColor cardShadow;
};

Palette palette(ColorScheme scheme);
// A Qt palette with the scheme's colours, for standard widgets placed in our views.
QPalette qtPalette(ColorScheme scheme);

// `color` with its alpha multiplied by `opacity`.
QColor withOpacity(QColor color, double opacity);
// `color` as a style sheet writes it: rgba() with alpha 0-255.
QString cssColor(const QColor& color);
// `font` at `pixels` pixels and `weight`.
QFont pixelFont(QFont font, int pixels, QFont::Weight weight);

// The accent as a fill under white text: the deeper green, which white text reads on in both schemes.
QColor filledAccent();
// A push button filled with the accent and made the default one, or back to its parent's look.
void setProminent(QPushButton* button, bool prominent);

// WCAG contrast ratio of two opaque colours, 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);

// Reports changes of the appearance setting, in this or another process.
class SchemeWatcher : public QObject {
    Q_OBJECT
public:
    explicit SchemeWatcher(QObject* parent = nullptr);
    ColorScheme scheme() const { return m_scheme; }

Q_SIGNALS:
    void changed(ui::ColorScheme scheme);

private:
    void recheck();
    ColorScheme m_scheme;
};

} // namespace ui
