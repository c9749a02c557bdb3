#pragma once

#include "core/Display.h"
#include "core/DisplayTypes.h"
#include "input/KeyboardShortcuts.h"
#include "input/MediaKeyTap.h"
#include "platform/Clock.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <set>
#include <vector>

// The one owner of keyboard input that arrives outside Lumivo's windows: the names of the global,
// preset and input-source shortcuts and their handlers, and the media-key tap the key settings ask
// for. Every key ends at the display store. Main thread only.
class KeyboardManager : public MediaKeyTapDelegate {
    Q_OBJECT
public:
    // Listening restarts this long after the Accessibility permission changed.
    static constexpr std::chrono::milliseconds trustRestartDelay{500};

    static KeyboardManager& shared();
    // Installs another manager as the shared one (nullptr restores the default). For tests.
    static void setSharedForTesting(KeyboardManager* manager);

    explicit KeyboardManager(KeyboardShortcuts::Registry& registry = KeyboardShortcuts::Registry::shared(),
                             QObject* parent = nullptr);
    ~KeyboardManager() override;

    // The seven global names: decreaseBrightness, increaseBrightness, decreaseContrast, increaseContrast,
    // decreaseVolume, increaseVolume, mute.
    static const std::vector<KeyboardShortcuts::Name>& globalNames();
    static KeyboardShortcuts::Name presetShortcutName(const QString& presetName);
    // The display's UUID text, else its identifier in decimal.
    static QString displayKey(const Display& display);
    // The display key, "_input_", and the source's input value in decimal.
    static QString inputSourceShortcutName(DisplayInputSource source, const Display& display);
    // What the two names above were made from: the preset's name; the display key and the input value.
    static std::optional<QString> presetNameOf(const QString& shortcutName);
    static std::optional<std::pair<QString, int>> inputSourceOf(const QString& shortcutName);
    // The media keys the two key settings ask the tap to watch, in watch order.
    static std::vector<MediaKey> keysToWatch();
    // Whether the system's own volume handling serves the default output device.
    static bool systemHandlesVolumeKeys();

    // Binds a key-up handler to a global name that steps the displays through the store.
    void bindGlobalShortcut(const QString& name);
    // Stops any current tap, then starts one for the keys the settings ask for (none when they ask for none).
    void startListeningForMediaKeys();
    void stopListeningForMediaKeys();
    // Binds a handler to the name of every stored preset not bound yet.
    void registerPresetShortcuts();
    // Binds handlers to the display's 21 input-source names not bound yet.
    void registerInputSourceShortcuts(const DisplayPtr& display);

    void handleMediaKey(MediaKey key, const KeyEvent& event, std::optional<uint64_t> modifiers) override;
    // Applies the preset stored under that name now; nothing when there is none.
    void activatePresetFromShortcut(const QString& presetName);
    // Switches the connected display with that key to the source; nothing when none is connected.
    void switchInputFromShortcut(const QString& displayKey, DisplayInputSource source);

    MediaKeyTap* mediaKeyTap() const { return m_mediaKeyTap.get(); }
    const std::set<QString>& registeredPresetShortcuts() const { return m_registeredPresetShortcuts; }
    const std::set<QString>& registeredShortcuts() const { return m_registeredShortcuts; }

private:
    void scheduleTrustRestart();
    void settingsMayHaveChanged();

    KeyboardShortcuts::Registry& m_registry;
    std::unique_ptr<MediaKeyTap> m_mediaKeyTap;
    std::set<QString> m_registeredPresetShortcuts;
    std::set<QString> m_registeredShortcuts;
    std::set<QString> m_boundGlobalShortcuts;
    platform::TimerHandle m_trustRestart;
    int m_audioListener = 0;
    std::optional<std::pair<bool, bool>> m_keySettings; // brightness and volume settings as last read
};
