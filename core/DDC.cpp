/*
 * Builds and checks VCP feature messages and sends them over a framebuffer's I2C buses to the
 * external display whose vendor, product and serial numbers match, under a lock per display.
 * Writes are followed by a pause; reads try twice and fill a `DDCReading`. It also reads a
 * 128-byte block with a sum check, and sets or gets brightness through native entry points that
 * may be absent, falling back to an IODisplay parameter.
 */
#include "core/DDC.h"

#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Variants.h"
#include "platform/DisplayFacts.h"

#include <QString>
#include <QVariant>

#include <cstdio>
#include <map>
#include <memory>

using namespace std::chrono_literals;
namespace fb = platform::fb;
namespace nb = platform::nativebrightness;

namespace DDC {

// Folds every byte into the seed with XOR; for seed 0x10 and bytes 0x01, 0x03 it gives 0x10^0x01 =
// 0x11, then 0x11^0x03 = 0x12.
uint8_t xorChecksum(const uint8_t* bytes, size_t count, uint8_t seed)
{
    uint8_t sum = seed;
    for (size_t i = 0; i < count; ++i)
        sum ^= bytes[i];
    return sum;
}

std::array<uint8_t, 8> setVCPFeature(uint8_t vcpCode, uint16_t value, bool alternate)
{
    // Eight bytes: address, source, a fixed byte, opcode, VCP code, the value high byte then low
    // byte, and a checksum slot. A value of 0x0150 becomes 0x01, 0x50.
    std::array<uint8_t, 8> m{monitorWriteAddress, alternate ? alternateSource : hostSource, 0x84, setVCPOpcode, vcpCode,
                             uint8_t(value >> 8), uint8_t(value & 0xFF), 0};
    // The checksum covers the first seven bytes, the address included, and fills the eighth.
    m[7] = xorChecksum(m.data(), 7);
    return m;
}

std::array<uint8_t, 6> getVCPFeatureRequest(uint8_t vcpCode)
{
    std::array<uint8_t, 6> m{monitorWriteAddress, hostSource, 0x82, getVCPOpcode, vcpCode, 0};
    // Same layout as the write message without the value: the checksum covers five bytes and fills
    // the sixth.
    m[5] = xorChecksum(m.data(), 5);
    return m;
}

bool replyChecksumIsValid(const uint8_t* reply, size_t length)
{
    // An empty reply fails; otherwise the last byte must equal the XOR of the others seeded with
    // `alternateSource`.
    return length > 0 && reply[length - 1] == xorChecksum(reply, length - 1, alternateSource);
}

bool isValidGetVCPReply(const uint8_t* reply, size_t length, uint8_t vcpCode, bool checkAddress)
{
    // Only the first `replyLength` bytes are checked, so a longer buffer passes when its head is
    // valid.
    if (length < size_t(replyLength) || !replyChecksumIsValid(reply, replyLength))
        return false;
    if (checkAddress && reply[0] != monitorWriteAddress)
        return false;
    // The reply must carry the reply opcode, the no-error result and the same VCP code that was
    // asked for.
    return reply[2] == getVCPReplyOpcode && reply[3] == resultNoError && reply[4] == vcpCode;
}

const std::array<const char*, 5>& longReplyDelayGPUNames()
{
    static const std::array<const char*, 5> names{"amd", "radeon", "ati", "vega", "rx"};
    return names;
}

bool isAMDLikeGPU(const std::optional<QString>& gpuName)
{
    if (!gpuName)
        return false;
    // Matching is case-insensitive and by substring, so any name that contains "rx" counts, not
    // just names starting with it.
    const QString lower = gpuName->toLower();
    for (const char* part : longReplyDelayGPUNames())
        if (lower.contains(QLatin1String(part)))
            return true;
    return false;
}

uint64_t minimumReplyDelay(const std::optional<QString>& gpuName)
{
    // No GPU name and AMD-like names both get the larger delay; "Radeon Pro" lowers to "radeon
    // pro", which contains "radeon", so it gets 30'000'000.
    return !gpuName || isAMDLikeGPU(gpuName) ? 30'000'000 : 100;
}

} // namespace DDC

