/*
 * Two styles turn the three configurations into widgets: a sidebar beside a detail column, and a
 * single column inside a navigation stack. Both containers keep the last configuration, swap in
 * freshly made list content on every setConfiguration, and hand the navigation path binding to
 * their NavigationStack. Opening a path page never touches the stack directly: pushValue appends
 * through the binding, the owner redraws, and the next setConfiguration calls syncPath to build
 * the pages. The sidebar also tracks a selected title, which it looks up in groupConfigurations,
 * and while shown it listens for the select-pane notification.
 */
#include "settings/SettingsStyles.h"

#include "platform/Notifications.h"
#include "ui/Icons.h"
#include "ui/Scheme.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

#include <cmath>

namespace settings {

namespace {

// Each call runs the factory again, so every caller gets a widget of its own; a group without a
// factory yields null.
QWidget* contentOf(const SettingsGroupConfiguration& configuration)
{
    return configuration.content ? configuration.content() : nullptr;
}

QWidget* selectASetting()
{
    // Shown as the detail root whenever no selected title matches a group.
    QLabel* label = plainText(QObject::tr("Select a setting"), 13, TextRole::secondary);
    label->setObjectName(QStringLiteral("SelectASetting"));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A page showing a group's content as declared, filling the column and scrolling past it.
QWidget* pageFor(const SettingsGroupConfiguration& configuration)
{
    // Resizable with the horizontal bar off, so the content takes the column's width and wraps
    // instead of scrolling sideways; only vertical overflow scrolls.
    auto* page = new QScrollArea;
    page->setObjectName(QStringLiteral("GroupPage"));
    page->setFrameShape(QFrame::NoFrame);
    page->setWidgetResizable(true);
    page->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    page->viewport()->setAutoFillBackground(false);
    // Tab stops at the pane's controls and brings each into view, not at the area around them.
    page->setFocusPolicy(Qt::NoFocus);
    // A group without content still gets an empty widget, so the scroll area always holds one.
    QWidget* content = contentOf(configuration);
    if (!content)
        content = new QWidget;
    page->setWidget(content);
    // Set after setWidget because QScrollArea::setWidget switches the widget's background filling
    // on.
    content->setAutoFillBackground(false);
    return page;
}

// The single column's page for a group: its content becomes the rows of a ListView, which gives
// them the list's keyboard navigation; null content leaves the list empty.
QWidget* listPageFor(const SettingsGroupConfiguration& configuration)
{
    auto* list = new ListView;
    list->setContent(contentOf(configuration));
    return list;
}

// The field shows the query the settings view holds, without reporting it back as typed.
void showQuery(QLineEdit* field, const std::optional<Binding<QString>>& query)
{
    // A container without a search field, or a query without a getter, has nothing to show.
    if (!field || !query || !query->get)
        return;
    const QString text = query->get();
    // Only a differing text is written, so the cursor is not reset on every redraw. The blocker
    // keeps textChanged from sending the text back through the setter, which would start another
    // redraw.
    if (field->text() != text) {
        const QSignalBlocker blocker(field);
        field->setText(text);
    }
}

// The path changes only through its owner: the binding's setter triggers a redraw, and the new
// configuration's path is what pushes the page. Without both accessors nothing happens.
void appendToPath(const Binding<NavigationPath>& path, const SettingsGroupConfiguration& configuration)
{
    if (!path.get || !path.set)
        return;
    NavigationPath longer = path.get();
    longer.append(configuration);
    path.set(longer);
}

} // namespace

const AnySettingsStyle& defaultSettingsStyle()
{
    // A function-local static, built on the first call and shared by every caller; the style has
    // no width and selects no pane by itself.
    static const AnySettingsStyle style = std::make_shared<SidebarSettingsStyle>();
    return style;
}

size_t qHash(const SettingsGroupConfiguration& configuration, size_t seed)
{
    // Hashes exactly what operator== compares, title and icon, so equal configurations hash alike.
    // Presence of the icon is mixed in before the icon text itself.
    seed = qHashMulti(seed, configuration.title, configuration.icon.has_value());
    return configuration.icon ? qHash(*configuration.icon, seed) : seed;
}

QLineEdit* makeSearchField(const Binding<QString>& text, QWidget* parent)
{
    // The field starts with the binding's current text; this happens before the connection exists,
    // so it reports nothing back.
    auto* field = new QLineEdit(parent);
    field->setObjectName(QStringLiteral("SearchField"));
    field->setPlaceholderText(QObject::tr("Search settings"));
    field->setClearButtonEnabled(true);
    field->addAction(ui::symbolIcon(QStringLiteral("magnifyingglass")), QLineEdit::LeadingPosition);
    field->setText(text.get ? text.get() : QString());
    // The setter is copied into the lambda, and the field is the context object, so the connection
    // ends when the field is destroyed.
    QObject::connect(field, &QLineEdit::textChanged, field, [set = text.set](const QString& value) {
        if (set)
            set(value);
    });
    return field;
}

// ---- Sidebar -------------------------------------------------------------------------------------

SettingsContainerView* SidebarSettingsStyle::makeContainer(const SettingsContainerConfiguration& configuration) const
{
    return new SidebarContainer(configuration, sidebarWidth, selectFirstGroupByDefault);
}

QWidget* SidebarSettingsStyle::makeGroup(const SettingsGroupConfiguration& configuration) const
{
    // Navigation groups become rows tagged with their title; relist connects each row's chosen
    // signal to select, and the selection then drives the detail column.
    if (configuration.presentation == SettingsGroupPresentation::navigation) {
        // A selection row, not a link: the detail column follows the selection.
        auto* row = new SelectableRow(configuration.title, settingsLabel(configuration.title, configuration.icon));
        row->setObjectName(QStringLiteral("SidebarNavigationLink"));
        return row;
    }
    // In the sidebar an inline group is a section without a header: only its content and its
    // footer.
    return sectionView(nullptr, contentOf(configuration), configuration.footer);
}

QWidget* SidebarSettingsStyle::makeItem(const SettingsItemConfiguration& configuration) const
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("SidebarItem"));
    auto* layout = new QHBoxLayout(row);
    // Title on the left, a stretch, then the item's control against the right edge; an item
    // without a factory is just its title.
    layout->setContentsMargins(10, 2, 10, 2);
    layout->addWidget(plainText(configuration.title, 13, TextRole::primary, QFont::Normal, row));
    layout->addStretch(1);
    if (QWidget* content = configuration.content ? configuration.content() : nullptr)
        layout->addWidget(content);
    return row;
}

