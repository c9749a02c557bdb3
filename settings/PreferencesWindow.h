#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QWidget>

class QCheckBox;

#include <functional>
#include <memory>

class QAction;
class QShowEvent;
class QStackedWidget;
class QToolBar;

namespace settings {

// A pane of the older preferences window. Each time it is shown it reads its settings into its
// controls again (viewDidAppear), so changes made elsewhere show.
class PreferencePane : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void viewDidAppear() {}

protected:
    void showEvent(QShowEvent* event) override;
};

// A checkbox of an older pane: a click prints `prefix` and "Enabled" or "Disabled", then does `clicked`.
QCheckBox* loggedCheckbox(const QString& text, const char* name, const char* prefix,
                          std::function<void(QCheckBox* box, bool on)> clicked, QWidget* parent);

// What the toolbar shows of a pane, and the size the pane asks (its width is fixed, its height the most).
struct PreferencePaneInfo {
    QString identifier;
    QString title; // localised
    QString symbol;
    QString symbolDescription; // localised
    QSize size;
};

// General, Presets and Keyboard Shortcuts, in the toolbar's order.
QList<PreferencePaneInfo> preferencePanes();

// The older preferences window: a toolbar of the panes (icon and title, one checked) over the pane shown.
// The window takes each pane's asked size; on a smaller screen the pane is as tall as the screen allows.
class PreferencesWindow : public QWidget {
    Q_OBJECT
public:
    struct Pane {
        PreferencePaneInfo info;
        PreferencePane* view;
    };
    explicit PreferencesWindow(const QList<Pane>& panes);

    // Shows the pane with that identifier; an unknown one changes nothing.
    void select(const QString& identifier);
    QString selectedIdentifier() const;
    QList<QAction*> toolbarActions() const { return m_actions; }
    QToolBar* toolbar() const { return m_toolbar; }
    PreferencePane* pane(const QString& identifier) const;

private:
    void fitToPane(int index);

    QToolBar* m_toolbar;
    QStackedWidget* m_stack;
    QList<Pane> m_panes;
    QList<QAction*> m_actions;
};

// Owns the older preferences window, used where the system is older than 14: made with its three panes
// on first use and kept, closing only hides it. The application keeps one manager for its whole life
// and ends it in its quit teardown; without one, nothing is shown.
class PreferencesManager {
public:
    using PaneFactory = std::function<PreferencePane*()>;
    struct PaneFactories {
        PaneFactory general;
        PaneFactory presets;
        PaneFactory keyboard;
    };
    // Installed by the panes' makers; a pane without one shows its title.
    static PaneFactories& paneFactories();

    PreferencesManager();
    ~PreferencesManager(); // deletes the window and its panes
    PreferencesManager(const PreferencesManager&) = delete;
    PreferencesManager& operator=(const PreferencesManager&) = delete;

    static PreferencesManager* shared();

    // The window, made with its panes on the first call; the same one afterwards.
    PreferencesWindow* preferencesWindowController();
    // Shows the window at the pane with that identifier, General when none is named.
    void show(const QString& identifier = QString());

private:
    std::unique_ptr<PreferencesWindow> m_window;
};

} // namespace settings
