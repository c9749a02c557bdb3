#pragma once

#include "settings/SettingsContent.h"

#include <QWidget>

#include <memory>

// The root of a settings surface: it owns the query and the navigation path, lists the declaration (or
// what the query found) and hands everything to the style's container, which it makes once.
namespace settings {

class SettingsView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(std::shared_ptr<const SettingsContainer> container, SettingsEnvironment environment = {},
                          QWidget* parent = nullptr);

    const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    const NavigationPath& navigationPath() const { return m_navigationPath; }
    void setNavigationPath(const NavigationPath& path);

    // What the style is handed now.
    SettingsContainerConfiguration configuration();
    SettingsContainerView* containerView() const { return m_containerView; }

private:
    void redraw();

    std::shared_ptr<const SettingsContainer> m_container;
    SettingsEnvironment m_environment;
    QString m_searchText;
    NavigationPath m_navigationPath;
    SettingsContainerView* m_containerView = nullptr;
};

// One search result: a link to the group's page, or the group's heading over its matched items.
// None for a result whose group is an item.
QWidget* searchResultSection(const SettingsSearchResult& result, const SettingsEnvironment& environment);

} // namespace settings
