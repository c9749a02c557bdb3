#include "Snapshots.h"

#include "settings/PreferencesWindow.h"

namespace {

using namespace settings;

// The older preferences window at General, with whichever panes are installed.
snapshots::Snapshot preferencesWindow()
{
    auto manager = std::make_unique<PreferencesManager>();
    manager->show();
    QWidget* view = manager->preferencesWindowController();
    return {view, snapshots::keep(std::move(manager))};
}

} // namespace

LUMIVO_SNAPSHOT("preferences-window", preferencesWindow);