SidebarContainer::SidebarContainer(const SettingsContainerConfiguration& configuration, std::optional<double> sidebarWidth,
                                   bool selectFirstGroupByDefault, QWidget* parent)
    : SettingsContainerView(parent)
    , m_configuration(configuration)
    , m_selectFirstGroupByDefault(selectFirstGroupByDefault)
{
    setObjectName(QStringLiteral("SidebarContainer"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    // Neither column can be dragged down to nothing; the one-pixel handle is the hairline between
    // them.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    layout->addWidget(m_splitter);

    m_sidebar = new ListView;
    m_sidebar->setObjectName(QStringLiteral("Sidebar"));
    // The sidebar stands a shade apart from the pane, with a hairline between them, in the scheme of the
    // moment.
    ui::followSchemeColors(m_sidebar, [sidebar = m_sidebar] {
        const ui::ColorScheme scheme = ui::currentColorScheme();
        const ui::Palette colours = ui::palette(scheme);
        sidebar->setBackdrop(scheme == ui::ColorScheme::dark ? colours.background.lighter(125) : colours.background.darker(104),
                             colours.outline);
    });
    m_sidebar->setAccessibleName(configuration.title);
    // The search field exists only when the configuration binds a query. As a list header it also
    // gets the list's key filter, so Down and Enter reach the rows.
    if (configuration.searchText) {
        m_searchField = makeSearchField(*configuration.searchText);
        m_sidebar->addHeader(m_searchField);
    }
    m_detail = new NavigationStack;
    m_detail->setObjectName(QStringLiteral("Detail"));
    // "Back" from a result's page shows the selection again, and the highlight follows.
    connect(m_detail, &NavigationStack::topChanged, this, &SidebarContainer::markSelectedRow);
    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(m_detail);
    // Index 1 is the detail column, so it takes any extra width and the sidebar keeps its size.
    m_splitter->setStretchFactor(1, 1);
    // For example, a width of 200.4 gives a minimum of 200 and a maximum of lround(300.6) = 301.
    // The initial sizes {200, 10000} are scaled by the splitter to fit, leaving the rest to the
    // detail column.
    if (sidebarWidth) {
        const int width = int(std::lround(*sidebarWidth));
        m_sidebar->setMinimumWidth(width);
        m_sidebar->setMaximumWidth(int(std::lround(*sidebarWidth * 1.5)));
        m_splitter->setSizes({width, 10000});
    }
    // setConfiguration alone would not build the root: with no selected title,
    // selectionAvailable() and m_rootShowsSelection are both false. showSelection therefore
    // installs the placeholder explicitly.
    setConfiguration(configuration);
    showSelection();
}

QList<SelectableRow*> SidebarContainer::rows() const
{
    // findChildren searches recursively, so rows nested anywhere inside the content count.
    return m_sidebar->content() ? m_sidebar->content()->findChildren<SelectableRow*>() : QList<SelectableRow*>();
}

void SidebarContainer::setConfiguration(const SettingsContainerConfiguration& configuration)
{
    // Stored first, because relist reads the new content factory and selectionAvailable reads the
    // new group table.
    m_configuration = configuration;
    showQuery(m_searchField, configuration.searchText);
    relist();
    // Rebound on every configuration, so the back button edits the path the view holds now.
    m_detail->setPathBinding(configuration.navigationPath);
    // The pane shown stays as it is unless it came or went with this configuration.
    if (selectionAvailable() != m_rootShowsSelection)
        showSelection();
    // Synced last, after showSelection may have replaced the root, so the path pages end up above
    // whatever root is current.
    if (configuration.navigationPath.get)
        m_detail->syncPath(configuration.navigationPath.get());
}

void SidebarContainer::relist()
{
    // The previous content is discarded by setContent. Its rows go with it, so each new row is
    // connected here.
    m_sidebar->setContent(m_configuration.content ? m_configuration.content() : nullptr);
    for (SelectableRow* row : rows())
        connect(row, &SelectableRow::chosen, this, [this](const QString& tag) { select(tag); });
    markSelectedRow();
}

void SidebarContainer::markSelectedRow()
{
    // The highlight names the pane on screen, whichever way it came there.
    const std::optional<QString> shown = shownTitle();
    // Row tags are group titles, so the row whose tag equals the shown title is highlighted; when
    // no title is shown, none is.
    for (SelectableRow* row : rows())
        row->setSelected(shown && row->tag() == *shown);
}

bool SidebarContainer::selectionAvailable() const
{
    // A selection counts only while the current configuration has a group with that title.
    return m_selectedTitle && m_configuration.groupConfigurations.contains(*m_selectedTitle);
}

void SidebarContainer::select(const std::optional<QString>& title)
{
    // Nothing changes when the title is the same, the root already matches its availability, and
    // no link page covers it. Choosing the selected row while a result's page is open therefore
    // still returns to the selection.
    if (title == m_selectedTitle && selectionAvailable() == m_rootShowsSelection && !m_detail->showsLinkPage())
        return;
    m_selectedTitle = title;
    showSelection();
}

void SidebarContainer::showSelection()
{
    // Removes the link and plain pages from the top, then replaces the root beneath any remaining
    // path pages.
    m_detail->popLinkPages();
    m_rootShowsSelection = selectionAvailable();
    markSelectedRow();
    if (m_rootShowsSelection) {
        // Looked up by title and copied; pageFor builds a fresh page from the group's factory.
        const SettingsGroupConfiguration group = m_configuration.groupConfigurations.value(*m_selectedTitle);
        m_detail->setRoot(group.title, pageFor(group));
        // Path values pushed over a real pane become group pages. Under the placeholder there is
        // no destination, so syncPath pushes empty widgets.
        m_detail->setDestination([](const SettingsGroupConfiguration& pushed) { return pageFor(pushed); });
    } else {
        m_detail->setRoot(QString(), selectASetting());
        m_detail->setDestination(nullptr);
    }
}

void SidebarContainer::pushValue(const SettingsGroupConfiguration& configuration)
{
    // Changes nothing directly; the page appears only once the owner redraws with the longer path.
    appendToPath(m_configuration.navigationPath, configuration);
}

void SidebarContainer::showGroup(const SettingsGroupConfiguration& configuration)
{
    // A pane of this surface is opened as the pane itself, so the sidebar names what is shown.
    const auto pane = m_configuration.groupConfigurations.constFind(configuration.title);
    // Matches by title and also by icon (operator==). A group with a pane's title but a different
    // icon is treated as foreign and pushed as a link page.
    if (pane != m_configuration.groupConfigurations.constEnd() && *pane == configuration) {
        select(configuration.title);
        return;
    }
    // Any other group's page stands over the selection, once: a second click, or another result, replaces it.
    if (m_detail->linkGroup() == configuration)
        return;
    // Popping first keeps at most one link page over the selection.
    m_detail->popLinkPages();
    m_detail->pushGroupPage(configuration, pageFor(configuration));
}

std::optional<QString> SidebarContainer::shownTitle() const
{
    // A link page on top names itself. Otherwise the selection counts only while the root actually
    // shows it.
    if (m_detail->showsLinkPage())
        return m_detail->currentTitle();
    return m_rootShowsSelection ? m_selectedTitle : std::nullopt;
}

void SidebarContainer::showEvent(QShowEvent* event)
{
    SettingsContainerView::showEvent(event);
    // Only before anything was selected. firstGroupConfiguration comes from the first node alone,
    // so if that node is not a group, nothing is selected.
    if (m_selectFirstGroupByDefault && !m_selectedTitle && m_configuration.firstGroupConfiguration)
        select(m_configuration.firstGroupConfiguration->title);
    // The keys start on the panes, as in a list of them: the arrows change the pane at once.
    if (!window()->focusWidget())
        m_sidebar->rowsFocusWidget()->setFocus(Qt::OtherFocusReason);
    // Observed at most once per showing; hideEvent clears the connection, so only a surface on
    // screen answers the notification.
    if (!m_notification)
        m_notification = platform::NotificationCenter::shared().observe(selectSettingsTab, this, [this](const QVariant& object) {
            // Only a text names a pane; anything else is ignored.
            if (object.typeId() == QMetaType::QString)
                select(object.toString());
        });
}

void SidebarContainer::hideEvent(QHideEvent* event)
{
    SettingsContainerView::hideEvent(event);
    // Disconnected and reset, so the check in showEvent observes anew on the next show.
    disconnect(m_notification);
    m_notification = {};
}

// ---- Single column -------------------------------------------------------------------------------

SettingsContainerView* SingleColumnSettingsStyle::makeContainer(const SettingsContainerConfiguration& configuration) const
{
    return new SingleColumnContainer(configuration);
}

QWidget* SingleColumnSettingsStyle::makeGroup(const SettingsGroupConfiguration& configuration) const
{
    if (configuration.presentation == SettingsGroupPresentation::navigation) {
        // The configuration is copied into the action. When clicked, the row finds its host up the
        // parent chain and appends the group to the path.
        auto* link = new LinkRow(settingsLabel(configuration.title, configuration.icon),
                                 [configuration](SettingsNavigationHost& host) { host.pushValue(configuration); }, true);
        link->setObjectName(QStringLiteral("GroupLink"));
        return link;
    }
    // Every label in the header is made demi-bold; the symbol label holds no text, so only the
    // title visibly changes.
    QWidget* header = settingsLabel(configuration.title, configuration.icon);
    header->setContentsMargins(10, 4, 10, 0);
    for (QLabel* label : header->findChildren<QLabel*>()) {
        QFont bold = label->font();
        bold.setWeight(QFont::DemiBold);
        label->setFont(bold);
    }
    QWidget* body = contentOf(configuration);
    return sectionView(header, body, configuration.footer);
}

QWidget* SingleColumnSettingsStyle::makeItem(const SettingsItemConfiguration& configuration) const
{
    // The item is its control alone, so an item without a factory yields null and the caller must
    // allow for it.
    return configuration.content ? configuration.content() : nullptr;
}

SingleColumnContainer::SingleColumnContainer(const SettingsContainerConfiguration& configuration, QWidget* parent)
    : SettingsContainerView(parent)
    , m_configuration(configuration)
{
    setObjectName(QStringLiteral("SingleColumnContainer"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new NavigationStack(this);
    layout->addWidget(m_stack);
    m_list = new ListView;
    if (configuration.searchText) {
        m_searchField = makeSearchField(*configuration.searchText);
        m_list->addHeader(m_searchField);
    }
    // The root list is set once; later configurations only swap its content, so the list and its
    // search field persist across queries.
    m_stack->setRoot(configuration.title, m_list);
    // Every path value pushed on this stack becomes a list page of that group's content.
    m_stack->setDestination(listPageFor);
    setConfiguration(configuration);
}

void SingleColumnContainer::setConfiguration(const SettingsContainerConfiguration& configuration)
{
    m_configuration = configuration;
    showQuery(m_searchField, configuration.searchText);
    // New rows from the factory on every configuration; setContent discards the previous ones.
    m_list->setContent(configuration.content ? configuration.content() : nullptr);
    m_stack->setPathBinding(configuration.navigationPath);
    // Reconciles the stack's path pages with the path the view holds.
    if (configuration.navigationPath.get)
        m_stack->syncPath(configuration.navigationPath.get());
}

void SingleColumnContainer::pushValue(const SettingsGroupConfiguration& configuration)
{
    appendToPath(m_configuration.navigationPath, configuration);
}

void SingleColumnContainer::showGroup(const SettingsGroupConfiguration& configuration)
{
    // This style has no selection, so every group result goes on top as a link page; a different
    // result replaces the one shown.
    if (m_stack->linkGroup() == configuration)
        return;
    m_stack->popLinkPages();
    m_stack->pushGroupPage(configuration, listPageFor(configuration));
}

} // namespace settings

#include "moc_SettingsStyles.cpp"

// The header declaring the container view has no source of its own.
#include "moc_SettingsStyle.cpp"
