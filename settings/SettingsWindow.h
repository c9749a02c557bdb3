#pragma once

#include "settings/SettingsContent.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class QCloseEvent;

namespace settings {

class SettingsView;
class SidebarContainer;

// The application's settings: eight panes, each a custom group without tags.
class LumivoSettings final : public SettingsContainer {
public:
    struct Pane {
        QString title; // localised; also what selects the pane
        QString symbol;
        ViewFactory content;
    };
    static QList<Pane> panes();
    SettingsContentPtr content() const override;
};

// A pane whose own content has not been built yet: its title.
QWidget* paneTitlePlaceholder(const QString& title);

// The Schedules pane: the schedules view over the shared stores, made by the factory its maker installs.
class SchedulesSettingsView {
public:
    using Factory = std::function<QWidget*()>;
    // Until one is installed the pane shows its title.
    static Factory& contentFactory();
    static QWidget* make();
};

// The About pane: the application's icon, name, tagline and version, and a link to the guide.
class AboutSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit AboutSettingsView(QWidget* parent = nullptr);
    // The application's version; empty when it has none.
    static QString versionText();
    static QUrl guideAddress();
};

// "Lumivo Settings": 1000 × 650, not resizable, over the desktop's own title bar.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 1000;
    static constexpr int height = 650;

    SettingsWindow();
    SettingsView* settingsView() const { return m_view; }
    SidebarContainer* sidebar() const;

Q_SIGNALS:
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Tab goes as the window reads: the search field, the panes, then the pane shown.
    bool focusNextPrevChild(bool next) override;

private:
    SettingsView* m_view;
};

class NewSettingsWindowController;

// Owns the settings window's controller. The application keeps one for its whole life and ends it in its
// quit teardown; without one, nothing is shown.
class SettingsWindows {
public:
    SettingsWindows();
    ~SettingsWindows(); // deletes the controllers and their windows
    SettingsWindows(const SettingsWindows&) = delete;
    SettingsWindows& operator=(const SettingsWindows&) = delete;

    static SettingsWindows* current();

    QPointer<NewSettingsWindowController> controller;
    // Controllers whose windows closed, waiting to be released.
    QList<QPointer<NewSettingsWindowController>> released;
};

// The one settings window: made on demand, shown again while it is on screen, dropped when it closes,
// so that closing discards the pane, the query and the pages shown.
class NewSettingsWindowController : public QObject {
    Q_OBJECT
public:
    static void showShared();
    // Shows the window, then 0.1 s later selects the pane titled `title`.
    static void showSection(const QString& title);
    static NewSettingsWindowController* shared();

    NewSettingsWindowController();
    ~NewSettingsWindowController() override;

    SettingsWindow* window() const { return m_window.get(); }
    // The entrance: centred on the screen's free area, rising 100 points as it fades in.
    void show();

private:
    void windowWillClose();

    std::unique_ptr<SettingsWindow> m_window;
};

} // namespace settings
