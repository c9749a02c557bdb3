/*
 * Keeps a display's published brightness, contrast and volume in step with what the hardware
 * actually took. An assignment goes through changeControl, which clamps the value, bumps that
 * level's generation counter, publishes the value at once and hands it to the display store.
 * settle then either records the value as taken or, when the newest assignment is refused, puts
 * the last taken value back; queued writes settle later through a callback. Each LevelPath's last
 * taken level carries a global order number, which heldBeneathDimming uses to find the newest
 * non-dimming value. The UUID is made lazily and falls back to the serial number, which changes
 * the preference key.
 */
#include "core/Display.h"

#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "core/HDRControl.h"
#include "core/TelemetryStore.h"
#include "core/UltraBrightControl.h"
#include "platform/DisplayFacts.h"
#include "platform/JsonFields.h"

#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <climits>

// m_taken and m_found start at the given levels and count as known, because HeldLevel defaults
// known to true; every generation counter starts at 0.
Display::Display(uint32_t id, QString name, DisplayType type, QString gpu, int brightness, int contrast, int volume)
    : m_id(id), m_name(std::move(name)), m_type(type), m_gpu(std::move(gpu)), m_brightness(brightness),
      m_contrast(contrast), m_volume(volume), m_taken{brightness, contrast, volume},
      m_found{HeldLevel{brightness}, HeldLevel{contrast}, HeldLevel{volume}}
{
}

Display::~Display() = default;

namespace {
// The slot of a level in the per-level arrays; none for the other controls.
std::optional<size_t> levelSlot(ControlType control)
{
    switch (control) {
    case ControlType::brightness:
        return 0;
    case ControlType::contrast:
        return 1;
    case ControlType::volume:
        return 2;
    // Controls other than the three levels have no slot, so every per-level method below returns
    // early or returns a default for them.
    default:
        return std::nullopt;
    }
}
} // namespace

void Display::setBrightness(int value)
{
    changeControl(ControlType::brightness, value);
}

void Display::setContrast(int value)
{
    changeControl(ControlType::contrast, value);
}

void Display::setVolume(int value)
{
    changeControl(ControlType::volume, value);
}

void Display::setXdrBrightness(int value)
{
    // The old level is captured before storing so that xdrBrightnessDidSet can skip the hardware
    // and preference work when nothing changed.
    const int old = m_xdrBrightness;
    storeXdrBrightness(value);
    xdrBrightnessDidSet(old);
}

ControlWriteStatus Display::changeControl(ControlType control, int value, WriteOutcomePtr* outcome)
{
    const auto slot = levelSlot(control);
    // An unsupported control leaves both the generation and the published value untouched.
    if (!slot)
        return ControlWriteStatus::unsupported;
    value = std::clamp(value, 0, 100); // what is shown is what the display gets
    // Each assignment gets a new generation, so a later answer to it can tell whether it is still
    // the newest. Example: assign 40 (generation 5, queued), then 60 (generation 6); a late
    // refusal of 40 sees 6, not 5, and leaves 60 shown.
    const uint64_t generation = ++m_generation[*slot];
    // Publishing before the write shows the value at once; settle undoes it only on a refusal.
    publish(control, value);

    DisplayStore& store = DisplayStore::shared();
    WriteOutcomePtr queued;
    const ControlWriteStatus status = store.setControlValue(control, *this, value, store.isSyncInProgress, &queued);
    // Settles with the immediate status; a queued status changes nothing here and waits for the
    // callback below.
    settle(control, generation, value, status);
    if (queued) {
        // The QPointer guard drops the late answer if this Display was destroyed before the queued
        // write finished.
        queued->onSettled([self = QPointer<Display>(this), control, generation, value](ControlWriteStatus settled) {
            if (self)
                self->settle(control, generation, value, settled);
        });
    }
    // The caller gets the queued outcome, or an empty pointer when the store handed none back.
    if (outcome)
        *outcome = queued;

    // Extra brightness lives only above a full normal brightness.
    if (control == ControlType::brightness && m_brightness < 100 && m_xdrBrightness >= 1) {
        // Example: brightness lowered to 80 while xdrBrightness is 20 stores 0, and
        // xdrBrightnessDidSet passes that 0 to UltraBrightControl and to the preference record.
        const int old = m_xdrBrightness;
        storeXdrBrightness(0);
        xdrBrightnessDidSet(old);
    }
    return status;
}

