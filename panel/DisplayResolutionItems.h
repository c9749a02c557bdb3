#pragma once

#include "core/DisplayModes.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// One entry of a display's resolution list: a mode, or a section heading (no mode).
struct DisplayResolutionItem {
    std::optional<DisplayMode> mode;
    QString title;
    bool isCurrentlyActive = false;

    // The title, the mode number and the mode's flags, joined by "_"; 0 and 0 for a heading.
    QString id() const;
    bool operator==(const DisplayResolutionItem&) const = default;
};

// The list the user picks a resolution from: "HiDPI" and its modes, then "Standard" and its modes, each
// section highest density first, then most pixels first. Only modes wider than 1280 and higher than 720
// are listed. Empty (no headings either) for a display without modes.
std::vector<DisplayResolutionItem> resolutionItems(uint32_t displayID);
// The same from a mode list already read; `modeCount` is how many modes the display reported.
std::vector<DisplayResolutionItem> resolutionItems(const DisplayModeList& modes, uint32_t modeCount);
// "2560x1440 at 60Hz".
QString resolutionTitle(const DisplayMode& mode);
