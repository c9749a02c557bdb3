/*
 * Finds the external video services of Apple Silicon displays in the service registry, pairs each
 * with a display ID, and exchanges DDC/CI read and write messages with them over I2C.
 * registryServices walks the registry in order, keeping the last framebuffer seen and attaching it
 * to the next AV service proxy. matchServices scores every display against every service and
 * greedily keeps the best pairings. readValue and write repeat their transfers on a growing,
 * capped schedule, holding the per-service lock so no other message interleaves.
 */
#include "core/AppleSiliconDDC.h"

#include "core/DDC.h"
#include "platform/Clock.h"
#include "platform/Variants.h"
#include "platform/DisplayFacts.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace avs = platform::avs;

namespace {

const QString proxyName = QStringLiteral("DCPAVServiceProxy");
const QString clcdName = QStringLiteral("AppleCLCD2");
const QString shimName = QStringLiteral("IOMobileFramebufferShim");

// A missing key, or a value of another type, gives an empty string rather than a conversion.
QString stringValue(const QVariantMap& map, const QString& key)
{
    const QVariant v = map.value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

// Only a nested map counts. Any other type reads as absent.
std::optional<QVariantMap> mapValue(const QVariantMap& map, const QString& key)
{
    const QVariant v = map.value(key);
    if (v.typeId() == QMetaType::QVariantMap)
        return v.toMap();
    return std::nullopt;
}

// A schedule step: the base scaled by the multiplier, kept within 1 and the cap, in whole microseconds.
std::chrono::microseconds scaled(double base, double multiplier, double cap)
{
    // Example: base 20000, multiplier 1.45³ ≈ 3.05 gives about 60972, which a cap of 50000 cuts to
    // 50000 µs. A zero base still waits 1 µs.
    return std::chrono::microseconds(int64_t(std::clamp(base * multiplier, 1.0, cap)));
}

struct KeyLoc {
    QString key;
    int loc;
};

// Clamped to a single byte and written as two upper-case hex digits. Example: 30 gives "1E", 300
// gives "FF", -1 gives "00".
QString hex2(qint64 v)
{
    return QStringLiteral("%1").arg(std::clamp<qint64>(v, 0, 255), 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

// Advances the iterator past every entry it reads, so the next call resumes after the last match.
// An entry without a name ends the whole walk, not just that entry. Names are matched by
// containment, so an entry whose name only contains an interest is also returned.
std::optional<std::pair<avs::RegistryEntry, QString>> AppleSiliconDDC::nextRegistryEntry(const QStringList& interests,
                                                                                        RegistryIterator& iterator)
{
    while (iterator.position < iterator.entries.size()) {
        const avs::RegistryEntry& entry = iterator.entries[iterator.position++];
        if (!entry.name)
            return std::nullopt;
        for (const QString& interest : interests)
            if (entry.name->contains(interest))
                return std::make_pair(entry, *entry.name);
    }
    return std::nullopt;
}

// Every field defaults to empty (serial 0) when its property is missing or of another type, so a
// bare framebuffer still yields a usable record.
AppleSiliconDDC::IOregService AppleSiliconDDC::framebufferDetails(const avs::RegistryEntry& framebuffer)
{
    IOregService s;
    s.edidUUID = stringValue(framebuffer.properties, QStringLiteral("EDID UUID"));
    s.ioDisplayLocation = framebuffer.path;
    if (const auto attributes = mapValue(framebuffer.properties, QStringLiteral("DisplayAttributes"))) {
        s.displayAttributes = attributes;
        if (const auto product = mapValue(*attributes, QStringLiteral("ProductAttributes"))) {
            s.manufacturerID = stringValue(*product, QStringLiteral("ManufacturerID"));
            s.productName = stringValue(*product, QStringLiteral("ProductName"));
            s.serialNumber = platform::wholeNumber(product->value(QStringLiteral("SerialNumber"))).value_or(0);
            s.alphanumericSerialNumber = stringValue(*product, QStringLiteral("AlphanumericSerialNumber"));
        }
    }
    if (const auto transport = mapValue(framebuffer.properties, QStringLiteral("Transport"))) {
        s.transportUpstream = stringValue(*transport, QStringLiteral("Upstream"));
        s.transportDownstream = stringValue(*transport, QStringLiteral("Downstream"));
    }
    return s;
}

// A non-string Location leaves current untouched. Only "External" gets an AV service created. Any
// other location is recorded, but the service is left as it was.
void AppleSiliconDDC::attachAVService(const avs::RegistryEntry& proxy, IOregService& current)
{
    const QVariant location = proxy.properties.value(QStringLiteral("Location"));
    if (location.typeId() != QMetaType::QString)
        return;
    current.location = location.toString();
    if (current.location == QLatin1String("External"))
        current.service = avs::createAVService(proxy);
}

// Relies on the registry order: each framebuffer (AppleCLCD2 or the shim) comes before its proxy.
// Each proxy emits a copy of the latest framebuffer record, numbered from 1 by serviceLocation. A
// proxy with no preceding framebuffer copies a default record. Two proxies after one framebuffer
// share its serviceLocation.
std::vector<AppleSiliconDDC::IOregService> AppleSiliconDDC::registryServices()
{
    std::vector<IOregService> result;
    auto walk = avs::serviceRegistryWalk();
    if (!walk)
        return result;
    RegistryIterator iterator{std::move(*walk), 0};
    IOregService current;
    int framebufferCount = 0;
    const QStringList interests{proxyName, clcdName, shimName};
    while (const auto next = nextRegistryEntry(interests, iterator)) {
        const auto& [entry, name] = *next;
        if (name == clcdName || name == shimName) {
            current = framebufferDetails(entry);
            current.serviceLocation = ++framebufferCount;
        } else if (name == proxyName) {
            attachAVService(entry, current);
            result.push_back(current);
        }
    }
    return result;
}

// Scores how well a display's info dictionary fits a registry service: up to 4 for EDID UUID
// fragments, 10 for an equal IODisplayLocation, 1 for the product name and 1 for the serial, so at
// most 16. No info dictionary gives 0.
int AppleSiliconDDC::computeMatchScore(uint32_t displayID, const QString& edidUUID, const QString& ioDisplayLocation,
                                       const QString& productName, qint64 serialNumber)
{
    const auto info = platform::displays::infoDictionary(displayID);
    if (!info)
        return 0;
    int score = 0;

    const auto number = [&info](const char* key) { return platform::wholeNumber(info->value(QLatin1String(key))); };
    const auto year = number("DisplayYearManufacture");
    const auto week = number("DisplayWeekManufacture");
    const auto vendor = number("DisplayVendorID");
    const auto product = number("DisplayProductID");
    const auto vsize = number("DisplayVerticalImageSize");
    const auto hsize = number("DisplayHorizontalImageSize");
    // The fragments are checked only when all six numbers are present.
    if (year && week && vendor && product && vsize && hsize) {
        const qint64 p = std::clamp<qint64>(*product, 0, 65535);
        const std::vector<KeyLoc> keys{
            {QStringLiteral("%1").arg(std::clamp<qint64>(*vendor, 0, 65535), 4, 16, QLatin1Char('0')).toUpper(), 0},
            {hex2(p & 0xFF) + hex2(p >> 8), 4},
            {hex2(*week) + hex2(*year - 1990), 19},
            {hex2(*hsize / 10) + hex2(*vsize / 10), 30},
        };
        for (const KeyLoc& k : keys) {
            // An all-zero fragment would match zero-filled UUID text, so it earns nothing.
            if (k.key == QLatin1String("0000"))
                continue;
            // When the UUID is shorter than loc + 4, the window slides back to its last four
            // characters (or fewer), rather than reading past the end.
            const int end = std::min<int>(k.loc + 4, int(edidUUID.size()));
            const int start = std::max(end - 4, 0);
            if (edidUUID.mid(start, end - start) == k.key)
                ++score;
        }
    }

    const QVariant location = info->value(QStringLiteral("IODisplayLocation"));
    if (!ioDisplayLocation.isEmpty() && location.typeId() == QMetaType::QString && location.toString() == ioDisplayLocation)
        score += 10;

    if (!productName.isEmpty()) {
        // The en_US name is preferred, otherwise the first entry. A case-insensitive match is
        // required.
        const QVariantMap names = info->value(QStringLiteral("DisplayProductName")).toMap();
        QString name;
        if (names.contains(QStringLiteral("en_US")))
            name = names.value(QStringLiteral("en_US")).toString();
        else if (!names.isEmpty())
            name = names.first().toString();
        if (!name.isEmpty() && name.toLower() == productName.toLower())
            ++score;
    }

    // A zero serial is treated as unknown and never scores.
    if (serialNumber != 0 && platform::wholeNumber(info->value(QStringLiteral("DisplaySerialNumber"))) == serialNumber)
        ++score;
    return score;
}

bool AppleSiliconDDC::isDiscouraged(const IOregService& service)
{
    const auto raw = avs::platformExpertModel();
    if (!raw)
        return false;
    // The model bytes are cut at the first NUL, if any, before decoding.
    const QByteArray bytes = raw->left(raw->indexOf('\0') < 0 ? raw->size() : raw->indexOf('\0'));
    const QString model = QString::fromUtf8(bytes);
    const bool discouragedModel = model.startsWith(QLatin1String("Macmini9")) || model.startsWith(QLatin1String("MacBookPro18"));
    // Both conditions are needed: one of these model prefixes and an HDMI downstream transport.
    return discouragedModel && service.transportDownstream == QLatin1String("HDMI");
}

// Builds every display × service candidate and buckets it by score. Buckets are then taken from 20
// down to 1, so a score of 0 is never accepted. A candidate is skipped once its display or its
// serviceLocation is taken. Within a bucket, display order and then registry order decide ties.
std::vector<AppleSiliconDDC::Arm64Service> AppleSiliconDDC::matchServices(const std::vector<uint32_t>& displayIDs)
{
    const std::vector<IOregService> services = registryServices();
    std::map<int, std::vector<Arm64Service>> byScore;
    for (uint32_t displayID : displayIDs) {
        for (const IOregService& s : services) {
            Arm64Service candidate;
            candidate.displayID = displayID;
            candidate.service = s.service;
            candidate.serviceLocation = s.serviceLocation;
            candidate.discouraged = isDiscouraged(s);
            candidate.dummy = s.manufacturerID == QLatin1String("AOC") && s.productName == QLatin1String("28E850");
            candidate.serviceDetails = s;
            candidate.matchScore = computeMatchScore(displayID, s.edidUUID, s.ioDisplayLocation, s.productName, s.serialNumber);
            byScore[candidate.matchScore].push_back(candidate);
        }
    }
    std::vector<Arm64Service> accepted;
    std::set<uint32_t> takenDisplays;
    std::set<int> takenLocations;
    for (int score = 20; score >= 1; --score) {
        for (const Arm64Service& candidate : byScore[score]) {
            if (takenDisplays.count(candidate.displayID) || takenLocations.count(candidate.serviceLocation))
                continue;
            takenDisplays.insert(candidate.displayID);
            takenLocations.insert(candidate.serviceLocation);
            accepted.push_back(candidate);
        }
    }
    return accepted;
}

// The caller's reply size sets how many bytes are read. reply is replaced only when the checksum
// holds, so it keeps its old contents on failure. *received is set after any successful transfer,
// even one with a bad checksum.
bool AppleSiliconDDC::readI2C(uint8_t offset, std::vector<uint8_t>& reply, const avs::AVService& service, bool* received)
{
    std::vector<uint8_t> data(reply.size(), 0);
    if (avs::readI2C(service, DDC::chipAddress, offset, data.data(), uint32_t(data.size())) != platform::ioSuccess)
        return false;
    if (received)
        *received = true;
    if (!DDC::replyChecksumIsValid(data.data(), data.size()))
        return false;
    reply = std::move(data);
    return true;
}

// Keeps only the value of readValue, dropping whether the monitor replied at all.
std::optional<uint32_t> AppleSiliconDDC::read(const avs::AVServicePtr& service, uint8_t vcpCode, int writeSleep,
                                              int writeCycles, int readSleep, int retryCount, int retrySleep)
{
    return readValue(service, vcpCode, writeSleep, writeCycles, readSleep, retryCount, retrySleep).value;
}

AppleSiliconDDC::Reading AppleSiliconDDC::readValue(const avs::AVServicePtr& service, uint8_t vcpCode, int writeSleep,
                                                    int writeCycles, int readSleep, int retryCount, int retrySleep)
{
    Reading result;
    if (!service)
        return result;
    const auto bus = DDC::getVCPFeatureRequest(vcpCode);
    const uint8_t* request = bus.data() + 2; // from the length byte to the checksum
    // At least one write per round, even when writeCycles is 0 or negative.
    const int cycles = std::max(writeCycles, 1);
    platform::Clock& clock = platform::Clock::shared();
    // Round k scales every wait by 1.45^k. Example: readSleep 10000 at k = 2 waits 21025 µs.
    // Rounds run until k reaches retryCount, so retryCount + 1 rounds in all, and a single round
    // when retryCount is negative.
    for (int k = 0;; ++k) {
        const double m = std::pow(1.45, k);
        const auto writeWait = scaled(writeSleep, m, 50'000);
        const auto readWait = scaled(readSleep, m, 120'000);
        const auto retryWait = scaled(retrySleep, m, 80'000);
        {
            // One request and its reply reach the monitor with nothing else in between.
            std::lock_guard lock(avServiceLock(service->entryID()));
            platform::IOReturn written = platform::ioError;
            // Every cycle writes the same request, and only the status of the last write decides
            // whether a reply is read.
            for (int cycle = 0; cycle < cycles; ++cycle) {
                clock.sleep(writeWait);
                written = avs::writeI2C(*service, DDC::chipAddress, DDC::hostSource, request, 4);
            }
            if (written == platform::ioSuccess) {
                clock.sleep(readWait);
                std::vector<uint8_t> reply(DDC::replyLength, 0);
                // A reply for another code, or one saying the code is unsupported, is no value.
                const auto good = [&](uint8_t offset) {
                    return readI2C(offset, reply, *service, &result.replied)
                        && DDC::isValidGetVCPReply(reply.data(), reply.size(), vcpCode, false);
                };
                // The reply is tried at offset 0 first, then at the host source address.
                if (good(0) || good(DDC::hostSource)) {
                    // The four bytes from index 6 become one big-endian value, holding both the
                    // maximum and the current value.
                    result.value = (uint32_t(reply[6]) << 24) | (uint32_t(reply[7]) << 16) | (uint32_t(reply[8]) << 8)
                        | uint32_t(reply[9]);
                    return result;
                }
            }
        }
        // A failed round also sleeps after the final attempt, before giving up.
        clock.sleep(retryWait);
        if (k >= retryCount)
            return result;
    }
}

bool AppleSiliconDDC::write(const avs::AVServicePtr& service, uint8_t vcpCode, uint16_t value, bool alternateSource,
                            const std::function<void(bool)>& report, int maxAttempts)
{
    if (!service) {
        if (report)
            report(false);
        return false;
    }
    struct Schedule {
        uint8_t dataAddress;
        int writesPerAttempt;
        double writeSleep, writeCap, retrySleep, retryCap, base;
        int retries;
    };
    // In order: address, writes per attempt, write wait, its cap, retry wait, its cap, growth base
    // and retries. The alternate source uses longer, faster-growing waits and one more retry.
    static constexpr Schedule normal{DDC::hostSource, 2, 8'000, 50'000, 16'000, 80'000, 1.4, 5};
    static constexpr Schedule alternate{DDC::alternateSource, 3, 10'000, 80'000, 20'000, 120'000, 1.5, 6};
    const Schedule& s = alternateSource ? alternate : normal;

    const auto bus = DDC::setVCPFeature(vcpCode, value, alternateSource);
    const uint8_t* message = bus.data() + 2; // from the length byte to the checksum
    platform::Clock& clock = platform::Clock::shared();
    // maxAttempts of 0 or less means the schedule's own limit, retries + 1. A larger value is cut
    // to that limit. Example: the normal schedule with maxAttempts 10 gives 6 attempts.
    const int attempts = maxAttempts > 0 ? std::min(maxAttempts, s.retries + 1) : s.retries + 1;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        // Example: the normal schedule at attempt 3 gives m = 1.4² = 1.96, so the write wait is
        // 15680 µs and the retry wait 31360 µs.
        const double m = attempt == 1 ? 1.0 : std::pow(s.base, attempt - 1);
        const auto writeWait = scaled(s.writeSleep, m, s.writeCap);
        const auto retryWait = scaled(s.retrySleep, m, s.retryCap);
        platform::IOReturn written = platform::ioError;
        {
            std::lock_guard lock(avServiceLock(service->entryID()));
            for (int i = 0; i < s.writesPerAttempt; ++i) {
                clock.sleep(writeWait);
                // Only the status of the last of the repeated writes counts.
                written = avs::writeI2C(*service, DDC::chipAddress, s.dataAddress, message, 6);
            }
        }
        // Success is judged by the bus write alone. No reply is read back to confirm the value.
        if (written == platform::ioSuccess) {
            if (report)
                report(true);
            return true;
        }
        // The outcome is known: whoever waits for it need not wait out the pause that paces the bus.
        if (attempt == attempts && report)
            report(false);
        clock.sleep(retryWait);
    }
    return false;
}
