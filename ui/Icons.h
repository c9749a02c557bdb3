#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <functional>

namespace ui {

// Where a symbol's drawing comes from.
enum class IconSource { theme, bundled, fallback };

// The desktop icon theme's name for a symbol, or an empty string when the theme has no counterpart.
QString themeIconName(const QString& symbolName);
// Whether we ship a drawing of our own for the symbol.
bool hasBundledSymbol(const QString& symbolName);
// The theme when it has the symbol's counterpart, else our drawing, else the fallback glyph.
IconSource iconSource(const QString& symbolName, const std::function<bool(const QString& themeName)>& themeHas);
// The same, asking the current icon theme.
IconSource iconSource(const QString& symbolName);

// A monochrome icon for the symbol, drawn in the current scheme's text colour (secondary when disabled).
// An unknown name gives a visible placeholder glyph, never an empty icon.
QIcon symbolIcon(const QString& symbolName);
// The symbol drawn in `color`, `pointSize` points square.
QPixmap symbolPixmap(const QString& symbolName, int pointSize, const QColor& color, qreal devicePixelRatio = 1.0);

// Symbols whose parts fill with a level from 0 to 1 (the waves of "speaker.wave.2"): the drawing
// that shows just the filled parts; the symbol itself when it has no such parts.
QString variableSymbolLayer(const QString& symbolName, double value);
// The symbol with its unfilled parts faint and its filled parts in `color`.
QPixmap variableSymbolPixmap(const QString& symbolName, double value, int pointSize, const QColor& color,
                             qreal devicePixelRatio = 1.0);

} // namespace ui
