/*
 * Builds the settings window and manages the controllers that show it. Each pane pairs a
 * translated title and a symbol with a factory that creates the pane's widget, and the window puts
 * these into a SettingsView with a sidebar style. A single SettingsWindows registry holds the
 * current controller and the released ones. showShared reuses or replaces the current controller.
 * When a window closes, its closing signal makes the controller drop its registry reference, join
 * the released list and schedule its own deletion. With no registry alive, the controller calls
 * return early and do nothing.
 */
#include "platform/GuiApplication.h"

#include "settings/SettingsWindow.h"

#include "settings/CLIAndAISettingsView.h"
#include "settings/CustomShortcutsSettingsView.h"
#include "settings/GeneralSettingsView.h"
#include "settings/GlobalShortcutsSettingsView.h"
#include "settings/MediaKeysSettingsView.h"
#include "settings/PresetsSettingsView.h"
#include "settings/SettingsStyles.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWidgets.h"
#include "platform/Clock.h"
#include "platform/Notifications.h"
#include "ui/EffectsView.h"
#include "ui/KeyboardFocus.h"
#include "ui/Scheme.h"
#include "ui/UrlOpener.h"
#include "ui/WindowEntrance.h"

#include <QCloseEvent>
#include <QGraphicsDropShadowEffect>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>

namespace settings {

// ---- Panes ---------------------------------------------------------------------------------------

QWidget* paneTitlePlaceholder(const QString& title)
{
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("PanePlaceholder"));
    auto* layout = new QVBoxLayout(pane);
    QLabel* label = plainText(title, 15, TextRole::secondary, QFont::Normal, pane);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return pane;
}

// Titles are translated on every call, and the list order is the order the panes appear in.
// Schedules takes a function rather than a lambda, so its content factory is looked up each time
// its widget is made.
QList<LumivoSettings::Pane> LumivoSettings::panes()
{
    const QString general = QObject::tr("General");
    const QString presets = QObject::tr("Presets");
    const QString keys = QObject::tr("Brightness & Volume Keys");
    const QString global = QObject::tr("Global Keyboard Shortcuts");
    const QString custom = QObject::tr("Custom Keyboard Shortcuts");
    const QString cli = QObject::tr("Command Line & AI");
    return {
        {general, QStringLiteral("gearshape.2"), [] { return new GeneralSettingsView; }},
        {presets, QStringLiteral("bookmark.circle"), [] { return new PresetsSettingsView; }},
        {QObject::tr("Schedules"), QStringLiteral("calendar.badge.clock"), &SchedulesSettingsView::make},
        {keys, QStringLiteral("sun.max"), [] { return new MediaKeysSettingsView; }},
        {global, QStringLiteral("keyboard"), [] { return new GlobalShortcutsSettingsView; }},
        {custom, QStringLiteral("command"), [] { return new CustomShortcutsSettingsView; }},
        {cli, QStringLiteral("terminal"), [] { return new CLIAndAISettingsView; }},
        {QObject::tr("About"), QStringLiteral("info.circle"), [] { return new AboutSettingsView; }},
    };
}

// Wraps each pane in a custom group, in the same order, handing over the pane's factory rather
// than a built widget.
SettingsContentPtr LumivoSettings::content() const
{
    QList<SettingsContentPtr> groups;
    for (const Pane& pane : panes())
        groups.append(CustomSettingsGroup::make(pane.title, pane.symbol, {}, pane.content));
    return contentGroup(std::move(groups));
}

SchedulesSettingsView::Factory& SchedulesSettingsView::contentFactory()
{
    // A function-local static, so every caller shares one factory. It stays empty until something
    // assigns it through this reference.
    static Factory factory;
    return factory;
}

QWidget* SchedulesSettingsView::make()
{
    const Factory& factory = contentFactory();
    // If no factory is set, or the factory returns null, the pane falls back to the placeholder.
    if (QWidget* content = factory ? factory() : nullptr) {
        // The detail column already titles the pane "Schedules".
        if (QWidget* title = content->findChild<QWidget*>(QStringLiteral("SchedulesTitle")))
            title->hide();
        return content;
    }
    return paneTitlePlaceholder(QObject::tr("Schedules"));
}

