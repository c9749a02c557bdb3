#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

namespace ui {

// Languages whose texts run long get the wide popover.
bool prefersWideLayout(const QStringList& preferredLanguages);
// The same for the user's languages.
bool prefersWideLayout();
// The width of the popover's content, and so of what its sections and cards hold: 372 points wide, else 312.
int popoverContentWidth();
// Sections and cards inset their content by this much on every side.
constexpr int popoverSectionInset = 12;
// How wide every section and card of the popover is drawn: its content and the inset on both sides.
int popoverSectionWidth();

// A colour from hexadecimal text: RRGGBB, AARRGGBB (the alpha pair is ignored) or RGB; anything else
// is yellow. Characters other than letters and digits are skipped.
QColor colorFromHex(const QString& hex, double opacity);
// The rule of the onboarding pages and the widget's palette: "#303030", "FFF", "80FF0000" to a colour at
// 16 % opacity. Never fails: a length other than 3, 6 or 8 (after trimming non-alphanumerics from both
// ends) gives (1, 1, 0) / 255; an alpha byte is ignored.
QColor colorFromHex(const QString& text);
// The shadow under a display card: black at 16 %, this soft; a card keeps this much room around it for it.
const QColor& cardShadowColor();
constexpr int cardShadowRadius = 4;

} // namespace ui
