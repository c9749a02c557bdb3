/*
 * Applies and reads display transfer curves on the simulated machine returned by
 * sim::SimMachine::currentShared(). Each call first requires the display to be known and online,
 * returning false otherwise, and only then forwards to the machine's screen output. Formula and
 * Table values are converted to their sim counterparts field by field, and results are passed back
 * unchanged.
 */
#include "platform/Gamma.h"

#include "platform/sim/SimMachine.h"

namespace platform::gamma {

namespace {

// A display ID the machine does not know counts as offline, the same as one that is known but not
// online.
bool online(sim::SimMachine& machine, uint32_t displayID)
{
    const auto d = machine.display(displayID);
    return d && d->online;
}

// Fields are passed in the order min, max, exponent.
sim::SimGammaFormula simFormula(const Formula& f)
{
    return sim::SimGammaFormula{f.min, f.max, f.exponent};
}

} // namespace

bool setTransferFormula(uint32_t displayID, const Formula& red, const Formula& green, const Formula& blue)
{
    const auto machine = sim::SimMachine::currentShared();
    if (!online(*machine, displayID))
        return false;
    return machine->screenOutput().setFormula(displayID, {simFormula(red), simFormula(green), simFormula(blue)});
}

bool setTransferTable(uint32_t displayID, const Table& table)
{
    const auto machine = sim::SimMachine::currentShared();
    if (!online(*machine, displayID))
        return false;
    return machine->screenOutput().setTable(displayID, sim::SimGammaTable{table.red, table.green, table.blue});
}

// On any failure `table` keeps its previous contents; it is replaced only once the display is
// online and the screen output holds a table for it.
bool transferTable(uint32_t displayID, Table& table)
{
    const auto machine = sim::SimMachine::currentShared();
    if (!online(*machine, displayID))
        return false;
    const auto current = machine->screenOutput().table(displayID);
    if (!current)
        return false;
    table = Table{current->red, current->green, current->blue};
    return true;
}

} // namespace platform::gamma
