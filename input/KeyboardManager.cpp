/*
 * Sends keyboard input from outside the app's windows to the display store. Global, preset and
 * input-source shortcut names are bound in the shortcut registry with key-up handlers, and a
 * media-key tap watches the brightness and volume keys that two settings ask for. The tap is
 * rebuilt when the default output device changes, after a delayed restart for Accessibility trust
 * changes, and when either key setting changes after the first start. Preset and input-source
 * handlers capture only a name or display key and look up the current preset or display when the
 * key is pressed. Sets of bound names keep each name from being bound more than once.
 */
#include "input/KeyboardManager.h"

#include "input/PresetShortcutBindings.h"

#include "core/AudioDevice.h"
#include "core/DisplayStore.h"
#include "core/SettingsKeys.h"
#include "core/TelemetryStore.h"
#include "platform/Audio.h"
#include "platform/Console.h"
#include "platform/ConsoleLine.h"
#include "platform/Defaults.h"
#include "platform/KeyEvents.h"
#include "platform/MainThread.h"
#include "presets/PresetApplication.h"
#include "presets/PresetStore.h"

#include <QPointer>

namespace {

// When non-null, shared() returns this instead of the default manager; only setSharedForTesting
// sets it.
KeyboardManager* sharedOverride = nullptr;

// For example, the preset "Night" gives the shortcut name "preset_activate_Night".
const QString presetPrefix = QStringLiteral("preset_activate_");
// For example, display key "ABC" and a source with raw value 17 give "ABC_input_17".
const QString keyboardInputSeparator = QStringLiteral("_input_");

} // namespace

KeyboardManager& KeyboardManager::shared()
{
    if (sharedOverride)
        return *sharedOverride;
    // Made on first use and never deleted, so the default manager lives until the process exits.
    static auto* manager = new KeyboardManager();
    return *manager;
}

void KeyboardManager::setSharedForTesting(KeyboardManager* manager)
{
    sharedOverride = manager;
}

KeyboardManager::KeyboardManager(KeyboardShortcuts::Registry& registry, QObject* parent)
    : MediaKeyTapDelegate(parent), m_registry(registry)
{
    new PresetShortcutBindings(PresetStore::shared(), m_registry, this);
    connect(&PresetStore::shared(), &PresetStore::onChange, this, [this](PresetChangeType change) {
        // Only presetChanged rebinds; every other kind of change is ignored.
        if (change != PresetChangeType::presetChanged)
            return;
        // The rebinding is queued to the main thread, and the QPointer skips it if the manager was
        // destroyed before it runs.
        QPointer<KeyboardManager> self(this);
        platform::runOnMain([self] {
            if (self)
                self->registerPresetShortcuts();
        });
    });
    // A burst of trust notices leads to one restart of the tap, trustRestartDelay after the first
    // notice.
    platform::accessibility::observeTrustChanges(this, [this] { scheduleTrustRestart(); });
    QPointer<KeyboardManager> self(this);
    // Restarting re-reads keysToWatch, whose volume keys depend on the default output device. The
    // listener id is kept so the destructor can remove it.
    m_audioListener = platform::audio::addListener([self](platform::audio::Notice notice, platform::audio::ObjectID) {
        if (self && notice == platform::audio::Notice::defaultOutputDeviceChanged)
            self->startListeningForMediaKeys();
    });
    // The settings window, or another program editing the settings, changes which keys are wanted.
    connect(&platform::DefaultsDomain::standard(), &platform::DefaultsDomain::changed, this,
            &KeyboardManager::settingsMayHaveChanged);
}

KeyboardManager::~KeyboardManager()
{
    // The pending restart is cancelled and the audio listener removed before the tap stops, so
    // neither can start a new tap during teardown.
    m_trustRestart.cancel();
    platform::audio::removeListener(m_audioListener);
    stopListeningForMediaKeys();
}

const std::vector<KeyboardShortcuts::Name>& KeyboardManager::globalNames()
{
    static const std::vector<KeyboardShortcuts::Name> names{
        KeyboardShortcuts::Name(QStringLiteral("decreaseBrightness")), KeyboardShortcuts::Name(QStringLiteral("increaseBrightness")),
        KeyboardShortcuts::Name(QStringLiteral("decreaseContrast")),   KeyboardShortcuts::Name(QStringLiteral("increaseContrast")),
        KeyboardShortcuts::Name(QStringLiteral("decreaseVolume")),     KeyboardShortcuts::Name(QStringLiteral("increaseVolume")),
        KeyboardShortcuts::Name(QStringLiteral("mute")),
    };
    return names;
}

