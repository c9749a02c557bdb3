#include "platform/GuiApplication.h"

#include "app/RootView.h"

#include "platform/UpdateManager.h"
#include "core/DisplayStore.h"
#include "core/SettingsKeys.h"
#include "core/TelemetryStore.h"
#include "panel/DisplayControl.h"
#include "panel/MenuRows.h"
#include "platform/Console.h"
#include "platform/Defaults.h"
#include "platform/DisplayFacts.h"
#include "platform/RunningApplications.h"
#include "platform/Screens.h"
#include "ui/EffectsView.h"
#include "ui/Icons.h"
#include "ui/KeyboardFocus.h"
#include "ui/PopoverLayout.h"
#include "ui/Scheme.h"
#include "ui/Transitions.h"
#include "ui/UrlOpener.h"
#include "ui/ViewState.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace popover;

namespace {

constexpr int inset = 12;
constexpr int spacing = 12;
// Cards stand this far in from the panel's sides, their shadow in the room left (the sections are as
// wide as the cards without it and stand centred).
constexpr int sideMargin = inset - ui::cardShadowRadius;
// The scroll bar runs in the panel's right margin, clear of the sections and cards.
constexpr int scrollBarWidth = 6;
constexpr int scrollBarInset = 3;

QFont fontOfSize(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace

PopoverHooks& RootView::hooks()
{
    static PopoverHooks hooks;
    return hooks;
}

RootView::RootView(DisplayStore& store, QWidget* parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("RootView"));
    setAttribute(Qt::WA_TranslucentBackground);
    m_background = new ui::EffectsView(ui::Material::hudWindow, this);
    m_background->setCornerRadius(16);
    // The header stays at the top; the sections and cards below it scroll when the panel is given less
    // height than they need.
    m_outer = new QVBoxLayout(this);
    m_outer->setContentsMargins(0, inset, 0, 0);
    m_outer->setSpacing(spacing);
    m_outer->setSizeConstraint(QLayout::SetNoConstraint);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("PopoverScrollArea"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(false);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Its own bar would take width from the cards: a thin one runs in the margin instead.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab stops at the controls it holds, not at the area; the area shows the one Tab reached.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("PopoverBody"));
    m_rows = new QVBoxLayout(m_body);
    m_rows->setContentsMargins(sideMargin, 0, sideMargin, inset);
    m_rows->setSpacing(spacing);
    m_rows->setSizeConstraint(QLayout::SetFixedSize);
    m_rows->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    m_scroll->setWidget(m_body);
    // The area fills what it holds with the window colour; the panel's backdrop shows through instead.
    m_body->setAutoFillBackground(false);
    m_body->installEventFilter(this);
    m_outer->addWidget(m_scroll, 1);

    m_scrollBar = new QScrollBar(Qt::Vertical, this);
    m_scrollBar->setObjectName(QStringLiteral("PopoverScrollBar"));
    m_scrollBar->hide();
    QScrollBar* inner = m_scroll->verticalScrollBar();
    connect(inner, &QScrollBar::rangeChanged, this, [this](int min, int max) {
        m_scrollBar->setRange(min, max);
        m_scrollBar->setPageStep(m_scroll->verticalScrollBar()->pageStep());
        placeScrollBar();
    });
    connect(inner, &QScrollBar::valueChanged, m_scrollBar, &QScrollBar::setValue);
    connect(m_scrollBar, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);

    // A thin rounded thumb in the text colour, on no track.
    ui::setSchemeStyleSheet(m_scrollBar, [](ui::ColorScheme scheme) {
        return QStringLiteral("QScrollBar:vertical { background: transparent; width: %1px; margin: 0; }"
                              "QScrollBar::handle:vertical { background: %2; border-radius: %3px; min-height: 24px; }"
                              "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical"
                              " { height: 0; border: none; background: none; }"
                              "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(scrollBarWidth)
            .arg(ui::cssColor(ui::withOpacity(ui::palette(scheme).text, 0.35)))
            .arg(scrollBarWidth / 2);
    });
    m_schemeWatcher = new ui::SchemeWatcher(this);
    connect(m_schemeWatcher, &ui::SchemeWatcher::changed, this, &RootView::applyScheme);
    applyScheme();

    // The control the keys reach comes into view; one a press reaches stays where the pointer found it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && m_body->isAncestorOf(now) && QApplication::mouseButtons() == Qt::NoButton)
            m_scroll->ensureWidgetVisible(now, 0, inset);
    });

