#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>

#include <functional>

class QPushButton;
class QWidget;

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
    QColor accent;          // check marks, "on" states and prominent buttons: one green for every window
    QColor accentText;      // text and symbols on an accent fill, readable at 4.5:1 or more
    QColor activeBackground; // a lit button
    QColor activeText;
    QColor cardShadow;
};

Palette palette(ColorScheme scheme);
// A Qt palette with the scheme's colours, for standard widgets placed in our views. Made once per
// scheme, so every caller shares it.
QPalette qtPalette(ColorScheme scheme);

// The whole program follows the appearance setting: every window, alert and menu that sets no palette
// of its own wears the scheme's colours, and changes with it while open. Windows of one scheme share
// one palette, so the style's cached drawings of one window serve the next. Made on first use; a
// program without widgets is left alone.
void followSchemeInApplication();
// `window` wears the program's scheme (dropping a palette of its own) and follows its changes.
void followScheme(QWidget* window);
// For colours a widget was given by hand (a label's secondary text, a tinted symbol): runs `apply` now
// and again once the scheme has changed, for as long as `widget` lives.
void followSchemeColors(QWidget* widget, std::function<void()> apply);
// A widget's own style sheet that names colours of the scheme: `make` gives it for a scheme, now and
// again on every change. (Every widget's own style sheet, this kind or a fixed one, is put on again when
// the scheme changes: a widget wearing one keeps the palette it was first polished with.)
void setSchemeStyleSheet(QWidget* widget, std::function<QString(ColorScheme)> make);

// `color` with its alpha multiplied by `opacity`, kept within none and whole.
QColor withOpacity(QColor color, double opacity);
// `color` as a style sheet writes it: rgba() with alpha 0-255.
QString cssColor(const QColor& color);
// `font` at `pixels` pixels and `weight`.
QFont pixelFont(QFont font, int pixels, QFont::Weight weight);

// The accent as a fill, and the text on it, in the current scheme.
QColor filledAccent();
QColor filledAccentText();
// A push button filled with the accent (drawn flat, so its text keeps its contrast) and made the
// default one, or back to its parent's look. The fill follows the scheme.
void setProminent(QPushButton* button, bool prominent);
bool isProminent(const QWidget* button);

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
