/*
 * Answers the platform's I/O registry and display-port I2C calls from the current simulated
 * machine. `serviceRegistryWalk` lists every registry entry, and `createAVService` wraps the ID of
 * a proxy entry in an `AVService`. `writeI2C` and `readI2C` look that ID up again through
 * `monitorOf` on every call, so a port removed after the service was made gives an error rather
 * than a stale monitor.
 */
#include "platform/AVService.h"

#include "platform/sim/SimMachine.h"

#include <algorithm>
#include <cstring>

namespace platform::avs {

using sim::SimMachine;

namespace {

constexpr uint32_t ddcChipAddress = 0x37;
const QString proxyName = QStringLiteral("DCPAVServiceProxy");

// The monitor a service reaches, or why there is none.
IOReturn monitorOf(const SimMachine& machine, const AVService& service, uint32_t chipAddress,
                   std::shared_ptr<sim::SimMonitor>& monitor)
{
    // `ioNoDevice` covers three cases: the entry is gone, it is not a proxy, or it has no display
    // behind it.
    const auto entry = machine.registryEntry(service.entryID());
    if (!entry || entry->entry.name != proxyName || !entry->displayID)
        return ioNoDevice;
    // Only the one chip address reaches the monitor; any other gets `ioNotResponding`.
    if (chipAddress != ddcChipAddress)
        return ioNotResponding;
    monitor = machine.monitor(*entry->displayID);
    return monitor ? ioSuccess : ioNotResponding;
}

} // namespace

std::optional<std::vector<RegistryEntry>> serviceRegistryWalk()
{
    const auto machine = SimMachine::currentShared();
    // A failed walk is `nullopt`, which callers can tell apart from an empty registry.
    if (machine->registryWalkFails())
        return std::nullopt;
    std::vector<RegistryEntry> entries;
    for (const sim::SimRegistryEntry& e : machine->registry())
        entries.push_back(e.entry);
    return entries;
}

AVServicePtr createAVService(const RegistryEntry& proxy)
{
    const auto entry = SimMachine::currentShared()->registryEntry(proxy.entryID);
    // Only the name is checked here, so a proxy with no display still yields a service; its I2C
    // calls then return `ioNoDevice`.
    if (!entry || entry->entry.name != proxyName)
        return nullptr;
    return std::make_shared<AVService>(proxy.entryID);
}

IOReturn writeI2C(const AVService& service, uint32_t chipAddress, uint32_t dataAddress, const uint8_t* data,
                  uint32_t length)
{
    std::shared_ptr<sim::SimMonitor> monitor;
    if (const IOReturn found = monitorOf(*SimMachine::currentShared(), service, chipAddress, monitor); found != ioSuccess)
        return found;
    // On the bus the message starts with the monitor's write address and the data address (the host's source byte).
    QByteArray message;
    message.append(char(sim::SimMonitor::destination));
    // Only the low byte of `dataAddress` is sent: 0x151 goes out as 0x51.
    message.append(char(uint8_t(dataAddress)));
    // With null `data`, only the two leading bytes are sent and `length` is ignored.
    if (data)
        message.append(reinterpret_cast<const char*>(data), qsizetype(length));
    return monitor->write(sim::SimTransport::av, message) ? ioSuccess : ioNotResponding;
}

IOReturn readI2C(const AVService& service, uint32_t chipAddress, uint32_t offset, uint8_t* data, uint32_t length)
{
    std::shared_ptr<sim::SimMonitor> monitor;
    if (const IOReturn found = monitorOf(*SimMachine::currentShared(), service, chipAddress, monitor); found != ioSuccess)
        return found;
    // The reply may be shorter or longer than `length`.
    const auto reply = monitor->read(sim::SimTransport::av, length, offset);
    if (!reply)
        return ioNotResponding;
    if (data) {
        // The buffer is zero-filled first, then the copy is clamped to the shorter of the two.
        // With `length` 11 and an 8-byte reply, the last 3 bytes stay 0.
        std::memset(data, 0, length);
        std::memcpy(data, reply->constData(), size_t(std::min<qsizetype>(reply->size(), length)));
    }
    return ioSuccess;
}

std::optional<QByteArray> platformExpertModel()
{
    return SimMachine::currentShared()->platformModel();
}

} // namespace platform::avs
