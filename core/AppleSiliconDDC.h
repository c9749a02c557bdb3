#pragma once

#include "platform/AVService.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// DDC/CI on Apple silicon: the AV services of the display ports, found in the I/O registry and paired
// with displays by how well the registry's facts agree with each display's own description.
class AppleSiliconDDC {
public:
    // One AV service proxy with the details of the framebuffer before it in the registry walk.
    struct IOregService {
        QString edidUUID;
        QString manufacturerID;
        QString productName;
        qint64 serialNumber = 0;
        QString alphanumericSerialNumber;
        QString location;
        QString ioDisplayLocation;
        QString transportUpstream;
        QString transportDownstream;
        platform::avs::AVServicePtr service;
        int serviceLocation = 0;
        std::optional<QVariantMap> displayAttributes;
    };

    // A display paired with a service.
    struct Arm64Service {
        uint32_t displayID = 0;
        platform::avs::AVServicePtr service;
        int serviceLocation = 0;
        bool discouraged = false;
        bool dummy = false;
        IOregService serviceDetails;
        int matchScore = 0;
    };

    // Walks the registry; none at the end (or at a name that cannot be read).
    struct RegistryIterator {
        std::vector<platform::avs::RegistryEntry> entries;
        size_t position = 0;
    };

    static std::vector<IOregService> registryServices();
    // The next entry whose name contains one of `interests`, with that name.
    static std::optional<std::pair<platform::avs::RegistryEntry, QString>> nextRegistryEntry(const QStringList& interests,
                                                                                            RegistryIterator& iterator);
    static IOregService framebufferDetails(const platform::avs::RegistryEntry& framebuffer);
    static void attachAVService(const platform::avs::RegistryEntry& proxy, IOregService& current);
    static int computeMatchScore(uint32_t displayID, const QString& edidUUID, const QString& ioDisplayLocation,
                                 const QString& productName, qint64 serialNumber);
    static bool isDiscouraged(const IOregService& service);
    static std::vector<Arm64Service> matchServices(const std::vector<uint32_t>& displayIDs);

    // Reads a reply into `reply` (its size is the count to read); true when its checksum is right.
    // `received` is set when the monitor sent anything back.
    static bool readI2C(uint8_t offset, std::vector<uint8_t>& reply, const platform::avs::AVService& service,
                        bool* received = nullptr);
    // Maximum in the high 16 bits, current value in the low 16 bits; none on failure. Sleeps are in µs.
    static std::optional<uint32_t> read(const platform::avs::AVServicePtr& service, uint8_t vcpCode,
                                        int writeSleep = 8000, int writeCycles = 2, int readSleep = 24000,
                                        int retryCount = 4, int retrySleep = 12000);
    // The same read, also telling whether the monitor sent anything back at all.
    struct Reading {
        std::optional<uint32_t> value;
        bool replied = false;
    };
    static Reading readValue(const platform::avs::AVServicePtr& service, uint8_t vcpCode, int writeSleep = 8000,
                             int writeCycles = 2, int readSleep = 24000, int retryCount = 4, int retrySleep = 12000);
    // Writes one VCP value with the retry schedule of the given source; true when an attempt's last write was taken.
    // `report`, when given, hears the outcome as soon as it is known (before the pause that follows a last
    // failed attempt). `maxAttempts` above 0 cuts the schedule short.
    static bool write(const platform::avs::AVServicePtr& service, uint8_t vcpCode, uint16_t value, bool alternateSource,
                      const std::function<void(bool)>& report = {}, int maxAttempts = 0);
};
