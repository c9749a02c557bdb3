#pragma once

#include <functional>

// The system's appearance switch.
namespace platform::appearance {

// Switches the system to the dark (true) or light appearance. Reports nothing back; the system announces a
// change with the distributed notification "AppleInterfaceThemeChangedNotification".
void setAppearanceThemeLegacy(bool dark);

} // namespace platform::appearance

// The system's Night Shift and True Tone clients.
namespace platform::corebrightness {

struct BlueLightStatus {
    bool enabled = false;
};

// Night Shift.
class BlueLightClient {
public:
    static bool supportsBlueLightReduction();
    // Asks the system to turn Night Shift on or off; false when it cannot.
    bool setEnabled(bool enabled);
    // Fills `status`; false (and `status` untouched) when there is no status to read.
    bool getBlueLightStatus(BlueLightStatus* status) const;
    // The one block run, on the main loop, after every change of the Night Shift status; an empty function
    // removes it. Shared by every client, as the system keeps one per process.
    void setStatusNotificationBlock(std::function<void()> block);
};

// True Tone.
class TrueToneClient {
public:
    bool supported() const;
    bool available() const;
    bool enabled() const;
    // Asks the system to turn True Tone on or off; false when it cannot.
    bool setEnabled(bool enabled);
};

} // namespace platform::corebrightness
