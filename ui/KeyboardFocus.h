#pragma once

#include <QList>
#include <QPainterPath>
#include <QRectF>

#include <functional>

class QAbstractButton;
class QKeyEvent;
class QLayout;
class QPainter;
class QWidget;

// How the controls we draw ourselves behave from the keyboard, made once for all of them: as Qt's own
// controls do, they take the focus, show it with a ring in the accent, and answer Space and Enter.
namespace ui {

// Whether `widget` shows its focus ring now: it has the focus, and the focus came to its window by the
// keyboard (Tab, a shortcut), as Qt's own styles decide.
bool showsFocusRing(const QWidget* widget);
// The ring: two points of the scheme's accent along `shape`, which should lie a point inside the widget.
void paintFocusRing(QPainter& painter, const QPainterPath& shape);
// Along a rounded rectangle, with a hairline of the card's colour inside it that keeps it apart from a
// fill in the accent.
void paintFocusRing(QPainter& painter, const QRectF& rect, double radius);

// A button that draws itself behaves as Qt's push buttons do: Tab and a click give it the focus, Space
// presses it, and so do Enter and Return.
void makeKeyboardButton(QAbstractButton* button);
// The same for a control that is no QAbstractButton: Space, Enter and Return run `press`.
void makeKeyboardButton(QWidget* widget, std::function<void()> press);

// A control that has the keys is pressed by Space, Enter and Return without a modifier (the keypad's
// aside): `press` runs once while `control` is enabled, and a held key's repeats are taken without running
// it again. Whether `key` was taken. Every keyboard button answers by this rule.
bool pressByKey(const QWidget* control, const QKeyEvent* key, const std::function<void()>& press);

// Makes `button` its window's default: Enter or Return that no focused control takes presses it while it
// is shown and enabled. A focused push button takes them itself, as in a dialog.
void setDefaultButton(QAbstractButton* button, bool isDefault = true);
bool isDefaultButton(const QAbstractButton* button);

// The keys of an ordinary window, the same in every window that installs them: Ctrl+W (the platform's
// Close key) closes it; with `escapeCloses` Escape does too, for a window one leaves rather than keeps
// (the preset editor, the mode chooser); `find` is what Ctrl+F (the Find key) does there. Enter or Return
// that no control takes presses the focused push or tool button, else the window's default one.
// A control that uses one of these keys itself (a field recording a shortcut) keeps it.
struct WindowKeys {
    bool escapeCloses = false;
    std::function<void()> find;
};
void installWindowKeys(QWidget* window, WindowKeys keys = {});

// The controls under `root` that Tab stops at (visible, enabled, taking the focus by Tab), in the order
// their layouts place them; children outside any layout follow, top to bottom.
QList<QWidget*> tabStops(const QWidget* root);
// Moves the focus to the stop after (or before) the focused one among `root`'s, wrapping round, as Tab
// does, brings it into view in the scroll areas it stands in and shows the ring; false when `root` has none.
bool focusNextInLayoutOrder(QWidget* root, bool next);
// Tab takes the items of `row` (columns side by side: a key pad, sliders beside a button at their top) as
// the eye reads them, line by line, rather than one item after another.
void setTabInReadingOrder(QLayout* row);
// `widget` makes its controls only as they are needed (rows as they come into view): before Tab moves in
// any window that shows it, `prepare(next)` makes the control the keys may go to next.
void setPreparesForTab(QWidget* widget, std::function<void(bool next)> prepare);

} // namespace ui
