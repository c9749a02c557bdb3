/*
 * Forwards indicator requests to the simulated machine's level indicator, which records each
 * request only while it is available.
 */
#include "platform/LevelIndicator.h"

#include "platform/sim/SimLevelIndicator.h"
#include "platform/sim/SimMachine.h"

namespace platform::osd {

bool available()
{
    return sim::SimMachine::current().levelIndicator().available();
}

bool showImage(const IndicatorRequest& request)
{
    auto& indicator = sim::SimMachine::current().levelIndicator();
    if (!indicator.available())
        return false;
    indicator.record(request);
    return true;
}

} // namespace platform::osd
