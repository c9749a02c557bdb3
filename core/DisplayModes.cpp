/*
 * Reads a display's modes through the platform display-configuration calls, orders them for the
 * resolution list, finds one mode by number, and switches a display to a mode. displayModes and
 * displayMode both walk mode indices from zero up to modeCount, ask describeMode for each, and
 * skip any index it cannot describe. switchDisplayMode first checks the number with
 * signedModeNumber, then begins, configures and completes a configuration in that order. No state
 * is kept between calls.
 */
#include "core/DisplayModes.h"

#include "platform/Console.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace displayconfig = platform::displayconfig;

bool DisplayModeList::isCurrent(const DisplayMode& mode) const
{
    // False whenever the current mode is unknown; the size is compared as well as the number.
    return current && mode.modeNumber == current->modeNumber && mode.width == current->width
        && mode.height == current->height;
}

uint64_t pixelCount(const DisplayMode& mode)
{
    // Each side is widened before multiplying: 65536 × 65536 is 2^32, which would wrap to 0 in 32
    // bits but fits in 64.
    return uint64_t(mode.width) * uint64_t(mode.height);
}

DisplayModeList displayModes(uint32_t displayID)
{
    DisplayModeList list;
    // A display whose mode count cannot be read gives an empty list with no current mode.
    const uint32_t count = displayconfig::modeCount(displayID).value_or(0);
    const auto currentNumber = displayconfig::currentModeNumber(displayID);
    std::vector<DisplayMode> described;
    for (uint32_t i = 0; i < count; ++i) {
        const auto mode = displayconfig::describeMode(displayID, i);
        if (!mode)
            continue;
        // Only the first described mode with the current number becomes current. It is taken
        // before the density check, so a current mode with a non-finite density is current but
        // absent from modes.
        if (currentNumber && mode->modeNumber == *currentNumber && !list.current)
            list.current = *mode;
        // A density that is not a number would leave the ordering below undefined.
        if (std::isfinite(mode->density))
            described.push_back(*mode);
    }
    // Stable, so modes equal in density and pixel count keep the system's order. For example,
    // density 2 at 1440×900 comes before density 1 at 2880×1800, and at density 2, 1920×1200 comes
    // before 1440×900.
    std::stable_sort(described.begin(), described.end(), [](const DisplayMode& a, const DisplayMode& b) {
        if (a.density != b.density)
            return a.density > b.density;
        return pixelCount(a) > pixelCount(b);
    });
    list.modes = std::move(described);
    return list;
}

std::optional<DisplayMode> displayMode(uint32_t displayID, uint32_t modeNumber)
{
    const uint32_t count = displayconfig::modeCount(displayID).value_or(0);
    for (uint32_t i = 0; i < count; ++i)
        if (const auto mode = displayconfig::describeMode(displayID, i); mode && mode->modeNumber == modeNumber)
            return mode;
    return std::nullopt;
}

std::optional<int32_t> signedModeNumber(uint32_t displayID, uint32_t modeNumber)
{
    // For example, 2147483647 passes and 2147483648 is refused.
    if (modeNumber > uint32_t(std::numeric_limits<int32_t>::max())) {
        platform::printLine(QStringLiteral("[DisplayStore] Refused display mode %1 for display %2: not a mode number the system takes")
                                .arg(modeNumber)
                                .arg(displayID));
        return std::nullopt;
    }
    return int32_t(modeNumber);
}

bool switchDisplayMode(uint32_t displayID, uint32_t modeNumber)
{
    const auto mode = signedModeNumber(displayID, modeNumber);
    if (!mode)
        return false;
    displayconfig::ConfigurationRef configuration;
    // A nonzero error and a null configuration both end here, before anything has been configured.
    if (const int32_t error = displayconfig::beginConfiguration(&configuration); error || !configuration) {
        platform::printLine(QStringLiteral("Failed to begin display configuration: ") + displayconfig::errorText(error));
        return false;
    }
    if (const int32_t error = displayconfig::configureMode(configuration, displayID, *mode)) {
        platform::printLine(QStringLiteral("[DisplayStore] Failed to configure display mode %1 for display %2: %3")
                                .arg(modeNumber)
                                .arg(displayID)
                                .arg(displayconfig::errorText(error)));
        displayconfig::cancelConfiguration(configuration);
        return false;
    }
    // Completed with the permanently option, as the declaration states; a failure here is only
    // logged and reported as false.
    if (const int32_t error = displayconfig::completeConfiguration(configuration, displayconfig::ConfigureOption::permanently)) {
        platform::printLine(QStringLiteral("Failed to complete display configuration: ") + displayconfig::errorText(error));
        return false;
    }
    return true;
}