namespace {

// One lock per key for the life of the process; insertion is guarded so two threads never make two.
std::mutex& lockFor(std::map<uint64_t, std::unique_ptr<std::mutex>>& table, uint64_t key)
{
    // One static mutex guards insertion into every table passed in, the I2C and AV-service tables
    // alike.
    static std::mutex tableMutex;
    std::lock_guard guard(tableMutex);
    // `operator[]` inserts an empty pointer for a new key; the mutex is made once and never
    // erased, and map nodes do not move, so the returned reference stays valid.
    auto& slot = table[key];
    if (!slot)
        slot = std::make_unique<std::mutex>();
    return *slot;
}


bool sendOnSomeBus(fb::Framebuffer framebuffer, fb::I2CRequest& request)
{
    uint32_t busCount = 0;
    if (fb::i2cInterfaceCount(framebuffer, &busCount) != platform::ioSuccess || busCount == 0)
        return false;
    // Opens each bus in turn, sends, and closes the connection whether or not the send worked; the
    // first bus that takes the request ends the search.
    for (uint32_t bus = 0; bus < busCount; ++bus) {
        fb::I2CInterface interface;
        if (fb::copyI2CInterfaceForBus(framebuffer, bus, &interface) != platform::ioSuccess)
            continue;
        fb::I2CConnection connection;
        if (fb::openI2CInterface(interface, 0, &connection) != platform::ioSuccess)
            continue;
        const platform::IOReturn sent = fb::sendI2CRequest(connection, 0, &request);
        fb::closeI2CInterface(connection);
        if (sent == platform::ioSuccess)
            return true;
    }
    return false;
}

} // namespace

std::mutex& displayI2CLock(uint32_t displayID)
{
    static std::map<uint64_t, std::unique_ptr<std::mutex>> table;
    return lockFor(table, displayID);
}

std::mutex& avServiceLock(uint64_t entryID)
{
    static std::map<uint64_t, std::unique_ptr<std::mutex>> table;
    return lockFor(table, entryID);
}

// Finds the framebuffer that drives an external display: same vendor, product and serial, with I2C buses.
std::optional<fb::Framebuffer> ddcFramebuffer(uint32_t displayID)
{
    const auto framebuffers = fb::framebuffers();
    if (!framebuffers)
        return std::nullopt;
    for (fb::Framebuffer framebuffer : *framebuffers) {
        qint64 vendor = 0, product = 0, serial = 0;
        const auto info = fb::displayInfo(framebuffer, fb::onlyPreferredName);
        if (!info)
            continue;
        // A vendor number is required; a missing product key leaves product 0, but a product that
        // is present and not a whole number skips the framebuffer.
        const auto vendorValue = platform::wholeNumber(info->value(QStringLiteral("DisplayVendorID")));
        if (!vendorValue)
            continue;
        vendor = *vendorValue;
        if (info->contains(QStringLiteral("DisplayProductID"))) {
            const auto productValue = platform::wholeNumber(info->value(QStringLiteral("DisplayProductID")));
            if (!productValue)
                continue;
            product = *productValue;
        }
        uint32_t busCount = 0;
        if (fb::i2cInterfaceCount(framebuffer, &busCount) != platform::ioSuccess || busCount == 0)
            continue;
        // A built-in display never matches, so the loop runs out and nothing is returned.
        if (platform::displays::isBuiltIn(displayID))
            continue;
        // A missing or non-numeric serial counts as 0, to compare with the display's own serial.
        serial = platform::wholeNumber(info->value(QStringLiteral("DisplaySerialNumber"))).value_or(0);
        if (vendor == qint64(platform::displays::vendorNumber(displayID))
            && product == qint64(platform::displays::modelNumber(displayID))
            && serial == qint64(platform::displays::serialNumber(displayID)))
            return framebuffer;
    }
    return std::nullopt;
}

bool framebufferI2CRequest(uint32_t displayID, fb::I2CRequest& request)
{
    // The lock covers the lookup, the send and the pause after a write, so messages to one display
    // never interleave.
    std::lock_guard lock(displayI2CLock(displayID));
    bool sent = false;
    if (const auto framebuffer = ddcFramebuffer(displayID))
        sent = sendOnSomeBus(*framebuffer, request);
    // Success needs a bus to take the request and the request's own result to be a success.
    const bool ok = sent && request.result == platform::ioSuccess;
    // The monitor needs time to act on a write before the next message.
    if (request.replyTransactionType == fb::noTransaction)
        platform::Clock::shared().sleep(20ms);
    return ok;
}

bool ddcWriteFeature(uint32_t displayID, std::pair<uint8_t, uint16_t> codeAndValue, bool alternateSource)
{
    const auto message = DDC::setVCPFeature(codeAndValue.first, codeAndValue.second, alternateSource);
    fb::I2CRequest request;
    request.sendTransactionType = fb::simpleTransaction;
    request.replyTransactionType = fb::noTransaction;
    request.sendAddress = DDC::monitorWriteAddress;
    request.sendBytes = 7;
    // The address byte goes in `sendAddress`, so the buffer starts after it: seven bytes from the
    // source byte through the checksum.
    request.sendBuffer = message.data() + 1;
    request.minReplyDelay = 0;
    return framebufferI2CRequest(displayID, request);
}

