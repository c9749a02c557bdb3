#include "core/DisplayStore.h"

#include "core/AppleSiliconDDC.h"
#include "platform/SharedInstance.h"

#include <cstdio>

DisplayStore& DisplayStore::shared()
{
    return platform::SharedInstance<DisplayStore>::get();
}

void DisplayStore::setSharedForTesting(DisplayStore* stand)
{
    platform::SharedInstance<DisplayStore>::setStandIn(stand);
}

DisplayStore::DisplayStore() = default;
DisplayStore::~DisplayStore() = default;

void DisplayStore::setConnectedDisplays(QList<DisplayPtr> displays)
{
    Q_EMIT objectWillChange();
    m_connectedDisplays = std::move(displays);
}

void DisplayStore::setSyncedDisplay(DisplayPtr display)
{
    Q_EMIT objectWillChange();
    m_syncedDisplay = std::move(display);
}

void DisplayStore::setControlValue(ControlType control, Display& display, int value, bool fromSync)
{
    // The transports come with the control write path; until then nothing reaches the hardware.
    Q_UNUSED(control);
    Q_UNUSED(display);
    Q_UNUSED(value);
    Q_UNUSED(fromSync);
}

void DisplayStore::writeAppleSiliconDDC(const platform::avs::AVServicePtr& service, uint8_t vcpCode, uint16_t value,
                                        bool alternateSource)
{
    AppleSiliconDDC::write(service, vcpCode, value, alternateSource);
}

bool DisplayStore::isAVServiceDiscouraged(uint32_t displayID)
{
    std::printf("[Info] Looking for AVService for Display: %u\n", displayID);
    std::fflush(stdout);
    for (const auto& match : AppleSiliconDDC::matchServices({displayID}))
        if (match.displayID == displayID)
            return match.discouraged;
    std::printf("[Error] No Valid AVService found...\n");
    std::fflush(stdout);
    return false;
}
