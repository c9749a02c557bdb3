#pragma once

#include "core/ControlWrite.h"
#include "core/DisplayTypes.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

struct AudioDevice;
class SamsungSmartController;
class LGSmartController;

// Where a level is set: the monitor itself over DDC/CI, the system's brightness of a panel, software
// dimming (software mode, and the smart sets' brightness and contrast), the machine's audio output, or
// a smart TV.
enum class LevelPath { ddc, native, dimming, audio, smartSet };

// A level as far as the display knows it; a placeholder (never read) is not known.
struct HeldLevel {
    int value = 0;
    bool known = true;
    bool operator==(const HeldLevel&) const = default;
};

// One connected display: its identity, how it is driven, and the last known values of its controls.
// Assigning brightness, contrast, volume or xdrBrightness asks for that change: the field's change
// step hands the value to the display store's write path. A write the display does not take (refused,
// or queued and failed later) puts back the last value it took, unless a newer value was assigned
// meanwhile. Lives on the main thread.
class Display : public QObject {
    Q_OBJECT
    Q_PROPERTY(int brightness READ brightness WRITE setBrightness NOTIFY brightnessChanged)
    Q_PROPERTY(int contrast READ contrast WRITE setContrast NOTIFY contrastChanged)
    Q_PROPERTY(int volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(int xdrBrightness READ xdrBrightness WRITE setXdrBrightness NOTIFY xdrBrightnessChanged)

public:
    Display(uint32_t id, QString name, DisplayType type, QString gpu, int brightness, int contrast, int volume);
    ~Display() override;

    uint32_t id() const { return m_id; }
    const QString& name() const { return m_name; }
    DisplayType type() const { return m_type; }
    const QString& gpu() const { return m_gpu; }

    virtual int brightness() const { return m_brightness; }
    virtual int contrast() const { return m_contrast; }
    virtual int volume() const { return m_volume; }
    virtual int xdrBrightness() const { return m_xdrBrightness; }

    // Assignments that ask for a change: store the value, announce it, then run the change step.
    void setBrightness(int value);
    virtual void setContrast(int value);
    virtual void setVolume(int value);
    // Stores the level and runs xdrBrightnessDidSet with the previous one.
    void setXdrBrightness(int value);

    // Assigns brightness, contrast or volume and runs its change step, telling what the write did;
    // `outcome` receives a queued write's outcome.
    ControlWriteStatus changeControl(ControlType control, int value, WriteOutcomePtr* outcome = nullptr);
    // Callers that changed the level from outside run this themselves.
    void xdrBrightnessDidSet(int oldLevel);

    // Sets published values without running change steps (refresh and decoding).
    void setInitialValues(int brightness, int contrast, int volume, int xdrBrightness);
    // Stores brightness, contrast or volume and announces it, without running the change step
    // (for values the hardware reported itself).
    void storePublished(ControlType control, int value);
    // Stores the level without running its change step (callers that run xdrBrightnessDidSet themselves).
    void storeXdrBrightness(int value);
    // Whether brightness, contrast or volume holds a value the display reported or was given. A
    // placeholder (a level never read) is unknown, which is not the same as a real 0.
    bool isKnown(ControlType control) const;
    void markUnknown(ControlType control);

    // Records that `path` took the level (the write path does, once the transport took it).
    void noteTaken(LevelPath path, ControlType control, int value);
    // The last level `path` took; none when it never took one.
    std::optional<int> takenOn(LevelPath path, ControlType control) const;
    // What the display holds beneath any software dimming: the newest level a path other than dimming
    // took, else the level it was found with (possibly a placeholder).
    HeldLevel heldBeneathDimming(ControlType control) const;
    // Shows a level the display holds, known or a placeholder, without running the change step.
    void storeHeld(ControlType control, HeldLevel level);
    // How often the level was assigned or stored so far (a later count means a newer value).
    uint64_t assignments(ControlType control) const;

    std::optional<int> inputSource;
    // A DDC/CI read at discovery got no answer at all from the monitor.
    bool ddcNeverAnswered = false;
    int maxBrightess = 100;
    int maxContrast = 100;
    int maxVolume = 100;

    virtual std::shared_ptr<SamsungSmartController> samsungController() const { return m_samsungController; }
    virtual std::shared_ptr<LGSmartController> lgController() const { return m_lgController; }
    void setSamsungController(std::shared_ptr<SamsungSmartController> controller);
    void setLgController(std::shared_ptr<LGSmartController> controller);

    // The UUID text under which everything stored about the display is filed; made on first read.
    virtual std::optional<QString> displayUUID() const;
    // The key of the display's preference record: its UUID, except that a display whose UUID is only its
    // serial number (which every display without a UUID or serial shares) adds its display identifier,
    // so that no two connected displays ever share a record.
    std::optional<QString> preferenceKey() const;
    // What a display without a UUID keyed its record by before: its serial number text. None otherwise.
    std::optional<QString> formerPreferenceKey() const;

    // The preferred control mode of the display's preferences when it has a record, else its type.
    DisplayType effectiveControlMode() const;
    virtual DisplaySyncState syncState() const;
    virtual bool usesNativeBrightness() const;
    virtual bool isHDRSupported() const;
    bool isVirtualOrAirPlay() const;

    // The raw DDC/CI value for a percentage, on the monitor's own scale.
    int ddcValue(int percentage, ControlType control) const;
    // The percentage a raw DDC/CI value read from the monitor stands for: ddcValue the other way round.
    int percentFromDDC(int raw, ControlType control) const;
    // The display's volume goes through the machine's audio output rather than DDC/CI.
    bool usesMacOSVolumeControl() const;
    // The audio device that plays this display's sound; none when there is none.
    std::optional<AudioDevice> matchingAudioDevice(bool requireSettableVolume) const;
    bool supportsVolumeControl() const;

    virtual QJsonObject encode() const;
    // Reads the JSON form; none (with `error`) when a required key is missing, of the wrong type,
    // or "type" is no display type. Runs no change step.
    static std::unique_ptr<Display> decode(const QJsonObject& json, QString* error = nullptr);

Q_SIGNALS:
    // Emitted before any published field changes.
    void willChange();
    void brightnessChanged();
    void contrastChanged();
    void volumeChanged();
    void xdrBrightnessChanged();
    void controllersChanged();

private:
    QString makeDisplayUUID() const;
    void publish(ControlType control, int value);
    // What a write came to: success makes the value the one the display took; a refusal of the newest
    // assignment puts the last taken value back.
    void settle(ControlType control, uint64_t generation, int value, ControlWriteStatus status);
    int published(ControlType control) const;

    uint32_t m_id;
    QString m_name;
    DisplayType m_type;
    QString m_gpu;
    int m_brightness;
    int m_contrast;
    int m_volume;
    int m_xdrBrightness = 0;
    // Per level (brightness, contrast, volume): the last value the display took, and how many
    // assignments there have been.
    std::array<int, 3> m_taken;
    std::array<uint64_t, 3> m_generation{};
    std::array<bool, 3> m_known{true, true, true};
    std::array<bool, 3> m_takenKnown{true, true, true};
    // Per level: what it was found with, and what each path took last (newest has the highest order).
    std::array<HeldLevel, 3> m_found;
    struct TakenOnPath {
        int value;
        uint64_t order;
    };
    std::map<std::pair<LevelPath, size_t>, TakenOnPath> m_takenOnPath;
    uint64_t m_takenOrder = 0;
    std::shared_ptr<SamsungSmartController> m_samsungController;
    std::shared_ptr<LGSmartController> m_lgController;
    mutable std::optional<QString> m_displayUUID;
    mutable bool m_uuidIsSerialNumber = false;
};

using DisplayPtr = std::shared_ptr<Display>;

// The virtual-or-AirPlay test, for a display identifier before a Display exists.
bool isVirtualOrAirPlayDisplay(uint32_t displayID);
