#pragma once

#include "input/KeyboardShortcuts.h"

#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

struct DisplayPreference;

// The snapshot program renders every registered view offscreen, once light and once dark, to
// NAME.png and NAME-dark.png. Register a view with one line in any source file of this folder:
//
//     LUMIVO_SNAPSHOT("popover", [] { return snapshots::showInPanel(...); });
//
// The factory runs with animations off, the embedded machine (or LUMIVO_MACHINE) discovered into the
// shared display store, and the scheme being rendered already in force. It returns the window to
// render, open as a person would see it, with whatever must outlive the rendering.
namespace snapshots {

struct Snapshot {
    QWidget* view = nullptr;          // the window (or popup) to render
    std::shared_ptr<void> keepAlive;  // owns the view and what it needs; released after rendering
};

using Factory = std::function<Snapshot()>;

// The desktop the views are rendered on, in points: windows and the panel meet its limits.
inline constexpr QSize screenSize{1920, 1080};

struct Registration {
    const char* name;
    Factory factory;
};

std::vector<Registration>& registry();

struct Registrar {
    Registrar(const char* name, Factory factory) { registry().push_back({name, std::move(factory)}); }
};

// Replaces the stored presets with these, in order: a name and whether it is an older quick preset (the
// others are editor-made, with no display rows).
void storeOnlyPresets(const std::vector<std::pair<const char*, bool>>& presets);

// The settings window at `pane`, with `query` typed into its search field. `resources` outlive the window
// (it goes first).
Snapshot settingsWindowAt(const QString& pane, std::shared_ptr<void> resources = {}, const QString& query = {});

// Binds these shortcuts on the shared registry while it lives, and removes those it bound when it goes, so
// no other view shows them. Made for settingsWindowAt's `resources`.
struct RecordedBindings {
    explicit RecordedBindings(const std::vector<std::pair<QString, KeyboardShortcuts::Shortcut>>& bindings);
    ~RecordedBindings();
    RecordedBindings(const RecordedBindings&) = delete;
    RecordedBindings& operator=(const RecordedBindings&) = delete;

    std::vector<QString> names;
};

// Switches the connected display of that name out of DDC control (its preference's control mode set to
// software) while it lives, and puts its record back as it was when it goes. Nothing when there is none.
struct DisplayOutOfDDC {
    explicit DisplayOutOfDDC(const QString& displayName);
    ~DisplayOutOfDDC();
    DisplayOutOfDDC(const DisplayOutOfDDC&) = delete;
    DisplayOutOfDDC& operator=(const DisplayOutOfDDC&) = delete;

    std::shared_ptr<::DisplayPreference> original;
    QString displayKey; // its shortcut names' start; empty when there is no such display
};

// Takes ownership of any object for Snapshot::keepAlive.
template <typename T>
std::shared_ptr<void> keep(std::unique_ptr<T> object)
{
    return std::shared_ptr<void>(object.release(), [](void* p) { delete static_cast<T*>(p); });
}

} // namespace snapshots

#define LUMIVO_SNAPSHOT_JOIN2(a, b) a##b
#define LUMIVO_SNAPSHOT_JOIN(a, b) LUMIVO_SNAPSHOT_JOIN2(a, b)
#define LUMIVO_SNAPSHOT(name, factory) \
    static const snapshots::Registrar LUMIVO_SNAPSHOT_JOIN(lumivoSnapshot, __COUNTER__)(name, factory)
