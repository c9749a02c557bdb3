#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QRect>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::sim {

constexpr uint32_t noNumber = 0xFFFFFFFF; // what a display without a vendor or model number reports

// One display of the simulated machine, as its description gives it.
struct SimDisplay {
    uint32_t id = 0;
    bool builtIn = false;
    bool main = false;
    bool online = true;
    uint32_t vendor = noNumber;
    uint32_t model = noNumber;
    uint32_t serial = 0; // 0: no serial number
    std::optional<QString> uuid; // none: the system cannot make a UUID for it
    QRect bounds;
    std::optional<QString> gpu; // name of the GPU driving it; none when there is none
    // The display's info dictionary (product names per locale and other facts); none when the system gives none.
    std::optional<QVariantMap> info;
};

// The simulated machine: everything the platform layer reads about hardware.
// One instance is current per process; tests install their own.
class SimMachine {
public:
    // Parses a machine description. On failure returns nullptr and says why in `error`.
    static std::shared_ptr<SimMachine> fromJson(const QByteArray& json, QString* error = nullptr);
    static std::shared_ptr<SimMachine> embeddedDefault();
    // The machine named by LUMIVO_MACHINE, else the embedded default. nullptr (with `error`) when the named file is unusable.
    static std::shared_ptr<SimMachine> loadConfigured(QString* error = nullptr);

    // The current machine; on first use the configured one (falling back to the default with a warning).
    static SimMachine& current();
    static void setCurrent(std::shared_ptr<SimMachine> machine);

    QString architecture() const;
    int osVersion() const;
    // Displays in the order the system lists them.
    std::vector<SimDisplay> displays() const;
    std::optional<SimDisplay> display(uint32_t id) const;
    std::vector<uint32_t> onlineDisplayIDs() const;

    // Where the description came from, for messages.
    QString source() const;

private:
    mutable std::mutex m_mutex;
    QString m_source;
    QString m_architecture = QStringLiteral("arm64");
    int m_osVersion = 15;
    std::vector<SimDisplay> m_displays;
};

QByteArray embeddedDefaultMachineJson();

} // namespace platform::sim
