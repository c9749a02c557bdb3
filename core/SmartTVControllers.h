#pragma once

#include <QString>

#include <optional>
#include <vector>

// What the display core asks of the smart-TV controllers; the smart-TV layer implements them.

// Remote keys of a Samsung set. The last four never reach the set as such: they walk its picture menu.
enum class SamsungRemoteKey {
    KEY_VOLUP, KEY_VOLDOWN, KEY_MUTE, KEY_SOURCE, KEY_HDMI, KEY_HDMI1, KEY_HDMI2, KEY_HDMI3, KEY_HDMI4, KEY_CHUP,
    KEY_CHDOWN, KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT, KEY_ENTER, KEY_RETURN, KEY_MENU, KEY_HOME, KEY_POWER,
    KEY_BRIGHTNESSUP, KEY_BRIGHTNESSDOWN, KEY_CONTRASTUP, KEY_CONTRASTDOWN
};
// Remote keys of an LG webOS set.
enum class LGRemoteKey {
    volumeUp, volumeDown, mute, power, up, down, left, right, enter, back, menu, home, info,
    channelUp, channelDown, play, pause, stop, rewind, fastForward, refreshSources
};

class SamsungSmartController {
public:
    virtual ~SamsungSmartController() = default;
    // The set's address and the pairing token (a secret: never log it); an empty token counts as none.
    virtual void setConnectionInfo(const QString& ipAddress, const QString& token) = 0;
    virtual void connect() = 0;
    virtual void sendKey(SamsungRemoteKey key) = 0;
    // Why the set cannot take commands now ("still connecting", "not paired", ...); none when it can.
    virtual std::optional<QString> notReadyReason() const { return std::nullopt; }
    virtual void disconnect() {}
    // Connected and authorised: the set takes commands.
    virtual bool isConnectedAndAuthorised() const { return false; }
};

// One external input an LG set reported.
struct LGReportedInput {
    QString id;
    QString label;
    bool connected = false;
};

class LGSmartController {
public:
    virtual ~LGSmartController() = default;
    // The set's address and client key (a secret: never log it); an empty key counts as none.
    virtual void setConnectionInfo(const QString& ipAddress, const QString& clientKey) = 0;
    virtual void connect() = 0;
    virtual void setVolume(int volume) = 0;
    // Selects the set's input for an MCCS input value; does nothing for one it cannot map.
    virtual void switchInput(int inputValue) = 0;
    virtual void sendKey(LGRemoteKey key) = 0;
    virtual void setMute(bool mute) = 0;
    virtual bool isMuted() const = 0;
    // false: volume only by remote keys; none: not yet known.
    virtual std::optional<bool> supportsDirectVolume() const = 0;
    // True only while the controller copies a volume the set reported into the display.
    virtual bool isApplyingRemoteVolumeUpdate() const = 0;
    // Switches the set to the input with this LG input id.
    virtual void selectInputSource(const QString& inputId) { (void)inputId; }
    // Why the set cannot take commands now ("still connecting", "not paired", ...); none when it can.
    virtual std::optional<QString> notReadyReason() const { return std::nullopt; }
    virtual void disconnect() {}
    // Connected (and paired): the set takes commands.
    virtual bool isConnected() const { return false; }
    // The inputs the set last reported, in its order; empty until it has reported any.
    virtual std::vector<LGReportedInput> reportedInputs() const { return {}; }
};
