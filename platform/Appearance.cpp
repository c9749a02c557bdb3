/*
 * Serves the appearance switch and the Night Shift and True Tone clients from the current
 * simulated machine's appearance state. The clients keep no state, so every call reads the machine
 * afresh. The one Night Shift status block is process-wide and guarded by `g_blockMutex`.
 * `postNightShiftStatus` copies the block's `shared_ptr` under that lock and calls it outside the
 * lock, so a block may replace or remove itself and still stays alive while it runs.
 */
#include "platform/Appearance.h"

#include "platform/MainThread.h"
#include "platform/sim/SimMachine.h"

#include <memory>
#include <mutex>

namespace platform {

namespace {

std::mutex g_blockMutex;
// Null when no block is set.
std::shared_ptr<std::function<void()>> g_statusBlock;

} // namespace

namespace appearance {

void setAppearanceThemeLegacy(bool dark)
{
    const auto machine = sim::SimMachine::currentShared();
    machine->appearance().switchAppearance(dark);
}

} // namespace appearance

namespace corebrightness {

bool BlueLightClient::supportsBlueLightReduction()
{
    const auto machine = sim::SimMachine::currentShared();
    return machine->appearance().nightShift().supported;
}

bool BlueLightClient::setEnabled(bool enabled)
{
    const auto machine = sim::SimMachine::currentShared();
    return machine->appearance().requestNightShift(enabled);
}

bool BlueLightClient::getBlueLightStatus(BlueLightStatus* status) const
{
    const auto machine = sim::SimMachine::currentShared();
    const sim::SimNightShift nightShift = machine->appearance().nightShift();
    // A null `status` also gives false, and a given `status` is left unchanged whenever false is
    // returned.
    if (!nightShift.supported || !status)
        return false;
    status->enabled = nightShift.enabled;
    return true;
}

void BlueLightClient::setStatusNotificationBlock(std::function<void()> block)
{
    std::lock_guard lock(g_blockMutex);
    // An empty function is stored as null, which is what removes the block.
    g_statusBlock = block ? std::make_shared<std::function<void()>>(std::move(block)) : nullptr;
}

bool TrueToneClient::supported() const
{
    const auto machine = sim::SimMachine::currentShared();
    return machine->appearance().trueTone().supported;
}

bool TrueToneClient::available() const
{
    const auto machine = sim::SimMachine::currentShared();
    return machine->appearance().trueTone().available;
}

bool TrueToneClient::enabled() const
{
    const auto machine = sim::SimMachine::currentShared();
    return machine->appearance().trueTone().enabled;
}

bool TrueToneClient::setEnabled(bool enabled)
{
    const auto machine = sim::SimMachine::currentShared();
    return machine->appearance().requestTrueTone(enabled);
}

} // namespace corebrightness

namespace sim {

void postNightShiftStatus()
{
    // The block is read when the posted task runs on the main loop, not when the notice is posted.
    runOnMain([] {
        std::shared_ptr<std::function<void()>> block;
        {
            std::lock_guard lock(g_blockMutex);
            block = g_statusBlock;
        }
        // The block in place when the notice is delivered runs, so a block removed meanwhile does not.
        if (block)
            (*block)();
    });
}

} // namespace sim

} // namespace platform
