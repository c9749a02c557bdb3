#pragma once

#include "platform/DisplayServices.h"
#include "platform/FramebufferI2C.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>

// DDC/CI messages (VESA MCCS over I2C), shared by both transports.
namespace DDC {

constexpr uint8_t monitorWriteAddress = 0x6E; // 7-bit 0x37, host writes
constexpr uint8_t monitorReadAddress = 0x6F;  // host reads
constexpr uint8_t chipAddress = 0x37;
constexpr uint8_t hostSource = 0x51;
constexpr uint8_t alternateSource = 0x50; // also the virtual host address that starts a reply checksum
constexpr uint8_t setVCPOpcode = 0x03;
constexpr uint8_t getVCPOpcode = 0x01;
constexpr uint8_t getVCPReplyOpcode = 0x02;
constexpr uint8_t resultNoError = 0x00;
constexpr int replyLength = 11;

// Set VCP Feature as on the bus: 6E, source, 84, 03, code, value high, value low, checksum.
std::array<uint8_t, 8> setVCPFeature(uint8_t vcpCode, uint16_t value, bool alternateSource);
// Get VCP Feature request as on the bus: 6E, 51, 82, 01, code, checksum.
std::array<uint8_t, 6> getVCPFeatureRequest(uint8_t vcpCode);
// XOR of the given bytes.
uint8_t xorChecksum(const uint8_t* bytes, size_t count, uint8_t seed = 0);
// A reply's checksum is right: its last byte is 0x50 XOR every earlier byte.
bool replyChecksumIsValid(const uint8_t* reply, size_t length);
// A well-formed answer to a Get VCP Feature for `vcpCode`: the right opcode and code, a correct checksum,
// and a result code saying the monitor supports the code. Anything else is no value at all.
bool isValidGetVCPReply(const uint8_t* reply, size_t length, uint8_t vcpCode, bool checkAddress);

// The lower-case GPU name parts that need the long reply delay.
const std::array<const char*, 5>& longReplyDelayGPUNames();
// A GPU whose lower-cased name contains one of them; false without a GPU.
bool isAMDLikeGPU(const std::optional<QString>& gpuName);
// The minimum reply delay a value read asks for: 30 ms (in ns) for those GPUs or no GPU, else 100.
uint64_t minimumReplyDelay(const std::optional<QString>& gpuName);

} // namespace DDC

// What one Get VCP Feature read gives: the maximum and the current value, 16 bits each.
struct DDCReading {
    uint8_t vcpCode = 0;
    uint8_t valid = 0;
    uint16_t maximum = 0;
    uint16_t current = 0;
    bool replied = false; // the monitor sent something back, usable or not
};

// The Intel transport: DDC/CI through the I2C bus of the framebuffer that drives the display.
// Runs on the caller's thread; all traffic to one display is serialised by that display's lock.
bool ddcWriteValue(uint32_t displayID, uint8_t vcpCode, uint16_t value, bool alternateSource);
bool ddcWriteFeature(uint32_t displayID, std::pair<uint8_t, uint16_t> codeAndValue, bool alternateSource);
// The current value; none when the read failed (a real 0 stays 0).
std::optional<uint16_t> ddcReadCurrentValue(uint32_t displayID, uint8_t vcpCode, int32_t minReplyDelay);
bool ddcReadFeature(uint32_t displayID, DDCReading& reading, int32_t minReplyDelay);
bool framebufferI2CRequest(uint32_t displayID, platform::fb::I2CRequest& request);
// The framebuffer whose I2C buses reach the display; none when no framebuffer drives it.
std::optional<platform::fb::Framebuffer> ddcFramebuffer(uint32_t displayID);
uint32_t i2cTransactionType();

// The lock of one display's DDC traffic: made on first use, one per display for the life of the process.
std::mutex& displayI2CLock(uint32_t displayID);
// The lock of the monitor behind one Apple-silicon AV port (keyed by its registry entry).
std::mutex& avServiceLock(uint64_t entryID);

// Reads the display's 128-byte EDID block; true when it was read and is valid.
bool readEDIDBlock(uint32_t displayID, uint8_t* edid = nullptr);
// The display-connection service whose vendor, product and serial match the display's.
std::optional<platform::iodisplay::Service> ioDisplayService(uint32_t displayID);
bool setNativeBrightness(uint32_t displayID, std::optional<platform::iodisplay::Service> service, float level);
// Writes `level` only on success.
bool getNativeBrightness(uint32_t displayID, std::optional<platform::iodisplay::Service> service, float& level);
