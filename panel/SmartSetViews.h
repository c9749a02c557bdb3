#pragma once

#include "core/Display.h"

#include <functional>
#include <memory>

class QWidget;

namespace smarttv {
class SamsungSmartController;
class LGSmartController;
}

// The smart sets' own windows and views, as the card opens them. The smart-TV views install the openers at
// launch; until then (and in tests that install none) nothing opens.
struct SmartSetViewOpeners {
    // The pairing window for a display and the new controller it is paired through.
    std::function<void(const DisplayPtr& display, const std::shared_ptr<smarttv::SamsungSmartController>& controller)> samsungSetup;
    std::function<void(const DisplayPtr& display, const std::shared_ptr<smarttv::LGSmartController>& controller)> lgSetup;
    // The remote control for the display's current controller, made for the card's popover (which owns it).
    std::function<QWidget*(const DisplayPtr& display)> samsungRemote;
    std::function<QWidget*(const DisplayPtr& display)> lgRemote;
};

SmartSetViewOpeners& smartSetViewOpeners();
