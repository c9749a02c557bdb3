/*
 * Builds and shows the single window in which a preset is composed or edited, and names the
 * settings panes that help texts point to. Each open request first checks the system's major
 * version, sends a usage signal and, when no window is held, builds one whose content comes from
 * the installed content factory or is a blank widget. The content sits inside an effects
 * background that fills the window. The window is held through a guarded pointer, and an event
 * filter on it drops that pointer on close and deletes the window afterwards, so the next request
 * builds a fresh one.
 */
#include "platform/GuiApplication.h"

#include "presets/PresetWindows.h"

#include "core/DisplayStore.h"
#include "core/TelemetryStore.h"
#include "platform/DisplayFacts.h"
#include "platform/HiddenCharacters.h"
#include "ui/Animation.h"
#include "ui/DisplayText.h"
#include "ui/WindowEntrance.h"
#include "ui/EffectsView.h"
#include "ui/KeyboardFocus.h"
#include "ui/Scheme.h"

#include <QCloseEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace {

constexpr int macOSWithPresetWindows = 13;
// From here on the settings window takes the older preferences window's place.
constexpr int macOSWithSettingsWindow = 14;

QString locationText(const char* text)
{
    // Every location text is translated under the "SettingsLocation" context.
    return QCoreApplication::translate("SettingsLocation", text);
}

} // namespace

QString presetsSettingsLocation()
{
    // A major version of 14 or later gives the "Settings" wording; anything lower gives the older
    // "Preferences" wording.
    return platform::process::osMajorVersion() >= macOSWithSettingsWindow ? locationText("Lumivo Settings > Presets")
                                                                          : locationText("Lumivo Preferences > Presets");
}

QString presetShortcutsSettingsLocation()
{
    // From 14 on, shortcuts live in the same Presets pane, so this returns the same text as
    // presetsSettingsLocation; before that it names the separate Keyboard Shortcuts pane.
    return platform::process::osMajorVersion() >= macOSWithSettingsWindow
        ? locationText("Lumivo Settings > Presets")
        : locationText("Lumivo Preferences > Keyboard Shortcuts");
}

namespace {

} // namespace

PresetWindows& PresetWindows::shared()
{
    // Created on the first call and never deleted, so the reference stays valid for the life of
    // the process.
    static auto* windows = new PresetWindows;
    return *windows;
}

PresetWindows::ContentFactory& PresetWindows::contentFactory()
{
    // An empty std::function until the editor assigns one; the open calls test it and fall back to
    // a blank widget.
    static ContentFactory factory;
    return factory;
}

void PresetWindows::openPresetsWindow()
{
    // Below version 13 the call does nothing at all, not even the usage signal.
    if (platform::process::osMajorVersion() < macOSWithPresetWindows)
        return;
    TelemetryStore::shared().send(QStringLiteral("open_presets_v2"));
    // When a window is already held, neither its content nor its title is replaced: an edit
    // request while a new-preset window is open only brings that window forward.
    if (!m_window) {
        const QList<DisplayPtr> displays = DisplayStore::shared().connectedDisplays();
        // A std::nullopt preset together with the connected displays asks the factory for a
        // new-preset editor.
        QWidget* content = contentFactory() ? contentFactory()(std::nullopt, displays) : new QWidget;
        createWindow(QSize(740, 696), tr("Presets"), content);
    }
    showPresetsWindowAnimated();
}

void PresetWindows::openEditPresetWindow(const Preset& preset)
{
    if (platform::process::osMajorVersion() < macOSWithPresetWindows)
        return;
    TelemetryStore::shared().send(QStringLiteral("edit_presets_v2"));
    if (!m_window) {
        QWidget* content = contentFactory() ? contentFactory()(preset, {}) : new QWidget;
        // The name is spelled out and then isolated, so characters in it cannot hide or reorder
        // the rest of the title.
        createWindow(QSize(600, 620), tr("Edit Preset %1").arg(ui::isolatedName(platform::text::spelledOut(preset.name))), content);
    }
    showPresetsWindowAnimated();
}

void PresetWindows::createWindow(const QSize& contentSize, const QString& title, QWidget* content)
{
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("PresetsWindow"));
    // Deletion is left to eventFilter, which calls deleteLater on close.
    window->setAttribute(Qt::WA_DeleteOnClose, false); // released when we forget it, not by the close itself
    window->setWindowTitle(title);
    window->resize(contentSize);
    ui::followScheme(window);
    // One leaves the editor with Escape, without saving.
    ui::installWindowKeys(window, {.escapeCloses = true});
    window->setAutoFillBackground(false);

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* background = new ui::EffectsView(ui::Material::popover, window);
    background->setObjectName(QStringLiteral("PresetsWindowBackground"));
    auto* stack = new QVBoxLayout(background);
    stack->setContentsMargins(0, 0, 0, 0);
    // Reparenting to the background ties the content's lifetime to the window.
    content->setParent(background);
    stack->addWidget(content);
    layout->addWidget(background);

    // Without this filter a close would leave m_window pointing at a hidden window that every
    // later request would reuse.
    window->installEventFilter(this);
    m_window = window;
}

void PresetWindows::showPresetsWindowAnimated()
{
    // The size the user left it at; only the place is chosen anew.
    ui::presentWithEntrance(m_window);
}

bool PresetWindows::eventFilter(QObject* watched, QEvent* event)
{
    // Only the window currently held is handled; closes of other watched objects pass through
    // untouched.
    if (event->type() == QEvent::Close && watched == m_window.data()) {
        QWidget* window = m_window;
        m_window = nullptr;
        // Forgotten at once; released once the close has been handled.
        window->removeEventFilter(this);
        window->deleteLater();
    }
    // The close event is not consumed, so the window still closes normally.
    return QObject::eventFilter(watched, event);
}

#include "moc_PresetWindows.cpp"