KeyboardShortcuts::Name KeyboardManager::presetShortcutName(const QString& presetName)
{
    return KeyboardShortcuts::Name(presetPrefix + presetName);
}

QString KeyboardManager::displayKey(const Display& display)
{
    // A display without a UUID and with id 3 gets the key "3".
    return display.displayUUID().value_or(QString::number(display.id()));
}

QString KeyboardManager::inputSourceShortcutName(DisplayInputSource source, const Display& display)
{
    return displayKey(display) + keyboardInputSeparator + QString::number(DisplayInputSources::rawValue(source));
}

std::optional<QString> KeyboardManager::presetNameOf(const QString& shortcutName)
{
    if (!shortcutName.startsWith(presetPrefix))
        return std::nullopt;
    return shortcutName.mid(presetPrefix.size());
}

std::optional<std::pair<QString, int>> KeyboardManager::inputSourceOf(const QString& shortcutName)
{
    // Searching from the end splits at the last separator, so a display key that itself contains
    // "_input_" still parses. A position of 0 means an empty display key, and -1 means no
    // separator; both give nullopt.
    const qsizetype at = shortcutName.lastIndexOf(keyboardInputSeparator);
    if (at <= 0)
        return std::nullopt;
    bool ok = false;
    // For "ABC_input_17" the separator is at 3, so the result is ("ABC", 17). A suffix that is not
    // an integer gives nullopt.
    const int raw = shortcutName.mid(at + keyboardInputSeparator.size()).toInt(&ok);
    if (!ok)
        return std::nullopt;
    return std::pair(shortcutName.left(at), raw);
}

bool KeyboardManager::systemHandlesVolumeKeys()
{
    // Only the first default output device decides the result, because the loop returns on it. A
    // settable volume gives true; otherwise only one of the four listed transport types does.
    for (const AudioDevice& device : AudioDevice::allDevices()) {
        if (device.type != AudioDevice::AudioDeviceType::output || !device.isDefault)
            continue;
        if (device.hasSettableOutputVolume())
            return true;
        using platform::audio::fourCC;
        const uint32_t t = device.transportTypeRawValue;
        return t == fourCC("airp") || t == fourCC("bltn") || t == fourCC("blea") || t == fourCC("blue");
    }
    return false;
}

std::vector<MediaKey> KeyboardManager::keysToWatch()
{
    std::vector<MediaKey> keys;
    // Brightness keys come first. With both settings on and the system not handling volume, five
    // keys are watched; with brightness off, only the three volume keys are.
    if (SettingsKeys::brightnessKeyAutoMapping().read())
        keys = {MediaKey::brightnessDown, MediaKey::brightnessUp};
    if (SettingsKeys::volumeKeyAutoMapping().read() && !systemHandlesVolumeKeys())
        keys.insert(keys.end(), {MediaKey::volumeUp, MediaKey::volumeDown, MediaKey::mute});
    return keys;
}

void KeyboardManager::bindGlobalShortcut(const QString& name)
{
    // The set's insert fails for a name already bound, so repeated calls add no second handler.
    if (!m_boundGlobalShortcuts.insert(name).second)
        return;
    m_registry.onKeyUp(KeyboardShortcuts::Name(name), this, [name] { DisplayStore::shared().handleKeyboardShortcut(name); });
}

void KeyboardManager::startListeningForMediaKeys()
{
    // Stopping first keeps at most one tap alive. The settings are recorded even when no keys are
    // watched, which arms settingsMayHaveChanged from the first start onward.
    stopListeningForMediaKeys();
    m_keySettings = std::pair(SettingsKeys::brightnessKeyAutoMapping().read(), SettingsKeys::volumeKeyAutoMapping().read());
    const std::vector<MediaKey> keys = keysToWatch();
    // When neither setting asks for keys, no tap exists until a later start.
    if (keys.empty())
        return;
    m_mediaKeyTap = std::make_unique<MediaKeyTap>(this, KeyPressMode::keyDown, true, keys);
    m_mediaKeyTap->start();
}

void KeyboardManager::stopListeningForMediaKeys()
{
    if (!m_mediaKeyTap)
        return;
    m_mediaKeyTap->stop();
    // Let go of it from the main loop: a key being handled may still be inside it.
    m_mediaKeyTap.release()->deleteLater();
}

