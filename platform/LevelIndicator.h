#pragma once

#include <cstdint>

// The system's own level indicator (the private OSD manager).
namespace platform::osd {

// The images the indicator knows, by the numbers the system gives them.
enum class Image : int { brightness = 1, volume = 3, muted = 4 };

struct IndicatorRequest {
    Image image = Image::brightness;
    uint32_t displayID = 0;
    int priority = 0;
    int msecUntilFade = 0;
    uint32_t filledChiclets = 0;
    uint32_t totalChiclets = 0;
    bool locked = false;
    bool operator==(const IndicatorRequest&) const = default;
};

// Whether the system's shared indicator manager can be had.
bool available();
// Asks the indicator to show; false (and nothing shown) when there is no manager.
bool showImage(const IndicatorRequest& request);

} // namespace platform::osd
