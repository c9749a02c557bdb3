/*
 * Builds and swaps a display's Samsung and LG controllers. The store's hooks may supply factories:
 * makeSamsung and makeLG keep a factory's product only when it is of the smart-TV class, while the
 * private makeAny helpers take whatever the factory returns. The replace functions disconnect the
 * old controller before storing the new one, and connectStoredPairing gives the makeAny makers to
 * the shared pairing routine.
 */
#include "panel/SmartControllers.h"

#include "core/DisplayStore.h"
#include "core/StoredPairing.h"
#include "smarttv/LGSmartController.h"
#include "smarttv/SamsungSmartController.h"

namespace smart_controllers {

std::shared_ptr<smarttv::SamsungSmartController> makeSamsung(Display& display)
{
    // A factory result of another class, or no result, falls back to the smart-TV class, built
    // with a pointer to the display.
    if (const auto& factory = DisplayStore::hooks().makeSamsungController)
        if (auto made = std::dynamic_pointer_cast<smarttv::SamsungSmartController>(factory(display)))
            return made;
    return std::make_shared<smarttv::SamsungSmartController>(&display);
}

std::shared_ptr<smarttv::LGSmartController> makeLG(Display& display)
{
    if (const auto& factory = DisplayStore::hooks().makeLGController)
        if (auto made = std::dynamic_pointer_cast<smarttv::LGSmartController>(factory(display)))
            return made;
    return std::make_shared<smarttv::LGSmartController>(&display);
}

void replaceSamsung(Display& display, std::shared_ptr<SamsungSmartController> controller)
{
    // Putting back the controller the display already has leaves it connected.
    if (const auto old = display.samsungController(); old && old != controller)
        old->disconnect();
    display.setSamsungController(std::move(controller));
}

void replaceLG(Display& display, std::shared_ptr<LGSmartController> controller)
{
    if (const auto old = display.lgController(); old && old != controller)
        old->disconnect();
    display.setLgController(std::move(controller));
}

namespace {

// Whatever the store's factory makes (tests install their own kinds), else the smart-TV class.
std::shared_ptr<SamsungSmartController> makeAnySamsung(Display& display)
{
    // A null result falls through to makeSamsung, which asks the factory once more before building
    // the default class.
    if (const auto& factory = DisplayStore::hooks().makeSamsungController)
        if (auto made = factory(display))
            return made;
    return makeSamsung(display);
}

std::shared_ptr<LGSmartController> makeAnyLG(Display& display)
{
    if (const auto& factory = DisplayStore::hooks().makeLGController)
        if (auto made = factory(display))
            return made;
    return makeLG(display);
}

} // namespace

SmartControllerMakers makers()
{
    // connectStoredPairing uses these makers, so a factory installed in the store also builds the
    // controllers for stored pairings.
    return SmartControllerMakers{makeAnySamsung, makeAnyLG};
}

bool connectStoredPairing(Display& display, DisplayType mode, const DisplayPreference& record)
{
    return ::connectStoredPairing(display, mode, record, makers());
}

} // namespace smart_controllers
