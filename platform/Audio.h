#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// The system's audio hardware objects: the device list, the default devices and each device's properties.
namespace platform::audio {

using ObjectID = uint32_t;
constexpr ObjectID unknownObject = 0;
constexpr ObjectID systemObject = 1;

// A four-character code as the system packs it ("bltn" -> 0x626C746E).
constexpr uint32_t fourCC(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8
        | uint32_t(uint8_t(code[3]));
}
// The code as its four characters.
QString fourCCText(uint32_t code);

// Transport types.
constexpr uint32_t transportBuiltIn = fourCC("bltn");
constexpr uint32_t transportDisplayPort = fourCC("dprt");
constexpr uint32_t transportThunderbolt = fourCC("thun");
constexpr uint32_t transportHDMI = fourCC("hdmi");

// Results of the calls below; 0 is success.
using Status = int32_t;
constexpr Status ok = 0;
constexpr Status unknownProperty = Status(fourCC("who?"));
constexpr Status badObject = Status(fourCC("!obj"));
constexpr Status unsupportedOperation = Status(fourCC("unop"));
constexpr Status illegalOperation = Status(fourCC("nope"));
constexpr Status unspecifiedError = Status(fourCC("what"));

enum class Property {
    deviceList,          // system object: the device identifiers
    defaultOutputDevice, // system object
    defaultInputDevice,  // system object
    name,                // device: bytes, NUL-terminated
    uid,                 // device: the persistent unique identifier
    transportType,       // device: a four-character code
    inputChannels,       // device: channels of its input stream configuration
    outputChannels,      // device: channels of its output stream configuration
    virtualMainVolume,   // device, output scope: 0...1
    volume,              // device, output scope, per channel element: 0...1
    mute,                // device, output scope: 1 muted, 0 not
};

struct Address {
    Property property;
    uint32_t element = 0;
};

bool hasProperty(ObjectID object, Address address);
Status isPropertySettable(ObjectID object, Address address, bool* settable);

Status getDeviceList(std::vector<ObjectID>* devices);
// The size in bytes of the device's name property.
Status getNameSize(ObjectID device, uint32_t* size);
// Copies at most `*size` bytes of the name into `buffer`; `*size` becomes the number copied.
Status getName(ObjectID device, char* buffer, uint32_t* size);
Status getText(ObjectID object, Address address, QString* value);
Status getUInt32(ObjectID object, Address address, uint32_t* value);
Status getFloat(ObjectID object, Address address, float* value);
Status setUInt32(ObjectID object, Address address, uint32_t value);
Status setFloat(ObjectID object, Address address, float value);

// Changes the system announces, delivered on the main loop. `object` is the device concerned
// (the system object for default-device and device-list changes).
enum class Notice { defaultOutputDeviceChanged, defaultInputDeviceChanged, deviceListChanged, volumeChanged, muteChanged };
using Listener = std::function<void(Notice notice, ObjectID object)>;
// Returns a token for removal.
int addListener(Listener listener);
void removeListener(int token);

} // namespace platform::audio
