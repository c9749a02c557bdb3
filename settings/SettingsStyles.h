#pragma once

#include "settings/SettingsStyle.h"
#include "settings/SettingsWidgets.h"

#include <QMetaObject>

#include <optional>

class QLineEdit;
class QSplitter;

// The two looks of a settings surface.
namespace settings {

// The name of the notification that selects a pane of an open settings surface by its title.
inline const QString selectSettingsTab = QStringLiteral("com.lumivo.selectSettingsTab");

// A list of panes beside the selected pane.
class SidebarSettingsStyle final : public SettingsStyle {
public:
    explicit SidebarSettingsStyle(std::optional<double> sidebarWidth = std::nullopt, bool selectFirstGroupByDefault = false)
        : sidebarWidth(sidebarWidth), selectFirstGroupByDefault(selectFirstGroupByDefault) {}

    SettingsContainerView* makeContainer(const SettingsContainerConfiguration& configuration) const override;
    QWidget* makeGroup(const SettingsGroupConfiguration& configuration) const override;
    QWidget* makeItem(const SettingsItemConfiguration& configuration) const override;

    std::optional<double> sidebarWidth;
    bool selectFirstGroupByDefault;
};

// The sidebar style's surface: a splitter with the pane list (and search field) on the left and a
// navigation stack showing the selected pane on the right. While on screen it follows
// "com.lumivo.selectSettingsTab" notifications whose object is a text.
class SidebarContainer final : public SettingsContainerView, public SettingsNavigationHost {
    Q_OBJECT
public:
    SidebarContainer(const SettingsContainerConfiguration& configuration, std::optional<double> sidebarWidth,
                     bool selectFirstGroupByDefault, QWidget* parent = nullptr);

    void setConfiguration(const SettingsContainerConfiguration& configuration) override;
    void pushValue(const SettingsGroupConfiguration& configuration) override;
    void showGroup(const SettingsGroupConfiguration& configuration) override;

    const std::optional<QString>& selectedTitle() const { return m_selectedTitle; }
    // The title of the pane the detail column shows: the selection, or a group a result put on top.
    std::optional<QString> shownTitle() const;
    void select(const std::optional<QString>& title);

    QLineEdit* searchField() const { return m_searchField; }
    ListView* sidebar() const { return m_sidebar; }
    NavigationStack* detail() const { return m_detail; }
    QSplitter* splitter() const { return m_splitter; }
    // The selectable rows the sidebar lists now, in order.
    QList<SelectableRow*> rows() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void relist();
    void showSelection();
    void markSelectedRow();
    bool selectionAvailable() const;

    SettingsContainerConfiguration m_configuration;
    const bool m_selectFirstGroupByDefault;
    std::optional<QString> m_selectedTitle;
    bool m_rootShowsSelection = false;
    QSplitter* m_splitter;
    ListView* m_sidebar;
    QLineEdit* m_searchField = nullptr;
    NavigationStack* m_detail;
    QMetaObject::Connection m_notification;
};

// One list in a navigation stack: groups are links that push their page, inline groups are sections.
class SingleColumnSettingsStyle final : public SettingsStyle {
public:
    SettingsContainerView* makeContainer(const SettingsContainerConfiguration& configuration) const override;
    QWidget* makeGroup(const SettingsGroupConfiguration& configuration) const override;
    QWidget* makeItem(const SettingsItemConfiguration& configuration) const override;
};

class SingleColumnContainer final : public SettingsContainerView, public SettingsNavigationHost {
    Q_OBJECT
public:
    explicit SingleColumnContainer(const SettingsContainerConfiguration& configuration, QWidget* parent = nullptr);

    void setConfiguration(const SettingsContainerConfiguration& configuration) override;
    void pushValue(const SettingsGroupConfiguration& configuration) override;
    void showGroup(const SettingsGroupConfiguration& configuration) override;

    QLineEdit* searchField() const { return m_searchField; }
    NavigationStack* stack() const { return m_stack; }
    ListView* list() const { return m_list; }

private:
    SettingsContainerConfiguration m_configuration;
    NavigationStack* m_stack;
    ListView* m_list;
    QLineEdit* m_searchField = nullptr;
};

// A search field bound to `text`: "Search settings", with a clear button.
QLineEdit* makeSearchField(const Binding<QString>& text, QWidget* parent = nullptr);

} // namespace settings
