/*
 * Builds simulated configuration faults for tests: each helper sets one field of a
 * default-constructed SimConfigurationFaults to an error code, which is the begin step, the
 * complete step, or one display's origin.
 */
#pragma once

#include "platform/sim/SimConfiguration.h"

#include <cstdint>

// Configuration faults the display-configuration tests set up.
namespace testing_support {

inline platform::sim::SimConfigurationFaults beginFails(int32_t error)
{
    platform::sim::SimConfigurationFaults f;
    f.begin = error;
    return f;
}

inline platform::sim::SimConfigurationFaults completeFails(int32_t error)
{
    platform::sim::SimConfigurationFaults f;
    f.complete = error;
    return f;
}

inline platform::sim::SimConfigurationFaults originRefused(uint32_t displayID, int32_t error)
{
    platform::sim::SimConfigurationFaults f;
    f.origin[displayID] = error;
    return f;
}

} // namespace testing_support
