#pragma once

#include "core/AudioDevice.h"
#include "core/Display.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// The monitor makers the system knows; the value is the display's vendor number.
enum class Vendor : int {
    dell = 4268,
    lg = 7789,
    samsung = 19501,
    benq = 2513,
    prism = -2,
    lenovo = 12462,
    xiaomi = 10007,
    xiaomi2 = 25001,
    philips = 16652,
    sceptre = 19988,
    huawei = 8950,
    eizo = 5571,
    apple = 1552,
    asus = 1129,
    proart = 1715,
    acer = 1138,
    hp = 8718,
    portable = 19700,
    dummy = 61680,
    innocn = 12547,
    tcl = 20588,
    aoc = 1507,
    gigabyte = 7252,
    eve = 5829,
    aosiman = 1645,
    iiyama = 9933,
    ktc = 19815,
    iodata = 9700,
    innoview = 25716,
    cforce = 12434,
    horizon = 8387,
    msi = 13929,
    viewsonic = 23139,
    ic = 9316,
    unknown = -1,
};

namespace Vendors {
std::optional<Vendor> fromRawValue(qint64 raw);
// The case name ("dell", "apple"...), the text form of a vendor.
QString name(Vendor vendor);
} // namespace Vendors

constexpr uint32_t appleVendorNumber = 1552;

// The display's screen is attached (the display is among the online displays).
bool screenExists(uint32_t displayID);
// Built-in panels, and displays whose vendor is Apple.
bool isAppleDisplay(uint32_t displayID);
// The hardware's product name, or none.
std::optional<QString> ioDisplayName(uint32_t displayID);
// The kernel's machine name ("arm64" on Apple silicon), or none.
std::optional<QString> machineHardwareName();
bool isAppleSilicon();
// Dark appearance: "Dark" under "AppleInterfaceStyle" in the user's or the global defaults.
bool isSystemDarkModeEnabled();
// The display's native brightness as 0 to 100; 0 when it cannot be read.
int builtInBrightnessPercent(uint32_t displayID);
// The same, but none when it cannot be read.
std::optional<int> readBuiltInBrightnessPercent(uint32_t displayID);

// Built-in displays first; the rest keep their order.
void sortConnectedDisplays(QList<DisplayPtr>& displays);
// Higher score first; equal scores by the name the user sees, ignoring case.
void sortDisplayCandidates(std::vector<std::pair<DisplayPtr, int>>& candidates);

void sortAudioDeviceCandidates(std::vector<std::pair<AudioDevice, int>>& candidates);

// Locale-aware comparison ignoring case: negative, 0 or positive.
int localizedCaseInsensitiveCompare(const QString& a, const QString& b);
