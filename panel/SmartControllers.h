#pragma once

#include "core/Display.h"
#include "core/DisplayPreferences.h"
#include "core/StoredPairing.h"

#include <memory>

namespace smarttv {
class SamsungSmartController;
class LGSmartController;
}

// Making and swapping a display's smart-TV controllers, as the card does it. Main thread only.
namespace smart_controllers {

// A new controller for the display: the store's factory when it makes one of the smart-TV classes,
// else that class with its default client.
std::shared_ptr<smarttv::SamsungSmartController> makeSamsung(Display& display);
std::shared_ptr<smarttv::LGSmartController> makeLG(Display& display);

// Puts `controller` on the display. The one it had is disconnected first, so two clients never
// talk to one set and the old one has nothing left to report.
void replaceSamsung(Display& display, std::shared_ptr<SamsungSmartController> controller);
void replaceLG(Display& display, std::shared_ptr<LGSmartController> controller);

// When the record holds a pairing for `mode` (Samsung or LG), a new controller made from it replaces
// the display's and connects. False when nothing was made.
bool connectStoredPairing(Display& display, DisplayType mode, const DisplayPreference& record);
// The card's makers: the store's factory, else the smart-TV classes.
SmartControllerMakers makers();

} // namespace smart_controllers
