#pragma once

#include "core/Display.h"
#include "core/DisplayPreferences.h"
#include "core/SmartTVControllers.h"

#include <functional>
#include <memory>

// Making a display's smart-TV controller from the pairing stored in its record: one way for the
// display store at start-up, the control card and the automation service. Main thread only.

// Who makes the controllers; by default the display store's factory hooks.
struct SmartControllerMakers {
    std::function<std::shared_ptr<SamsungSmartController>(Display&)> samsung;
    std::function<std::shared_ptr<LGSmartController>(Display&)> lg;
    static SmartControllerMakers fromStoreHooks();
};

// When the record holds a pairing for `mode` (Samsung or LG) and a controller is made, it replaces the
// display's (the old one is disconnected first, so two clients never talk to one set), gets the stored
// address and secret, and connects. The secret is looked up without waiting for the keyring: the
// controller connects once it arrives, if it is still the display's. False when nothing was made.
bool connectStoredPairing(Display& display, DisplayType mode, const DisplayPreference& record,
                          const SmartControllerMakers& makers = SmartControllerMakers::fromStoreHooks());

// Whether the display's Samsung or LG set is under control: it has a controller, and the set is paired
// (the record keeps the pairing, or the set is connected now). A controller made for a setup that was
// never completed does not count.
bool hasPairedSamsungSet(const Display& display, const std::optional<DisplayPreference>& record);
bool hasPairedLGSet(const Display& display, const std::optional<DisplayPreference>& record);
