#pragma once

#include "platform/Appearance.h"

// Posted on the default notification centre, with no object, after True Tone was switched.
inline constexpr const char* trueToneDidChange = "TrueToneDidChange";

// The process's one Night Shift client and one True Tone client.
platform::corebrightness::BlueLightClient& blueLightClient();
platform::corebrightness::TrueToneClient& trueToneClient();
