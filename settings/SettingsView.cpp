/*
 * Builds the configuration handed to the style from the container's nodes, the query and the
 * navigation path. Groups are gathered by title, together with the first node's group. The content
 * factory makes either the declaration's own view, a no-results page, or one section per search
 * result. The query and the path live here: the bindings route edits to setSearchText and
 * setNavigationPath, each of which redraws by handing a new configuration to the container made in
 * the constructor.
 */
#include "settings/SettingsView.h"

#include "settings/SettingsWidgets.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace settings {

namespace {

LinkRow::Action showGroup(const SettingsGroupConfiguration& configuration)
{
    // The configuration is captured by value; the host is whichever container the row finds up its
    // parent chain.
    return [configuration](SettingsNavigationHost& host) { host.showGroup(configuration); };
}

QWidget* matchedItemRow(const SettingsNode& node, const SettingsEnvironment& environment)
{
    // A builder registered under the node's id takes precedence, provided it returns a widget.
    // Otherwise the node shows as a label, with its symbol when it has one.
    const auto& builders = SettingsNodeViewRegistry::shared().viewBuilders;
    if (const auto found = builders.constFind(node.id()); found != builders.constEnd())
        if (QWidget* view = (*found)(environment))
            return view;
    if (node.icon())
        return settingsLabel(node.title(), node.icon());
    return plainText(node.title(), 13);
}

} // namespace

QWidget* searchResultSection(const SettingsSearchResult& result, const SettingsEnvironment& environment)
{
    // Results whose group is an item produce nothing, and neither do groups that give no
    // configuration.
    if (!result.group.isGroup())
        return nullptr;
    const std::optional<SettingsGroupConfiguration> configuration = asGroupConfiguration(result.group, environment);
    if (!configuration)
        return nullptr;
    if (result.isNavigation) {
        // A navigation result always shows a symbol, falling back to the folder symbol; it has no
        // chevron.
        auto* row = new LinkRow(settingsLabel(result.group.title(), result.group.icon().value_or(QStringLiteral("folder"))),
                                showGroup(*configuration), false);
        row->setObjectName(QStringLiteral("NavigationResult"));
        return row;
    }
    // The inline result's heading links to the group's page; its matched items are listed under
    // it.
    auto* header = new LinkRow(settingsLabel(result.group.title(), result.group.icon()), showGroup(*configuration), true);
    header->setObjectName(QStringLiteral("InlineResultHeader"));
    auto* body = new QWidget;
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(10, 0, 10, 0);
    rows->setSpacing(4);
    for (const SettingsNode& item : result.matchedItems)
        rows->addWidget(matchedItemRow(item, environment));
    QWidget* section = sectionView(header, body, std::nullopt);
    section->setObjectName(QStringLiteral("InlineResult"));
    return section;
}

SettingsView::SettingsView(std::shared_ptr<const SettingsContainer> container, SettingsEnvironment environment, QWidget* parent)
    : QWidget(parent)
    , m_container(std::move(container))
    , m_environment(std::move(environment))
{
    setObjectName(QStringLiteral("SettingsView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The container is made once, from the configuration of the moment; every later change reaches
    // it only through setConfiguration.
    m_containerView = m_environment.style->makeContainer(configuration());
    layout->addWidget(m_containerView);
}

void SettingsView::setSearchText(const QString& text)
{
    // An unchanged query does not redraw, which also stops the loop when the field's text comes
    // back unchanged.
    if (text == m_searchText)
        return;
    m_searchText = text;
    redraw();
}

void SettingsView::setNavigationPath(const NavigationPath& path)
{
    // Unlike the query, the path redraws even when it is unchanged.
    m_navigationPath = path;
    redraw();
}

void SettingsView::redraw()
{
    // Until the constructor has made the container, there is nothing to hand a configuration to.
    if (m_containerView)
        m_containerView->setConfiguration(configuration());
}

SettingsContainerConfiguration SettingsView::configuration()
{
    const SettingsContentPtr content = m_container ? m_container->content() : nullptr;
    // Also brings every builder in the registry up to date for what follows.
    const QList<SettingsNode> nodes = content ? content->nodes() : QList<SettingsNode>();

    SettingsContainerConfiguration configuration;
    configuration.title = QStringLiteral("Settings");
    std::optional<SettingsGroupConfiguration> first;
    bool firstSeen = false;
    // first takes the first node's conversion even when that node is not a group, leaving it
    // empty. QHash::insert keeps only the last group with a given title.
    for (const SettingsNode& node : nodes) {
        std::optional<SettingsGroupConfiguration> group = asGroupConfiguration(node, m_environment);
        if (!firstSeen) {
            firstSeen = true;
            first = group;
        }
        if (group)
            configuration.groupConfigurations.insert(node.title(), *group);
    }
    configuration.firstGroupConfiguration = first;

    // The factories carry copies of the environment and the content, so they can run again after
    // this call returns.
    const SettingsEnvironment environment = m_environment;
    if (m_searchText.isEmpty()) {
        configuration.content = [content, environment]() -> QWidget* { return content ? content->makeView(environment) : nullptr; };
    } else {
        // The search runs once per configuration, not on each factory call. An environment without
        // a search function finds nothing, which shows the no-results page.
        const QList<SettingsSearchResult> results =
            environment.search._search ? environment.search._search(nodes, m_searchText) : QList<SettingsSearchResult>();
        const QString text = m_searchText;
        if (results.isEmpty())
            configuration.content = [text] { return noResultsView(text); };
        else
            configuration.content = [results, environment] {
                auto* column = new QWidget;
                column->setObjectName(QStringLiteral("SearchResults"));
                auto* layout = new QVBoxLayout(column);
                layout->setContentsMargins(0, 0, 0, 0);
                layout->setSpacing(2);
                for (const SettingsSearchResult& result : results)
                    if (QWidget* section = searchResultSection(result, environment))
                        layout->addWidget(section);
                return column;
            };
    }
    // Both bindings read the view's values when called, not when made, and their setters redraw;
    // the view must outlive any container that holds them.
    configuration.searchText = Binding<QString>{[this] { return m_searchText; }, [this](const QString& text) { setSearchText(text); }};
    configuration.navigationPath =
        Binding<NavigationPath>{[this] { return m_navigationPath; }, [this](const NavigationPath& path) { setNavigationPath(path); }};
    return configuration;
}

} // namespace settings

#include "moc_SettingsView.cpp"
