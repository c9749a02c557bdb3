#pragma once

#include "core/Display.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace smarttv {

class SamsungSmartController;
class LGSmartController;

// The window a smart set is paired in. It shows the wizard for one display and the controller the pairing
// runs through; when the display drops that controller or takes another, the window closes for good.
// Its close button only takes it off the screen. It is as tall as the wizard's current step within its
// screen, growing and shrinking with the step. Main thread only.
class SetupWindow : public QWidget {
    Q_OBJECT
public:
    // Kept free between the window and its screen's top and bottom edges.
    static constexpr int screenMargin = 8;

    // `isCurrent` tells whether the display still pairs through the window's controller.
    SetupWindow(DisplayPtr display, QWidget* wizard, const QString& title,
                std::function<bool(const Display&)> isCurrent);
    ~SetupWindow() override;

    const DisplayPtr& display() const { return m_display; }
    QWidget* wizard() const { return m_wizard; }
    // Puts the window in the middle of the screen and in front.
    void present();
    // The free area the window keeps within; by default its screen's.
    void setScreenArea(const QRect& available);
    QRect screenArea() const;
    // Takes the wizard's height now rather than on the next turn of the event loop.
    void fitToContent();

protected:
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void checkController();

    std::optional<QRect> m_screenArea;
    bool m_fitQueued = false;

    DisplayPtr m_display;
    QWidget* m_wizard;
    std::function<bool(const Display&)> m_isCurrent;
};

// The pairing window kept for the display with that identifier (shown or closed); none when there is none.
SetupWindow* setupWindowFor(uint32_t displayID);

// Open a new pairing window for the display and its new controller, in place of any the display had.
SetupWindow* openSamsungSetupWindow(const DisplayPtr& display, const std::shared_ptr<SamsungSmartController>& controller);
SetupWindow* openLGSetupWindow(const DisplayPtr& display, const std::shared_ptr<LGSmartController>& controller);

// Lets the card open the pairing windows.
void installSmartSetupWindows();

} // namespace smarttv