    m_keyState = new ui::KeyStateWatcher(this);
    connect(m_keyState, &ui::KeyStateWatcher::phaseChanged, this, &RootView::scenePhaseChanged);

    const auto queueUpdate = [this] {
        if (m_updateQueued)
            return;
        m_updateQueued = true;
        // One update for a burst of changes (a refresh publishes its displays one by one).
        QTimer::singleShot(0, this, [this] {
            m_updateQueued = false;
            update();
        });
    };
    connect(&m_store, &DisplayStore::connectedDisplaysChanged, this, queueUpdate);
    connect(&m_store, &DisplayStore::refreshFinished, this, queueUpdate);
    connect(&platform::DefaultsDomain::standard(), &platform::DefaultsDomain::changed, this, queueUpdate);
    update();
}

RootView::~RootView()
{
    // A root shown as a window of its own loses activation while it is taken down: no longer a scene change.
    disconnect(m_keyState, nullptr, this, nullptr);
}

void RootView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_background->setGeometry(rect());
    m_background->lower();
    placeScrollBar();
}

bool RootView::eventFilter(QObject* watched, QEvent* event)
{
    // The sections and cards changed their size: so did the content.
    if (watched == m_body && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        m_outer->invalidate();
    return QWidget::eventFilter(watched, event);
}

QSize RootView::sizeHint() const
{
    const QSize body = m_body->sizeHint();
    int width = body.width();
    int height = inset + body.height();
    if (m_header && m_outer->indexOf(m_header) >= 0) {
        const QSize header = m_header->sizeHint();
        width = std::max(width, header.width() + 2 * inset);
        height += header.height() + spacing;
    }
    return {width, height};
}

bool RootView::focusNextPrevChild(bool next)
{
    // Tab goes as the panel reads, top to bottom, whatever order its parts were made in.
    return ui::focusNextInLayoutOrder(this, next) || QWidget::focusNextPrevChild(next);
}

void RootView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The view itself holds the focus until Tab moves it: the first Tab then goes to the first control
    // as the panel reads, not to the first one made.
    if (!event->spontaneous() && !window()->focusWidget())
        setFocus(Qt::OtherFocusReason);
}

void RootView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The next opening starts without a focused control: a Space then runs nothing unseen.
    if (QWidget* focused = window()->focusWidget(); focused && (focused == this || isAncestorOf(focused)))
        focused->clearFocus();
    window()->setAttribute(Qt::WA_KeyboardFocusChange, false);
}

bool RootView::scrolls() const
{
    return m_scroll->verticalScrollBar()->maximum() > 0;
}

void RootView::placeScrollBar()
{
    const QRect area = m_scroll->geometry();
    m_scrollBar->setGeometry(width() - scrollBarInset - scrollBarWidth, area.top(), scrollBarWidth,
                             std::max(0, area.height() - inset));
    m_scrollBar->setVisible(scrolls());
    m_scrollBar->raise();
}

void RootView::applyScheme()
{
    ui::followScheme(this); // the program's palette, not a copy: one cache key for every window
    QWidget::update();
}

QString RootView::keyFor(const RootItem& item)
{
    return item.part == RootPart::card ? QStringLiteral("card-%1").arg(item.displayID) : QString::number(int(item.part));
}

