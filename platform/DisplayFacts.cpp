/*
 * Reads facts about one display, and two about the process, from the current simulated machine.
 * Every per-display query goes through fact, which looks the display up by identifier and either
 * reads one field or returns that query's own fallback when the machine has no such display.
 */
#include "platform/DisplayFacts.h"

#include "platform/sim/SimMachine.h"

namespace platform::displays {

using sim::SimMachine;

namespace {
// Each caller picks its fallback: false for the flags, noNumber for vendor and model, 0 for serial
// and rotation, and an empty value for the rest.
template <typename T, typename F>
T fact(uint32_t displayID, T absent, F&& read)
{
    const auto d = SimMachine::current().display(displayID);
    return d ? read(*d) : absent;
}
} // namespace

std::vector<uint32_t> onlineDisplayIDs()
{
    return SimMachine::current().onlineDisplayIDs();
}

bool isOnline(uint32_t id)
{
    return fact(id, false, [](const sim::SimDisplay& d) { return d.online; });
}

bool isBuiltIn(uint32_t id)
{
    return fact(id, false, [](const sim::SimDisplay& d) { return d.builtIn; });
}

bool isMain(uint32_t id)
{
    return fact(id, false, [](const sim::SimDisplay& d) { return d.main; });
}

uint32_t vendorNumber(uint32_t id)
{
    return fact(id, noNumber, [](const sim::SimDisplay& d) { return d.vendor; });
}

uint32_t modelNumber(uint32_t id)
{
    return fact(id, noNumber, [](const sim::SimDisplay& d) { return d.model; });
}

uint32_t serialNumber(uint32_t id)
{
    // Falls back to 0 rather than noNumber, unlike vendor and model.
    return fact(id, uint32_t(0), [](const sim::SimDisplay& d) { return d.serial; });
}

std::optional<QUuid> uuid(uint32_t id)
{
    return fact(id, std::optional<QUuid>(), [](const sim::SimDisplay& d) -> std::optional<QUuid> {
        // A display with no UUID text gives none, but text that QUuid::fromString cannot parse
        // gives a null QUuid inside the optional, not none.
        if (!d.uuid)
            return std::nullopt;
        return QUuid::fromString(*d.uuid);
    });
}

QRect bounds(uint32_t id)
{
    return fact(id, QRect(), [](const sim::SimDisplay& d) { return d.bounds; });
}

int rotation(uint32_t id)
{
    // A display with no rotation set reads as 0 degrees, the same as an unknown display.
    return fact(id, 0, [](const sim::SimDisplay& d) { return d.rotation ? d.rotation->degrees : 0; });
}

std::optional<QString> gpuName(uint32_t id)
{
    return fact(id, std::optional<QString>(), [](const sim::SimDisplay& d) { return d.gpu; });
}

std::optional<QVariantMap> infoDictionary(uint32_t id)
{
    return fact(id, std::optional<QVariantMap>(), [](const sim::SimDisplay& d) { return d.info; });
}

} // namespace platform::displays

namespace platform::process {

std::optional<QString> machineHardwareName()
{
    // Passed through from the machine unchanged, as is the OS version below.
    return sim::SimMachine::current().architecture();
}

int osMajorVersion()
{
    return sim::SimMachine::current().osVersion();
}

} // namespace platform::process
