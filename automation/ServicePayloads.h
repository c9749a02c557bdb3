#pragma once

#include <QJsonObject>
#include <QString>

#include <exception>
#include <optional>

// The current input of a display.
struct InputSourceInfo {
    int code = 0;
    QString name;
    bool operator==(const InputSourceInfo&) const = default;
};

// The state of one connected display, as the automation service reports it.
struct DisplayInfo {
    QString uuid;
    QString name;
    QString displayName;
    QString type;
    QString controlMode;
    bool isBuiltin = false;
    int brightness = 0;
    int contrast = 0;
    int volume = 0;
    int xdrBrightness = 0;
    int maxBrightness = 100;
    int maxContrast = 100;
    int maxVolume = 100;
    std::optional<InputSourceInfo> inputSource;
    bool supportsUltraBright = false;
    bool hasSamsungSmartControl = false;
    bool hasLGSmartControl = false;
    bool showsBrightnessControl = true;
    bool showsContrastControl = true;
    bool showsVolumeControl = true;

    bool operator==(const DisplayInfo&) const = default;
    QJsonObject toJson() const;
    static std::optional<DisplayInfo> fromJson(const QJsonObject& json);
};

// One stored preset. `createdOn` is seconds since 2001-01-01 00:00:00 UTC.
struct PresetInfo {
    QString id;
    QString name;
    double createdOn = 0;
    int displayCount = 0;
    bool isLegacy = false;

    bool operator==(const PresetInfo&) const = default;
    QJsonObject toJson() const;
    static std::optional<PresetInfo> fromJson(const QJsonObject& json);
};

// One stored schedule.
struct ScheduleInfo {
    QString id;
    QString trigger;
    QString presetName;
    bool isEnabled = false;

    bool operator==(const ScheduleInfo&) const = default;
    QJsonObject toJson() const;
    static std::optional<ScheduleInfo> fromJson(const QJsonObject& json);
};

// Whether displays are synced, and to which source.
struct SyncInfo {
    bool isEnabled = false;
    std::optional<QString> sourceDisplayName;
    std::optional<QString> sourceDisplayUUID;

    bool operator==(const SyncInfo&) const = default;
    QJsonObject toJson() const;
    static std::optional<SyncInfo> fromJson(const QJsonObject& json);
};

// How every refusal quotes what it was given (a name, an identifier, a command word, a parameter): past
// `quotedInputLength` characters only its head, with its whole length said, so that a refusal of an input
// of megabytes is still a line. The quote goes through `shown` first when one is given.
constexpr qsizetype quotedInputLength = 200;
QString quotedInput(const QString& input, QString (*shown)(const QString&) = nullptr);

// The one error of the automation service; its message is what users see.
class LumivoServiceError : public std::exception {
public:
    enum class Kind { displayNotFound, presetNotFound, scheduleNotFound, invalidValue, controlNotSupported, samsungNotAvailable, appNotRunning,
                      // A smart set that cannot take commands now; the payload is the whole sentence.
                      notConnected,
                      // The stored list cannot be read; it stays stored as it is.
                      presetsUnreadable, schedulesUnreadable,
                      // A change that could not be stored (a full disk, say), so it was not made; the
                      // payload is the whole sentence.
                      notSaved };

    LumivoServiceError(Kind kind, QString payload = QString()) : m_kind(kind), m_payload(std::move(payload)) {}

    Kind kind() const { return m_kind; }
    const QString& payload() const { return m_payload; }
    // The localized description: the case's fixed text followed by the payload.
    QString message() const;
    const char* what() const noexcept override;

private:
    Kind m_kind;
    QString m_payload;
    mutable QByteArray m_what;
};
