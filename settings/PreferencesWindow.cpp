/*
 * Builds the older preferences window and the manager that owns it. preferencePanes gives the
 * three panes in toolbar order, and the manager's first preferencesWindowController call pairs
 * each entry, by position, with its installed factory, or with a placeholder showing the title.
 * The window puts one checkable toolbar action per pane over a stacked widget. select checks the
 * action, sizes the window with fitToPane, then switches the stack, and that show makes the pane
 * reread its settings. Only one manager is expected to be alive, and shared returns it or null.
 */
#include "platform/GuiApplication.h"

#include "settings/PreferencesWindow.h"

#include "platform/Console.h"
#include "settings/SettingsWindow.h"
#include "ui/Icons.h"
#include "ui/KeyboardFocus.h"
#include "ui/Scheme.h"
#include "ui/ScreenFit.h"
#include "ui/WindowEntrance.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QScreen>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace settings {

void PreferencePane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs after the base handling on every show, including each switch to this pane in the stack.
    viewDidAppear();
}

QCheckBox* loggedCheckbox(const QString& text, const char* name, const char* prefix,
                          std::function<void(QCheckBox* box, bool on)> clicked, QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QLatin1String(name));
    // The box is the connection's context, so the connection ends with it. The prefix is copied
    // into a QString, so the lambda does not keep the char pointer. The console line is printed
    // before clicked runs, so it appears even when the write is then refused.
    QObject::connect(box, &QCheckBox::clicked, box,
                     [box, prefix = QString::fromLatin1(prefix), clicked = std::move(clicked)](bool on) {
                         platform::printLine(prefix + (on ? QStringLiteral("Enabled") : QStringLiteral("Disabled")));
                         clicked(box, on);
                     });
    return box;
}

QList<PreferencePaneInfo> preferencePanes()
{
    // The order matters: preferencesWindowController binds these entries by index to the general,
    // presets and keyboard factories, and show falls back to the first one. The heights are upper
    // limits, not fixed heights.
    return {
        {QStringLiteral("general"), PreferencesWindow::tr("General"), QStringLiteral("gearshape.2"),
         PreferencesWindow::tr("General Settings"), QSize(800, 280)},
        {QStringLiteral("presets"), PreferencesWindow::tr("Presets"), QStringLiteral("bookmark.circle"),
         PreferencesWindow::tr("Preset Settings"), QSize(800, 600)},
        {QStringLiteral("keyboard"), PreferencesWindow::tr("Keyboard Shortcuts"), QStringLiteral("keyboard"),
         PreferencesWindow::tr("Keyboard Shortcuts"), QSize(800, 776)},
    };
}

// ---- Window --------------------------------------------------------------------------------------

