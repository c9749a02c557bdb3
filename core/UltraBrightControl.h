#pragma once

#include <cstdint>

// Extra brightness above the normal maximum.
class UltraBrightControl {
public:
    static UltraBrightControl& shared();
    // Installs another control as the shared one (nullptr restores the default). For tests.
    static void setSharedForTesting(UltraBrightControl* control);
    virtual ~UltraBrightControl() = default;

    // Applies extra-brightness `level` (0 off, up to 100) to a display.
    virtual void setLevel(uint32_t displayID, int level);
};
