#pragma once

#include <QJsonObject>
#include <QString>

#include <memory>
#include <mutex>

namespace platform::sim {

// What the machine tells of itself besides its displays: the power source, and the screen being
// locked and unlocked. (Sleep and wake are SimMachine::sleep and wake.)
class SimSystemEvents {
public:
    enum class PowerSource { ac, battery, none };

    PowerSource powerSource() const;
    // The adapter is plugged in or pulled, or the information goes away: the power-source observers hear
    // of it on the main loop, as they hear of every change of the information.
    void setPowerSource(PowerSource source);
    // The information changes while the source stays (the battery's charge): observers are told all the same.
    void notePowerInformationChanged();
    // No power-source notice source can be made.
    bool powerNoticesUnavailable() const;

    // The screen locks or unlocks: "com.apple.screenIsLocked" or "com.apple.screenIsUnlocked" is posted
    // between processes from the main loop.
    void lockScreen();
    void unlockScreen();

    // Reads "powerSource" ("ac", "battery" or null for no information; "ac" by default) and
    // "powerNoticesUnavailable" of a machine description. Null, with the field at fault, when malformed.
    static std::shared_ptr<SimSystemEvents> fromJson(const QJsonObject& machine, QString* where, QString* why);

private:
    mutable std::mutex m_mutex;
    PowerSource m_powerSource = PowerSource::ac;
    bool m_powerNoticesUnavailable = false;
};

// Tells every power-source observer, on the main loop.
void postPowerSourceNotice();

} // namespace platform::sim
