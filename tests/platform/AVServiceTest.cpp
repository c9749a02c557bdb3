/*
 * Tests the simulated AV service layer. Each test installs a machine described in JSON with
 * testing_support::useMachine, then serviceRegistryWalk lists registry entries and createAVService
 * turns proxy entries into services. writeI2C and readI2C carry transactions through those
 * services to the simulated monitor a proxy is bound to. The walk is either generated from the
 * displays or taken from an explicit "registry" list, and each display's info dictionary points
 * back at its framebuffer path through IODisplayLocation. Further tests check how the simulator
 * derives EDID UUIDs and manufacturer IDs, and how architecture, model and a failing walk change
 * the results.
 */
#include "platform/AVService.h"
#include "platform/DisplayFacts.h"
#include "platform/sim/SimMachine.h"

#include "SimHardwareSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QSet>

#include <array>

namespace avs = platform::avs;
using platform::IOReturn;
using platform::sim::SimDisplay;
using platform::sim::SimMachine;
using sim_support::bytes;
using sim_support::hexOf;

namespace {

class AVServiceTest : public ::testing::Test {
protected:
    // Clearing the current SimMachine after every test keeps a machine installed by useMachine
    // from reaching the tests that follow.
    void TearDown() override { SimMachine::setCurrent(nullptr); }
};

QVariantMap mapAt(const QVariantMap& map, const char* key)
{
    // QVariant::toMap gives an empty map for a missing key or a non-map value, so chained mapAt
    // calls on absent keys end in an empty map rather than failing.
    return map.value(QLatin1String(key)).toMap();
}

TEST_F(AVServiceTest, DefaultRegistryHasAFramebufferAndAProxyPerOnlineDisplay)
{
    // Display 9 is offline; display 2 is the only one with a ddc block; display 3 gives only a
    // vendor and an HDMI transport.
    testing_support::useMachine(R"({"displays": [
        {"id": 1, "builtIn": true, "vendor": 1552, "model": 41036, "productName": "Color LCD"},
        {"id": 2, "vendor": 4268, "model": 41174, "serial": 809058892, "productName": "DELL U2720Q",
         "manufactured": {"year": 2021, "week": 10}, "imageSize": {"width": 600, "height": 340}, "ddc": {}},
        {"id": 9, "online": false},
        {"id": 3, "vendor": 7789, "transport": "HDMI"}
    ]})");
    const auto walk = avs::serviceRegistryWalk();
    ASSERT_TRUE(walk.has_value());

    struct Expected {
        const char* name;
        const char* location; // proxies only
    };
    // The offline display contributes nothing, so three online displays give six entries in
    // display order. The built-in display gets AppleCLCD2 plus an Embedded proxy, and each
    // external one gets a shim plus an External proxy.
    const std::vector<Expected> expected{{"AppleCLCD2", nullptr}, {"DCPAVServiceProxy", "Embedded"},
                                         {"IOMobileFramebufferShim", nullptr}, {"DCPAVServiceProxy", "External"},
                                         {"IOMobileFramebufferShim", nullptr}, {"DCPAVServiceProxy", "External"}};
    ASSERT_EQ(walk->size(), expected.size());
    QSet<QString> paths;
    QSet<uint64_t> ids;
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const avs::RegistryEntry& e = (*walk)[i];
        EXPECT_EQ(e.name, QString::fromLatin1(expected[i].name));
        // Proxies are told apart by their Location property; framebuffer entries by a path that
        // ends in their own name.
        if (expected[i].location)
            EXPECT_EQ(e.properties.value(QStringLiteral("Location")), QString::fromLatin1(expected[i].location));
        else
            EXPECT_TRUE(e.path.endsWith(QLatin1Char('/') + QLatin1String(expected[i].name))) << e.path.toStdString();
        EXPECT_TRUE(e.path.startsWith(QLatin1String("IOService:/"))) << e.path.toStdString();
        paths.insert(e.path);
        ids.insert(e.entryID);
    }
    // The six entries must differ both in path and in entry ID, since a duplicate would collapse
    // in the sets.
    EXPECT_EQ(paths.size(), 6) << "every entry has a path of its own";
    EXPECT_EQ(ids.size(), 6);

    // The external monitor's framebuffer entry.
    const QVariantMap& dell = (*walk)[2].properties;
    // The UUID's first four characters are the vendor number in hex: 4268 is 0x10AC.
    EXPECT_EQ(dell.value(QStringLiteral("EDID UUID")).toString(), QStringLiteral("10ACD6A0-0000-0000-0A1F-0104B53C2278"));
    const QVariantMap product = mapAt(mapAt(dell, "DisplayAttributes"), "ProductAttributes");
    EXPECT_EQ(product.value(QStringLiteral("ManufacturerID")), QStringLiteral("DEL"));
    EXPECT_EQ(product.value(QStringLiteral("ProductName")), QStringLiteral("DELL U2720Q"));
    EXPECT_EQ(product.value(QStringLiteral("SerialNumber")).toLongLong(), 809058892);
    // The serial is checked to be a qlonglong, not merely something that converts to 809058892.
    EXPECT_EQ(product.value(QStringLiteral("SerialNumber")).typeId(), QMetaType::LongLong) << "a number, as the system gives";
    EXPECT_EQ(product.value(QStringLiteral("AlphanumericSerialNumber")), QString());
    // Display 2 gives no transport, so both directions read DP; entry 4, display 3's framebuffer,
    // takes "HDMI" as its downstream transport.
    EXPECT_EQ(mapAt(dell, "Transport"),
              (QVariantMap{{QStringLiteral("Upstream"), QStringLiteral("DP")}, {QStringLiteral("Downstream"), QStringLiteral("DP")}}));
    EXPECT_EQ(mapAt((*walk)[4].properties, "Transport").value(QStringLiteral("Downstream")), QStringLiteral("HDMI"));

    // A display without a product name or serial number says nothing of them.
    const QVariantMap lg = mapAt(mapAt((*walk)[4].properties, "DisplayAttributes"), "ProductAttributes");
    EXPECT_EQ(lg.value(QStringLiteral("ManufacturerID")), QStringLiteral("GSM"));
    EXPECT_FALSE(lg.contains(QStringLiteral("ProductName")));
    EXPECT_FALSE(lg.contains(QStringLiteral("SerialNumber")));

    // Each display's info dictionary points at its framebuffer entry.
    for (const auto& [id, entry] : std::vector<std::pair<uint32_t, size_t>>{{1, 0}, {2, 2}, {3, 4}})
        EXPECT_EQ(platform::displays::infoDictionary(id)->value(QStringLiteral("IODisplayLocation")), (*walk)[entry].path) << id;
    // The offline display still has an info dictionary, but it has no framebuffer entry to point
    // at.
    EXPECT_FALSE(platform::displays::infoDictionary(9)->contains(QStringLiteral("IODisplayLocation")));
}

