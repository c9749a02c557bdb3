#pragma once

#include "settings/SettingsNode.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

// How settings look: a style turns three configurations into widgets. A configuration's content is a
// factory, so each place that shows it (a sidebar's detail column, a search result's page) makes its own copy.
namespace settings {

using ViewFactory = std::function<QWidget*()>;

// Reads and writes a value owned elsewhere (the settings view's query and navigation path).
template <typename T>
struct Binding {
    std::function<T()> get;
    std::function<void(const T&)> set;
};

struct SettingsGroupConfiguration {
    QString title;
    std::optional<QString> icon;
    std::optional<QString> footer;
    SettingsGroupPresentation presentation = SettingsGroupPresentation::navigation;
    ViewFactory content;
    QList<SettingsNode> children;

    // Title and icon only: two groups alike in both are one page on a navigation path.
    bool operator==(const SettingsGroupConfiguration& other) const
    {
        return title == other.title && icon == other.icon;
    }
};

size_t qHash(const SettingsGroupConfiguration& configuration, size_t seed = 0);

struct SettingsItemConfiguration {
    QString title;
    std::optional<QString> icon;
    ViewFactory content;
};

using NavigationPath = QList<SettingsGroupConfiguration>;

struct SettingsContainerConfiguration {
    QString title;
    ViewFactory content; // the rows to list
    std::optional<Binding<QString>> searchText; // none: no search field
    Binding<NavigationPath> navigationPath;
    std::optional<SettingsGroupConfiguration> firstGroupConfiguration;
    QHash<QString, SettingsGroupConfiguration> groupConfigurations; // by title
};

// The widget a style makes for the whole surface. It is made once per settings view and handed every
// later configuration, so whatever it holds (a selection, an open page) survives a new query.
class SettingsContainerView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void setConfiguration(const SettingsContainerConfiguration& configuration) = 0;
};

class SettingsStyle {
public:
    virtual ~SettingsStyle() = default;
    virtual SettingsContainerView* makeContainer(const SettingsContainerConfiguration& configuration) const = 0;
    // None draws nothing.
    virtual QWidget* makeGroup(const SettingsGroupConfiguration& configuration) const = 0;
    virtual QWidget* makeItem(const SettingsItemConfiguration& configuration) const = 0;
};

using AnySettingsStyle = std::shared_ptr<const SettingsStyle>;

// The sidebar style without a set width and without selecting a pane by itself; made once.
const AnySettingsStyle& defaultSettingsStyle();

// The symbol and the title (verbatim), or the title alone.
QWidget* settingsLabel(const QString& title, const std::optional<QString>& icon, QWidget* parent = nullptr);

} // namespace settings
