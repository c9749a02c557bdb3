#include "core/UltraBrightControl.h"

#include <atomic>

namespace {
std::atomic<UltraBrightControl*> g_override{nullptr};
}

UltraBrightControl& UltraBrightControl::shared()
{
    if (UltraBrightControl* control = g_override.load())
        return *control;
    static auto* control = new UltraBrightControl();
    return *control;
}

void UltraBrightControl::setSharedForTesting(UltraBrightControl* control)
{
    g_override.store(control);
}

void UltraBrightControl::setLevel(uint32_t displayID, int level)
{
    // The overlay that makes extra brightness comes with its own component; nothing to drive yet.
    (void)displayID;
    (void)level;
}