void Display::settle(ControlType control, uint64_t generation, int value, ControlWriteStatus status)
{
    // Only called with a level control, so the slot is always there.
    const size_t slot = *levelSlot(control);
    if (status == ControlWriteStatus::queued)
        return;
    // Any other non-refusal means the display now holds the value, so it becomes the taken value
    // even when a newer assignment is pending.
    if (!isRefusal(status)) {
        m_taken[slot] = value;
        m_takenKnown[slot] = true;
        return;
    }
    // A refusal is undone only for the newest assignment and only when the shown value differs;
    // publish marks the level known, which the next line corrects.
    if (m_generation[slot] == generation && published(control) != m_taken[slot]) {
        publish(control, m_taken[slot]);
        m_known[slot] = m_takenKnown[slot]; // a refused write leaves a placeholder a placeholder
    }
}

int Display::published(ControlType control) const
{
    switch (control) {
    case ControlType::brightness:
        return m_brightness;
    case ControlType::contrast:
        return m_contrast;
    case ControlType::volume:
        return m_volume;
    default:
        return 0;
    }
}

bool Display::isKnown(ControlType control) const
{
    const auto slot = levelSlot(control);
    return slot && m_known[*slot];
}

void Display::markUnknown(ControlType control)
{
    // Clearing the found flag as well makes heldBeneathDimming's fallback a placeholder until some
    // path takes a new level.
    if (const auto slot = levelSlot(control))
        m_known[*slot] = m_takenKnown[*slot] = m_found[*slot].known = false;
}

void Display::noteTaken(LevelPath path, ControlType control, int value)
{
    // One counter serves every path and level, so orders from different paths compare; a new
    // record for a path replaces its earlier one.
    if (const auto slot = levelSlot(control))
        m_takenOnPath[{path, *slot}] = {value, ++m_takenOrder};
}

std::optional<int> Display::takenOn(LevelPath path, ControlType control) const
{
    const auto slot = levelSlot(control);
    if (!slot)
        return std::nullopt;
    const auto it = m_takenOnPath.find({path, *slot});
    if (it == m_takenOnPath.end())
        return std::nullopt;
    return it->second.value;
}

HeldLevel Display::heldBeneathDimming(ControlType control) const
{
    const auto slot = levelSlot(control);
    if (!slot)
        return {};
    std::optional<TakenOnPath> newest;
    // Example: ddc took 50 at order 3, native took 70 at order 5 and dimming took 20 at order 6;
    // the result is 70, known. Dimming records are skipped because they lie on top of the
    // display's own level.
    for (const auto& [key, taken] : m_takenOnPath)
        if (key.first != LevelPath::dimming && key.second == *slot && (!newest || taken.order > newest->order))
            newest = taken;
    return newest ? HeldLevel{newest->value, true} : m_found[*slot];
}

uint64_t Display::assignments(ControlType control) const
{
    const auto slot = levelSlot(control);
    // Counts changeControl, storePublished and setInitialValues calls; other controls give 0.
    return slot ? m_generation[*slot] : 0;
}

void Display::storeHeld(ControlType control, HeldLevel level)
{
    const auto slot = levelSlot(control);
    if (!slot)
        return;
    storePublished(control, level.value);
    // storePublished published the value as known, so the held level's flag is written back
    // afterwards and a placeholder stays unknown.
    m_known[*slot] = m_takenKnown[*slot] = level.known;
}

void Display::publish(ControlType control, int value)
{
    // willChange goes out before any field changes, even for a control that has no field.
    Q_EMIT willChange();
    if (const auto slot = levelSlot(control))
        m_known[*slot] = true;
    switch (control) {
    case ControlType::brightness:
        m_brightness = value;
        Q_EMIT brightnessChanged();
        break;
    case ControlType::contrast:
        m_contrast = value;
        Q_EMIT contrastChanged();
        break;
    case ControlType::volume:
        m_volume = value;
        Q_EMIT volumeChanged();
        break;
    default:
        break;
    }
}

void Display::storePublished(ControlType control, int value)
{
    const auto slot = levelSlot(control);
    if (!slot)
        return;
    // Bumping the generation makes a still-pending write that is later refused leave this
    // hardware-reported value alone instead of restoring an older one.
    ++m_generation[*slot];
    m_taken[*slot] = value;
    m_takenKnown[*slot] = true;
    publish(control, value);
}

