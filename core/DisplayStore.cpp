#include "core/DisplayStore.h"

#include "platform/SharedInstance.h"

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