TEST(EdidUUIDTest, KeysSitWhereTheMatcherLooks)
{
    struct Case {
        uint32_t vendor, model;
        int week, year, width, height;
        const char* uuid;
    };
    const std::vector<Case> cases{
        {0x10AC, 0xA0D0, 10, 2021, 600, 340, "10ACD0A0-0000-0000-0A1F-0104B53C2278"},
        {0x1E6D, 0x7706, 44, 2020, 597, 336, "1E6D0677-0000-0000-2C1E-0104B53B2178"},
        {0x0610, 0xA04C, 1, 1990, 300, 195, "06104CA0-0000-0000-0100-0104B51E1378"},
    };
    for (const Case& c : cases) {
        // edidUUID works on a bare SimDisplay, so no machine is installed and the plain TEST needs
        // no fixture.
        SimDisplay d;
        d.vendor = c.vendor;
        d.model = c.model;
        d.weekManufactured = c.week;
        d.yearManufactured = c.year;
        d.imageSize = QSize(c.width, c.height);
        const QString uuid = platform::sim::edidUUID(d);
        EXPECT_EQ(uuid, QLatin1String(c.uuid));
        // Cross-check of the vendor part: 0x0610 formats as "0610", zero-padded to four digits and
        // upper-cased.
        EXPECT_EQ(uuid.mid(0, 4), QStringLiteral("%1").arg(c.vendor, 4, 16, QLatin1Char('0')).toUpper());
    }
}

TEST(PnpIDTest, ThreeLettersFromTheVendorNumber)
{
    struct Case {
        uint32_t vendor;
        const char* id;
    };
    // The noNumber vendor must give an empty ID rather than letters.
    for (const Case& c : {Case{4268, "DEL"}, Case{7789, "GSM"}, Case{1552, "APP"}, Case{1507, "AOC"}, Case{0x4C2D, "SAM"},
                          Case{platform::sim::noNumber, ""}})
        EXPECT_EQ(platform::sim::pnpManufacturerID(c.vendor), QLatin1String(c.id)) << c.vendor;
}

