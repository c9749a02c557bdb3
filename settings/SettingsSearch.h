#pragma once

#include "settings/SettingsNode.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>

namespace settings {

// One group a query found: a link to its page, or its heading with `matchedItems` listed below it.
struct SettingsSearchResult {
    QUuid id; // fresh for every result
    SettingsNode group;
    QList<SettingsNode> matchedItems;
    bool isNavigation = true;
    qint64 orderIndex = 0; // the group's place in the walk
};

// What a query finds among the top-level nodes, in display order. `query` is the text as typed.
class SettingsSearch {
public:
    virtual ~SettingsSearch() = default;
    virtual QList<SettingsSearchResult> search(const QList<SettingsNode>& nodes, const QString& query) const = 0;
};

// A search strategy of any kind, as a value.
struct AnySettingsSearch {
    using Function = std::function<QList<SettingsSearchResult>(const QList<SettingsNode>&, const QString&)>;

    AnySettingsSearch() = default;
    template <typename S>
    explicit AnySettingsSearch(S strategy)
        : _search([strategy = std::move(strategy)](const QList<SettingsNode>& nodes, const QString& query) {
            return strategy.search(nodes, query);
        })
    {
    }

    // The default strategy; made once.
    static const AnySettingsSearch& defaultSearch();

    Function _search;
};

// Matches titles and tags after normalising them, one result per group, most relevant first.
class DefaultSettingsSearch final : public SettingsSearch {
public:
    QList<SettingsSearchResult> search(const QList<SettingsNode>& nodes, const QString& query) const override;

    // Lower-cased, with spaces, "&", "-" and "_" taken out (other white space and punctuation stay).
    static QString normalised(const QString& text);
    // 1000 (title equals the query) down to 0, from the group's own title and tags only.
    static int relevance(const SettingsNode& group, const QString& query);
};

} // namespace settings
