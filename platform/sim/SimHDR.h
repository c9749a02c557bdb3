#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::sim {

// The HDR display object the system keeps for a display that can show HDR.
struct SimHDRDisplay {
    QStringList supported; // supported HDR modes
    QStringList allowed;   // allowed HDR modes
    QStringList preferred; // preferred HDR modes
    bool hasPreferences = true; // an object without preferences cannot take a preferred mode
    std::optional<QString> preferredMode; // the mode the preferences hold; none when they hold none
    bool operator==(const SimHDRDisplay&) const = default;
};

struct SimHDRWrite {
    uint32_t displayID = 0;
    QString mode;
    bool operator==(const SimHDRWrite&) const = default;
};

// The system's HDR display objects, per display, and the preferred modes written to them.
class SimHDR {
public:
    // The system lacks the HDR display class altogether: no display has an object.
    bool unavailable() const;
    void setUnavailable(bool unavailable);

    // The display's object as described; none when it has none. Whether the display is attached is the caller's.
    std::optional<SimHDRDisplay> display(uint32_t displayID) const;
    // Gives a display an object, replaces it, or (with none) takes it away.
    void setDisplay(uint32_t displayID, std::optional<SimHDRDisplay> hdr);

    // Stores `mode` as the display's preferred mode and records the write; false (nothing stored or recorded)
    // when the class is missing or the display has no object or no preferences.
    bool writePreferredMode(uint32_t displayID, const QString& mode);
    // Every preferred-mode write taken so far, in order.
    std::vector<SimHDRWrite> writes() const;

private:
    mutable std::mutex m_mutex;
    bool m_unavailable = false;
    std::map<uint32_t, SimHDRDisplay> m_displays;
    std::vector<SimHDRWrite> m_writes;
};

// Reads "hdrUnavailable" and each display's "hdr" of a machine description into `hdr`.
// False, with the field at fault in `error`, when one is malformed.
bool parseHDR(const QJsonObject& machine, SimHDR& hdr, QString* error);

} // namespace platform::sim
