#pragma once

#include <QList>

#include <cstdint>
#include <memory>

class Display;

// Extra brightness above the normal maximum.
class UltraBrightControl {
public:
    static UltraBrightControl& shared();
    // Installs another control as the shared one (nullptr restores the default). For tests.
    static void setSharedForTesting(UltraBrightControl* control);
    virtual ~UltraBrightControl() = default;

    // Applies extra-brightness `level` (0 off, up to 100) to a display.
    virtual void setLevel(uint32_t displayID, int level);
    // Whether extra brightness can be offered on the display.
    virtual bool isEligible(const Display& display);
    // Re-applies the levels of the connected displays after a refresh.
    virtual void sync(const QList<std::shared_ptr<Display>>& displays);
};