AboutSettingsView::AboutSettingsView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AboutSettingsView"));
    setMinimumHeight(500);
    auto* layout = new QVBoxLayout(this);
    // The two stretches with weight 1 split the spare height evenly above and below the header,
    // which centres it. The guide button stays at the bottom, above a 40 pixel margin.
    layout->setContentsMargins(0, 0, 0, 40);
    layout->setSpacing(0);
    layout->addStretch(1);

    auto* header = new QVBoxLayout;
    header->setSpacing(16);
    const QIcon icon = QGuiApplication::windowIcon();
    // The icon row appears only when the application has a window icon. The pixmap is requested at
    // pixelRatio so it is drawn at the screen's density.
    if (!icon.isNull()) {
        auto* image = new QLabel(this);
        image->setObjectName(QStringLiteral("AppIcon"));
        image->setPixmap(icon.pixmap(QSize(100, 100), pixelRatio()));
        image->setFixedSize(100, 100);
        image->setScaledContents(true);
        auto* shadow = new QGraphicsDropShadowEffect(image);
        // An alpha of 51 out of 255 gives a black shadow at 20% opacity.
        shadow->setColor(QColor(0, 0, 0, 51));
        shadow->setBlurRadius(10);
        shadow->setOffset(0, 5);
        image->setGraphicsEffect(shadow);
        header->addWidget(image, 0, Qt::AlignHCenter);
    }
    QLabel* name = plainText(tr("Lumivo"), 22, TextRole::primary, QFont::DemiBold, this);
    name->setObjectName(QStringLiteral("ProductName"));
    header->addWidget(name, 0, Qt::AlignHCenter);
    QLabel* tagline = plainText(tr("Control your monitors like never before"), 13, TextRole::secondary, QFont::Normal, this);
    tagline->setObjectName(QStringLiteral("Tagline"));
    header->addWidget(tagline, 0, Qt::AlignHCenter);
    // The version comes from the application's version string.
    QLabel* version = plainText(tr("Version %1").arg(versionText()), 11, TextRole::secondary, QFont::Normal, this);
    version->setObjectName(QStringLiteral("VersionLine"));
    header->addWidget(version, 0, Qt::AlignHCenter);
    layout->addLayout(header);
    layout->addStretch(1);

    auto* guide = new QPushButton(tr("Getting Started Guide"), this);
    guide->setObjectName(QStringLiteral("GuideButton"));
    connect(guide, &QPushButton::clicked, this, [] { ui::openURL(guideAddress()); });
    layout->addWidget(guide, 0, Qt::AlignHCenter);
}

QString AboutSettingsView::versionText()
{
    return QCoreApplication::applicationVersion();
}

QUrl AboutSettingsView::guideAddress()
{
    return QUrl(QStringLiteral("https://lumivo.orvel.com/docs?ref=mac_settings_about"));
}

// ---- Window --------------------------------------------------------------------------------------

SettingsWindow::SettingsWindow()
    : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("SettingsWindow"));
    setWindowTitle(tr("Lumivo Settings"));
    // The size is fixed, so maximising is turned off.
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    setFixedSize(width, height);
    ui::followScheme(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* background = new ui::EffectsView(ui::Material::popover, this);
    background->setObjectName(QStringLiteral("SettingsWindowBackground"));
    layout->addWidget(background);
    auto* inner = new QVBoxLayout(background);
    inner->setContentsMargins(0, 0, 0, 0);
    SettingsEnvironment environment;
    // The sidebar style is what makes the view's container a SidebarContainer, and sidebar()
    // depends on that.
    environment.style = std::make_shared<SidebarSettingsStyle>(240, true);
    m_view = new SettingsView(std::make_shared<LumivoSettings>(), environment, background);
    m_view->setMinimumSize(800, 500);
    inner->addWidget(m_view);
    // The find key moves focus to the sidebar's search field. It does nothing when the container
    // is not a sidebar.
    ui::installWindowKeys(this, {.find = [this] {
                                     if (SidebarContainer* container = sidebar())
                                         container->searchField()->setFocus(Qt::ShortcutFocusReason);
                                 }});
}

SidebarContainer* SettingsWindow::sidebar() const
{
    // qobject_cast returns null when the container is some other type.
    return qobject_cast<SidebarContainer*>(m_view->containerView());
}