PreferencesWindow::PreferencesWindow(const QList<Pane>& panes)
    : QWidget(nullptr, Qt::Window)
    , m_panes(panes)
{
    setObjectName(QStringLiteral("PreferencesWindow"));
    setWindowTitle(tr("Lumivo Preferences"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    ui::followScheme(this);
    ui::installWindowKeys(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("PreferencesToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setIconSize(QSize(24, 24));
    layout->addWidget(m_toolbar);

    // No scroll area around the panes: a pane that scrolls (the custom shortcuts table) does so itself.
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);

    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    // The action, the stack page and the m_panes entry of a pane all share one index, which select
    // relies on. Widths are fixed here, while heights are only capped and fitToPane picks the real
    // one.
    for (const Pane& pane : std::as_const(m_panes)) {
        // The asked height is the most; on a smaller screen the pane's own layout gives way.
        pane.view->setFixedWidth(pane.info.size.width());
        pane.view->setMaximumHeight(pane.info.size.height());
        pane.view->setObjectName(pane.info.identifier);
        m_stack->addWidget(pane.view);
        QAction* action = m_toolbar->addAction(ui::symbolIcon(pane.info.symbol), pane.info.title);
        action->setObjectName(pane.info.identifier);
        action->setCheckable(true);
        group->addAction(action);
        if (QWidget* button = m_toolbar->widgetForAction(action))
            button->setAccessibleDescription(pane.info.symbolDescription);
        const QString identifier = pane.info.identifier;
        connect(action, &QAction::triggered, this, [this, identifier] { select(identifier); });
        m_actions.append(action);
    }
    // Selecting before the first show sets a checked action and a size. The window is not visible
    // yet, so fitToPane counts no title bar.
    if (!m_panes.isEmpty())
        select(m_panes.first().info.identifier);
}

void PreferencesWindow::select(const QString& identifier)
{
    const auto found = std::find_if(m_panes.cbegin(), m_panes.cend(),
                                    [&identifier](const Pane& pane) { return pane.info.identifier == identifier; });
    if (found == m_panes.cend())
        return;
    // This index is valid for m_actions and m_stack as well, because both were filled in m_panes
    // order.
    const int index = int(found - m_panes.cbegin());
    m_actions[index]->setChecked(true);
    fitToPane(index);
    // A pane that becomes visible here reads its settings again (its show event).
    m_stack->setCurrentIndex(index);
}

QString PreferencesWindow::selectedIdentifier() const
{
    const int index = m_stack->currentIndex();
    return index >= 0 && index < m_panes.size() ? m_panes[index].info.identifier : QString();
}

PreferencePane* PreferencesWindow::pane(const QString& identifier) const
{
    for (const Pane& pane : m_panes)
        if (pane.info.identifier == identifier)
            return pane.view;
    return nullptr;
}

void PreferencesWindow::fitToPane(int index)
{
    const Pane& pane = m_panes[index];
    // Before the window has a screen, the primary one is used. With no screen at all, available is
    // empty and the height is not capped by a screen.
    QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect available = shown ? shown->availableGeometry() : QRect();
    // The toolbar and the title bar stay; what is left of the screen's height is the pane's, but never
    // less than the pane needs to show all of its controls.
    const int decoration = isVisible() ? std::max(0, frameGeometry().height() - height()) : 0;
    const int toolbar = m_toolbar->sizeHint().height();
    int height = pane.info.size.height();
    if (!available.isEmpty())
        height = std::min(height, std::max(0, available.height() - toolbar - decoration));
    // Example: asked 776, available 700, toolbar 50, decoration 28 gives min(776, 622) = 622. If
    // the minimum hint is 650, the result is max(622, min(776, 650)) = 650, so the controls win
    // over the screen. The min stops a large hint from exceeding the asked height.
    height = std::max(height, std::min(pane.info.size.height(), pane.view->minimumSizeHint().height()));
    m_stack->setFixedSize(pane.info.size.width(), height);
    // The layout has no margins or spacing, so the window height is exactly the stack plus the
    // toolbar hint.
    setFixedSize(pane.info.size.width(), height + toolbar);
    // Growing keeps the top edge, unless the bottom would leave the screen.
    if (isVisible() && shown && frameGeometry().bottom() > available.bottom())
        move(x(), std::max(available.top(), y() - (frameGeometry().bottom() - available.bottom())));
}

// ---- Manager -------------------------------------------------------------------------------------

namespace {

// Not an owner: the application (or a test) owns the one alive.
PreferencesManager* currentPreferences = nullptr;

// A pane whose content has not been built yet: its title.
class PlaceholderPreferencePane : public PreferencePane {
public:
    explicit PlaceholderPreferencePane(const QString& title)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(paneTitlePlaceholder(title));
    }
};

} // namespace

PreferencesManager::PaneFactories& PreferencesManager::paneFactories()
{
    static PaneFactories factories;
    return factories;
}

PreferencesManager::PreferencesManager()
{
    // Only debug builds check this; otherwise a second manager silently replaces the first as
    // shared.
    Q_ASSERT(!currentPreferences);
    currentPreferences = this;
}

PreferencesManager::~PreferencesManager()
{
    // The unique_ptr then deletes the window, and the panes go with it as children of its stack.
    currentPreferences = nullptr;
}

PreferencesManager* PreferencesManager::shared()
{
    return currentPreferences;
}

PreferencesWindow* PreferencesManager::preferencesWindowController()
{
    if (m_window)
        return m_window.get();
    const PaneFactories& factories = paneFactories();
    const QList<PreferencePaneInfo> infos = preferencePanes();
    const PaneFactory* made[] = {&factories.general, &factories.presets, &factories.keyboard};
    QList<PreferencesWindow::Pane> panes;
    for (int i = 0; i < infos.size(); ++i) {
        // An empty factory, or one that returns null, gets the placeholder, so every toolbar entry
        // has a page.
        PreferencePane* view = *made[i] ? (*made[i])() : nullptr;
        panes.append({infos[i], view ? view : new PlaceholderPreferencePane(infos[i].title)});
    }
    m_window = std::make_unique<PreferencesWindow>(panes);
    return m_window.get();
}

void PreferencesManager::show(const QString& identifier)
{
    PreferencesWindow* window = preferencesWindowController();
    // An empty identifier picks the first pane, General. An unknown one leaves the current pane as
    // it is.
    window->select(identifier.isEmpty() ? preferencePanes().first().identifier : identifier);
    // A minimised window is restored where it was. A hidden one is recentred on its screen each
    // time it is shown again. A visible one is only raised.
    if (window->isMinimized()) {
        window->showNormal();
    } else if (!window->isVisible()) {
        QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
        if (screen)
            window->move(ui::centredOrigin(screen->availableGeometry(), window->size()));
        window->show();
    }
    window->raise();
    window->activateWindow();
}

} // namespace settings

#include "moc_PreferencesWindow.cpp"
