#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// How a display is driven. Stored as its text value.
enum class DisplayType { internal, nativelySupported, external, software, samsungSmart, lgSmart };

namespace DisplayTypes {
QString rawValue(DisplayType type);
std::optional<DisplayType> fromRawValue(const QString& text);
const std::array<DisplayType, 6>& allCases();
// Whether the mode dims brightness and contrast in software (Software Control and the smart sets).
inline bool dimsInSoftware(DisplayType type)
{
    return type == DisplayType::software || type == DisplayType::samsungSmart || type == DisplayType::lgSmart;
}
} // namespace DisplayTypes

// A control of a display, with its DDC/CI VCP code.
enum class ControlType { brightness, contrast, volume, inputSource, power };

uint8_t vcpCode(ControlType control);

// The display's role in sync between displays.
enum class DisplaySyncState { none, syncHost, syncClient };

// A monitor input; the value is the MCCS input value (written to VCP 0x60, or 0xF4 for the LG-specific ones).
enum class DisplayInputSource : int {
    displayPort1 = 0x0F,
    displayPort2 = 0x10,
    hdmi1 = 0x11,
    hdmi2 = 0x12,
    hdmi3 = 0x13,
    hdmi4 = 0x14,
    thunderbolt = 0x19,
    usbc = 0x1B,
    usbc2 = 0x1C,
    lgDisplayPort1 = 0xD0,
    lgDisplayPort2 = 0xD1,
    lgDisplayPort3 = 0xC0,
    lgDisplayPort4 = 0xC1,
    lgHDMI1 = 0x90,
    lgHDMI2 = 0x91,
    lgHDMI3 = 0x92,
    lgHDMI4 = 0x93,
    lgThunderbolt1 = 0xD2,
    lgThunderbolt2 = 0xD3,
    lgThunderbolt3 = 0xE0,
    lgThunderbolt4 = 0xE1,
};

namespace DisplayInputSources {
inline int rawValue(DisplayInputSource source) { return int(source); }
std::optional<DisplayInputSource> fromRawValue(int raw);
// The title shown to the user; also the input's identity.
QString title(DisplayInputSource source);
// All 21 inputs in declaration order (not in order of raw value).
const std::vector<DisplayInputSource>& allCases();
// The first nine, from displayPort1 to usbc2.
const std::vector<DisplayInputSource>& standardCases();
// The twelve LG-specific inputs, from lgDisplayPort1 to lgThunderbolt4.
const std::vector<DisplayInputSource>& lgSpecificCases();
bool isLGSpecific(DisplayInputSource source);
} // namespace DisplayInputSources
