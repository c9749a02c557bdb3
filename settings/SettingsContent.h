#pragma once

#include "settings/SettingsNode.h"
#include "settings/SettingsSearch.h"
#include "settings/SettingsStyle.h"

#include <QHash>
#include <QSet>

#include <initializer_list>
#include <memory>
#include <optional>

// Settings are declared once, as a tree of groups and items, and that declaration gives both the widgets
// (each group and item drawn through the style in force) and the plain node tree that search walks.
namespace settings {

// What a subtree draws with: the style and search in force, and, when present, the only nodes to show.
struct SettingsEnvironment {
    AnySettingsStyle style = defaultSettingsStyle();
    AnySettingsSearch search = AnySettingsSearch::defaultSearch();
    std::optional<QSet<QUuid>> searchResultIDs;
};

class SettingsContent {
public:
    virtual ~SettingsContent() = default;
    // The nodes this declaration contributes; groups and items also register their view builders.
    virtual QList<SettingsNode> nodes() const = 0;
    // A new widget for the declaration; none when it draws nothing.
    virtual QWidget* makeView(const SettingsEnvironment& environment) const = 0;
};

using SettingsContentPtr = std::shared_ptr<const SettingsContent>;

// A sequence of declarations, drawn one under the other.
class SettingsContentGroup final : public SettingsContent {
public:
    explicit SettingsContentGroup(QList<SettingsContentPtr> items) : items(std::move(items)) {}
    QList<SettingsNode> nodes() const override;
    QWidget* makeView(const SettingsEnvironment& environment) const override;
    const QList<SettingsContentPtr> items;
};

// An ordinary widget among declarations: drawn, but no node.
class ViewWrapper final : public SettingsContent {
public:
    explicit ViewWrapper(ViewFactory content) : content(std::move(content)) {}
    QList<SettingsNode> nodes() const override { return {}; }
    QWidget* makeView(const SettingsEnvironment&) const override { return content ? content() : nullptr; }
    const ViewFactory content;
};

class EmptySettingsContent final : public SettingsContent {
public:
    QList<SettingsNode> nodes() const override { return {}; }
    QWidget* makeView(const SettingsEnvironment&) const override { return nullptr; }
};

// A group of settings: a page of its own (navigation) or a section in place (inline).
class SettingsGroup final : public SettingsContent {
public:
    // `content` is called once, here.
    static std::shared_ptr<SettingsGroup> make(const QString& title, SettingsGroupPresentation presentation,
                                               const std::optional<QString>& icon, const std::optional<QString>& footer,
                                               const std::function<SettingsContentPtr()>& content);
    // A copy with other search words; the identifier stays.
    std::shared_ptr<SettingsGroup> tags(const QStringList& tags) const;

    QList<SettingsNode> nodes() const override;
    QWidget* makeView(const SettingsEnvironment& environment) const override;

    QUuid id;
    QString title;
    std::optional<QString> icon;
    std::optional<QString> footer;
    QStringList tagList;
    SettingsGroupPresentation presentation = SettingsGroupPresentation::navigation;
    SettingsContentPtr content;
};

// One setting: a title and the widget that changes it.
class SettingsItem final : public SettingsContent {
public:
    static std::shared_ptr<SettingsItem> make(const QString& title, const std::optional<QString>& icon,
                                              const QStringList& tags, bool searchable, ViewFactory content);
    std::shared_ptr<SettingsItem> tags(const QStringList& tags) const;

    QList<SettingsNode> nodes() const override;
    QWidget* makeView(const SettingsEnvironment& environment) const override;

    QUuid id;
    QString title;
    std::optional<QString> icon;
    QStringList tagList;
    bool searchable = true;
    ViewFactory content;
};

// A pane whose content is an ordinary widget: a group node without children, always a page of its own,
// always drawn with the default style. Nothing inside it is searched.
class CustomSettingsGroup final : public SettingsContent {
public:
    static std::shared_ptr<CustomSettingsGroup> make(const QString& title, const std::optional<QString>& icon,
                                                     const QStringList& tags, ViewFactory content);
    std::shared_ptr<CustomSettingsGroup> tags(const QStringList& tags) const;

    QList<SettingsNode> nodes() const override;
    QWidget* makeView(const SettingsEnvironment& environment) const override;

    QUuid id;
    QString title;
    std::optional<QString> icon;
    QStringList tagList;
    ViewFactory content;
};

// A subtree drawn with another style.
class StyledSettingsContent final : public SettingsContent {
public:
    StyledSettingsContent(AnySettingsStyle style, SettingsContentPtr content)
        : style(std::move(style)), content(std::move(content)) {}
    QList<SettingsNode> nodes() const override { return content->nodes(); }
    QWidget* makeView(const SettingsEnvironment& environment) const override;
    const AnySettingsStyle style;
    const SettingsContentPtr content;
};

// Building declarations.
SettingsContentPtr contentGroup(std::initializer_list<SettingsContentPtr> items);
SettingsContentPtr contentGroup(QList<SettingsContentPtr> items);
SettingsContentPtr view(ViewFactory factory);
// The content when the condition holds, else nothing.
SettingsContentPtr when(bool condition, SettingsContentPtr content);
SettingsContentPtr either(bool condition, SettingsContentPtr whenTrue, SettingsContentPtr whenFalse);
// One declaration per element, in the collection's order.
template <typename Collection, typename Fn>
SettingsContentPtr forEach(const Collection& collection, Fn element)
{
    QList<SettingsContentPtr> items;
    for (const auto& value : collection)
        items.append(element(value));
    return contentGroup(std::move(items));
}
SettingsContentPtr settingsStyle(AnySettingsStyle style, SettingsContentPtr content);

// What draws a node's content, by identifier; builders are replaced by each `nodes()` and never removed.
using SettingsViewBuilder = std::function<QWidget*(const SettingsEnvironment& environment)>;
class SettingsNodeViewRegistry {
public:
    static SettingsNodeViewRegistry& shared();
    QHash<QUuid, SettingsViewBuilder> viewBuilders;
};

// A complete settings declaration.
class SettingsContainer {
public:
    virtual ~SettingsContainer() = default;
    virtual SettingsContentPtr content() const = 0;
};

// A group node as the style sees it, its content drawn from the registry (or "Content not available").
// Items are not groups: none, with a warning.
std::optional<SettingsGroupConfiguration> asGroupConfiguration(const SettingsNode& node,
                                                               const SettingsEnvironment& environment = {});

} // namespace settings