bool ddcWriteValue(uint32_t displayID, uint8_t vcpCode, uint16_t value, bool alternateSource)
{
    return ddcWriteFeature(displayID, {vcpCode, value}, alternateSource);
}

bool ddcReadFeature(uint32_t displayID, DDCReading& reading, int32_t minReplyDelay)
{
    constexpr int tries = 2;
    const auto message = DDC::getVCPFeatureRequest(reading.vcpCode);
    for (int attempt = 1; attempt <= tries; ++attempt) {
        std::array<uint8_t, DDC::replyLength> reply{};
        fb::I2CRequest request;
        request.sendTransactionType = fb::simpleTransaction;
        request.sendAddress = DDC::monitorWriteAddress;
        request.sendBytes = 5;
        // As with writes, the address byte is left out: five bytes from the source byte through
        // the checksum.
        request.sendBuffer = message.data() + 1;
        request.minReplyDelay = uint64_t(int64_t(minReplyDelay));
        // The reply transaction type is looked up again on every attempt.
        request.replyTransactionType = i2cTransactionType();
        request.replyAddress = DDC::monitorReadAddress;
        request.replySubAddress = DDC::hostSource;
        request.replyBytes = DDC::replyLength;
        request.replyBuffer = reply.data();

        const bool sent = framebufferI2CRequest(displayID, request);
        // `replied` is set whenever a reply was asked for and sent, even if the reply then fails
        // validation.
        if (sent && request.replyTransactionType != fb::noTransaction && request.replyBytes > 0)
            reading.replied = true;
        if (sent && DDC::isValidGetVCPReply(reply.data(), reply.size(), reading.vcpCode, true)) {
            reading.valid = 1;
            // Two bytes each, high first; bytes 0x00 and 0x64 give a maximum of 100.
            reading.maximum = uint16_t((reply[6] << 8) | reply[7]);
            reading.current = uint16_t((reply[8] << 8) | reply[9]);
            // Logged only when the reading succeeds on the last try.
            if (attempt == tries) {
                platform::printLine(QStringLiteral("D: Tries required to get data: %1 ").arg(tries));
            }
            return true;
        }
        if (request.result == platform::ioUnsupportedMode)
            platform::printLine(QStringLiteral("E: Unsupported Transaction Type! "));
        if (attempt < tries)
            platform::Clock::shared().sleep(40ms);
    }
    // After both tries fail the reading is zeroed, so stale values from the caller never look
    // valid.
    reading.valid = 0;
    reading.maximum = 0;
    reading.current = 0;
    platform::printLine(QStringLiteral("E: No data after %1 tries! ").arg(tries));
    return false;
}

std::optional<uint16_t> ddcReadCurrentValue(uint32_t displayID, uint8_t vcpCode, int32_t minReplyDelay)
{
    DDCReading reading;
    reading.vcpCode = vcpCode;
    if (!ddcReadFeature(displayID, reading, minReplyDelay))
        return std::nullopt;
    return reading.current;
}

uint32_t i2cTransactionType()
{
    // For the first interface with a nonzero mask the DDC/CI reply type wins over the simple type;
    // zero masks are logged and skipped, and with no usable mask there is no reply transaction.
    const auto masks = fb::i2cInterfaceTransactionTypes();
    if (!masks) {
        platform::printLine(QStringLiteral("E: Fatal - No matching service! "));
        return fb::noTransaction;
    }
    for (const auto& maybeMask : *masks) {
        const uint64_t mask = maybeMask.value_or(0);
        if (mask == 0) {
            platform::printLine(QStringLiteral("E: Fatal - No supported Transaction Types! "));
            continue;
        }
        if (mask & (uint64_t(1) << fb::ddcciReplyTransaction))
            return fb::ddcciReplyTransaction;
        if (mask & (uint64_t(1) << fb::simpleTransaction))
            return fb::simpleTransaction;
    }
    return fb::noTransaction;
}

