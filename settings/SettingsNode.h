#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <cstdint>
#include <optional>

// The plain tree a settings declaration reports: what search walks and what the settings view lists.
// Nodes carry no views; their content is found through the view registry by identifier.
namespace settings {

// `inline_` is the presentation shown in place inside its parent (`inline` is taken by the language).
enum class SettingsGroupPresentation { navigation = 0, inline_ = 1 };

class SettingsNode {
public:
    static SettingsNode group(const QUuid& id, const QString& title, const std::optional<QString>& icon,
                              const QStringList& tags, SettingsGroupPresentation presentation,
                              const QList<SettingsNode>& children);
    static SettingsNode item(const QUuid& id, const QString& title, const std::optional<QString>& icon,
                             const QStringList& tags, bool searchable);

    const QUuid& id() const { return m_id; }
    const QString& title() const { return m_title; }
    const std::optional<QString>& icon() const { return m_icon; }
    const QStringList& tags() const { return m_tags; }
    // Absent for items.
    std::optional<SettingsGroupPresentation> presentation() const;
    // Empty for items.
    const QList<SettingsNode>& children() const { return m_children; }
    bool isGroup() const { return m_isGroup; }
    // Groups: when shown as a page of their own; items: their own flag.
    bool isSearchable() const;

    // A node is its identifier: no other field takes part.
    bool operator==(const SettingsNode& other) const { return m_id == other.m_id; }

private:
    SettingsNode() = default;

    QUuid m_id;
    QString m_title;
    std::optional<QString> m_icon;
    QStringList m_tags;
    bool m_isGroup = false;
    SettingsGroupPresentation m_presentation = SettingsGroupPresentation::navigation;
    QList<SettingsNode> m_children;
    bool m_searchable = false;
};

size_t qHash(const SettingsNode& node, size_t seed = 0);

// Node identifiers: a keyed 64-bit hash of what declares a node, laid out as the first eight bytes of
// a UUID (big-endian), the other eight zero. The key is drawn at random once per process, so an
// identifier is stable within a run and never worth storing.
namespace identifiers {

using Key = std::array<uint64_t, 2>;

Key key();
// Replaces the process's key (tests); none draws a new random one.
void setKeyForTesting(const std::optional<Key>& key);

QUuid groupID(const QString& title, const std::optional<QString>& icon, SettingsGroupPresentation presentation);
QUuid itemID(const QString& title, const std::optional<QString>& icon);
QUuid customGroupID(const QString& title, const std::optional<QString>& icon);

} // namespace identifiers

} // namespace settings
