#include "core/UltraBrightControl.h"

#include "platform/SharedInstance.h"

UltraBrightControl& UltraBrightControl::shared()
{
    return platform::SharedInstance<UltraBrightControl>::get();
}

void UltraBrightControl::setSharedForTesting(UltraBrightControl* stand)
{
    platform::SharedInstance<UltraBrightControl>::setStandIn(stand);
}

void UltraBrightControl::setLevel(uint32_t displayID, int level)
{
    // The overlay that makes extra brightness comes with its own component; nothing to drive yet.
    (void)displayID;
    (void)level;
}

bool UltraBrightControl::isEligible(const Display& display)
{
    // Nothing can show extra brightness until the overlay exists.
    (void)display;
    return false;
}

void UltraBrightControl::sync(const QList<std::shared_ptr<Display>>& displays)
{
    (void)displays;
}