void Display::storeXdrBrightness(int value)
{
    // No clamping and no change step, so neither UltraBrightControl nor the preferences are told.
    Q_EMIT willChange();
    m_xdrBrightness = value;
    Q_EMIT xdrBrightnessChanged();
}

void Display::setInitialValues(int brightness, int contrast, int volume, int xdrBrightness)
{
    Q_EMIT willChange();
    m_brightness = brightness;
    m_contrast = contrast;
    m_volume = volume;
    m_xdrBrightness = xdrBrightness;
    m_taken = {brightness, contrast, volume};
    m_found = {HeldLevel{brightness}, HeldLevel{contrast}, HeldLevel{volume}};
    m_known = {true, true, true};
    m_takenKnown = m_known;
    // Every generation moves on, so a refusal arriving for a write made before this refresh cannot
    // roll the new values back; the change signals follow only once all fields are set.
    for (uint64_t& generation : m_generation)
        ++generation;
    Q_EMIT brightnessChanged();
    Q_EMIT contrastChanged();
    Q_EMIT volumeChanged();
    Q_EMIT xdrBrightnessChanged();
}

void Display::xdrBrightnessDidSet(int oldLevel)
{
    // An unchanged level sends nothing to UltraBrightControl and saves no preference.
    if (m_xdrBrightness == oldLevel)
        return;
    UltraBrightControl::shared().setLevel(m_id, m_xdrBrightness);
    // Only a display that already has a preference record saves the level; no record is created
    // here.
    if (auto preference = DisplayPreferencesStore::shared().preference(*this)) {
        preference->lastKnownUltrabrightBrightness = m_xdrBrightness;
        DisplayPreferencesStore::shared().save(*preference);
    }
}

void Display::setSamsungController(std::shared_ptr<SamsungSmartController> controller)
{
    Q_EMIT willChange();
    m_samsungController = std::move(controller);
    Q_EMIT controllersChanged();
}

void Display::setLgController(std::shared_ptr<LGSmartController> controller)
{
    Q_EMIT willChange();
    m_lgController = std::move(controller);
    Q_EMIT controllersChanged();
}

std::optional<QString> Display::displayUUID() const
{
    // makeDisplayUUID always returns text, so once made the cached value is never empty, and the
    // work, including any telemetry, happens once per Display.
    if (!m_displayUUID)
        m_displayUUID = makeDisplayUUID();
    return m_displayUUID;
}

QString Display::makeDisplayUUID() const
{
    if (const auto uuid = platform::displays::uuid(m_id))
        return uuid->toString(QUuid::WithoutBraces).toUpper();
    // Without a UUID the serial number's decimal text is used, and the flag records this for
    // preferenceKey and formerPreferenceKey.
    const uint32_t serial = platform::displays::serialNumber(m_id);
    TelemetryStore::shared().send(QStringLiteral("uuid_get_failure_but_valid_serial_number"));
    m_uuidIsSerialNumber = true;
    return QString::number(serial);
}

std::optional<QString> Display::preferenceKey() const
{
    const auto uuid = displayUUID();
    // A real UUID is the key as it stands; a serial-number UUID 12345 on display 2 becomes
    // "12345@display-2".
    if (!uuid || !m_uuidIsSerialNumber)
        return uuid;
    // No UUID text nor serial number text looks like this.
    return *uuid + QStringLiteral("@display-") + QString::number(m_id);
}

std::optional<QString> Display::formerPreferenceKey() const
{
    const auto uuid = displayUUID();
    // Only a serial-number UUID has a former key, the bare serial text, so a record filed under it
    // can still be found.
    if (!uuid || !m_uuidIsSerialNumber)
        return std::nullopt;
    return uuid;
}

DisplayType Display::effectiveControlMode() const
{
    // A preference record, when present, overrides the detected type.
    if (const auto preference = DisplayPreferencesStore::shared().preference(*this))
        return preference->preferredControlMode;
    return m_type;
}

DisplaySyncState Display::syncState() const
{
    const DisplayPtr host = DisplayStore::shared().syncedDisplay();
    if (!host)
        return DisplaySyncState::none;
    // Host and client are told apart by display identifier, not by object identity.
    return host->id() == m_id ? DisplaySyncState::syncHost : DisplaySyncState::syncClient;
}

