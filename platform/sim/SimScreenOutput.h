#pragma once

#include <QJsonObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// What reaches a display's picture: its transfer curve (gamma), the overlay windows laid on its screen,
// and how far above its nominal brightness its screen can show.
namespace platform::sim {

constexpr int gammaTableSize = 256;

// One channel of a transfer formula: from `min` to `max` along the exponent `gamma`.
struct SimGammaFormula {
    float min = 0.0f;
    float max = 1.0f;
    float gamma = 1.0f;
    bool operator==(const SimGammaFormula&) const = default;
};

using SimGammaChannel = std::vector<float>; // gammaTableSize entries; above 1.0 is allowed
struct SimGammaTable {
    SimGammaChannel red, green, blue;
    bool operator==(const SimGammaTable&) const = default;
};

// A display's current curve: the formula last set (none when a table was), and the table the system reports.
struct SimGammaCurve {
    std::optional<std::array<SimGammaFormula, 3>> formula;
    SimGammaTable table;
    bool operator==(const SimGammaCurve&) const = default;
};

// The table a formula gives, as the system works it out.
SimGammaTable tableFromFormula(const std::array<SimGammaFormula, 3>& formula);

// What a display's description says about its picture.
struct SimScreenOutputFacts {
    SimGammaFormula gamma;           // the curve it starts with, on every channel
    bool gammaFails = false;         // every gamma call for it fails
    double edrHeadroom = 1.0;        // how far above nominal its screen shows extended-range content now
    double edrPotentialHeadroom = 1.0; // the most it can; above 1.0 the display can exceed its nominal brightness
    double edrReferenceHeadroom = 0.0; // in a reference mode; 0 otherwise
    bool metal = true;               // a Metal device can draw extended-range content on it
    std::optional<QString> realScreen; // the name of the desktop's screen that shows this display
};

// Reads the "gamma", "edr" and "realScreen" fields of a display's description into `facts`.
// On a problem returns the field's path and what is wrong.
std::optional<std::pair<QString, QString>> parseScreenOutputFacts(const QJsonObject& display, const QString& path,
                                                                  SimScreenOutputFacts& facts);

// A colour as red, green, blue and alpha; extended-range colours go above 1.0.
using SimColour = std::array<double, 4>;

// One overlay window as the window system holds it.
struct SimOverlayWindow {
    uint64_t id = 0;
    uint32_t displayID = 0; // the display whose screen it was made for
    QRect frame;            // in the global display space (points, y downwards)
    int level = 0;
    double alpha = 1.0;
    SimColour background{0, 0, 0, 1};
    bool ignoresMouse = false;
    uint32_t collectionBehavior = 0;
    bool visible = false; // ordered front and not closed
    bool closed = false;
    // Extended-range content and the colour it clears to; none when the window shows none.
    std::optional<SimColour> extendedRange;
    bool operator==(const SimOverlayWindow&) const = default;
};

// The gamma curves and overlay windows of the simulated machine. Thread-safe.
class SimScreenOutput {
public:
    void describe(uint32_t displayID, const SimScreenOutputFacts& facts);
    SimScreenOutputFacts facts(uint32_t displayID) const;

    // --- gamma ---
    // Each returns false (and changes nothing) when the display's gamma calls fail.
    bool setFormula(uint32_t displayID, const std::array<SimGammaFormula, 3>& formula);
    bool setTable(uint32_t displayID, const SimGammaTable& table);
    std::optional<SimGammaTable> table(uint32_t displayID) const;
    // The curve now; for tests and traces.
    SimGammaCurve curve(uint32_t displayID) const;
    // Every display back to its described curve, as the system does when it sleeps.
    void resetCurves();
    // How many times each display's curve was set.
    int gammaChanges(uint32_t displayID) const;

    // --- overlay windows ---
    uint64_t createWindow(SimOverlayWindow window);
    // Applies `change` to an open window; false when there is none with that id.
    template <typename F>
    bool changeWindow(uint64_t id, F&& change)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_windows.find(id);
        if (it == m_windows.end() || it->second.closed)
            return false;
        change(it->second);
        traceWindowLocked(it->second);
        return true;
    }
    std::optional<SimOverlayWindow> window(uint64_t id) const;
    // Open windows, oldest first.
    std::vector<SimOverlayWindow> windows() const;
    // Every window ever made, closed ones included, oldest first.
    std::vector<SimOverlayWindow> allWindows() const;

private:
    void traceWindowLocked(const SimOverlayWindow& window) const;

    mutable std::mutex m_mutex;
    std::map<uint32_t, SimScreenOutputFacts> m_facts;
    std::map<uint32_t, SimGammaCurve> m_curves; // only curves that were set
    std::map<uint32_t, int> m_gammaChanges;
    std::map<uint64_t, SimOverlayWindow> m_windows;
};

} // namespace platform::sim