bool readEDIDBlock(uint32_t displayID, uint8_t* edid)
{
    // The zero-filled block is both the one-byte send buffer, so the offset sent is 0, and the
    // 128-byte reply buffer.
    std::array<uint8_t, 128> block{};
    fb::I2CRequest request;
    request.sendTransactionType = fb::simpleTransaction;
    request.replyTransactionType = fb::simpleTransaction;
    request.sendAddress = 0xA0;
    request.sendBytes = 1;
    request.sendBuffer = block.data(); // the offset byte 0x00
    request.replyAddress = 0xA1;
    request.replyBytes = uint32_t(block.size());
    request.replyBuffer = block.data();
    if (!framebufferI2CRequest(displayID, request))
        return false;
    // `edid` gets all 128 bytes whenever the request succeeds, before the sum is checked, so it
    // must have room for them.
    if (edid)
        std::copy(block.begin(), block.end(), edid);
    // Nothing received is no EDID.
    const uint32_t received = std::min<uint32_t>(request.replyBytes, uint32_t(block.size()));
    if (received == 0)
        return false;
    uint8_t sum = 0;
    for (uint32_t i = 0; i < received; ++i)
        sum = uint8_t(sum + block[i]);
    // The received bytes must sum to 0 modulo 256; 0x80 + 0x80 gives 0x100, which wraps to 0 and
    // passes.
    return sum == 0;
}

std::optional<platform::iodisplay::Service> ioDisplayService(uint32_t displayID)
{
    // The display's three numbers in the order of the keys below.
    const qint64 numbers[3] = {qint64(platform::displays::vendorNumber(displayID)),
                               qint64(platform::displays::modelNumber(displayID)),
                               qint64(platform::displays::serialNumber(displayID))};
    const QString keys[3] = {QStringLiteral("DisplayVendorID"), QStringLiteral("DisplayProductID"),
                             QStringLiteral("DisplaySerialNumber")};
    const auto services = platform::iodisplay::displayConnectServices();
    if (!services)
        return std::nullopt;
    for (platform::iodisplay::Service service : *services) {
        const auto info = platform::iodisplay::info(service, fb::noProductName);
        if (!info)
            continue;
        bool matches = true;
        for (int i = 0; i < 3 && matches; ++i) {
            // A key the service lacks matches only when the display's number is 0; a value that is
            // not a whole number never matches.
            if (info->contains(keys[i])) {
                const auto value = platform::wholeNumber(info->value(keys[i]));
                matches = value && *value == numbers[i];
            } else {
                matches = numbers[i] == 0;
            }
        }
        if (matches)
            return service;
    }
    return std::nullopt;
}

bool setNativeBrightness(uint32_t displayID, std::optional<platform::iodisplay::Service> service, float level)
{
    // The first entry point is tried first and counts only when it returns 0; when it fails the
    // code falls through to the others.
    if (nb::isPresent(nb::EntryPoint::displayServicesSetBrightness)
        && nb::displayServicesSetBrightness(displayID, level) == 0)
        return true;
    // Without the second setter, the IODisplay "brightness" parameter is the last route, and it
    // needs a service.
    if (!nb::isPresent(nb::EntryPoint::coreDisplaySetUserBrightness))
        return service && platform::iodisplay::setFloatParameter(*service, QStringLiteral("brightness"), level)
                              == platform::ioSuccess;
    // When the check exists and says the display cannot change brightness, nothing is set.
    if (nb::isPresent(nb::EntryPoint::displayServicesCanChangeBrightness)
        && !nb::displayServicesCanChangeBrightness(displayID))
        return false;
    nb::coreDisplaySetUserBrightness(displayID, double(level));
    // The change is announced only when that entry point exists; the set itself still counts as
    // done.
    if (nb::isPresent(nb::EntryPoint::displayServicesBrightnessChanged))
        nb::displayServicesBrightnessChanged(displayID, double(level));
    return true;
}

bool getNativeBrightness(uint32_t displayID, std::optional<platform::iodisplay::Service> service, float& level)
{
    // Same order as setting: the first getter, then the IODisplay parameter when the second getter
    // is absent, then the second getter unless the display reports it cannot change brightness.
    if (nb::isPresent(nb::EntryPoint::displayServicesGetBrightness)) {
        float value = 0;
        if (nb::displayServicesGetBrightness(displayID, &value) == 0) {
            level = value;
            return true;
        }
    }
    if (!nb::isPresent(nb::EntryPoint::coreDisplayGetUserBrightness)) {
        float value = 0;
        if (service && platform::iodisplay::getFloatParameter(*service, QStringLiteral("brightness"), &value)
                           == platform::ioSuccess) {
            level = value;
            return true;
        }
        return false;
    }
    if (nb::isPresent(nb::EntryPoint::displayServicesCanChangeBrightness)
        && !nb::displayServicesCanChangeBrightness(displayID))
        return false;
    // `level` changes only on success; every path that returns false leaves it untouched.
    level = float(nb::coreDisplayGetUserBrightness(displayID));
    return true;
}