bool Display::usesNativeBrightness() const
{
    const DisplayType mode = effectiveControlMode();
    // Only the internal and natively supported modes use the system's brightness.
    return mode == DisplayType::internal || mode == DisplayType::nativelySupported;
}

bool Display::isHDRSupported() const
{
    const HDRControl& control = HDRControl::shared();
    const auto display = control.caDisplay(m_id);
    // Needs both a display object from HDRControl and at least one HDR mode among its candidates.
    return display && control.firstHDRMode(HDRControl::candidates(*display));
}

bool Display::isVirtualOrAirPlay() const
{
    return isVirtualOrAirPlayDisplay(m_id);
}

bool isVirtualOrAirPlayDisplay(uint32_t displayID)
{
    const auto info = platform::displays::infoDictionary(displayID);
    if (!info)
        return false;
    const QVariant isVirtual = info->value(QStringLiteral("kCGDisplayIsVirtualDevice"));
    // When the virtual key holds a bool, its answer stands, even false, and the AirPlay key is not
    // read. A missing info dictionary or keys that are not bools give false.
    if (isVirtual.typeId() == QMetaType::Bool)
        return isVirtual.toBool();
    const QVariant isAirPlay = info->value(QStringLiteral("kCGDisplayIsAirPlay"));
    return isAirPlay.typeId() == QMetaType::Bool && isAirPlay.toBool();
}

QJsonObject Display::encode() const
{
    // Uses the virtual getters, so a subclass's overridden levels are what gets encoded;
    // xdrBrightness is the only key decode treats as optional.
    return QJsonObject{
        {QStringLiteral("id"), qint64(m_id)},
        {QStringLiteral("name"), m_name},
        {QStringLiteral("type"), DisplayTypes::rawValue(m_type)},
        {QStringLiteral("gpu"), m_gpu},
        {QStringLiteral("brightness"), brightness()},
        {QStringLiteral("contrast"), contrast()},
        {QStringLiteral("volume"), volume()},
        {QStringLiteral("xdrBrightness"), xdrBrightness()},
    };
}

std::unique_ptr<Display> Display::decode(const QJsonObject& json, QString* error)
{
    platform::JsonFields f(json);
    const qint64 id = f.requiredInteger(QStringLiteral("id"));
    // Values outside 0 to UINT32_MAX are not display identifiers.
    if (id < 0 || id > qint64(UINT32_MAX))
        f.fail(QStringLiteral("id"), QStringLiteral("is not a display identifier"));
    const QString name = f.requiredString(QStringLiteral("name"));
    const QString typeText = f.requiredString(QStringLiteral("type"));
    const auto type = DisplayTypes::fromRawValue(typeText);
    // The type check runs only while no earlier field has failed.
    if (f.ok() && !type)
        f.fail(QStringLiteral("type"), QStringLiteral("names no display type"));
    const QString gpu = f.requiredString(QStringLiteral("gpu"));
    // Out-of-range integers saturate rather than wrap, so 5000000000 becomes INT_MAX; levels are
    // not limited to 0 to 100 here.
    const auto clampInt = [](qint64 v) { return int(std::clamp<qint64>(v, INT_MIN, INT_MAX)); };
    const int brightness = clampInt(f.requiredInteger(QStringLiteral("brightness")));
    const int contrast = clampInt(f.requiredInteger(QStringLiteral("contrast")));
    const int volume = clampInt(f.requiredInteger(QStringLiteral("volume")));
    if (!f.ok()) {
        if (error)
            *error = f.error();
        return nullptr;
    }
    // A missing or malformed level is not an error: extra brightness is then off.
    const int xdr = clampInt(platform::JsonFields::wholeNumber(json.value(QStringLiteral("xdrBrightness"))).value_or(0));
    // type holds a value here, because a missing or unknown one already failed f.ok() above; the
    // constructor marks all levels known and runs no change step.
    auto display = std::make_unique<Display>(uint32_t(id), name, *type, gpu, brightness, contrast, volume);
    // Stored directly, so decoding neither contacts UltraBrightControl nor saves preferences.
    display->m_xdrBrightness = xdr;
    return display;
}

#include "moc_Display.cpp"
