#pragma once

#include "platform/OverlayWindows.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>

class QScreen;

// Shows the overlay windows on the desktop: each as a frameless, click-through window above all
// others, on the desktop screen that shows its display. A display no desktop screen shows gets none.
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

private:
    ScreenFinder m_finder;
    std::map<platform::windows::WindowID, QPointer<QWidget>> m_widgets;
};

// Makes the application show overlay windows on the desktop.
void installOverlayWindowMirror();
