#pragma once

#include "platform/DisplayConfiguration.h"

#include <cstdint>
#include <optional>
#include <vector>

using DisplayMode = platform::displayconfig::ModeDescription;

// A display's modes in the order the resolution list shows them, and the mode it shows now.
struct DisplayModeList {
    // Highest density first, then most pixels first, then the system's order. Modes whose density is not
    // a finite number, and modes that could not be described, are left out.
    std::vector<DisplayMode> modes;
    // None when the system could not say which mode is current.
    std::optional<DisplayMode> current;

    // Whether `mode` is the current one: the same number and size.
    bool isCurrent(const DisplayMode& mode) const;
};

DisplayModeList displayModes(uint32_t displayID);

// The first of the display's modes, in the system's order, that has this number; none when no mode has it.
std::optional<DisplayMode> displayMode(uint32_t displayID, uint32_t modeNumber);

// width × height without overflow.
uint64_t pixelCount(const DisplayMode& mode);

// The mode number as the system's signed parameter takes it; none (with a console line) for one of 2^31 or
// more, which it would read as negative.
std::optional<int32_t> signedModeNumber(uint32_t displayID, uint32_t modeNumber);

// Switches one display to a mode, permanently, in a configuration of its own. False, with a console line,
// when the mode is refused or the configuration fails.
bool switchDisplayMode(uint32_t displayID, uint32_t modeNumber);
