#include "platform/GuiApplication.h"

#include "app/RootView.h"

#include "app/AppServices.h"
#include "core/DisplayStore.h"
#include "core/SettingsKeys.h"
#include "core/TelemetryStore.h"
#include "panel/DisplayControl.h"
#include "panel/MenuRows.h"
#include "platform/Defaults.h"
#include "platform/DisplayFacts.h"
#include "ui/EffectsView.h"
#include "ui/Icons.h"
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
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace popover;

namespace {

constexpr int inset = 12;
constexpr int spacing = 12;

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
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(inset, inset, inset, inset);
    m_rows->setSpacing(spacing);
    m_rows->setSizeConstraint(QLayout::SetFixedSize);
    m_rows->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    m_schemeWatcher = new ui::SchemeWatcher(this);
    connect(m_schemeWatcher, &ui::SchemeWatcher::changed, this, &RootView::applyScheme);
    applyScheme();

    auto* keyState = new ui::KeyStateWatcher(this);
    connect(keyState, &ui::KeyStateWatcher::phaseChanged, this, &RootView::scenePhaseChanged);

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

RootView::~RootView() = default;

void RootView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_background->setGeometry(rect());
    m_background->lower();
}

void RootView::applyScheme()
{
    setPalette(ui::qtPalette(m_schemeWatcher->scheme()));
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
        if (m_rows->indexOf(row.widget) != index) {
            m_rows->removeWidget(row.widget);
            m_rows->insertWidget(index, row.widget, 0, Qt::AlignHCenter);
        }
        row.widget->show();
        if (inserted && animate)
            ui::playInsertion(row.widget, ui::popoverSectionTransition(item.entranceDelay));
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
        return h.makePresetsSection ? h.makePresetsSection(this) : nullptr;
    case RootPart::globalControls:
        return h.makeGlobalControls ? h.makeGlobalControls(this) : nullptr;
    case RootPart::card: {
        DisplayPtr display;
        for (const DisplayPtr& d : m_store.connectedDisplays())
            if (d->id() == item.displayID)
                display = d;
        if (h.makeDisplayCard)
            return h.makeDisplayCard(display, position, this);
        return new DisplayControl(display, int(m_shownIDs.indexOf(item.displayID)), m_store, this);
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
    header->setFixedWidth(ui::popoverContentWidth());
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
    // A menu of its own rather than the button's, which would draw an arrow beside it.
    connect(m_settingsButton, &QToolButton::clicked, this, [this] {
        settingsMenu()->popup(m_settingsButton->mapToGlobal(QPoint(0, m_settingsButton->height())));
    });
    layout->addWidget(m_settingsButton);
    return header;
}

QWidget* RootView::makeNoDisplaysNotice()
{
    auto* notice = new QWidget(this);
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
    // Chosen rows light up green with white text.
    QPalette menuPalette = palette();
    menuPalette.setColor(QPalette::Highlight, QColor(46, 204, 113));
    menuPalette.setColor(QPalette::HighlightedText, Qt::white);
    m_menu->setPalette(menuPalette);
    const std::function<void(QMenu*, const QList<MenuEntry>&)> fill = [&](QMenu* menu, const QList<MenuEntry>& entries) {
        for (const MenuEntry& entry : entries) {
            switch (entry.kind) {
            case MenuEntry::Kind::separator:
                menu->addSeparator();
                break;
            case MenuEntry::Kind::submenu: {
                QMenu* sub = menu->addMenu(ui::symbolIcon(entry.symbol), menuText(tr(qPrintable(entry.title))));
                sub->setPalette(menuPalette);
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
