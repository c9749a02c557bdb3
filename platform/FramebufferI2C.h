#pragma once

#include "platform/IOReturn.h"

#include <QVariantMap>

#include <cstdint>
#include <optional>
#include <vector>

// The framebuffers of an Intel machine and the I2C buses behind them.
namespace platform::fb {

// Transaction types of an I2C request.
constexpr uint32_t noTransaction = 0;
constexpr uint32_t simpleTransaction = 1;
constexpr uint32_t ddcciReplyTransaction = 2;

// Info-dictionary options.
constexpr uint32_t onlyPreferredName = 0x200;
constexpr uint32_t noProductName = 0x400;

// One I2C request: an optional send phase, then an optional reply phase.
struct I2CRequest {
    uint32_t sendTransactionType = noTransaction;
    uint32_t replyTransactionType = noTransaction;
    uint32_t sendAddress = 0;
    uint32_t replyAddress = 0;
    uint8_t sendSubAddress = 0;
    uint8_t replySubAddress = 0;
    uint64_t minReplyDelay = 0; // nanoseconds
    IOReturn result = ioSuccess;
    uint32_t sendBytes = 0;
    uint32_t replyBytes = 0; // in: room in replyBuffer; out: bytes received
    const uint8_t* sendBuffer = nullptr;
    uint8_t* replyBuffer = nullptr;
};

using Framebuffer = uint32_t;
struct I2CInterface {
    Framebuffer framebuffer = 0;
    uint32_t bus = 0;
};
using I2CConnection = I2CInterface;

// The framebuffers in enumeration order; none when the enumeration cannot be made.
std::optional<std::vector<Framebuffer>> framebuffers();
// The info dictionary of the display on a framebuffer (DisplayVendorID, DisplayProductID,
// DisplaySerialNumber, DisplayProductName...); none when there is none.
std::optional<QVariantMap> displayInfo(Framebuffer framebuffer, uint32_t options);
IOReturn i2cInterfaceCount(Framebuffer framebuffer, uint32_t* count);
IOReturn copyI2CInterfaceForBus(Framebuffer framebuffer, uint32_t bus, I2CInterface* interface);
IOReturn openI2CInterface(const I2CInterface& interface, uint32_t options, I2CConnection* connection);
// Runs the request; its status comes back in request->result. The return value says whether it was taken.
IOReturn sendI2CRequest(const I2CConnection& connection, uint32_t options, I2CRequest* request);
void closeI2CInterface(const I2CConnection& connection);

// The transaction-type masks of the machine's I2C interface services (bit n: type n supported),
// none for a service without the property; none at all when the services cannot be enumerated.
std::optional<std::vector<std::optional<uint64_t>>> i2cInterfaceTransactionTypes();

} // namespace platform::fb
