#pragma once

#include <QJsonObject>
#include <QString>

#include <mutex>
#include <vector>

namespace platform::sim {

struct SimNightShift {
    bool supported = false;
    bool enabled = false;
    bool operator==(const SimNightShift&) const = default;
};

struct SimTrueTone {
    bool supported = false;
    bool available = false; // supported, and usable with the displays attached now
    bool enabled = false;
    bool operator==(const SimTrueTone&) const = default;
};

// The system's appearance (light or dark), Night Shift and True Tone, and the requests made to switch them.
class SimAppearance {
public:
    bool dark() const;
    // The appearance changes, through the switch below or in the system's own settings: the global defaults
    // domain's "AppleInterfaceStyle" follows at once ("Dark", or removed for light) and, when it changed,
    // "AppleInterfaceThemeChangedNotification" is posted between processes from the main loop.
    void changeAppearance(bool dark);
    // The system's appearance switch: records the request, then changes the appearance.
    void switchAppearance(bool dark);
    // Every appearance switch requested, in order.
    std::vector<bool> appearanceSwitches() const;

    SimNightShift nightShift() const;
    void setNightShiftSupported(bool supported);
    // Night Shift turns on or off by the system itself (its schedule, its settings); nothing where it is not
    // supported. A change runs the Night Shift client's status block on the main loop.
    void changeNightShift(bool enabled);
    // The Night Shift client's request: recorded, then carried out where Night Shift is supported (false otherwise).
    bool requestNightShift(bool enabled);
    std::vector<bool> nightShiftRequests() const;

    SimTrueTone trueTone() const;
    // Replaces what the system knows of True Tone (a display that makes it available was attached, say).
    void setTrueTone(SimTrueTone trueTone);
    // The True Tone client's request: recorded, then carried out where True Tone is supported and available
    // (false otherwise).
    bool requestTrueTone(bool enabled);
    std::vector<bool> trueToneRequests() const;

private:
    mutable std::mutex m_mutex;
    bool m_dark = false;
    std::vector<bool> m_appearanceSwitches;
    SimNightShift m_nightShift;
    std::vector<bool> m_nightShiftRequests;
    SimTrueTone m_trueTone;
    std::vector<bool> m_trueToneRequests;

    friend bool parseAppearance(const QJsonObject& machine, SimAppearance& appearance, QString* error);
};

// Reads "appearance", "nightShift" and "trueTone" of a machine description into `appearance`.
// False, with the field at fault in `error`, when one is malformed.
bool parseAppearance(const QJsonObject& machine, SimAppearance& appearance, QString* error);

// Runs the Night Shift client's status block, if one is set, on the main loop.
void postNightShiftStatus();

} // namespace platform::sim
