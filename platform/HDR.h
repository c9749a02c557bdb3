#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// The system's private HDR display objects: the HDR modes a display supports and allows, and the
// preferred mode its preferences hold. Each may be missing on a given system.
namespace platform::hdr {

struct Preferences {
    std::optional<QString> preferredHdrMode;
};

struct DisplayObject {
    uint32_t displayID = 0;
    QStringList supportedHDRModes;
    QStringList allowedHDRModes;
    QStringList preferredHDRModes;
    std::optional<Preferences> preferences; // none when the object has none
};

// Brings the system's list up to date and returns it, attached displays only; none when the system has no
// HDR display class.
std::optional<std::vector<DisplayObject>> displays();

// Sets the preferred mode in the display's preferences and writes them back to its object, which is what
// makes the system apply it. False when the object or its preferences are gone.
bool setPreferredMode(uint32_t displayID, const QString& mode);

} // namespace platform::hdr