void KeyboardManager::scheduleTrustRestart()
{
    // A valid handle means a restart is already pending.
    if (m_trustRestart.isValid())
        return; // one restart for a burst of notices
    QPointer<KeyboardManager> self(this);
    m_trustRestart = platform::Clock::shared().after(trustRestartDelay, [self] {
        if (!self)
            return;
        // The handle is cleared before restarting, so a later trust notice can schedule a new
        // restart.
        self->m_trustRestart = {};
        self->startListeningForMediaKeys();
    });
}

void KeyboardManager::settingsMayHaveChanged()
{
    // m_keySettings stays empty until startListeningForMediaKeys has run once.
    if (!m_keySettings)
        return; // not listening yet: the launch starts it
    const std::pair now(SettingsKeys::brightnessKeyAutoMapping().read(), SettingsKeys::volumeKeyAutoMapping().read());
    // Only a change in one of the two booleans restarts the tap; other settings changes are
    // ignored.
    if (now != *m_keySettings)
        startListeningForMediaKeys();
}

void KeyboardManager::handleMediaKey(MediaKey key, const KeyEvent&, std::optional<uint64_t>)
{
    QString name;
    switch (key) {
    case MediaKey::brightnessUp:
        name = QStringLiteral("increaseBrightness");
        break;
    case MediaKey::brightnessDown:
        name = QStringLiteral("decreaseBrightness");
        break;
    case MediaKey::volumeUp:
        name = QStringLiteral("increaseVolume");
        break;
    case MediaKey::volumeDown:
        name = QStringLiteral("decreaseVolume");
        break;
    case MediaKey::mute:
        name = QStringLiteral("mute");
        break;
    default:
        return; // playback keys are not ours
    }
    DisplayStore& store = DisplayStore::shared();
    // A store that needs a refresh gets the key only after the refresh, through the callback.
    if (store.needsRefresh()) {
        // The key goes to the displays as they are now, once they have been read again.
        store.refreshDisplaysThen([name] { DisplayStore::shared().handleKeyboardShortcut(name); });
        return;
    }
    store.handleKeyboardShortcut(name);
}

void KeyboardManager::registerPresetShortcuts()
{
    const auto presets = PresetStore::shared().loadPresets();
    // A failed load (nullopt) and an empty list both leave the bindings as they are.
    if (!presets || presets->empty())
        return;
    for (const Preset& preset : *presets) {
        const KeyboardShortcuts::Name name = presetShortcutName(preset.name);
        // Names stay in the set after their preset is deleted. Pressing such a shortcut reaches
        // the "No preset named" line in activatePresetFromShortcut.
        if (!m_registeredPresetShortcuts.insert(name.rawValue).second)
            continue;
        // By name: the preset as stored when the key is pressed, not as it was when bound.
        m_registry.onKeyUp(name, this, [this, presetName = preset.name] { activatePresetFromShortcut(presetName); });
    }
}

void KeyboardManager::activatePresetFromShortcut(const QString& presetName)
{
    const auto presets = PresetStore::shared().loadPresets();
    if (!presets)
        return;
    // The first preset with a matching name is applied, and only that one.
    for (const Preset& preset : *presets) {
        if (preset.name != presetName)
            continue;
        TelemetryStore::shared().send(QStringLiteral("preset_keyboard_shortcut_used"));
        PresetApplication::applyPreset(DisplayStore::shared(), preset);
        return;
    }
    platform::printLine(platform::consoleLine(u"[KeyboardManager] No preset named %1", presetName));
}

void KeyboardManager::registerInputSourceShortcuts(const DisplayPtr& display)
{
    if (!display)
        return;
    const QString key = displayKey(*display);
    for (DisplayInputSource source : DisplayInputSources::allCases()) {
        const QString name = inputSourceShortcutName(source, *display);
        // Only new names are bound; display keys already registered keep their existing handlers.
        if (!m_registeredShortcuts.insert(name).second)
            continue;
        // By display key: whichever display object stands for it when the key is pressed.
        m_registry.onKeyUp(KeyboardShortcuts::Name(name), this, [this, key, source] { switchInputFromShortcut(key, source); });
    }
}

void KeyboardManager::switchInputFromShortcut(const QString& key, DisplayInputSource source)
{
    DisplayStore& store = DisplayStore::shared();
    // The first connected display whose key matches gets the switch; if none matches, nothing
    // happens.
    for (const DisplayPtr& display : store.connectedDisplays()) {
        if (displayKey(*display) != key)
            continue;
        TelemetryStore::shared().send(QStringLiteral("custom_input_source_keyboard_shortcut_used"));
        store.setControlValue(ControlType::inputSource, *display, DisplayInputSources::rawValue(source), false);
        return;
    }
}

#include "moc_KeyboardManager.cpp"
