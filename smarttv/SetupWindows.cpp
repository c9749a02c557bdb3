#include "platform/GuiApplication.h"

#include "smarttv/SetupWindows.h"

#include "panel/SmartSetViews.h"
#include "smarttv/LGSetupView.h"
#include "smarttv/LGSmartDiscovery.h"
#include "smarttv/SamsungSetupView.h"
#include "smarttv/SetupWizardBlocks.h"

#include <QCoreApplication>
#include <QHash>
#include <QScreen>
#include <QVBoxLayout>

namespace smarttv {

namespace {

// One pairing window per display.
QHash<uint32_t, QPointer<SetupWindow>>& setupWindows()
{
    static QHash<uint32_t, QPointer<SetupWindow>> kept;
    return kept;
}

// Puts `window` in the display's place, closing and dropping the one it had.
void keep(const Display& display, SetupWindow* window)
{
    if (QPointer<SetupWindow> old = setupWindows().take(display.id()); old && old != window) {
        old->close();
        old->deleteLater();
    }
    setupWindows().insert(display.id(), window);
}

QString setupWindowText(const char* text)
{
    return QCoreApplication::translate("SetupWindow", text);
}

// Shows the wizard in a new window kept as the display's; Finish closes it.
SetupWindow* openWindow(const DisplayPtr& display, SmartSetupView* view, const QString& title, int height,
                        std::function<bool(const Display&)> isCurrent)
{
    auto* window = new SetupWindow(display, view, title, height, std::move(isCurrent));
    QObject::connect(view, &SmartSetupView::setupFinished, window, &QWidget::close);
    keep(*display, window);
    window->present();
    return window;
}

} // namespace

SetupWindow::SetupWindow(DisplayPtr display, QWidget* wizard, const QString& title, int height,
                         std::function<bool(const Display&)> isCurrent)
    : QWidget(nullptr, Qt::Window), m_display(std::move(display)), m_wizard(wizard), m_isCurrent(std::move(isCurrent))
{
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(wizard);
    resize(SetupWizardLayout::frameWidth, height);
    if (m_display)
        connect(m_display.get(), &Display::controllersChanged, this, &SetupWindow::checkController);
}

SetupWindow::~SetupWindow()
{
    if (m_display) {
        auto& kept = setupWindows();
        const auto it = kept.constFind(m_display->id());
        if (it != kept.constEnd() && (it->isNull() || it->data() == this))
            kept.remove(m_display->id());
    }
}

void SetupWindow::present()
{
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    show();
    raise();
    activateWindow();
}

void SetupWindow::checkController()
{
    if (!m_display || m_isCurrent(*m_display))
        return;
    // The display pairs through another controller now (or none): this wizard has nothing left to drive.
    close();
    deleteLater();
}

SetupWindow* setupWindowFor(uint32_t displayID)
{
    return setupWindows().value(displayID).data();
}

SetupWindow* openSamsungSetupWindow(const DisplayPtr& display, const std::shared_ptr<SamsungSmartController>& controller)
{
    if (!display || !controller)
        return nullptr;
    const ::SamsungSmartController* own = controller.get();
    return openWindow(display, new SamsungSmartMonitorSetupView(display, controller), setupWindowText("Samsung Smart Monitor Setup"),
                      SamsungSmartMonitorSetupView::frameHeight,
                      [own](const Display& d) { return d.samsungController().get() == own; });
}

SetupWindow* openLGSetupWindow(const DisplayPtr& display, const std::shared_ptr<LGSmartController>& controller)
{
    if (!display || !controller)
        return nullptr;
    const ::LGSmartController* own = controller.get();
    return openWindow(display, new LGSmartMonitorSetupView(display, controller, std::make_unique<LGSmartDiscovery>()),
                      setupWindowText("LG Smart Monitor Setup"), LGSmartMonitorSetupView::frameHeight,
                      [own](const Display& d) { return d.lgController().get() == own; });
}

void installSmartSetupWindows()
{
    auto& openers = smartSetViewOpeners();
    openers.samsungSetup = [](const DisplayPtr& display, const std::shared_ptr<SamsungSmartController>& controller) {
        openSamsungSetupWindow(display, controller);
    };
    openers.lgSetup = [](const DisplayPtr& display, const std::shared_ptr<LGSmartController>& controller) {
        openLGSetupWindow(display, controller);
    };
}

} // namespace smarttv
