#pragma once

#include "platform/Screens.h"

#include <cstdint>

// How the simulated machine reaches the callbacks registered through platform/Screens.h.
namespace platform::sim {

// Each queues one notice for every callback registered when it runs on the main loop.
void postReconfiguration(uint32_t displayID, uint32_t flags);
void postWorkspace(workspace::Event event);

} // namespace platform::sim