// An explicit registry replaces the generated walk: entries may carry a path, bind to a display by
// id, have a null name or bind to nothing. Display 4 has no ddc block.
const char* const describedRegistry = R"({"architecture": "arm64",
    "displays": [{"id": 2, "vendor": 4268, "ddc": {}}, {"id": 4, "vendor": 1507}],
    "registry": [
        {"name": "IOMobileFramebufferShim", "path": "IOService:/fb2", "properties": {"EDID UUID": "X"}, "display": 2},
        {"name": "DCPAVServiceProxy", "properties": {"Location": "External"}, "display": 2},
        {"name": null},
        {"name": "DCPAVServiceProxy", "properties": {"Location": "External"}, "display": 4},
        {"name": "DCPAVServiceProxy", "properties": {"Location": "External"}},
        {"name": "AppleCLCD2"}
    ]})";

TEST_F(AVServiceTest, DescribedRegistry)
{
    testing_support::useMachine(describedRegistry);
    const auto walk = avs::serviceRegistryWalk();
    ASSERT_TRUE(walk.has_value());
    // The null-named entry is still listed, so all six JSON entries appear.
    ASSERT_EQ(walk->size(), 6u);
    EXPECT_EQ((*walk)[0].path, QStringLiteral("IOService:/fb2"));
    EXPECT_EQ((*walk)[0].properties, (QVariantMap{{QStringLiteral("EDID UUID"), QStringLiteral("X")}}));
    EXPECT_EQ((*walk)[2].name, std::nullopt);
    // Display 2 takes the path of the framebuffer entry bound to it. Display 4 is bound only by a
    // proxy, so it gets no location.
    EXPECT_EQ(platform::displays::infoDictionary(2)->value(QStringLiteral("IODisplayLocation")), QStringLiteral("IOService:/fb2"));
    EXPECT_FALSE(platform::displays::infoDictionary(4)->contains(QStringLiteral("IODisplayLocation")));

    // Services come from proxies only, bound or not.
    const std::vector<bool> hasService{false, true, false, true, true, false};
    for (size_t i = 0; i < walk->size(); ++i)
        EXPECT_EQ(avs::createAVService((*walk)[i]) != nullptr, hasService[i]) << i;
    // A proxy name alone is not enough: an entry with an ID the walk never produced gets no
    // service.
    avs::RegistryEntry stranger;
    stranger.entryID = 42;
    stranger.name = QStringLiteral("DCPAVServiceProxy");
    EXPECT_EQ(avs::createAVService(stranger), nullptr) << "an entry the registry does not have";
}

