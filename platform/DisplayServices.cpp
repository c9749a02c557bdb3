/*
 * Serves the I/O-registry display services and the native-brightness entry points from the current
 * simulated machine. Service numbers come from each display's position in the machine's full
 * display list, and displayOf maps a number back, keeping only online displays that have an
 * IODisplay; a display that is skipped leaves a gap rather than shifting later numbers. The
 * float-parameter calls and the nativebrightness calls read and write the same per-display
 * brightness level held by the machine. Each brightness entry point first checks the machine's
 * state for that entry point.
 */
#include "platform/DisplayServices.h"

#include "platform/FramebufferI2C.h"
#include "platform/sim/SimMachine.h"

namespace platform::iodisplay {

using sim::EntryPointState;
using sim::SimDisplay;
using sim::SimMachine;

namespace {

// Service numbers are this base plus the display's index in the machine's list, so 0x2002 stands
// for the third display.
constexpr Service firstService = 0x2000; // unlike any display identifier or framebuffer, so a mix-up shows

// The display a service stands for; none for a service the machine does not have.
std::optional<SimDisplay> displayOf(const SimMachine& machine, Service service)
{
    const auto all = machine.displays();
    // The lower-bound test comes first so that the unsigned subtraction cannot wrap round to a
    // huge index.
    if (service < firstService || service - firstService >= all.size())
        return std::nullopt;
    const SimDisplay& d = all[service - firstService];
    // The position may exist yet be offline or lack an IODisplay; such a service number is treated
    // as absent.
    if (!d.online || !d.hasIODisplay)
        return std::nullopt;
    return d;
}

// Whether the "brightness" parameter can be used for `display`; ioSuccess when it can.
IOReturn brightnessParameter(const SimMachine& machine, const std::optional<SimDisplay>& display, const QString& key)
{
    if (!display)
        return ioNoDevice;
    // Only the brightness key is supported; any other key is an unsupported mode, even on a
    // display that has brightness.
    if (key != QLatin1String("brightness"))
        return ioUnsupportedMode;
    // A missing entry point reads as unsupported and a failing one as a general error; only a
    // present one goes on to the display's own capability.
    switch (machine.ioDisplayBrightnessParameterState()) {
    case EntryPointState::absent: return ioUnsupportedMode;
    case EntryPointState::failing: return ioError;
    case EntryPointState::present: break;
    }
    return display->nativeBrightness ? ioSuccess : ioUnsupportedMode;
}

} // namespace

std::optional<std::vector<Service>> displayConnectServices()
{
    const auto machine = SimMachine::currentShared();
    if (machine->ioDisplayEnumerationFails())
        return std::nullopt;
    std::vector<Service> services;
    const auto all = machine->displays();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].online && all[i].hasIODisplay)
            services.push_back(firstService + Service(i));
    return services;
}

std::optional<QVariantMap> info(Service service, uint32_t options)
{
    const auto display = displayOf(*SimMachine::currentShared(), service);
    if (!display)
        return std::nullopt;
    // Built from the display's connection info and its ioDisplayInfo; the product name is removed
    // afterwards when noProductName is set, whichever of the two supplied it.
    QVariantMap map = sim::withOverrides(sim::connectionInfo(*display, true), display->ioDisplayInfo);
    if (options & fb::noProductName)
        map.remove(QStringLiteral("DisplayProductName"));
    return map;
}

IOReturn getFloatParameter(Service service, const QString& key, float* value)
{
    const auto machine = SimMachine::currentShared();
    const auto display = displayOf(*machine, service);
    const IOReturn usable = brightnessParameter(*machine, display, key);
    if (usable != ioSuccess)
        return usable;
    // A display with brightness but no stored level reads as 0 rather than failing; a null value
    // pointer skips the write but still succeeds.
    if (value)
        *value = machine->nativeBrightnessLevel(display->id).value_or(0);
    return ioSuccess;
}

IOReturn setFloatParameter(Service service, const QString& key, float value)
{
    const auto machine = SimMachine::currentShared();
    const auto display = displayOf(*machine, service);
    const IOReturn usable = brightnessParameter(*machine, display, key);
    if (usable != ioSuccess)
        return usable;
    // brightnessParameter has already made sure nativeBrightness is set, so only changeability is
    // left to check; a read-only brightness rejects every write.
    if (!display->nativeBrightness->canChange)
        return ioUnsupportedMode;
    machine->setNativeBrightnessLevel(display->id, value);
    return ioSuccess;
}

} // namespace platform::iodisplay

namespace platform::nativebrightness {

using sim::EntryPointState;
using sim::SimMachine;

namespace {

// Returned by the get and set calls below on any failure; success is 0.
constexpr int failure = 1000; // what the system's brightness calls return when they fail

bool works(const SimMachine& machine, EntryPoint entryPoint)
{
    // Absent and failing both count as not working, whereas isPresent counts failing as present,
    // so an entry point can be present yet still fail.
    return machine.entryPointState(entryPoint) == EntryPointState::present;
}

// The display's native brightness when it can be changed.
bool changeable(const SimMachine& machine, uint32_t displayID)
{
    const auto display = machine.display(displayID);
    return display && display->nativeBrightness && display->nativeBrightness->canChange;
}

} // namespace

bool isPresent(EntryPoint entryPoint)
{
    return SimMachine::currentShared()->entryPointState(entryPoint) != EntryPointState::absent;
}

int displayServicesGetBrightness(uint32_t displayID, float* level)
{
    const auto machine = SimMachine::currentShared();
    const auto current = machine->nativeBrightnessLevel(displayID);
    // Fails both when the entry point does not work and when the machine holds no level for the
    // display; level is left untouched then.
    if (!works(*machine, EntryPoint::displayServicesGetBrightness) || !current)
        return failure;
    if (level)
        *level = *current;
    return 0;
}

int displayServicesSetBrightness(uint32_t displayID, float level)
{
    const auto machine = SimMachine::currentShared();
    // A display whose brightness cannot be changed fails as a whole, and no level is stored.
    if (!works(*machine, EntryPoint::displayServicesSetBrightness) || !changeable(*machine, displayID))
        return failure;
    machine->setNativeBrightnessLevel(displayID, level);
    return 0;
}

bool displayServicesCanChangeBrightness(uint32_t displayID)
{
    const auto machine = SimMachine::currentShared();
    return works(*machine, EntryPoint::displayServicesCanChangeBrightness) && changeable(*machine, displayID);
}

void displayServicesBrightnessChanged(uint32_t displayID, double level)
{
    // Every call is counted, so that a test also sees calls to an entry point the system lacks.
    SimMachine::currentShared()->noteBrightnessChanged(displayID, level);
}

double coreDisplayGetUserBrightness(uint32_t displayID)
{
    const auto machine = SimMachine::currentShared();
    // A non-working entry point and a display with no level both read as 0.0, so a caller cannot
    // tell them from a real level of 0.
    if (!works(*machine, EntryPoint::coreDisplayGetUserBrightness))
        return 0.0;
    return double(machine->nativeBrightnessLevel(displayID).value_or(0.0f));
}

void coreDisplaySetUserBrightness(uint32_t displayID, double level)
{
    const auto machine = SimMachine::currentShared();
    // Failures are silent: the level is stored only when the entry point works and the display
    // allows changes, narrowed to float.
    if (works(*machine, EntryPoint::coreDisplaySetUserBrightness) && changeable(*machine, displayID))
        machine->setNativeBrightnessLevel(displayID, float(level));
}

} // namespace platform::nativebrightness
