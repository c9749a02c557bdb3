/*
 * Builds the list a user picks a display resolution from. Modes larger than 1280x720 are split
 * into a HiDPI group (density 1.5 or more) and a Standard group, and each group keeps the order
 * the mode list arrived in. Each group follows a heading item that has no mode. The display-ID
 * overload reads the display's mode count first and returns an empty list when that count is zero
 * or cannot be read.
 */
#include "panel/DisplayResolutionItems.h"

#include <QCoreApplication>

namespace {

constexpr float hiDPIDensity = 1.5f;

bool listable(const DisplayMode& mode)
{
    // Both bounds are strict, so a 1280x720 mode and a 1920x720 mode are both dropped.
    return mode.height > 720 && mode.width > 1280;
}

} // namespace

QString DisplayResolutionItem::id() const
{
    // A heading has no mode, so its number and flags both print as 0, giving for example
    // "HiDPI_0_0".
    return QStringLiteral("%1_%2_%3").arg(title).arg(mode ? mode->modeNumber : 0u).arg(mode ? mode->flags : 0u);
}

QString resolutionTitle(const DisplayMode& mode)
{
    return QStringLiteral("%1x%2 at %3Hz").arg(mode.width).arg(mode.height).arg(mode.refreshRate);
}

std::vector<DisplayResolutionItem> resolutionItems(const DisplayModeList& modes, uint32_t modeCount)
{
    // A count of zero yields no items, but any other count yields both headings even when every
    // mode is filtered out.
    if (modeCount < 1)
        return {};
    // The list arrives ordered; modes whose density is no finite number are already left out.
    std::vector<DisplayResolutionItem> hiDPI;
    std::vector<DisplayResolutionItem> standard;
    for (const DisplayMode& mode : modes.modes) {
        if (!listable(mode))
            continue;
        DisplayResolutionItem item{mode, resolutionTitle(mode), modes.isCurrent(mode)};
        (mode.density >= hiDPIDensity ? hiDPI : standard).push_back(std::move(item));
    }
    std::vector<DisplayResolutionItem> items;
    // The two extra slots hold the two headings.
    items.reserve(hiDPI.size() + standard.size() + 2);
    items.push_back({std::nullopt, QCoreApplication::translate("DisplayResolutionItems", "HiDPI"), false});
    items.insert(items.end(), hiDPI.begin(), hiDPI.end());
    items.push_back({std::nullopt, QCoreApplication::translate("DisplayResolutionItems", "Standard"), false});
    items.insert(items.end(), standard.begin(), standard.end());
    return items;
}

std::vector<DisplayResolutionItem> resolutionItems(uint32_t displayID)
{
    // A count that cannot be read is treated as zero modes, so the result is empty.
    const uint32_t count = platform::displayconfig::modeCount(displayID).value_or(0);
    if (count < 1)
        return {};
    return resolutionItems(displayModes(displayID), count);
}
