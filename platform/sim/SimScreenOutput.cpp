/*
 * Records what the simulated screens do with gamma and overlay windows. Display facts are parsed
 * from the description, and the curves, change counts and windows are kept per display under one
 * mutex. A display with no curve set reports the curve built from its described formula, and
 * gammaFails makes every gamma set and table read fail. Each change is also appended to the trace
 * file when one is named.
 */
#include "platform/sim/SimScreenOutput.h"

#include <QFile>
#include <QJsonValue>
#include <QStringList>

#include <atomic>
#include <cmath>

namespace platform::sim {

namespace {

// Appends one line to the file LUMIVO_SIM_TRACE names, when it names one.
void trace(const QString& line)
{
    // A separate mutex from the monitor's, so lines from this file and from the bus may interleave
    // with each other but never tear.
    static std::mutex traceMutex;
    const QString path = qEnvironmentVariable("LUMIVO_SIM_TRACE");
    if (path.isEmpty())
        return;
    std::lock_guard lock(traceMutex);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line.toUtf8() + '\n');
}

// Six significant digits, so 0.333333333 prints as 0.333333 and 1.0 prints as 1.
QString number(double v)
{
    return QString::number(v, 'g', 6);
}

// Only the first and last entries are shown. For example, a linear channel from 0 to 1 prints as
// "0..1", and an empty channel prints as "-".
QString channelText(const SimGammaChannel& channel)
{
    return channel.empty() ? QStringLiteral("-") : number(channel.front()) + QStringLiteral("..") + number(channel.back());
}

SimGammaChannel channelFromFormula(const SimGammaFormula& f)
{
    SimGammaChannel channel(gammaTableSize);
    for (int i = 0; i < gammaTableSize; ++i) {
        // x runs from 0 at the first entry to 1 at the last, and each value is min + (max −
        // min)·x^gamma. With min 0, max 1 and gamma 2, x = 0.5 gives 0.25.
        const float x = float(i) / float(gammaTableSize - 1);
        channel[size_t(i)] = f.min + (f.max - f.min) * std::pow(x, f.gamma);
    }
    return channel;
}

bool isNumber(const QJsonValue& v)
{
    return v.isDouble() && std::isfinite(v.toDouble());
}

} // namespace

SimGammaTable tableFromFormula(const std::array<SimGammaFormula, 3>& formula)
{
    return SimGammaTable{channelFromFormula(formula[0]), channelFromFormula(formula[1]), channelFromFormula(formula[2])};
}

