#pragma once

#include <QRect>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <cstdint>
#include <optional>
#include <vector>

// What the system says about the displays attached to the machine.
namespace platform::displays {

constexpr uint32_t noNumber = 0xFFFFFFFF; // vendor or model number of a display that reports none

// Identifiers of the online displays, in the system's order.
std::vector<uint32_t> onlineDisplayIDs();
bool isOnline(uint32_t displayID);
bool isBuiltIn(uint32_t displayID);
bool isMain(uint32_t displayID);
uint32_t vendorNumber(uint32_t displayID); // noNumber when none
uint32_t modelNumber(uint32_t displayID);  // noNumber when none
uint32_t serialNumber(uint32_t displayID); // 0 when none
// The display's UUID; none when the system cannot make one.
std::optional<QUuid> uuid(uint32_t displayID);
// Bounds in the global display space (points, y downwards).
QRect bounds(uint32_t displayID);
// How far the display is turned, in degrees clockwise: 0, 90, 180 or 270; 0 for a display the system does not know.
int rotation(uint32_t displayID);
// Name of the GPU driving the display; none when there is none.
std::optional<QString> gpuName(uint32_t displayID);
// The display's info dictionary ("DisplayProductName" maps locales to names, and other facts); none when unavailable.
std::optional<QVariantMap> infoDictionary(uint32_t displayID);

} // namespace platform::displays

namespace platform::process {

// The kernel's machine name ("arm64" or "x86_64"); none when it cannot be read.
std::optional<QString> machineHardwareName();
// The operating system's major version (12, 13, 14, 15, 26).
int osMajorVersion();

} // namespace platform::process
