#pragma once

#include <QRect>
#include <QString>
#include <QSize>

class QDialog;
class QWidget;

namespace ui {

// Marks a window that goes away as soon as it stops being active (the status item's panel): an alert is
// not placed in front of it, since the alert's own activation sends it away.
void setClosesOnDeactivation(QWidget* window);

// A window that shows without taking activation: a menu, a tooltip, an indicator. It hides no alert.
bool passesBy(const QWidget* window);

// The window an alert asked for now belongs in front of: the application's modal dialog when one is up,
// else its active window, unless that is a popup or closes when it stops being active; none otherwise.
QWidget* alertOwner();

// Where an alert of `size` goes: centred over its owner's frame, or in the screen's free area without an
// owner; kept inside that free area (an empty area sets no limit).
QRect alertFrame(QSize size, const QRect& owner, const QRect& available);

// `text` as an alert shows it: a run of more than `breakableTextRun` characters without a blank (a long
// name) gets a zero-width space after every `breakableTextRun` characters, so it wraps inside the alert
// instead of being cut off at its edge.
constexpr int breakableTextRun = 24;
QString breakableText(const QString& text);

// Shows `window` when hidden, raises it and makes it the active window.
void bringForward(QWidget* window);

// When `window` next goes (closed or hidden) while it has the keys, `opener`'s window gets them back, and
// in it the control that had them, if it is still shown: a window manager gives them to whichever window
// it likes, and without one no window would have them. Asked again, the newer opener counts; none
// forgets the one before.
void returnKeysOnClose(QWidget* window, QWidget* opener);

// Runs `dialog` modally for the whole application, in front of `owner` (centred on the pointer's screen
// without one). While it runs it comes forward again whenever another window of the application is
// shown or becomes active, so no window is held without the dialog in sight. When it ends, its owner has
// the keys again (returnKeysOnClose). Returns QDialog::exec().
int execInFront(QDialog& dialog, QWidget* owner);

} // namespace ui
