/*
 * Answers display-mode and mirroring queries from the current simulated machine, and runs
 * configuration transactions against it. beginConfiguration asks the machine's configuration to
 * begin, then wraps that machine in a Configuration that holds the pending request. Each configure
 * call checks one change with that machine and appends it to the request only when the check
 * passes. completeConfiguration closes the transaction and hands the whole request to the machine
 * in a single call, while cancelConfiguration only closes it. After either one, every further call
 * on the same handle returns illegalArgument.
 */
#include "platform/DisplayConfiguration.h"

#include "platform/sim/SimConfiguration.h"
#include "platform/sim/SimMachine.h"

#include <mutex>

namespace platform::displayconfig {

using sim::SimMachine;

// Each known Error value gives its text plus the code, so 1001 gives "illegal argument (1001)";
// any other value, such as 1005, takes the default branch and comes back as the bare number
// "1005".
QString errorText(int32_t error)
{
    const char* name = nullptr;
    switch (error) {
    case success: name = "success"; break;
    case failure: name = "failure"; break;
    case illegalArgument: name = "illegal argument"; break;
    case invalidConnection: name = "invalid connection"; break;
    case invalidContext: name = "invalid context"; break;
    case cannotComplete: name = "cannot complete"; break;
    case notImplemented: name = "not implemented"; break;
    case rangeCheck: name = "range check"; break;
    case typeCheck: name = "type check"; break;
    case invalidOperation: name = "invalid operation"; break;
    case noneAvailable: name = "none available"; break;
    default: return QString::number(error);
    }
    return QStringLiteral("%1 (%2)").arg(QLatin1String(name)).arg(error);
}

std::optional<uint32_t> modeCount(uint32_t displayID)
{
    const auto table = SimMachine::current().configuration().modeTable(displayID);
    // A missing table and a table whose count query is set to fail both give none, so a caller
    // cannot tell an unknown display from a failed query.
    if (!table || table->countFails)
        return std::nullopt;
    return uint32_t(table->modes.size());
}

std::optional<uint32_t> currentModeNumber(uint32_t displayID)
{
    const auto table = SimMachine::current().configuration().modeTable(displayID);
    // A missing table and a table whose current-mode query is set to fail both give none.
    if (!table || table->currentFails)
        return std::nullopt;
    return table->current;
}

std::optional<ModeDescription> describeMode(uint32_t displayID, uint32_t index)
{
    const auto table = SimMachine::current().configuration().modeTable(displayID);
    // Out-of-range indexes and entries flagged unreadable give none; with three modes, index 3 is
    // rejected by the bound check before modes[3] is read.
    if (!table || index >= table->modes.size() || table->modes[index].unreadable)
        return std::nullopt;
    const sim::SimDisplayMode& m = table->modes[index];
    return ModeDescription{m.number, m.flags, m.width, m.height, m.pixelWidth, m.pixelHeight, m.depth, m.refreshRate, m.density};
}

std::optional<uint32_t> mirroredDisplay(uint32_t displayID)
{
    return SimMachine::current().configuration().mirrorOf(displayID);
}

// State of one transaction; the machine is fixed at begin, so checks and the final apply use that
// machine even if another one becomes current meanwhile.
class Configuration {
public:
    explicit Configuration(std::shared_ptr<SimMachine> machine) : machine(std::move(machine)) {}
    const std::shared_ptr<SimMachine> machine; // the one it was begun on
    // Guards request and open; withOpen holds it for the whole of each call.
    std::mutex mutex;
    // Collects the validated changes in call order; only completeConfiguration hands it on.
    sim::SimConfigurationRequest request;
    // Cleared by complete and cancel; once it is false, every call through withOpen fails with
    // illegalArgument.
    bool open = true;
};

namespace {

// Runs `configure` on an open transaction; a closed or missing one is an illegal argument.
template <typename F>
int32_t withOpen(const ConfigurationRef& configuration, F&& configure)
{
    if (!configuration)
        return illegalArgument;
    // The lock is taken before open is read, so a complete or cancel on another thread cannot
    // close the transaction between the check and the work.
    std::lock_guard lock(configuration->mutex);
    if (!configuration->open)
        return illegalArgument;
    return configure(*configuration);
}

} // namespace

int32_t beginConfiguration(ConfigurationRef* configuration)
{
    if (!configuration)
        return illegalArgument;
    // Cleared first, so on any failure the caller is left with no transaction rather than a stale
    // one.
    configuration->reset();
    auto machine = SimMachine::currentShared();
    // The machine may refuse to begin; its error code is returned and no Configuration is made.
    if (const int32_t error = machine->configuration().begin())
        return error;
    *configuration = std::make_shared<Configuration>(std::move(machine));
    return success;
}

int32_t configureMode(const ConfigurationRef& configuration, uint32_t displayID, int32_t modeNumber)
{
    return withOpen(configuration, [&](Configuration& c) {
        // The check runs now, against the transaction's own machine; a rejected mode is never
        // recorded, so one bad call does not spoil the rest of the request.
        const int32_t error = c.machine->configuration().checkMode(*c.machine, displayID, modeNumber);
        if (error == success)
            c.request.modes.emplace_back(displayID, uint32_t(modeNumber));
        return error;
    });
}

int32_t configureOrigin(const ConfigurationRef& configuration, uint32_t displayID, int32_t x, int32_t y)
{
    return withOpen(configuration, [&](Configuration& c) {
        const int32_t error = c.machine->configuration().checkOrigin(*c.machine, displayID, QPoint(x, y));
        if (error == success)
            c.request.origins.emplace_back(displayID, QPoint(x, y));
        return error;
    });
}

int32_t configureMirror(const ConfigurationRef& configuration, uint32_t displayID, uint32_t masterID)
{
    return withOpen(configuration, [&](Configuration& c) {
        const int32_t error = c.machine->configuration().checkMirror(*c.machine, displayID, masterID);
        if (error == success)
            c.request.mirrors.emplace_back(displayID, masterID);
        return error;
    });
}

int32_t completeConfiguration(const ConfigurationRef& configuration, ConfigureOption option)
{
    return withOpen(configuration, [&](Configuration& c) {
        // Closed before applying, so the handle is spent even when complete reports an error, and
        // a failed completion cannot be retried on it.
        c.open = false;
        return c.machine->configuration().complete(*c.machine, c.request, int32_t(option));
    });
}

void cancelConfiguration(const ConfigurationRef& configuration)
{
    // The result is discarded, so cancelling a null or already closed handle does nothing and
    // reports nothing.
    withOpen(configuration, [](Configuration& c) {
        c.open = false;
        return int32_t(success);
    });
}

} // namespace platform::displayconfig
