/*
 * Builds settings content from composable pieces: groups, plain view factories, conditional
 * choices and styled subtrees. Each piece reports its nodes and can make a widget for a given
 * environment. Calling nodes() on a group or item stores a view builder under its ID in a
 * process-wide registry, so asGroupConfiguration can later rebuild a group's view from nothing but
 * its node. makeView filters by the environment's search result IDs and hands the actual drawing
 * to the environment's style, which StyledSettingsContent replaces for its subtree.
 */
#include "settings/SettingsContent.h"

#include "settings/SettingsWidgets.h"

#include <QDebug>
#include <QVBoxLayout>

namespace settings {

// ---- Sequences and plain widgets -----------------------------------------------------------------

QList<SettingsNode> SettingsContentGroup::nodes() const
{
    // Concatenates the nodes of each non-null item in item order; null items contribute nothing.
    QList<SettingsNode> result;
    for (const SettingsContentPtr& item : items)
        if (item)
            result += item->nodes();
    return result;
}

QWidget* SettingsContentGroup::makeView(const SettingsEnvironment& environment) const
{
    // Zero margins and 2 px spacing. An item that is null, or whose makeView returns nullptr
    // because a search filtered it out, adds no widget and leaves no gap.
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("SettingsContentGroup"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    for (const SettingsContentPtr& item : items)
        if (QWidget* view = item ? item->makeView(environment) : nullptr)
            layout->addWidget(view);
    return column;
}

SettingsContentPtr contentGroup(std::initializer_list<SettingsContentPtr> items)
{
    return std::make_shared<SettingsContentGroup>(QList<SettingsContentPtr>(items));
}

SettingsContentPtr contentGroup(QList<SettingsContentPtr> items)
{
    return std::make_shared<SettingsContentGroup>(std::move(items));
}

SettingsContentPtr view(ViewFactory factory)
{
    return std::make_shared<ViewWrapper>(std::move(factory));
}

SettingsContentPtr when(bool condition, SettingsContentPtr content)
{
    // A false condition yields an EmptySettingsContent rather than nullptr and discards the given
    // content.
    return condition ? std::move(content) : std::make_shared<EmptySettingsContent>();
}

SettingsContentPtr either(bool condition, SettingsContentPtr whenTrue, SettingsContentPtr whenFalse)
{
    // Only the chosen branch is kept; the other shared pointer is dropped here.
    return condition ? std::move(whenTrue) : std::move(whenFalse);
}

SettingsContentPtr settingsStyle(AnySettingsStyle style, SettingsContentPtr content)
{
    return std::make_shared<StyledSettingsContent>(std::move(style), std::move(content));
}

QWidget* StyledSettingsContent::makeView(const SettingsEnvironment& environment) const
{
    // The environment is copied so the new style applies only to this subtree; the caller's
    // environment keeps its own style.
    SettingsEnvironment inner = environment;
    inner.style = style;
    return content->makeView(inner);
}

// ---- Registry ------------------------------------------------------------------------------------

SettingsNodeViewRegistry& SettingsNodeViewRegistry::shared()
{
    // A function-local static, so every caller shares one registry, created on the first call.
    static SettingsNodeViewRegistry registry;
    return registry;
}

namespace {

void registerBuilder(const QUuid& id, SettingsViewBuilder builder)
{
    SettingsNodeViewRegistry::shared().viewBuilders.insert(id, std::move(builder));
}

bool shownBy(const SettingsEnvironment& environment, const QUuid& id)
{
    // With no search active every ID is shown. With search results {A}, only A passes.
    return !environment.searchResultIDs || environment.searchResultIDs->contains(id);
}

QWidget* contentNotAvailable()
{
    QLabel* label = plainText(QObject::tr("Content not available"), 13, TextRole::secondary);
    label->setObjectName(QStringLiteral("ContentNotAvailable"));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// ---- Groups and items ----------------------------------------------------------------------------

std::shared_ptr<SettingsGroup> SettingsGroup::make(const QString& title, SettingsGroupPresentation presentation,
                                                   const std::optional<QString>& icon, const std::optional<QString>& footer,
                                                   const std::function<SettingsContentPtr()>& content)
{
    auto group = std::make_shared<SettingsGroup>();
    group->id = identifiers::groupID(title, icon, presentation);
    group->title = title;
    group->icon = icon;
    group->footer = footer;
    group->presentation = presentation;
    // The content factory runs once, here. A missing factory or a null result becomes empty
    // content, so nodes() and makeView can dereference content without checking.
    group->content = content ? content() : nullptr;
    if (!group->content)
        group->content = std::make_shared<EmptySettingsContent>();
    return group;
}

std::shared_ptr<SettingsGroup> SettingsGroup::tags(const QStringList& tags) const
{
    // Returns a modified copy with the same ID and the same content pointer; the original group
    // keeps its tags.
    auto copy = std::make_shared<SettingsGroup>(*this);
    copy->tagList = tags;
    return copy;
}

QList<SettingsNode> SettingsGroup::nodes() const
{
    const QList<SettingsNode> children = content->nodes();
    // Registering is a side effect of listing nodes. The lambda holds its own reference to the
    // content, keeping it alive for as long as the registry keeps the builder.
    registerBuilder(id, [content = content](const SettingsEnvironment& environment) {
        return content->makeView(environment);
    });
    return {SettingsNode::group(id, title, icon, tagList, presentation, children)};
}

QWidget* SettingsGroup::makeView(const SettingsEnvironment& environment) const
{
    const QList<SettingsNode> children = content->nodes();
    if (environment.searchResultIDs) {
        const QSet<QUuid>& ids = *environment.searchResultIDs;
        // During a search the group stays if its own ID matched or any direct child's ID did. For
        // example, results {child B} keep the group even though its title did not match.
        const bool named = ids.contains(id)
            || std::any_of(children.begin(), children.end(), [&](const SettingsNode& child) { return ids.contains(child.id()); });
        if (!named)
            return nullptr;
    }
    // The view factory captures the environment by value, so content built later by the style
    // still sees this search and style.
    SettingsGroupConfiguration configuration{title, icon, footer, presentation,
                                             [content = content, environment] { return content->makeView(environment); },
                                             children};
    return environment.style->makeGroup(configuration);
}

std::shared_ptr<SettingsItem> SettingsItem::make(const QString& title, const std::optional<QString>& icon,
                                                 const QStringList& tags, bool searchable, ViewFactory content)
{
    auto item = std::make_shared<SettingsItem>();
    item->id = identifiers::itemID(title, icon);
    item->title = title;
    item->icon = icon;
    item->tagList = tags;
    item->searchable = searchable;
    item->content = std::move(content);
    return item;
}

std::shared_ptr<SettingsItem> SettingsItem::tags(const QStringList& tags) const
{
    auto copy = std::make_shared<SettingsItem>(*this);
    copy->tagList = tags;
    return copy;
}

QList<SettingsNode> SettingsItem::nodes() const
{
    // The builder ignores the environment it is given. A null factory makes it return nullptr.
    registerBuilder(id, [content = content](const SettingsEnvironment&) { return content ? content() : nullptr; });
    return {SettingsNode::item(id, title, icon, tagList, searchable)};
}

QWidget* SettingsItem::makeView(const SettingsEnvironment& environment) const
{
    // A filtered-out item returns nullptr, which a SettingsContentGroup column simply skips.
    if (!shownBy(environment, id))
        return nullptr;
    return environment.style->makeItem({title, icon, content});
}

std::shared_ptr<CustomSettingsGroup> CustomSettingsGroup::make(const QString& title, const std::optional<QString>& icon,
                                                               const QStringList& tags, ViewFactory content)
{
    auto group = std::make_shared<CustomSettingsGroup>();
    group->id = identifiers::customGroupID(title, icon);
    group->title = title;
    group->icon = icon;
    group->tagList = tags;
    group->content = std::move(content);
    return group;
}

std::shared_ptr<CustomSettingsGroup> CustomSettingsGroup::tags(const QStringList& tags) const
{
    auto copy = std::make_shared<CustomSettingsGroup>(*this);
    copy->tagList = tags;
    return copy;
}

QList<SettingsNode> CustomSettingsGroup::nodes() const
{
    registerBuilder(id, [content = content](const SettingsEnvironment&) { return content ? content() : nullptr; });
    // The node lists no children, so nothing inside a custom group appears as a child node or can
    // match a search on its own.
    return {SettingsNode::group(id, title, icon, tagList, SettingsGroupPresentation::navigation, {})};
}

QWidget* CustomSettingsGroup::makeView(const SettingsEnvironment&) const
{
    // Always the default style, whatever the surroundings set.
    return defaultSettingsStyle()->makeGroup({title, icon, std::nullopt, SettingsGroupPresentation::navigation, content, {}});
}

std::optional<SettingsGroupConfiguration> asGroupConfiguration(const SettingsNode& node, const SettingsEnvironment& environment)
{
    // Only group nodes can be turned into a configuration; anything else is logged with its title
    // and yields nullopt.
    if (!node.isGroup()) {
        qWarning().noquote() << "[Settings] asGroupConfiguration() can only be called on group nodes; skipped"
                             << node.title();
        return std::nullopt;
    }
    ViewFactory content;
    const auto& builders = SettingsNodeViewRegistry::shared().viewBuilders;
    // A builder is found only if nodes() has already run for this ID. When found, the copied
    // environment is passed to it at view time. Otherwise the factory shows a centered "Content
    // not available" label.
    if (const auto found = builders.constFind(node.id()); found != builders.constEnd())
        content = [builder = *found, environment] { return builder(environment); };
    else
        content = contentNotAvailable;
    // The presentation is dereferenced without a check, so every group node passed in must carry
    // one.
    return SettingsGroupConfiguration{node.title(), node.icon(), std::nullopt, *node.presentation(), content, node.children()};
}

} // namespace settings