TEST_F(AVServiceTest, TransactionsReachTheBoundMonitorOrSayWhyNot)
{
    auto machine = testing_support::useMachine(describedRegistry);
    const auto walk = *avs::serviceRegistryWalk();
    // walk[1] is bound to display 2, which has DDC. walk[3] is bound to display 4, which has none.
    // walk[4] is bound to nothing.
    const auto toDell = avs::createAVService(walk[1]);
    const auto toAoc = avs::createAVService(walk[3]);
    const auto unbound = avs::createAVService(walk[4]);
    const QByteArray set = bytes("84 03 10 00 1E B6");
    const QByteArray get = bytes("82 01 10 AC");
    const auto write = [](const avs::AVServicePtr& s, uint32_t chip, const QByteArray& data) {
        // 0x51 goes in as the third argument; the transaction log shows it right after 6E.
        return avs::writeI2C(*s, chip, 0x51, reinterpret_cast<const uint8_t*>(data.constData()), uint32_t(data.size()));
    };
    // Each read first fills the buffer with 0xEE, so bytes the read never wrote stay visible.
    std::array<uint8_t, 11> reply{};
    const auto read = [&reply](const avs::AVServicePtr& s, uint32_t chip) {
        reply.fill(0xEE);
        return avs::readI2C(*s, chip, 0x51, reply.data(), uint32_t(reply.size()));
    };

    EXPECT_EQ(write(toDell, 0x37, set), platform::ioSuccess);
    EXPECT_EQ(machine->monitor(2)->vcp(0x10)->current, 30);
    // The Set command leaves no pending reply, so an immediate read finds nothing to return.
    EXPECT_EQ(read(toDell, 0x37), platform::ioNotResponding) << "a Set leaves no reply";
    EXPECT_EQ(write(toDell, 0x37, get), platform::ioSuccess);
    EXPECT_EQ(read(toDell, 0x37), platform::ioSuccess);
    EXPECT_EQ(hexOf(QByteArray(reinterpret_cast<const char*>(reply.data()), 11)),
              QStringLiteral("6E 88 02 00 10 00 00 64 00 1E DE"));

    struct Case {
        const char* what;
        avs::AVServicePtr service;
        uint32_t chip;
        IOReturn result;
    };
    // Each case is checked for both a write and a read. A monitor without DDC and another chip
    // address both answer ioNotResponding; only the unbound proxy gives ioNoDevice.
    for (const Case& c : {Case{"monitor without DDC", toAoc, 0x37, platform::ioNotResponding},
                          Case{"proxy bound to no display", unbound, 0x37, platform::ioNoDevice},
                          Case{"another chip", toDell, 0x50, platform::ioNotResponding}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(write(c.service, c.chip, set), c.result);
        EXPECT_EQ(read(c.service, c.chip), c.result);
    }
    // Once unplugged, the bound monitor answers like a monitor without DDC, not like a missing
    // device.
    machine->monitor(2)->setFaults({.unplugged = true});
    EXPECT_EQ(write(toDell, 0x37, set), platform::ioNotResponding);
    EXPECT_EQ(read(toDell, 0x37), platform::ioNotResponding);

    // Only the three successful transactions are logged, each prefixed with display id 2. The
    // failed read after the Set, the other-chip attempts and the unplugged attempts leave no line.
    EXPECT_EQ(sim_support::lines(machine->transactions()),
              (QStringList{"2 av write 6E 51 84 03 10 00 1E B6", "2 av write 6E 51 82 01 10 AC",
                           "2 av read@51 6E 88 02 00 10 00 00 64 00 1E DE"}));
}

TEST_F(AVServiceTest, ShortReplyLeavesTheRestZeroed)
{
    auto machine = testing_support::useMachine(R"({"displays": [{"id": 2, "ddc": {}}]})");
    const auto walk = *avs::serviceRegistryWalk();
    // With one display the generated walk is its framebuffer then its proxy, so index 1 is the
    // proxy.
    const auto service = avs::createAVService(walk[1]);
    ASSERT_NE(service, nullptr);
    const QByteArray get = bytes("82 01 10 AC");
    ASSERT_EQ(avs::writeI2C(*service, 0x37, 0x51, reinterpret_cast<const uint8_t*>(get.constData()), 4), platform::ioSuccess);
    std::array<uint8_t, 14> reply;
    reply.fill(0xEE);
    // The buffer holds 14 bytes while the reply has 11. The last three come back as 00, not 0xEE,
    // so the read zeroes the rest of the buffer. The read also succeeds with 0 as its third
    // argument.
    ASSERT_EQ(avs::readI2C(*service, 0x37, 0, reply.data(), uint32_t(reply.size())), platform::ioSuccess);
    EXPECT_EQ(hexOf(QByteArray(reinterpret_cast<const char*>(reply.data()), int(reply.size()))),
              QStringLiteral("6E 88 02 00 10 00 00 64 00 32 F2 00 00 00"));
}

TEST_F(AVServiceTest, WalkAndModelDependOnTheMachine)
{
    struct Case {
        const char* what;
        const char* machine;
        std::optional<size_t> entries;
        std::optional<QByteArray> model;
    };
    // Expected models count a trailing NUL: "Mac14,10" has 8 characters but is expected with
    // length 9. An x86_64 machine or an empty registry gives an empty walk, while a failing walk
    // gives no value at all.
    const std::vector<Case> cases{
        {"defaults", R"({"displays": [{"id": 1}]})", 2, QByteArray("Mac14,10", 9)},
        {"walk fails", R"({"registryWalkFails": true, "displays": [{"id": 1}]})", std::nullopt, QByteArray("Mac14,10", 9)},
        {"Intel", R"({"architecture": "x86_64", "platformModel": "MacBookPro16,1", "displays": [{"id": 1}]})", 0,
         QByteArray("MacBookPro16,1", 15)},
        {"no model", R"({"platformModel": null, "displays": []})", 0, std::nullopt},
        {"empty registry", R"({"registry": [], "platformModel": "Macmini9,1", "displays": [{"id": 1}]})", 0,
         QByteArray("Macmini9,1", 11)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::useMachine(c.machine);
        const auto walk = avs::serviceRegistryWalk();
        EXPECT_EQ(walk.has_value(), c.entries.has_value());
        if (walk && c.entries) {
            EXPECT_EQ(walk->size(), *c.entries);
        }
        // A null platformModel gives std::nullopt rather than an empty byte array.
        EXPECT_EQ(avs::platformExpertModel(), c.model);
    }
}

} // namespace
