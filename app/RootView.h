#pragma once

#include "app/RootViewModel.h"
#include "core/Display.h"

#include <QHash>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class DisplayStore;
class QLabel;
class QMenu;
class QScrollArea;
class QScrollBar;
class QToolButton;
class QVBoxLayout;

namespace ui {
class EffectsView;
class KeyStateWatcher;
class SchemeWatcher;
enum class ScenePhase;
} // namespace ui

// What the popover shows and calls in components built elsewhere. Each is installed by its owner;
// until then a section is left out, a card is the panel's DisplayControl, and an action does nothing.
// Web pages and mail links open through ui::openURL.
struct PopoverHooks {
    std::function<QWidget*(QWidget* parent)> makePresetsSection;
    std::function<QWidget*(QWidget* parent)> makeGlobalControls;
    std::function<QWidget*(const DisplayPtr& display, int position, QWidget* parent)> makeDisplayCard;
    // Hands a card the new object a refresh made for its display.
    std::function<void(QWidget* card, const DisplayPtr& display)> rebindDisplayCard;
    // The settings window at a section (by its title), the settings window, and the older preferences window.
    std::function<void(const QString& section)> showSettingsSection;
    std::function<void()> showSettings;
    std::function<void()> showLegacyPreferences;
    std::function<void()> showSchedulesWindow;
    // The desktop's own display settings.
    std::function<void()> openDisplaySettings;
    std::function<void()> quit;
};

// The desktop's own display settings: the first settings program found; without one an alert says so.
void openDesktopDisplaySettings();

// The product's pages and support address.
namespace popover::links {
inline constexpr const char* guides = "https://lumivo.orvel.com/docs";
inline constexpr const char* troubleshooting = "https://lumivo.orvel.com/troubleshooting?ref=mac_app_menu";
inline constexpr const char* suggestFeature = "https://lumivo.orvel.com/feedback";
inline constexpr const char* support = "mailto:support@orvel.com";
} // namespace popover::links

// The content of the status item's panel: a header with the product name and the settings menu, the
// presets and the global toggles (each while the user keeps it shown), then one card per connected
// display, or a notice with a refresh button when there is none. Opening the panel refreshes the
// displays when they changed and sends the usage signal "show_popover". Given less height than it asks
// for, the header stays and what is below it scrolls.
class RootView : public QWidget {
    Q_OBJECT
public:
    static PopoverHooks& hooks();

    explicit RootView(DisplayStore& store, QWidget* parent = nullptr);
    ~RootView() override;

    // The rows as laid out now, top to bottom.
    QList<popover::RootItem> items() const { return m_items; }
    QWidget* cardFor(uint32_t displayID) const { return m_cards.value(displayID); }
    QToolButton* settingsButton() const { return m_settingsButton; }
    // The settings menu, built afresh from the settings.
    QMenu* settingsMenu();
    // Runs what choosing the settings menu's row `id` does.
    void runMenuAction(const QString& id);

    // The panel became the key window (active) or stopped being it.
    void scenePhaseChanged(ui::ScenePhase phase);

    // The whole content's size: the header over every section and card.
    QSize sizeHint() const override;
    // What lies below the header, and whether it is taller than the room it has.
    QScrollArea* scrollArea() const { return m_scroll; }
    bool scrolls() const;

private:
    struct Row {
        QPointer<QWidget> widget;
        DisplayPtr display; // cards
    };
    static QString keyFor(const popover::RootItem& item);

    void update();
    void applyScheme();
    QWidget* makeRow(const popover::RootItem& item, int position);
    QWidget* makeHeader();
    QWidget* makeNoDisplaysNotice();
    void rebuildMenu();

    DisplayStore& m_store;
    ui::EffectsView* m_background;
    QVBoxLayout* m_outer;
    QPointer<QWidget> m_header;
    QScrollArea* m_scroll;
    QWidget* m_body;
    QScrollBar* m_scrollBar;
    QVBoxLayout* m_rows;
    ui::SchemeWatcher* m_schemeWatcher;
    ui::KeyStateWatcher* m_keyState;
    QToolButton* m_settingsButton = nullptr;
    QMenu* m_menu = nullptr;
    QList<popover::RootItem> m_items;
    QList<uint32_t> m_shownIDs;
    QHash<QString, Row> m_rowWidgets;
    QHash<uint32_t, QPointer<QWidget>> m_cards;
    bool m_updateQueued = false;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void placeScrollBar();
};
