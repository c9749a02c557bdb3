/*
 * Finds the settings groups that a query points to. A recursive walk compares the normalised query
 * with normalised titles and tags, numbering each node it visits and recording candidate results;
 * the same group can be recorded more than once. search then keeps one result per group, scores
 * each with relevance, and orders them by score, walk position and title.
 */
#include "settings/SettingsSearch.h"

#include <QSet>

#include <algorithm>

namespace settings {
namespace {

// Canonically equivalent texts compare equal once both are in the composed form.
QString composed(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

QString lowered(const QString& text)
{
    return composed(text).toLower();
}

// An empty text is found in nothing, so a query that normalises to nothing matches nothing.
bool contains(const QString& text, const QString& part)
{
    return !part.isEmpty() && text.contains(part);
}

bool anyTagContains(const SettingsNode& node, const QString& nq)
{
    return std::any_of(node.tags().begin(), node.tags().end(),
                       [&](const QString& tag) { return contains(DefaultSettingsSearch::normalised(tag), nq); });
}

bool matches(const SettingsNode& node, const QString& nq)
{
    return contains(DefaultSettingsSearch::normalised(node.title()), nq) || anyTagContains(node, nq);
}

bool hasGroupChild(const SettingsNode& group)
{
    return std::any_of(group.children().begin(), group.children().end(), [](const SettingsNode& n) { return n.isGroup(); });
}

struct Walk {
    QString nq;
    QList<SettingsSearchResult> results;
    // counter gives each visited node, items included, a walk position; children of a matching
    // group take one number in that loop and another when the walk reaches them.
    qint64 counter = 0;

    void add(const SettingsNode& group, const QList<SettingsNode>& items, bool navigation, qint64 index)
    {
        // Each result gets a new random UUID, so two results for the same group still have
        // distinct identifiers.
        results.append({QUuid::createUuid(), group, items, navigation, index});
    }

    void walk(const QList<SettingsNode>& nodes)
    {
        for (const SettingsNode& node : nodes) {
            const qint64 index = counter++;
            if (!node.isGroup())
                continue;
            const bool groupMatches = matches(node, nq);
            const bool navigation = node.presentation() == SettingsGroupPresentation::navigation;
            const QList<SettingsNode>& children = node.children();
            // A leaf group has children but no group among them; a group with no children falls
            // through to the branch below.
            if (!children.isEmpty() && !hasGroupChild(node)) {
                // A leaf group: listed with all its items when it or one of its searchable items matches.
                const bool itemMatches = std::any_of(children.begin(), children.end(), [&](const SettingsNode& item) {
                    return item.isSearchable() && matches(item, nq);
                });
                // An inline leaf group is never listed itself, even when it matches.
                if (navigation && (groupMatches || itemMatches))
                    add(node, children, false, index);
                continue;
            }
            if (groupMatches && navigation)
                add(node, {}, true, index);
            // A matching group, inline or not, also lists each navigation child group whether or
            // not that child matches: as a link when the child has group children, else as a
            // heading with all its items.
            if (groupMatches)
                for (const SettingsNode& child : children) {
                    const qint64 childIndex = counter++;
                    if (!child.isGroup() || child.presentation() != SettingsGroupPresentation::navigation)
                        continue;
                    if (hasGroupChild(child))
                        add(child, {}, true, childIndex);
                    else
                        add(child, child.children(), false, childIndex);
                }
            // The walk descends into every group, matching or not, so matches nested under
            // unmatched groups are still found.
            walk(children);
        }
    }
};

} // namespace

const AnySettingsSearch& AnySettingsSearch::defaultSearch()
{
    static const AnySettingsSearch search{DefaultSettingsSearch{}};
    return search;
}

QString DefaultSettingsSearch::normalised(const QString& text)
{
    QString result = lowered(text);
    // "Key-Bindings & More", for example, becomes "keybindingsmore".
    for (const QChar c : {QChar(u' '), QChar(u'&'), QChar(u'-'), QChar(u'_')})
        result.remove(c);
    return result;
}

int DefaultSettingsSearch::relevance(const SettingsNode& group, const QString& query)
{
    const QString q = lowered(query);
    const QString nq = normalised(query);
    const QString title = normalised(group.title());
    const QString lowerTitle = lowered(group.title());
    // Tiers are checked from strongest down and the first hit wins; query "wi fi" against title
    // "Wi-Fi" normalises both to "wifi" and scores 1000, while title "Wi-Fi Networks" scores 500.
    if (title == nq)
        return 1000;
    if (title.startsWith(nq))
        return 500;
    if (lowerTitle.startsWith(q))
        return 400;
    if (contains(title, nq))
        return 300;
    if (contains(lowerTitle, q))
        return 200;
    if (anyTagContains(group, nq))
        return 100;
    return 0;
}

QList<SettingsSearchResult> DefaultSettingsSearch::search(const QList<SettingsNode>& nodes, const QString& query) const
{
    Walk walk;
    walk.nq = normalised(query);
    walk.walk(nodes);

    // One result per group: the first found, unless a later one scores strictly higher.
    struct Scored {
        SettingsSearchResult result;
        int score;
    };
    QList<Scored> kept;
    QHash<QUuid, qsizetype> where;
    for (const SettingsSearchResult& result : walk.results) {
        // The score depends only on the group and the query, so when the walk recorded a group
        // twice, both copies score alike and the first one stays.
        const int score = relevance(result.group, query);
        const auto found = where.constFind(result.group.id());
        if (found == where.constEnd()) {
            where.insert(result.group.id(), kept.size());
            kept.append({result, score});
        } else if (score > kept[*found].score) {
            kept[*found] = {result, score};
        }
    }
    // Equal scores fall back to walk position, then to title comparison; stable_sort keeps the
    // existing order of any ties that remain.
    std::stable_sort(kept.begin(), kept.end(), [](const Scored& a, const Scored& b) {
        if (a.score != b.score)
            return a.score > b.score;
        if (a.result.orderIndex != b.result.orderIndex)
            return a.result.orderIndex < b.result.orderIndex;
        return a.result.group.title() < b.result.group.title();
    });
    QList<SettingsSearchResult> results;
    results.reserve(kept.size());
    for (const Scored& s : kept)
        results.append(s.result);
    return results;
}

} // namespace settings
