/*
 * Serves framebuffers and their I2C buses from the current simulated machine, routing I2C requests
 * either to a simulated monitor or to a display's EDID bytes. Framebuffer handles are a fixed base
 * plus the simulated framebuffer's number, and buses are positions in its bus list; an interface
 * and a connection are both just that framebuffer-and-bus pair. sendI2CRequest checks the bus and
 * the reply transaction type against the bus mask, then runs the send phase and the reply phase in
 * that order, handing the EDID offset from one to the other. Opening and closing only notify the
 * machine; sending does not check that a connection was opened.
 */
#include "platform/FramebufferI2C.h"

#include "platform/sim/SimMachine.h"

#include <algorithm>
#include <cstring>

namespace platform::fb {

using sim::SimI2CBus;
using sim::SimMachine;

namespace {

// A framebuffer numbered 2 has the handle 0x1002.
constexpr Framebuffer firstFramebuffer = 0x1000; // unlike any display identifier, so a mix-up shows
// Send and reply addresses that reach the monitor; a request to any address not named here goes
// unanswered.
constexpr uint32_t monitorWrite = 0x6E;
constexpr uint32_t monitorRead = 0x6F;
// Send and reply addresses for EDID: the send sets a one-byte offset and the reply reads from it.
constexpr uint32_t edidWrite = 0xA0;
constexpr uint32_t edidRead = 0xA1;

std::optional<sim::SimFramebuffer> framebufferAt(const SimMachine& machine, Framebuffer framebuffer)
{
    for (const sim::SimFramebuffer& fb : machine.framebuffers())
        if (framebuffer >= firstFramebuffer && fb.number == framebuffer - firstFramebuffer)
            return fb;
    return std::nullopt;
}

std::optional<SimI2CBus> busAt(const SimMachine& machine, Framebuffer framebuffer, uint32_t bus)
{
    const auto fb = framebufferAt(machine, framebuffer);
    if (!fb || bus >= fb->buses.size())
        return std::nullopt;
    return fb->buses[bus];
}

bool unplugged(const SimMachine& machine, uint32_t displayID)
{
    const auto display = machine.display(displayID);
    // An unknown display does not count as unplugged here; only an offline display or a monitor
    // with the unplugged fault does.
    if (display && !display->online)
        return true;
    const auto monitor = machine.monitor(displayID);
    return monitor && monitor->faults().unplugged;
}

// The send phase; false when nothing acknowledged it. `edidOffset` is set by an EDID offset write.
bool send(SimMachine& machine, uint32_t displayID, const I2CRequest& request, uint8_t& edidOffset)
{
    // A null send buffer is read as an empty payload, whatever sendBytes says.
    const QByteArray payload(reinterpret_cast<const char*>(request.sendBuffer), request.sendBuffer ? request.sendBytes : 0);
    if (request.sendAddress == monitorWrite) {
        const auto monitor = machine.monitor(displayID);
        // The monitor receives the write address followed by the payload, so a two-byte payload
        // arrives as three bytes.
        return monitor && monitor->write(sim::SimTransport::i2c, QByteArray(1, char(monitorWrite)) + payload);
    }
    if (request.sendAddress == edidWrite) {
        // An EDID write must carry exactly one offset byte and is refused while unplugged; only
        // accepted writes are recorded.
        if (payload.size() != 1 || unplugged(machine, displayID))
            return false;
        edidOffset = uint8_t(payload[0]);
        machine.recordTransaction(
            {displayID, sim::SimTransport::i2c, sim::SimDirection::write, QByteArray(1, char(edidWrite)) + payload});
        return true;
    }
    return false;
}

// The reply phase; none when nothing answered.
std::optional<QByteArray> receive(SimMachine& machine, uint32_t displayID, const I2CRequest& request, uint8_t edidOffset)
{
    // A null reply buffer means no room, so no bytes are asked for.
    const uint32_t room = request.replyBuffer ? request.replyBytes : 0;
    if (request.replyAddress == monitorRead) {
        const auto monitor = machine.monitor(displayID);
        return monitor ? monitor->read(sim::SimTransport::i2c, room) : std::nullopt;
    }
    if (request.replyAddress == edidRead) {
        const auto display = machine.display(displayID);
        if (!display || unplugged(machine, displayID))
            return std::nullopt;
        // The smaller of the room and the bytes left after the offset, clamped at 0: a 128-byte
        // EDID, offset 120 and room 32 give 8 bytes, and an offset past the end gives 0.
        uint32_t count = std::min<uint32_t>(room, uint32_t(std::max<qsizetype>(display->edid.size() - edidOffset, 0)));
        // An edidBytes limit caps the reply further, whatever the offset.
        if (display->edidBytes)
            count = std::min(count, *display->edidBytes);
        const QByteArray bytes = display->edid.mid(edidOffset, count);
        machine.recordTransaction({displayID, sim::SimTransport::i2c, sim::SimDirection::read, bytes});
        return bytes;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::vector<Framebuffer>> framebuffers()
{
    const auto machine = SimMachine::currentShared();
    if (machine->framebufferEnumerationFails())
        return std::nullopt;
    std::vector<Framebuffer> result;
    for (const sim::SimFramebuffer& fb : machine->framebuffers())
        result.push_back(firstFramebuffer + fb.number);
    return result;
}

std::optional<QVariantMap> displayInfo(Framebuffer framebuffer, uint32_t options)
{
    const auto machine = SimMachine::currentShared();
    const auto fb = framebufferAt(*machine, framebuffer);
    if (!fb || fb->noInfo)
        return std::nullopt;
    // A framebuffer with no wired display, or with an unknown one, can still answer when it has
    // its own info map.
    const auto display = fb->displayID ? machine->display(*fb->displayID) : std::nullopt;
    if (!display && !fb->info)
        return std::nullopt;
    // The framebuffer's own info map takes precedence over connection info built from the display.
    QVariantMap info = fb->info ? *fb->info : sim::connectionInfo(*display, true);
    if (options & noProductName)
        info.remove(QStringLiteral("DisplayProductName"));
    return info;
}

IOReturn i2cInterfaceCount(Framebuffer framebuffer, uint32_t* count)
{
    const auto fb = framebufferAt(*SimMachine::currentShared(), framebuffer);
    // count is written even for an unknown framebuffer, as 0, alongside ioNoDevice.
    if (count)
        *count = fb ? uint32_t(fb->buses.size()) : 0;
    return fb ? ioSuccess : ioNoDevice;
}

IOReturn copyI2CInterfaceForBus(Framebuffer framebuffer, uint32_t bus, I2CInterface* interface)
{
    const auto b = busAt(*SimMachine::currentShared(), framebuffer, bus);
    if (!b)
        return ioNoDevice;
    // Bus faults are set per phase, so a bus may copy but fail to open, or open but fail to send.
    if (b->fail == SimI2CBus::Fault::copy)
        return ioError;
    if (interface)
        *interface = {framebuffer, bus};
    return ioSuccess;
}

IOReturn openI2CInterface(const I2CInterface& interface, uint32_t options, I2CConnection* connection)
{
    const auto machine = SimMachine::currentShared();
    const auto b = busAt(*machine, interface.framebuffer, interface.bus);
    if (!b)
        return ioNoDevice;
    if (b->fail == SimI2CBus::Fault::open)
        return ioError;
    if (connection)
        *connection = interface;
    machine->noteI2CConnectionOpened();
    return ioSuccess;
}

IOReturn sendI2CRequest(const I2CConnection& connection, uint32_t options, I2CRequest* request)
{
    const auto machine = SimMachine::currentShared();
    const auto fb = framebufferAt(*machine, connection.framebuffer);
    const auto b = busAt(*machine, connection.framebuffer, connection.bus);
    // A null request is refused before any field is touched, with the same code as a missing bus;
    // when the bus was found, fb is also set, since busAt reached it through the same framebuffer.
    if (!b || !request)
        return ioNoDevice;
    if (b->fail == SimI2CBus::Fault::send) {
        // The send fault is the only failure reported both in the request and as the call's own
        // result.
        request->result = ioError;
        return ioError;
    }

    // A bus without the property takes the two usual types.
    const uint64_t mask = b->transactionTypes.value_or(6);
    const bool replyPhase = request->replyTransactionType != noTransaction;
    // The outcome goes in the request; the call itself was taken.
    const auto outcome = [&](IOReturn result) {
        if (replyPhase && result != ioSuccess)
            request->replyBytes = 0;
        request->result = result;
        return ioSuccess;
    };
    // Types 64 and above cannot be shifted into the 64-bit mask, so they are rejected before the
    // shift; only the reply type is checked against the mask.
    if (replyPhase && (request->replyTransactionType >= 64 || !(mask & (uint64_t(1) << request->replyTransactionType))))
        return outcome(ioUnsupportedMode);

    // An unwired framebuffer answers nothing, so any send or reply phase on it ends in
    // ioNotResponding.
    const uint32_t displayID = fb->displayID.value_or(0);
    const bool wired = fb->displayID.has_value();
    uint8_t edidOffset = 0;
    // A send that nothing acknowledges stops the request before the reply phase.
    if (request->sendTransactionType != noTransaction && !(wired && send(*machine, displayID, *request, edidOffset)))
        return outcome(ioNotResponding);
    if (replyPhase) {
        const auto reply = wired ? receive(*machine, displayID, *request, edidOffset) : std::nullopt;
        if (!reply)
            return outcome(ioNotResponding);
        // An empty reply copies nothing, so a null reply buffer is never written.
        if (!reply->isEmpty())
            std::memcpy(request->replyBuffer, reply->constData(), size_t(reply->size()));
        request->replyBytes = uint32_t(reply->size());
    }
    return outcome(ioSuccess);
}

void closeI2CInterface(const I2CConnection& connection)
{
    SimMachine::currentShared()->noteI2CConnectionClosed();
}

std::optional<std::vector<std::optional<uint64_t>>> i2cInterfaceTransactionTypes()
{
    const auto machine = SimMachine::currentShared();
    if (machine->i2cEnumerationFails())
        return std::nullopt;
    std::vector<std::optional<uint64_t>> masks;
    for (const sim::SimFramebuffer& fb : machine->framebuffers())
        for (const SimI2CBus& bus : fb.buses)
            masks.push_back(bus.transactionTypes);
    return masks;
}

} // namespace platform::fb
