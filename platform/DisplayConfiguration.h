#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// A display's modes and the system's display-configuration transactions: modes, origins and mirroring
// changed together and applied at once.
namespace platform::displayconfig {

// Result codes of the configuration calls, with the system's values.
enum Error : int32_t {
    success = 0,
    failure = 1000,
    illegalArgument = 1001,
    invalidConnection = 1002,
    invalidContext = 1003,
    cannotComplete = 1004,
    notImplemented = 1006,
    rangeCheck = 1007,
    typeCheck = 1008,
    invalidOperation = 1010,
    noneAvailable = 1011,
};
// "illegal argument (1001)"; unknown codes by number alone.
QString errorText(int32_t error);

// One display mode as the system describes it.
struct ModeDescription {
    uint32_t modeNumber = 0;
    uint32_t flags = 0;
    uint32_t width = 0; // points
    uint32_t height = 0;
    uint32_t pixelWidth = 0;
    uint32_t pixelHeight = 0;
    uint32_t depth = 0;
    uint16_t refreshRate = 0; // Hz
    float density = 0;        // pixels per point; need not be a finite number
    bool operator==(const ModeDescription&) const = default;
};

// How many modes the display has; none when the query fails.
std::optional<uint32_t> modeCount(uint32_t displayID);
// The number of the display's current mode; none when the query fails.
std::optional<uint32_t> currentModeNumber(uint32_t displayID);
// The mode at `index` (0 to count - 1) of the display's list; none when it cannot be described.
std::optional<ModeDescription> describeMode(uint32_t displayID, uint32_t index);
// The display whose picture this one mirrors; none when it mirrors none.
std::optional<uint32_t> mirroredDisplay(uint32_t displayID);

// One configuration transaction, from its begin to its completion or cancellation.
class Configuration;
using ConfigurationRef = std::shared_ptr<Configuration>;

enum class ConfigureOption : int32_t { forAppOnly = 0, forSession = 1, permanently = 2 };

// Starts a transaction; `configuration` is set only on success.
int32_t beginConfiguration(ConfigurationRef* configuration);
// The mode number is signed, as the system's private call takes it.
int32_t configureMode(const ConfigurationRef& configuration, uint32_t displayID, int32_t modeNumber);
int32_t configureOrigin(const ConfigurationRef& configuration, uint32_t displayID, int32_t x, int32_t y);
// Makes the display mirror `masterID`; a master of 0 ends its mirroring.
int32_t configureMirror(const ConfigurationRef& configuration, uint32_t displayID, uint32_t masterID);
// Applies everything configured, all or nothing; the system then announces the changes on the main loop.
int32_t completeConfiguration(const ConfigurationRef& configuration, ConfigureOption option);
// Drops the transaction without applying it.
void cancelConfiguration(const ConfigurationRef& configuration);

} // namespace platform::displayconfig
