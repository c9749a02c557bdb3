#pragma once

#include <QJsonObject>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace platform::sim {

class SimMachine;
struct SimDisplay;

// One mode of a display's mode table.
struct SimDisplayMode {
    uint32_t number = 0;
    uint32_t flags = 0;
    uint32_t width = 0; // points
    uint32_t height = 0;
    uint32_t pixelWidth = 0;
    uint32_t pixelHeight = 0;
    uint32_t depth = 8;
    uint16_t refreshRate = 60;
    float density = 1.0f;
    bool unreadable = false; // describing it fails
    bool operator==(const SimDisplayMode&) const = default;
};

struct SimModeTable {
    std::vector<SimDisplayMode> modes; // in the system's order: a mode's index is its place here
    std::optional<uint32_t> current;   // number of the mode the display shows; none: it shows none of them
    bool countFails = false;           // the mode-count query fails
    bool currentFails = false;         // the current-mode query fails
    bool operator==(const SimModeTable&) const = default;
};

// Error codes the configuration calls give instead of succeeding; 0 or absent: they succeed.
struct SimConfigurationFaults {
    int32_t begin = 0;
    int32_t complete = 0;
    std::map<uint32_t, int32_t> mode; // per display
    std::map<uint32_t, int32_t> origin;
    std::map<uint32_t, int32_t> mirror;
};

// What one transaction asked for, in the order it was configured.
struct SimConfigurationRequest {
    std::vector<std::pair<uint32_t, uint32_t>> modes; // display, mode number
    std::vector<std::pair<uint32_t, QPoint>> origins;
    std::vector<std::pair<uint32_t, uint32_t>> mirrors; // display, master (0: mirrors none)
    bool operator==(const SimConfigurationRequest&) const = default;
};

// A transaction that was completed, successfully or not.
struct SimCompletedConfiguration {
    SimConfigurationRequest request;
    int32_t option = 0;
    int32_t result = 0;
};

// The displays' mode tables and mirroring, and the configuration transactions that change them.
class SimConfiguration {
public:
    // Reads "displayModes" and "displayConfiguration" of a machine description. On failure returns nullptr
    // and names the field at fault and the problem.
    static std::shared_ptr<SimConfiguration> parse(const QJsonObject& root, const std::vector<SimDisplay>& displays,
                                                   QString* failedPath, QString* problem);

    // None for a display the machine does not have.
    std::optional<SimModeTable> modeTable(uint32_t displayID) const;
    void setModeTable(uint32_t displayID, SimModeTable table);
    std::optional<uint32_t> currentMode(uint32_t displayID) const;
    std::optional<uint32_t> mirrorOf(uint32_t displayID) const;

    SimConfigurationFaults faults() const;
    void setFaults(SimConfigurationFaults faults);

    // Transactions begun so far, and those completed (in order, with their results).
    int begunCount() const;
    std::vector<SimCompletedConfiguration> completed() const;
    void clearHistory();

    // --- the calls of the platform layer ---
    int32_t begin();
    int32_t checkMode(const SimMachine& machine, uint32_t displayID, int32_t modeNumber) const;
    int32_t checkOrigin(const SimMachine& machine, uint32_t displayID, QPoint origin) const;
    int32_t checkMirror(const SimMachine& machine, uint32_t displayID, uint32_t masterID) const;
    // Applies the request to the machine at once and has its notices delivered; on an error nothing changes.
    int32_t complete(SimMachine& machine, const SimConfigurationRequest& request, int32_t option);

private:
    // Changes the displays and this configuration as the request says. Returns the notices. Holds m_mutex.
    std::vector<std::pair<uint32_t, uint32_t>> applyLocked(std::vector<SimDisplay>& displays,
                                                          const SimConfigurationRequest& request);

    mutable std::mutex m_mutex;
    std::map<uint32_t, SimModeTable> m_tables;
    std::map<uint32_t, uint32_t> m_mirrorOf;
    SimConfigurationFaults m_faults;
    int m_begun = 0;
    std::vector<SimCompletedConfiguration> m_completed;
};

} // namespace platform::sim
