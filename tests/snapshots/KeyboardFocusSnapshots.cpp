// Controls as the keyboard reaches them: the focus ring in the accent, on plain and on lit controls.
#include "platform/GuiApplication.h"

#include "Snapshots.h"

#include "app/FloatingPanel.h"
#include "app/GlobalControlsView.h"
#include "app/Popover.h"
#include "app/PopoverSections.h"
#include "app/PresetsSection.h"
#include "app/RootView.h"
#include "app/StatusItem.h"
#include "core/DisplayStore.h"
#include "onboarding/DiscoveryPage.h"
#include "onboarding/OnboardingPages.h"
#include "onboarding/OnboardingWindow.h"
#include "panel/DisplayControl.h"
#include "presets/PresetStore.h"
#include "settings/SettingsStyles.h"
#include "settings/SettingsWindow.h"
#include "ui/Switch.h"

#include <QToolButton>

namespace {

// The comma expression runs installPopoverSections once during static initialisation, before any
// snapshot here builds a popover; the bool only carries the call.
const bool popoverSectionsInstalled = (installPopoverSections(), true);

// The focus as Tab brings it: the window active, the ring shown.
void focusAsByTab(QWidget* control)
{
    // A null control leaves focus alone and the snapshot is taken as it is.
    if (!control)
        return;
    QWidget* window = control->window();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    // Marks the focus change as keyboard-driven so the ring is drawn.
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    // Focused already when its window came up, it comes again as Tab brings it.
    control->clearFocus();
    control->setFocus(Qt::TabFocusReason);
}

snapshots::Snapshot popoverFocused(const std::function<QWidget*(QWidget* panel)>& control)
{
    // Three presets are added only when none are stored or loading fails; stored presets stay as
    // they are. The preset snapshot needs at least two.
    if (const auto stored = PresetStore::shared().loadPresets(); !stored || stored->empty())
        for (const char* name : {"Night", "Day", "Movie & Games"}) {
            Preset preset;
            preset.name = QString::fromUtf8(name);
            PresetStore::shared().addPreset(preset);
        }
    std::unique_ptr<StatusItem> item = makeMenuBarExtra(DisplayStore::shared());
    // Fixes the pointer position the panel opens against, so the panel lands in the same place
    // each run.
    item->setPointerProvider([] { return QPoint(400, 0); });
    item->toggleWindow();
    FloatingPanel* panel = item->panel();
    // Pending events run so the panel builds its sections before the control is looked up in it.
    QCoreApplication::processEvents();
    focusAsByTab(control(panel));
    // The panel is captured; holding the status item keeps it alive.
    return {panel, snapshots::keep(std::move(item))};
}

DisplayControl* cardNamed(QWidget* panel, const QString& name)
{
    // The first card whose display has this name; null when no card matches.
    for (DisplayControl* c : panel->findChildren<DisplayControl*>())
        if (c->display() && c->display()->name() == name)
            return c;
    return nullptr;
}

snapshots::Snapshot settingsWindowFocused(const QString& query, const std::function<QWidget*(settings::SettingsWindow*)>& control)
{
    snapshots::Snapshot snapshot = snapshots::settingsWindowAt(QStringLiteral("General"), {}, query);
    // When the view is not a SettingsWindow the cast gives null and nothing is focused.
    if (auto* window = qobject_cast<settings::SettingsWindow*>(snapshot.view))
        focusAsByTab(control(window));
    return snapshot;
}

snapshots::Snapshot onboardingFocused(onboarding::OnboardingStep step, const std::function<QWidget*(QWidget* page)>& control)
{
    auto window = std::make_unique<onboarding::OnboardingWindow>([] {});
    window->content()->showStep(step);
    window->show();
    focusAsByTab(control(window->content()->page()));
    QWidget* view = window.get();
    return {view, snapshots::keep(std::move(window))};
}

} // namespace

LUMIVO_SNAPSHOT("focus-popover-preset", [] {
    return popoverFocused([](QWidget* panel) -> QWidget* {
        auto* section = panel->findChild<PresetsContainerView*>();
        // The second preset button, index 1; with fewer than two there is nothing to focus.
        return section && section->presetButtons().size() > 1 ? section->presetButtons()[1] : nullptr;
    });
});
LUMIVO_SNAPSHOT("focus-popover-settings-button", [] {
    return popoverFocused([](QWidget* panel) -> QWidget* {
        auto* root = panel->findChild<RootView*>();
        return root ? root->settingsButton() : nullptr;
    });
});
LUMIVO_SNAPSHOT("focus-popover-toggle-on", [] {
    return popoverFocused([](QWidget* panel) -> QWidget* {
        for (GlobalToggleButton* toggle : panel->findChildren<GlobalToggleButton*>())
            if (toggle->isOn())
                return toggle;
        return nullptr;
    });
});
LUMIVO_SNAPSHOT("focus-popover-slider", [] {
    return popoverFocused([](QWidget* panel) -> QWidget* {
        // Null when no display by this name is in the popover, leaving focus as it was.
        DisplayControl* dell = cardNamed(panel, QStringLiteral("DELL U2720Q"));
        return dell ? dell->slider(SliderRowKind::contrast) : nullptr;
    });
});
LUMIVO_SNAPSHOT("focus-popover-card-button", [] {
    return popoverFocused([](QWidget* panel) -> QWidget* {
        DisplayControl* dell = cardNamed(panel, QStringLiteral("DELL U2720Q"));
        return dell ? dell->button(DisplayControlButtonType::inputSelection) : nullptr;
    });
});
LUMIVO_SNAPSHOT("focus-settings-sidebar", [] {
    return settingsWindowFocused({}, [](settings::SettingsWindow* window) -> QWidget* {
        return window->sidebar() ? window->sidebar()->sidebar()->rowsFocusWidget() : nullptr;
    });
});
LUMIVO_SNAPSHOT("focus-settings-search-result", [] {
    // The query "s" turns the sidebar into search results before its rows take focus.
    return settingsWindowFocused(QStringLiteral("s"), [](settings::SettingsWindow* window) -> QWidget* {
        return window->sidebar() ? window->sidebar()->sidebar()->rowsFocusWidget() : nullptr;
    });
});
LUMIVO_SNAPSHOT("focus-settings-switch", [] {
    return settingsWindowFocused({}, [](settings::SettingsWindow* window) -> QWidget* {
        const QList<ui::Switch*> switches = window->findChildren<ui::Switch*>();
        // The first switch that is both on and visible, so the ring shows on a lit control.
        for (ui::Switch* s : switches)
            if (s->isChecked() && s->isVisible())
                return s;
        return nullptr;
    });
});
LUMIVO_SNAPSHOT("focus-onboarding-button", [] {
    return onboardingFocused(onboarding::OnboardingStep::disclaimer, [](QWidget* page) -> QWidget* {
        auto* disclaimer = qobject_cast<onboarding::DisclaimerPage*>(page);
        return disclaimer ? disclaimer->agreeButton() : nullptr;
    });
});
LUMIVO_SNAPSHOT("focus-onboarding-tile", [] {
    return onboardingFocused(onboarding::OnboardingStep::discovery, [](QWidget* page) -> QWidget* {
        auto* discovery = qobject_cast<onboarding::DiscoveryPage*>(page);
        if (!discovery)
            return nullptr;
        // Friend-or-colleague is selected first, so the ring lands on an unselected tile beside a
        // selected one.
        discovery->select(onboarding::DiscoverySource::friendOrColleague);
        return discovery->tile(onboarding::DiscoverySource::reddit);
    });
});