void RootView::update()
{
    const bool refreshing = m_store.isRefreshing();
    QList<uint32_t> published;
    QHash<uint32_t, DisplayPtr> displays;
    for (const DisplayPtr& d : m_store.connectedDisplays()) {
        published.append(d->id());
        displays.insert(d->id(), d);
    }
    m_shownIDs = shownDisplayIDs(m_shownIDs, published, refreshing);
    RootViewInput input;
    input.showPresets = SettingsKeys::showPresetsInMenuBarPopover().read();
    input.showGlobalControls = SettingsKeys::showGlobalControlsInMenuBarPopover().read();
    input.displayIDs = m_shownIDs;
    input.refreshing = refreshing;
    const QList<RootItem> items = rootViewItems(input);

    const bool animate = isVisible();
    QSet<QString> keep;
    for (const RootItem& item : items)
        keep.insert(keyFor(item));
    for (auto it = m_rowWidgets.begin(); it != m_rowWidgets.end();) {
        if (keep.contains(it.key())) {
            ++it;
            continue;
        }
        if (QWidget* w = it->widget) {
            const QRect place = w->geometry();
            m_rows->removeWidget(w);
            m_outer->removeWidget(w);
            // It fades where it stood while the rows below close up.
            w->setGeometry(place);
            w->raise();
            ui::removeWithTransition(w, ui::popoverSectionTransition());
        }
        if (it.key().startsWith(QLatin1String("card-")))
            m_cards.remove(it.key().mid(5).toUInt());
        it = m_rowWidgets.erase(it);
    }

    int index = 0;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const RootItem& item = items[i];
        const QString key = keyFor(item);
        Row& row = m_rowWidgets[key];
        const DisplayPtr display = item.part == RootPart::card ? displays.value(item.displayID) : DisplayPtr();
        bool inserted = false;
        if (!row.widget) {
            row.widget = makeRow(item, int(i));
            row.display = display;
            inserted = true;
            if (!row.widget)
                continue;
            if (item.part == RootPart::card)
                m_cards.insert(item.displayID, row.widget);
        } else if (display && display != row.display) {
            row.display = display;
            if (hooks().rebindDisplayCard)
                hooks().rebindDisplayCard(row.widget, display);
            else if (auto* card = qobject_cast<DisplayControl*>(row.widget.data()))
                card->setDisplay(display);
        }
        if (item.part == RootPart::header) {
            // Above the scrolling part, always in view.
            m_header = row.widget;
            if (m_outer->indexOf(row.widget) < 0)
                m_outer->insertWidget(0, row.widget, 0, Qt::AlignHCenter);
        } else if (m_rows->indexOf(row.widget) != index) {
            m_rows->removeWidget(row.widget);
            m_rows->insertWidget(index, row.widget, 0, Qt::AlignHCenter);
        }
        row.widget->show();
        if (inserted && animate)
            ui::playInsertion(row.widget, ui::popoverSectionTransition(item.entranceDelay));
        if (item.part != RootPart::header)
            ++index;
    }
    m_items = items;
}

QWidget* RootView::makeRow(const RootItem& item, int position)
{
    const PopoverHooks& h = hooks();
    switch (item.part) {
    case RootPart::header:
        return makeHeader();
    case RootPart::presets:
        return h.makePresetsSection ? h.makePresetsSection(m_body) : nullptr;
    case RootPart::globalControls:
        return h.makeGlobalControls ? h.makeGlobalControls(m_body) : nullptr;
    case RootPart::card: {
        DisplayPtr display;
        for (const DisplayPtr& d : m_store.connectedDisplays())
            if (d->id() == item.displayID)
                display = d;
        if (h.makeDisplayCard)
            return h.makeDisplayCard(display, position, m_body);
        return new DisplayControl(display, int(m_shownIDs.indexOf(item.displayID)), m_store, m_body);
    }
    case RootPart::noDisplays:
        return makeNoDisplaysNotice();
    }
    return nullptr;
}

