#pragma once

#include <cstdint>

namespace platform {

// Status codes of the hardware calls, with the values the system uses.
using IOReturn = int32_t;
constexpr IOReturn ioSuccess = 0;
constexpr IOReturn ioError = IOReturn(0xE00002BC);
constexpr IOReturn ioNoDevice = IOReturn(0xE00002C0);
constexpr IOReturn ioUnsupportedMode = IOReturn(0xE00002E6);
constexpr IOReturn ioNotResponding = IOReturn(0xE00002ED);

} // namespace platform
