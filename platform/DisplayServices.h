#pragma once

#include "platform/IOReturn.h"

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <optional>
#include <vector>

// The display-connection services of the I/O registry, with their info dictionaries and parameters.
namespace platform::iodisplay {

using Service = uint32_t;

// Every display-connection service, in enumeration order; none when they cannot be enumerated.
std::optional<std::vector<Service>> displayConnectServices();
// The service's info dictionary built with `options` (see platform::fb for the option values).
std::optional<QVariantMap> info(Service service, uint32_t options);
IOReturn getFloatParameter(Service service, const QString& key, float* value);
IOReturn setFloatParameter(Service service, const QString& key, float value);

} // namespace platform::iodisplay

// The system's private brightness entry points of built-in and Apple displays.
// Each may be missing on a given system: test with isPresent before calling.
namespace platform::nativebrightness {

enum class EntryPoint {
    displayServicesGetBrightness,
    displayServicesSetBrightness,
    displayServicesCanChangeBrightness,
    displayServicesBrightnessChanged,
    coreDisplayGetUserBrightness,
    coreDisplaySetUserBrightness,
};

bool isPresent(EntryPoint entryPoint);
int displayServicesGetBrightness(uint32_t displayID, float* level); // 0 on success
int displayServicesSetBrightness(uint32_t displayID, float level);  // 0 on success
bool displayServicesCanChangeBrightness(uint32_t displayID);
void displayServicesBrightnessChanged(uint32_t displayID, double level);
double coreDisplayGetUserBrightness(uint32_t displayID);
void coreDisplaySetUserBrightness(uint32_t displayID, double level);

} // namespace platform::nativebrightness