QWidget* RootView::makeHeader()
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("PopoverHeader"));
    header->setFixedWidth(ui::popoverSectionWidth());
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(4, 0, 0, 0);
    auto* title = new QLabel(QStringLiteral("Lumivo"), header);
    title->setTextFormat(Qt::PlainText);
    title->setFont(fontOfSize(13, QFont::Bold));
    layout->addWidget(title);
    layout->addStretch(1);

    m_settingsButton = new QToolButton(header);
    m_settingsButton->setObjectName(QStringLiteral("SettingsButton"));
    m_settingsButton->setText(tr("Settings"));
    m_settingsButton->setIcon(ui::symbolIcon(QStringLiteral("gear")));
    m_settingsButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_settingsButton->setAutoRaise(true);
    m_settingsButton->setFont(fontOfSize(13));
    // Tab reaches it first; Space and Enter open its menu, as every button of the panel answers them. Its
    // symbol stands clear of the focus ring.
    ui::makeKeyboardButton(m_settingsButton);
    m_settingsButton->setStyleSheet(QStringLiteral("QToolButton { padding: 1px 4px; }"));
    // A menu of its own rather than the button's, which would draw an arrow beside it.
    connect(m_settingsButton, &QToolButton::clicked, this, [this] {
        settingsMenu()->popup(m_settingsButton->mapToGlobal(QPoint(0, m_settingsButton->height())));
    });
    layout->addWidget(m_settingsButton);
    return header;
}

QWidget* RootView::makeNoDisplaysNotice()
{
    auto* notice = new QWidget(m_body);
    notice->setObjectName(QStringLiteral("NoDisplaysNotice"));
    notice->setMinimumWidth(ui::popoverContentWidth());
    auto* layout = new QVBoxLayout(notice);
    layout->setContentsMargins(0, 0, 0, 16);
    layout->setSpacing(4);
    auto* text = new QLabel(tr("No compatible displays connected!"), notice);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setFont(fontOfSize(20, QFont::Normal));
    text->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(text);
    auto* refresh = new QPushButton(tr("Refresh"), notice);
    refresh->setObjectName(QStringLiteral("RefreshButton"));
    ui::makeKeyboardButton(refresh); // Enter presses it when it has the focus, as Space does
    connect(refresh, &QPushButton::clicked, this, [this] { m_store.refreshDisplays(); });
    layout->addWidget(refresh, 0, Qt::AlignHCenter);
    return notice;
}

QMenu* RootView::settingsMenu()
{
    if (!m_menu) {
        m_menu = new QMenu(this);
        m_menu->setObjectName(QStringLiteral("SettingsMenu"));
        // The check rows follow the settings each time the menu opens.
        connect(m_menu, &QMenu::aboutToShow, this, &RootView::rebuildMenu);
    }
    rebuildMenu();
    return m_menu;
}

void RootView::rebuildMenu()
{
    const QList<QMenu*> submenus = m_menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly);
    m_menu->clear();
    qDeleteAll(submenus);
    // Chosen rows light up in the accent, with text that reads on it; the menu follows the scheme.
    ui::followScheme(m_menu);
    const std::function<void(QMenu*, const QList<MenuEntry>&)> fill = [&](QMenu* menu, const QList<MenuEntry>& entries) {
        for (const MenuEntry& entry : entries) {
            switch (entry.kind) {
            case MenuEntry::Kind::separator:
                menu->addSeparator();
                break;
            case MenuEntry::Kind::submenu: {
                QMenu* sub = menu->addMenu(ui::symbolIcon(entry.symbol), menuText(tr(qPrintable(entry.title))));
                ui::followScheme(sub);
                fill(sub, entry.children);
                break;
            }
            case MenuEntry::Kind::check:
            case MenuEntry::Kind::action: {
                // The version row does nothing when chosen; the others run their action.
                const QString title = entry.id.isEmpty() ? entry.title : tr(qPrintable(entry.title));
                std::function<void()> run;
                if (!entry.id.isEmpty())
                    run = [self = QPointer<RootView>(this), id = entry.id] {
                        if (self)
                            self->runMenuAction(id);
                    };
                QAction* row = entry.kind == MenuEntry::Kind::check
                    ? addMenuRow(menu, CheckedMenuItem{title, entry.checked, run})
                    : addMenuRow(menu, ContextMenuItem{title, entry.symbol.isEmpty() ? std::nullopt : std::optional(entry.symbol), run});
                row->setObjectName(entry.id);
                break;
            }
            }
        }
    };
    fill(m_menu, appMenuEntries(SettingsKeys::showPresetsInMenuBarPopover().read(),
                                SettingsKeys::showGlobalControlsInMenuBarPopover().read(),
                                QCoreApplication::applicationVersion()));
}

