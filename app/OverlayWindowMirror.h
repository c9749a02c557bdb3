#pragma once

#include "platform/OverlayWindows.h"

#include <QPointer>
#include <QRegion>
#include <QSet>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class QScreen;

namespace platform::compositing {
class Watcher;
}

// Shows the overlay windows on the desktop: each as a frameless, click-through window above all
// others, on the desktop screen that shows its display. A display no desktop screen shows gets none.
// A window that would show nothing (fully transparent) is not mapped at all. Where a compositing
// manager blends windows, a window's transparency is the alpha of its colour, in a window of the kind no
// compositor shadows (so the level shown is the level asked); without one X would draw it opaque,
// so it is drawn as opaque lines through a shape mask instead, covering as much of the screen as the
// window's opacity says, and never all of it. It follows a compositor coming and going.
class OverlayWindowMirror : public platform::windows::Mirror {
public:
    // Finds the desktop screen of a given name; nullptr when there is none.
    using ScreenFinder = std::function<QScreen*(const QString& name)>;
    static QScreen* screenNamed(const QString& name);

    explicit OverlayWindowMirror(ScreenFinder finder = screenNamed);
    ~OverlayWindowMirror() override;
    void update(const platform::windows::OverlayWindow& window) override;
    void remove(platform::windows::WindowID id) override;

    // The desktop window standing for an overlay; nullptr when none does.
    QWidget* widget(platform::windows::WindowID id) const;
    // Where a frame given in the display's screen lands on the desktop screen `real`, keeping its
    // place and size relative to the screen.
    static QRect placed(const QRect& frame, const QRect& simulatedScreen, const QRect& real);

    // Without a compositor the window shows as dark lines: the share of its rows they take, in 16ths (0
    // to 15: never all of them), for an opacity from 0 to 1.
    static int lineLevel(double opacity);
    // The rows of `level` 16ths of `size`, spread evenly over every 16 rows. Whole rows keep the mask to a
    // few hundred rectangles: a finer pattern of dots would be hundreds of thousands, more than one
    // request carries and more than an X server clips windows by in good time.
    static QRegion lines(QSize size, int level);

private:
    struct Shown {
        QPointer<QWidget> widget;
        platform::windows::OverlayWindow window;
        // The lines the mask was made of, while the window has one.
        int maskLevel = -1;
        QSize maskSize;
    };
    void show(Shown& shown);
    void compositingChanged();

    ScreenFinder m_finder;
    std::map<platform::windows::WindowID, Shown> m_shown;
    std::unique_ptr<platform::compositing::Watcher> m_compositing;
    // Screens already told, on the console, that they are dimmed with lines.
    QSet<QString> m_toldLined;
};

class ApplicationLifetime;

// Makes the application show overlay windows on the desktop until its lifetime ends.
void installOverlayWindowMirror(ApplicationLifetime& lifetime);