void SettingsWindow::closeEvent(QCloseEvent* event)
{
    // The close is always accepted. The closing signal is how the owning controller learns that it
    // must release itself.
    event->accept();
    Q_EMIT closing();
}

bool SettingsWindow::focusNextPrevChild(bool next)
{
    // Focus first follows the layout order, and falls back to Qt's default chain when that finds
    // nothing.
    return ui::focusNextInLayoutOrder(this, next) || QWidget::focusNextPrevChild(next);
}

// ---- Controller ----------------------------------------------------------------------------------

namespace {

// Not an owner: the application (or a test) owns the one alive.
SettingsWindows* currentWindows = nullptr;

} // namespace

SettingsWindows::SettingsWindows()
{
    // Only one registry may exist at a time, and debug builds assert this.
    Q_ASSERT(!currentWindows);
    currentWindows = this;
}

SettingsWindows::~SettingsWindows()
{
    // The global is cleared first, so current() and shared() return null while the controllers are
    // deleted. Released entries whose controllers were already deleted through deleteLater are
    // null pointers, and deleting those is a no-op.
    currentWindows = nullptr;
    delete controller.data();
    for (const QPointer<NewSettingsWindowController>& closed : std::as_const(released))
        delete closed.data();
}

SettingsWindows* SettingsWindows::current()
{
    return currentWindows;
}

NewSettingsWindowController::NewSettingsWindowController()
    : m_window(std::make_unique<SettingsWindow>())
{
    // The connection is tied to this controller's lifetime, so it ends when the controller is
    // destroyed.
    connect(m_window.get(), &SettingsWindow::closing, this, [this] { windowWillClose(); });
}

NewSettingsWindowController::~NewSettingsWindowController() = default;

NewSettingsWindowController* NewSettingsWindowController::shared()
{
    // Null when no registry exists or no controller is current.
    return currentWindows ? currentWindows->controller.data() : nullptr;
}

void NewSettingsWindowController::showShared()
{
    SettingsWindows* windows = SettingsWindows::current();
    if (!windows)
        return;
    // Only a hidden or minimised window is replaced. A visible one is reused and simply shown
    // again.
    if (NewSettingsWindowController* old = windows->controller; old && old->window()
        && (!old->window()->isVisible() || old->window()->isMinimized())) {
        // A hidden or minimised window is closed before a new one comes, so no orphan stays open.
        old->window()->close();
        // If closing did not already drop the reference, windowWillClose is called directly, so
        // the old controller is released either way.
        if (windows->controller == old)
            old->windowWillClose();
    }
    if (!windows->controller)
        windows->controller = new NewSettingsWindowController;
    windows->controller->show();
}

void NewSettingsWindowController::showSection(const QString& title)
{
    showShared();
    NewSettingsWindowController* controller = shared();
    if (!controller)
        return;
    // The window is the post's context: once it has gone there is nothing to select.
    platform::Clock::shared().after(std::chrono::milliseconds(100), [window = QPointer<QWidget>(controller->window()), title] {
        if (window)
            platform::NotificationCenter::shared().post(selectSettingsTab, title);
    });
}

void NewSettingsWindowController::show()
{
    if (!m_window)
        return;
    // The size passed is the larger of the frame size and the widget size in each dimension. For
    // example, a frame of 800×560 and a size of 800×530 give 800×560.
    ui::presentWithEntrance(m_window.get(), m_window->frameGeometry().size().expandedTo(m_window->size()));
}

void NewSettingsWindowController::windowWillClose()
{
    SettingsWindows* windows = SettingsWindows::current();
    if (!windows)
        return;
    // Only the reference to this controller goes; a newer window keeps its own.
    if (windows->controller == this)
        windows->controller = nullptr;
    // Removing null entries drops controllers that have already been deleted. The contains check
    // keeps a controller from being listed twice when windowWillClose runs more than once, for
    // example from showShared and then again from closing.
    windows->released.removeAll(nullptr);
    if (!windows->released.contains(this))
        windows->released.append(this);
    // The window is still on the stack of its close.
    deleteLater();
}

} // namespace settings

#include "moc_SettingsWindow.cpp"