// Returns the first problem as a path and message, or none on success. The facts are filled
// section by section, so a bad edr leaves the gamma already written into `facts`.
std::optional<std::pair<QString, QString>> parseScreenOutputFacts(const QJsonObject& display, const QString& path,
                                                                  SimScreenOutputFacts& facts)
{
    using Problem = std::pair<QString, QString>;
    const auto unknownKey = [](const QJsonObject& o, const QString& at, std::initializer_list<const char*> known)
        -> std::optional<Problem> {
        for (auto it = o.begin(); it != o.end(); ++it) {
            bool found = false;
            for (const char* k : known)
                found = found || it.key() == QLatin1String(k);
            if (!found) {
                QStringList names;
                for (const char* k : known)
                    names << QLatin1String(k);
                return Problem{at + QLatin1Char('.') + it.key(),
                               QStringLiteral("is not a known field (known: %1)").arg(names.join(QStringLiteral(", ")))};
            }
        }
        return std::nullopt;
    };

    const QJsonValue gamma = display.value(QStringLiteral("gamma"));
    if (gamma.isObject()) {
        const QString gp = path + QStringLiteral(".gamma");
        const QJsonObject g = gamma.toObject();
        if (auto problem = unknownKey(g, gp, {"min", "max", "gamma", "fails"}))
            return problem;
        for (const char* key : {"min", "max", "gamma"}) {
            const QJsonValue v = g.value(QLatin1String(key));
            if (v.isUndefined())
                continue;
            // Each key is range-checked only when present. min is not required to stay below max.
            if (!isNumber(v) || v.toDouble() < 0 || v.toDouble() > 10)
                return Problem{gp + QLatin1Char('.') + QLatin1String(key), QStringLiteral("must be a number from 0 to 10")};
        }
        // A missing min defaults to 0, and a missing max or gamma defaults to 1.
        facts.gamma.min = float(g.value(QStringLiteral("min")).toDouble(0.0));
        facts.gamma.max = float(g.value(QStringLiteral("max")).toDouble(1.0));
        facts.gamma.gamma = float(g.value(QStringLiteral("gamma")).toDouble(1.0));
        const QJsonValue fails = g.value(QStringLiteral("fails"));
        if (!fails.isUndefined() && !fails.isBool())
            return Problem{gp + QStringLiteral(".fails"), QStringLiteral("must be true or false")};
        facts.gammaFails = fails.toBool(false);
    } else if (!gamma.isUndefined() && !gamma.isNull()) {
        return Problem{path + QStringLiteral(".gamma"), QStringLiteral("must be an object with min, max, gamma and fails")};
    }

    const QJsonValue edr = display.value(QStringLiteral("edr"));
    if (edr.isObject()) {
        const QString ep = path + QStringLiteral(".edr");
        const QJsonObject e = edr.toObject();
        if (auto problem = unknownKey(e, ep, {"headroom", "potentialHeadroom", "referenceHeadroom", "metal"}))
            return problem;
        const auto headroom = [&](const char* key, double fallback, double lowest) -> std::optional<double> {
            const QJsonValue v = e.value(QLatin1String(key));
            if (v.isUndefined())
                return fallback;
            if (!isNumber(v) || v.toDouble() < lowest || v.toDouble() > 64)
                return std::nullopt;
            return v.toDouble();
        };
        // A missing potentialHeadroom defaults to 1, and a missing headroom takes the potential
        // value. So {"potentialHeadroom": 4} gives headroom 4, while {"headroom": 2} alone fails
        // because the potential is 1.
        const auto potential = headroom("potentialHeadroom", 1.0, 1.0);
        if (!potential)
            return Problem{ep + QStringLiteral(".potentialHeadroom"), QStringLiteral("must be a number from 1 to 64")};
        const auto now = headroom("headroom", *potential, 1.0);
        if (!now || *now > *potential)
            return Problem{ep + QStringLiteral(".headroom"), QStringLiteral("must be a number from 1 to potentialHeadroom")};
        // A missing referenceHeadroom defaults to 0, which is also the lowest value allowed.
        const auto reference = headroom("referenceHeadroom", 0.0, 0.0);
        if (!reference)
            return Problem{ep + QStringLiteral(".referenceHeadroom"), QStringLiteral("must be a number from 0 to 64")};
        const QJsonValue metal = e.value(QStringLiteral("metal"));
        if (!metal.isUndefined() && !metal.isBool())
            return Problem{ep + QStringLiteral(".metal"), QStringLiteral("must be true or false")};
        facts.edrPotentialHeadroom = *potential;
        facts.edrHeadroom = *now;
        facts.edrReferenceHeadroom = *reference;
        // A missing metal defaults to true.
        facts.metal = metal.toBool(true);
    } else if (!edr.isUndefined() && !edr.isNull()) {
        return Problem{path + QStringLiteral(".edr"),
                       QStringLiteral("must be an object with headroom, potentialHeadroom, referenceHeadroom and metal")};
    }

    // An empty string is rejected the same way as a non-string.
    const QJsonValue real = display.value(QStringLiteral("realScreen"));
    if (real.isString() && !real.toString().isEmpty())
        facts.realScreen = real.toString();
    else if (!real.isUndefined() && !real.isNull())
        return Problem{path + QStringLiteral(".realScreen"), QStringLiteral("must be the name of a screen of the desktop")};
    return std::nullopt;
}

// Replaces the display's earlier facts outright. Curves already set are kept.
void SimScreenOutput::describe(uint32_t displayID, const SimScreenOutputFacts& facts)
{
    std::lock_guard lock(m_mutex);
    m_facts[displayID] = facts;
}

SimScreenOutputFacts SimScreenOutput::facts(uint32_t displayID) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_facts.find(displayID);
    return it == m_facts.end() ? SimScreenOutputFacts{} : it->second;
}

// Stores both the formula and the table built from it, so curve() can report either. The change
// count rises only when the set succeeds.
bool SimScreenOutput::setFormula(uint32_t displayID, const std::array<SimGammaFormula, 3>& formula)
{
    std::lock_guard lock(m_mutex);
    if (const auto f = m_facts.find(displayID); f != m_facts.end() && f->second.gammaFails)
        return false;
    m_curves[displayID] = SimGammaCurve{formula, tableFromFormula(formula)};
    ++m_gammaChanges[displayID];
    trace(QStringLiteral("%1 gamma formula %2 %3 %4 / %5 %6 %7 / %8 %9 %10")
              .arg(displayID)
              .arg(number(formula[0].min), number(formula[0].max), number(formula[0].gamma), number(formula[1].min),
                   number(formula[1].max), number(formula[1].gamma), number(formula[2].min), number(formula[2].max),
                   number(formula[2].gamma)));
    return true;
}