void RootView::runMenuAction(const QString& id)
{
    const PopoverHooks& h = hooks();
    const auto call = [](const std::function<void()>& fn) {
        if (fn)
            fn();
    };
    const auto open = [](const char* url) { ui::openURL(QUrl(QString::fromLatin1(url))); };
    const bool newSettings = platform::process::osMajorVersion() >= 14;
    if (id == QLatin1String(menu::presets)) {
        TelemetryStore::shared().send(QStringLiteral("open_preferences"));
        if (newSettings) {
            if (h.showSettingsSection)
                h.showSettingsSection(tr("Presets"));
        } else {
            call(h.showLegacyPreferences);
        }
    } else if (id == QLatin1String(menu::schedules)) {
        call(h.showSchedulesWindow);
    } else if (id == QLatin1String(menu::togglePresets)) {
        const auto& key = SettingsKeys::showPresetsInMenuBarPopover();
        key.write(!key.read());
    } else if (id == QLatin1String(menu::toggleGlobalControls)) {
        const auto& key = SettingsKeys::showGlobalControlsInMenuBarPopover();
        key.write(!key.read());
    } else if (id == QLatin1String(menu::preferences)) {
        TelemetryStore::shared().send(QStringLiteral("open_preferences"));
        call(newSettings ? h.showSettings : h.showLegacyPreferences);
    } else if (id == QLatin1String(menu::displaySettings)) {
        TelemetryStore::shared().send(QStringLiteral("open_mac_display_preferences"));
        call(h.openDisplaySettings);
    } else if (id == QLatin1String(menu::checkForUpdates)) {
        UpdateManager::shared().checkForUpdates();
    } else if (id == QLatin1String(menu::troubleshooting)) {
        open(links::troubleshooting);
    } else if (id == QLatin1String(menu::contactSupport)) {
        open(links::support);
    } else if (id == QLatin1String(menu::guides)) {
        open(links::guides);
    } else if (id == QLatin1String(menu::suggestFeature)) {
        open(links::suggestFeature);
    } else if (id == QLatin1String(menu::quit)) {
        if (h.quit)
            h.quit();
        else
            QCoreApplication::quit();
    }
}

void RootView::scenePhaseChanged(ui::ScenePhase phase)
{
    if (phase != ui::ScenePhase::active)
        return;
    // A refresh under way already picks up what changed.
    if (!m_store.isRefreshing() && m_store.needsRefresh())
        m_store.refreshDisplays();
    TelemetryStore::shared().send(QStringLiteral("show_popover"));
    updateGeometry();
}

void openDesktopDisplaySettings()
{
    static const std::vector<std::pair<QString, QStringList>> programs{
        {QStringLiteral("gnome-control-center"), {QStringLiteral("display")}},
        {QStringLiteral("systemsettings"), {QStringLiteral("kcm_kscreen")}},
        {QStringLiteral("xfce4-display-settings"), {}},
        {QStringLiteral("cinnamon-settings"), {QStringLiteral("display")}},
        {QStringLiteral("mate-display-properties"), {}},
        {QStringLiteral("lxqt-config-monitor"), {}},
        {QStringLiteral("arandr"), {}},
    };
    if (platform::workspace::startFirstInstalled(programs))
        return;
    platform::printLine(QStringLiteral("[Popover] No display settings program was found"));
    platform::alerts::runModal({platform::alerts::Style::informational, RootView::tr("Display settings not found"),
                                RootView::tr("No display settings program was found on this desktop. Install your "
                                             "desktop's settings (GNOME, KDE Plasma, Xfce, Cinnamon, MATE or LXQt) or "
                                             "ARandR to arrange the displays and change their resolutions there."),
                                {RootView::tr("OK")}});
}

#include "moc_RootView.cpp"
