/*
 * Opens the settings window at a chosen pane for snapshots, optionally with a search query typed,
 * and shows a fixture container in single-column style. settingsWindowAt is the shared entry point
 * used by the other snapshot files. It installs the Schedules pane's content factory, then puts
 * the caller's resources and a SettingsWindow into one heap object handed to snapshots::keep. Both
 * therefore live until the snapshot is taken, and the window is destroyed before the resources.
 * Resources can be any shared pointer, including one whose deleter undoes a change to the machine,
 * as untrustedMediaKeys does.
 */
#include "Snapshots.h"

#include "editors/SchedulesView.h"
#include "presets/PresetStore.h"
#include "presets/ScheduleStore.h"

#include "platform/sim/SimKeyEvents.h"
#include "platform/sim/SimMachine.h"
#include "settings/SettingsContent.h"
#include "settings/SettingsStyles.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWidgets.h"
#include "settings/SettingsWindow.h"
#include "ui/Scheme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>

using namespace settings;

snapshots::Snapshot snapshots::settingsWindowAt(const QString& pane, std::shared_ptr<void> resources, const QString& query)
{
    // The application installs the schedules view as the Schedules pane's content.
    SchedulesSettingsView::contentFactory() = [] {
        return new SchedulesView(ScheduleStore::shared(), PresetStore::shared());
    };
    // Holds what the caller passes, such as recorded bindings or a pointer whose deleter restores
    // state, for as long as the window built over it.
    struct Held {
        std::shared_ptr<void> resources;
        SettingsWindow window; // declared last, so it goes first
    };
    auto held = std::make_unique<Held>();
    held->resources = std::move(resources);
    // The window is shown before the pane is selected. The query is typed only when non-empty, so
    // the search field stays blank otherwise.
    held->window.show();
    held->window.sidebar()->select(pane);
    if (!query.isEmpty())
        held->window.sidebar()->searchField()->setText(query);
    QWidget* view = &held->window;
    return {view, snapshots::keep(std::move(held))};
}

namespace {

// A window with no resources of its own.
snapshots::Snapshot settingsWindow(const QString& pane, const QString& query = QString())
{
    return snapshots::settingsWindowAt(pane, nullptr, query);
}

// The General pane shown, "pre" typed, and the result "Presets" opened (twice, as an impatient user would).
snapshots::Snapshot searchResultOpened()
{
    snapshots::Snapshot snapshot = settingsWindow(QStringLiteral("General"), QStringLiteral("pre"));
    // settingsWindowAt always returns its SettingsWindow as the view, so the cast holds.
    auto* window = static_cast<SettingsWindow*>(snapshot.view);
    // If the results content or the NavigationResult row is missing, nothing is activated and the
    // snapshot shows the search as typed.
    if (QWidget* results = window->sidebar()->sidebar()->content())
        if (auto* result = results->findChild<LinkRow*>(QStringLiteral("NavigationResult"))) {
            result->activate();
            result->activate();
        }
    return snapshot;
}

// Fixed settings content of four groups. Two navigation groups have one item each. Two inline
// groups follow: Menu Bar, with a description and two checkboxes, and Updates, with one combo box.
// Each item's widget comes from its own lambda.
class Fixture final : public SettingsContainer {
public:
    SettingsContentPtr content() const override
    {
        using P = SettingsGroupPresentation;
        return contentGroup({
            SettingsGroup::make(QStringLiteral("Displays"), P::navigation, QStringLiteral("display"), std::nullopt, [] {
                return SettingsItem::make(QStringLiteral("Brightness"), std::nullopt, {}, true, [] { return new QSlider(Qt::Horizontal); });
            }),
            SettingsGroup::make(QStringLiteral("Keyboard"), P::navigation, QStringLiteral("keyboard"), std::nullopt, [] {
                return SettingsItem::make(QStringLiteral("Capture keys"), std::nullopt, {}, true,
                                          [] { return new QCheckBox(QStringLiteral("Capture brightness keys")); });
            }),
            SettingsGroup::make(QStringLiteral("Menu Bar"), P::inline_, std::nullopt,
                                QStringLiteral("What the menu-bar panel shows above the displays."), [] {
                                    return contentGroup({
                                        SettingsItem::make(QStringLiteral("Presets"), std::nullopt, {}, true,
                                                           [] { return new QCheckBox(QStringLiteral("Show presets")); }),
                                        SettingsItem::make(QStringLiteral("Controls"), std::nullopt, {}, true,
                                                           [] { return new QCheckBox(QStringLiteral("Show global controls")); }),
                                    });
                                }),
            SettingsGroup::make(QStringLiteral("Updates"), P::inline_, QStringLiteral("arrow.clockwise"), std::nullopt, [] {
                // The combo box offers two entries, and the first one is current after addItems.
                return SettingsItem::make(QStringLiteral("Channel"), std::nullopt, {}, true, [] {
                    auto* box = new QComboBox;
                    box->addItems({QStringLiteral("Stable"), QStringLiteral("Beta")});
                    return box;
                });
            }),
        });
    }
};

// The keys pane while the machine has not granted the Accessibility permission.
snapshots::Snapshot untrustedMediaKeys()
{
    // Set before the window opens, so the keys pane is built while the machine is not trusted.
    auto& keys = platform::sim::SimMachine::current().keyEvents();
    keys.setTrusted(false);
    // Trusted again once the window has gone.
    return snapshots::settingsWindowAt(QStringLiteral("Brightness & Volume Keys"),
                                       std::shared_ptr<void>(nullptr, [&keys](void*) { keys.setTrusted(true); }));
}

// A SettingsView built directly over the fixture with the single-column style and the current
// colour scheme's palette, rather than inside a SettingsWindow; it is fixed at 440 by 520.
snapshots::Snapshot singleColumn()
{
    SettingsEnvironment environment;
    environment.style = std::make_shared<SingleColumnSettingsStyle>();
    auto view = std::make_unique<SettingsView>(std::make_shared<Fixture>(), environment);
    view->setWindowTitle(QStringLiteral("Settings"));
    view->setPalette(ui::qtPalette(ui::currentColorScheme()));
    view->setAutoFillBackground(true);
    view->resize(440, 520);
    // The view is shown before being kept, so the snapshot captures it laid out at its set size.
    view->show();
    QWidget* shown = view.get();
    return {shown, snapshots::keep(std::move(view))};
}

} // namespace

LUMIVO_SNAPSHOT("settings-about", [] { return settingsWindow(QStringLiteral("About")); });
LUMIVO_SNAPSHOT("settings-schedules", [] { return settingsWindow(QStringLiteral("Schedules")); });
LUMIVO_SNAPSHOT("settings-general", [] { return settingsWindow(QStringLiteral("General")); });
LUMIVO_SNAPSHOT("settings-media-keys", [] { return settingsWindow(QStringLiteral("Brightness & Volume Keys")); });
LUMIVO_SNAPSHOT("settings-media-keys-untrusted", untrustedMediaKeys);
// A one-letter query, "s", so the sidebar lists several matches.
LUMIVO_SNAPSHOT("settings-search", [] { return settingsWindow(QStringLiteral("General"), QStringLiteral("s")); });
LUMIVO_SNAPSHOT("settings-search-result", searchResultOpened);
// A query that matches nothing, for the empty results state.
LUMIVO_SNAPSHOT("settings-no-results", [] { return settingsWindow(QStringLiteral("General"), QStringLiteral("Bluetooth")); });
LUMIVO_SNAPSHOT("settings-single-column", singleColumn);