bool SimScreenOutput::setTable(uint32_t displayID, const SimGammaTable& table)
{
    std::lock_guard lock(m_mutex);
    if (const auto f = m_facts.find(displayID); f != m_facts.end() && f->second.gammaFails)
        return false;
    // Every channel must have exactly gammaTableSize entries. A stored table carries no formula.
    const auto sized = [](const SimGammaChannel& c) { return c.size() == size_t(gammaTableSize); };
    if (!sized(table.red) || !sized(table.green) || !sized(table.blue))
        return false;
    m_curves[displayID] = SimGammaCurve{std::nullopt, table};
    ++m_gammaChanges[displayID];
    trace(QStringLiteral("%1 gamma table %2 / %3 / %4")
              .arg(displayID)
              .arg(channelText(table.red), channelText(table.green), channelText(table.blue)));
    return true;
}

// The failure check and curve() take the lock separately because std::mutex is not recursive.
// Holding it here across curve() would deadlock.
std::optional<SimGammaTable> SimScreenOutput::table(uint32_t displayID) const
{
    {
        std::lock_guard lock(m_mutex);
        if (const auto f = m_facts.find(displayID); f != m_facts.end() && f->second.gammaFails)
            return std::nullopt;
    }
    return curve(displayID).table;
}

// Without a set curve, all three channels use the described formula, or a default-constructed
// formula for a display with no facts.
SimGammaCurve SimScreenOutput::curve(uint32_t displayID) const
{
    std::lock_guard lock(m_mutex);
    if (const auto it = m_curves.find(displayID); it != m_curves.end())
        return it->second;
    const auto f = m_facts.find(displayID);
    const SimGammaFormula start = f == m_facts.end() ? SimGammaFormula{} : f->second.gamma;
    const std::array<SimGammaFormula, 3> formula{start, start, start};
    return SimGammaCurve{formula, tableFromFormula(formula)};
}

// Every display goes back to its described curve, but the change counts are kept.
void SimScreenOutput::resetCurves()
{
    std::lock_guard lock(m_mutex);
    m_curves.clear();
}

int SimScreenOutput::gammaChanges(uint32_t displayID) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_gammaChanges.find(displayID);
    return it == m_gammaChanges.end() ? 0 : it->second;
}

// The map lock is still needed, since the atomic guards only the counter. The window's closed flag
// is always forced to false here.
uint64_t SimScreenOutput::createWindow(SimOverlayWindow window)
{
    // Numbered across machines, so a window of a machine that was replaced is never taken for another.
    static std::atomic<uint64_t> nextWindowID{1};
    std::lock_guard lock(m_mutex);
    window.id = nextWindowID++;
    window.closed = false;
    m_windows[window.id] = window;
    traceWindowLocked(window);
    return window.id;
}

std::optional<SimOverlayWindow> SimScreenOutput::window(uint64_t id) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_windows.find(id);
    if (it == m_windows.end())
        return std::nullopt;
    return it->second;
}

// The map is ordered by id, so both lists come out in creation order.
std::vector<SimOverlayWindow> SimScreenOutput::windows() const
{
    std::lock_guard lock(m_mutex);
    std::vector<SimOverlayWindow> open;
    for (const auto& [id, w] : m_windows)
        if (!w.closed)
            open.push_back(w);
    return open;
}

std::vector<SimOverlayWindow> SimScreenOutput::allWindows() const
{
    std::lock_guard lock(m_mutex);
    std::vector<SimOverlayWindow> all;
    for (const auto& [id, w] : m_windows)
        all.push_back(w);
    return all;
}

// Called with m_mutex held. Only the trace mutex is taken inside.
void SimScreenOutput::traceWindowLocked(const SimOverlayWindow& w) const
{
    QString line = QStringLiteral("%1 window %2 %3,%4 %5x%6 level %7 alpha %8")
                       .arg(w.displayID)
                       .arg(w.id)
                       .arg(w.frame.x())
                       .arg(w.frame.y())
                       .arg(w.frame.width())
                       .arg(w.frame.height())
                       .arg(w.level)
                       .arg(number(w.alpha));
    // A closed window is never also marked visible in the line.
    if (w.closed)
        line += QStringLiteral(" closed");
    else if (w.visible)
        line += QStringLiteral(" visible");
    // Only the first element of the extended range is printed.
    if (w.extendedRange)
        line += QStringLiteral(" extended %1").arg(number((*w.extendedRange)[0]));
    trace(line);
}

} // namespace platform::sim
