#pragma once

#include "platform/IOReturn.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// The I/O registry of an Apple-silicon machine and the AV services of its display ports.
namespace platform::avs {

// One entry of the IOService plane.
struct RegistryEntry {
    uint64_t entryID = 0;
    std::optional<QString> name; // none when the name cannot be read
    QString path;                // the entry's path in the IOService plane
    QVariantMap properties;
};

// The whole IOService plane in recursive walk order; none when the walk cannot be started.
std::optional<std::vector<RegistryEntry>> serviceRegistryWalk();

// The AV service of one display port. Stays usable until the port goes away.
class AVService {
public:
    explicit AVService(uint64_t entryID) : m_entryID(entryID) {}
    uint64_t entryID() const { return m_entryID; }

private:
    uint64_t m_entryID;
};
using AVServicePtr = std::shared_ptr<AVService>;

// The AV service behind a proxy entry; none when the entry has none.
AVServicePtr createAVService(const RegistryEntry& proxy);
IOReturn writeI2C(const AVService& service, uint32_t chipAddress, uint32_t dataAddress, const uint8_t* data,
                  uint32_t length);
IOReturn readI2C(const AVService& service, uint32_t chipAddress, uint32_t offset, uint8_t* data, uint32_t length);

// The platform expert's "model" property as its raw bytes; none when absent.
std::optional<QByteArray> platformExpertModel();

} // namespace platform::avs
