/*
 * Tests AppleSiliconDDC on a simulated arm64 machine with four displays, using virtual time. The
 * tests cover how displays are paired with AV services, how VCP codes are read and written with
 * their retries, how the registry is walked, how match scores are computed and which ports are
 * discouraged. VirtualTimeTest records each sleep instead of waiting, so sleepsMicros() shows the
 * exact delay sequence of a call, and clock.clearSleeps() starts a fresh one. Faults set on a
 * SimMonitor drive the retry paths, and its recorded transactions show the bytes sent and
 * received. useMachine replaces the simulated machine, so a test can swap in its own registry and
 * displays.
 */
#include "TestSupport.h"

#include "core/AppleSiliconDDC.h"
#include "core/DDC.h"
#include "platform/sim/SimMonitor.h"

#include <set>

using namespace testing_support;
using platform::sim::SimFaults;
using platform::sim::SimMachine;

namespace {


class AppleSiliconTest : public VirtualTimeTest {
protected:
    void SetUp() override
    {
        VirtualTimeTest::SetUp();
        useMachine(fourDisplayMachine("arm64"));
    }
    // The simulated monitor behind a display ID, used to preset VCP values, inject faults and
    // inspect transactions.
    std::shared_ptr<platform::sim::SimMonitor> monitor(uint32_t id) { return SimMachine::current().monitor(id); }
    // Runs the full pairing for displays 1 to 4 and returns the service paired with id. It returns
    // null when the display has no match or, like the built-in display 1, has no service.
    platform::avs::AVServicePtr serviceFor(uint32_t id)
    {
        for (const auto& match : AppleSiliconDDC::matchServices({1, 2, 3, 4}))
            if (match.displayID == id)
                return match.service;
        return nullptr;
    }
    // Every sleep of `attempts` read attempts whose writes succeed and whose replies are refused.
    static std::vector<int64_t> failedReadSchedule(int attempts)
    {
        // Each row holds one attempt's write sleep, read sleep and pause before the next attempt,
        // and each row is about 1.45 times the one before (8000, 11600, 16820, ...). An attempt
        // sleeps the write delay twice, then the read delay, then the pause, so
        // failedReadSchedule(1) is {8000, 8000, 24000, 12000}.
        const std::vector<std::array<int64_t, 3>> steps{
            {8000, 24000, 12000}, {11600, 34800, 17400}, {16820, 50460, 25230}, {24389, 73167, 36583}, {35364, 106092, 53046}};
        std::vector<int64_t> out;
        for (int k = 0; k < attempts; ++k)
            out.insert(out.end(), {steps[k][0], steps[k][0], steps[k][1], steps[k][2]});
        return out;
    }
};

} // namespace

// The result has one match per display, each with a distinct serviceLocation. Only display 1, the
// built-in panel, has no service. None of the matches is discouraged, and each scores at least 10.
TEST_F(AppleSiliconTest, EveryDisplayWithAnExternalPortGetsItsOwnService)
{
    const auto matches = AppleSiliconDDC::matchServices({1, 2, 3, 4});
    ASSERT_EQ(matches.size(), 4u);
    std::set<int> locations;
    for (const auto& m : matches) {
        locations.insert(m.serviceLocation);
        EXPECT_EQ(bool(m.service), m.displayID != 1) << "the built-in panel's port is not External";
        EXPECT_FALSE(m.discouraged);
        EXPECT_GE(m.matchScore, 10) << m.displayID;
    }
    EXPECT_EQ(locations.size(), 4u);
}

// The read result holds the maximum in the high 16 bits and the current value in the low 16 bits:
// 400 and 291 give (400 << 16) | 291. A clean read is two writes of the request, each followed by
// an 8000 µs sleep, then one 24000 µs read sleep, which gives three transactions.
TEST_F(AppleSiliconTest, ReadGivesMaximumAndCurrentAsSixteenBitNumbers)
{
    monitor(2)->setVcp(0x10, 400, 291);
    EXPECT_EQ(AppleSiliconDDC::read(serviceFor(2), 0x10), (400u << 16) | 291u);
    EXPECT_EQ(sleepsMicros(), (std::vector<int64_t>{8000, 8000, 24000}));
    const auto transactions = monitor(2)->transactions();
    ASSERT_EQ(transactions.size(), 3u);
    EXPECT_EQ(transactions[0].hexBytes(), QStringLiteral("6E 51 82 01 10 AC"));
    EXPECT_EQ(transactions[0].transport, platform::sim::SimTransport::av);
    EXPECT_EQ(transactions[2].direction, platform::sim::SimDirection::read);

    // Without a service the read returns no value.
    EXPECT_EQ(AppleSiliconDDC::read(nullptr, 0x10), std::nullopt);
}

// Every failing case uses all five attempts, so it sleeps the full failedReadSchedule(5).
TEST_F(AppleSiliconTest, ReadFaultsFollowTheRetrySchedule)
{
    struct Case {
        const char* what;
        SimFaults faults;
        uint8_t code;
        std::optional<uint32_t> value;
        std::vector<int64_t> sleeps;
    };
    const std::vector<Case> cases{
        {"no reply", {.noReply = true}, 0x10, std::nullopt, failedReadSchedule(5)},
        {"bad checksum", {.badChecksum = true}, 0x10, std::nullopt, failedReadSchedule(5)},
        // A well-formed reply for another code, or saying the code is unsupported, is no value.
        {"reply for another code", {.wrongCode = true}, 0x10, std::nullopt, failedReadSchedule(5)},
        {"unsupported code", {}, 0xE7, std::nullopt, failedReadSchedule(5)},
        // The first write of the first attempt fails, but only the last write counts.
        {"first write lost", {.failFirstWrites = 1}, 0x10, (100u << 16) | 50u, {8000, 8000, 24000}},
    };
    for (const Case& c : cases) {
        // Each case restores the value 100/50, sets its own faults and clears the recorded sleeps,
        // so each case's schedule is compared on its own.
        monitor(2)->setVcp(0x10, 100, 50);
        monitor(2)->setFaults(c.faults);
        clock.clearSleeps();
        EXPECT_EQ(AppleSiliconDDC::read(serviceFor(2), c.code), c.value) << c.what;
        EXPECT_EQ(sleepsMicros(), c.sleeps) << c.what;
    }
}

// When a read returns nothing, the same attempt reads once more at the host address (recorded as
// read@51) with no extra sleep. Only when that read also fails does the read pause 12000 µs and
// start the next, longer attempt.
TEST_F(AppleSiliconTest, ReadTriesTheHostAddressWhenTheFirstReadGetsNothing)
{
    struct Case {
        const char* what;
        int failingReads;
        std::vector<int64_t> sleeps;
        QStringList seen; // what the monitor recorded
    };
    // The monitor's transaction lines give the display, transport, direction and bytes. The reply
    // carries maximum 0x64 (100) and current 0x32 (50).
    const QString request = QStringLiteral("2 av write 6E 51 82 01 10 AC");
    const QString reply = QStringLiteral("6E 88 02 00 10 00 00 64 00 32 F2");
    const std::vector<Case> cases{
        {"first read lost", 1, {8000, 8000, 24000}, {request, request, QStringLiteral("2 av read@51 ") + reply}},
        // Both reads of the first attempt get nothing; the second attempt's first read answers.
        {"both reads lost", 2, {8000, 8000, 24000, 12000, 11600, 11600, 34800},
         {request, request, request, request, QStringLiteral("2 av read ") + reply}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        monitor(2)->setFaults({.failFirstReads = c.failingReads});
        monitor(2)->clearTransactions();
        clock.clearSleeps();
        EXPECT_EQ(AppleSiliconDDC::read(serviceFor(2), 0x10), (100u << 16) | 50u);
        EXPECT_EQ(sleepsMicros(), c.sleeps);
        QStringList seen;
        for (const auto& t : monitor(2)->transactions())
            seen.append(t.line());
        EXPECT_EQ(seen, c.seen);
    }
}

// On an unplugged monitor the writes fail, so the 24000 µs read sleep never occurs. Only one write
// sleep and the 12000 µs pause are recorded.
TEST_F(AppleSiliconTest, ReadWhoseWritesFailSkipsTheReadSleep)
{
    monitor(2)->setFaults({.unplugged = true});
    EXPECT_EQ(AppleSiliconDDC::read(serviceFor(2), 0x10, 8000, 0, 24000, 0, 12000), std::nullopt);
    // Write cycles of 0 count as 1; a retry count of 0 gives one attempt.
    EXPECT_EQ(sleepsMicros(), (std::vector<int64_t>{8000, 12000}));
}

// A successful write sleeps 8000 µs after each of its two writes and never reads. On an unplugged
// monitor the normal schedule makes six attempts, each sleeping the write delay twice and then a
// pause. Each write delay is 1.4 times the last, and each pause is twice the write delay, capped
// at 80000 (43025 * 2 = 86050 becomes 80000). The alternate schedule writes three times per
// attempt over seven attempts. It starts at 10000, grows by 1.5, caps the write delay at 80000 and
// the pause at 120000: 75937 * 1.5 is about 113905, which becomes 80000.
TEST_F(AppleSiliconTest, WriteSchedules)
{
    const auto service = serviceFor(2);
    AppleSiliconDDC::write(service, 0x10, 50, false);
    EXPECT_EQ(monitor(2)->vcp(0x10)->current, 50);
    EXPECT_EQ(monitor(2)->transactions().back().hexBytes(), QStringLiteral("6E 51 84 03 10 00 32 9A"));
    EXPECT_EQ(sleepsMicros(), (std::vector<int64_t>{8000, 8000}));

    monitor(2)->setFaults({.unplugged = true});
    clock.clearSleeps();
    AppleSiliconDDC::write(service, 0x10, 60, false);
    const std::vector<std::pair<int64_t, int64_t>> normal{{8000, 16000},  {11200, 22400}, {15679, 31359},
                                                          {21951, 43903}, {30732, 61465}, {43025, 80000}};
    std::vector<int64_t> expected;
    for (const auto& [w, r] : normal)
        expected.insert(expected.end(), {w, w, r});
    EXPECT_EQ(sleepsMicros(), expected);

    clock.clearSleeps();
    AppleSiliconDDC::write(service, 0xF4, 0xD1, true);
    const std::vector<std::pair<int64_t, int64_t>> alternate{{10000, 20000}, {15000, 30000}, {22500, 45000}, {33750, 67500},
                                                             {50625, 101250}, {75937, 120000}, {80000, 120000}};
    expected.clear();
    for (const auto& [w, r] : alternate)
        expected.insert(expected.end(), {w, w, w, r});
    EXPECT_EQ(sleepsMicros(), expected);

    // No service: the call returns without writing, and the test only needs it not to crash.
    AppleSiliconDDC::write(nullptr, 0x10, 1, false); // no service: nothing happens
}

// Display 3's monitor ignores the ordinary write of 0xF4. Only the alternate form changes the
// input, and its bytes equal DDC::setVCPFeature(0xF4, 0xD1, true).
TEST_F(AppleSiliconTest, AlternateSourceWritesTheLGInputWithSixteenBits)
{
    const auto service = serviceFor(3);
    AppleSiliconDDC::write(service, 0xF4, 0xD1, false);
    EXPECT_NE(monitor(3)->vcp(0xF4)->current, 0xD1);
    AppleSiliconDDC::write(service, 0xF4, 0xD1, true);
    EXPECT_EQ(monitor(3)->vcp(0xF4)->current, 0xD1);
    EXPECT_EQ(monitor(3)->transactions().back().hexBytes(), hex(DDC::setVCPFeature(0xF4, 0xD1, true)));
}

// Each DCPAVServiceProxy takes its details from the most recent framebuffer entry above it.
// serviceLocation counts the framebuffers seen so far, so a proxy with none above it gets 0.
// AppleCLCD2Helper is not counted, which is why the proxies below the shim get location 1.
TEST_F(AppleSiliconTest, RegistryWalkPairsProxiesWithTheFramebufferBeforeThem)
{
    useMachine(R"({"architecture": "arm64", "displays": [{"id": 2, "vendor": 4268, "ddc": {}}], "registry": [
        {"name": "DCPAVServiceProxy", "properties": {"Location": "External"}, "display": 2},
        {"name": "AppleCLCD2Helper", "properties": {}},
        {"name": "IOMobileFramebufferShim", "path": "IOService:/a/fb1", "properties": {"EDID UUID": "ABC",
            "DisplayAttributes": {"ProductAttributes": {"ManufacturerID": "DEL", "ProductName": "U2720Q", "SerialNumber": 12}},
            "Transport": {"Upstream": "DP", "Downstream": "HDMI"}}},
        {"name": "DCPAVServiceProxy", "properties": {"Location": "External"}, "display": 2},
        {"name": "DCPAVServiceProxy", "properties": {"Location": 5}},
        {"name": "AppleCLCD2", "path": "IOService:/a/fb2", "properties": {"EDID UUID": 7}},
        {"name": "DCPAVServiceProxy", "properties": {"Location": "Embedded"}},
        {"name": null},
        {"name": "DCPAVServiceProxy", "properties": {"Location": "External"}}
    ]})");
    const auto services = AppleSiliconDDC::registryServices();
    ASSERT_EQ(services.size(), 4u) << "the walk ends at the unreadable name";
    EXPECT_EQ(services[0].serviceLocation, 0);
    EXPECT_TRUE(services[0].edidUUID.isEmpty());
    EXPECT_TRUE(services[0].service);
    for (int i : {1, 2}) {
        EXPECT_EQ(services[i].serviceLocation, 1);
        EXPECT_EQ(services[i].edidUUID, QStringLiteral("ABC"));
        EXPECT_EQ(services[i].ioDisplayLocation, QStringLiteral("IOService:/a/fb1"));
        EXPECT_EQ(services[i].productName, QStringLiteral("U2720Q"));
        EXPECT_EQ(services[i].serialNumber, 12);
        EXPECT_EQ(services[i].transportDownstream, QStringLiteral("HDMI"));
    }
    EXPECT_EQ(services[1].location, QStringLiteral("External"));
    EXPECT_EQ(services[2].location, QStringLiteral("External")) << "a location that is no text leaves the record as it was";
    EXPECT_EQ(services[3].serviceLocation, 2);
    EXPECT_TRUE(services[3].edidUUID.isEmpty()) << "a property of another type reads as empty";
    EXPECT_EQ(services[3].location, QStringLiteral("Embedded"));
    EXPECT_FALSE(services[3].service);

    // When the registry walk itself fails, no services are returned.
    useMachine(R"({"architecture": "arm64", "registryWalkFails": true, "displays": []})");
    EXPECT_TRUE(AppleSiliconDDC::registryServices().empty());
}

// The cases show the weights: a matching IODisplayLocation gives 10, UUID keys give 4, and name
// plus serial give 2, so the first case scores 10 + 4 + 2 = 16. Names compare without regard to
// case, and a display with no info dictionary scores 0 whatever it is given.
TEST_F(AppleSiliconTest, MatchScores)
{
    useMachine(R"({"architecture": "arm64", "displays": [
        {"id": 2, "vendor": 41136, "model": 41168, "serial": 99, "productName": "Studio",
         "manufactured": {"year": 2021, "week": 10}, "imageSize": {"width": 600, "height": 340},
         "info": {"IODisplayLocation": "IOService:/fb"}},
        {"id": 3, "vendor": 0, "model": 41168, "manufactured": {"year": 2021, "week": 10}, "imageSize": {"width": 600, "height": 340}},
        {"id": 4, "info": null}
    ], "registry": []})");
    // Vendor A0B0, product A0D0 (written D0A0), week 10 and 2021 (0A1F), 600 by 340 mm (3C22).
    const QString uuid = QStringLiteral("A0B0D0A0-0000-0000-0A1F-0104B53C2278");
    struct Case {
        const char* what;
        uint32_t display;
        QString uuid, location, name;
        qint64 serial;
        int score;
    };
    const std::vector<Case> cases{
        {"everything", 2, uuid, QStringLiteral("IOService:/fb"), QStringLiteral("STUDIO"), 99, 16},
        {"only the location", 2, QString(), QStringLiteral("IOService:/fb"), QString(), 0, 10},
        {"only the UUID keys", 2, uuid, QString(), QString(), 0, 4},
        {"name and serial", 2, QString(), QString(), QStringLiteral("studio"), 99, 2},
        {"other serial", 2, QString(), QString(), QString(), 98, 0},
        {"short UUID", 2, QStringLiteral("A0B0D0"), QString(), QString(), 0, 1},
        // A vendor of 0 gives the key 0000, which is skipped rather than compared.
        {"vendor zero", 3, QStringLiteral("0000D0A0-0000-0000-0A1F-0104B53C2278"), QString(), QString(), 0, 3},
        {"no info dictionary", 4, uuid, QStringLiteral("IOService:/fb"), QString(), 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppleSiliconDDC::computeMatchScore(c.display, c.uuid, c.location, c.name, c.serial), c.score) << c.what;
}

// Displays are paired in the order given, {6, 5}. On equal scores, display 6 takes the first
// framebuffer's service (location 1) and display 5 the second (location 2).
TEST_F(AppleSiliconTest, PairingPrefersTheBestScoreAndTheFirstDisplayOnATie)
{
    // Two identical monitors: both score the same on both ports.
    useMachine(R"({"architecture": "arm64", "displays": [
        {"id": 5, "vendor": 4268, "model": 41350, "productName": "Twin", "ddc": {}, "info": {"IODisplayLocation": "elsewhere"}},
        {"id": 6, "vendor": 4268, "model": 41350, "productName": "Twin", "ddc": {}, "info": {"IODisplayLocation": "elsewhere"}}
    ], "registry": [
        {"name": "IOMobileFramebufferShim", "path": "IOService:/x/fb1", "properties": {"DisplayAttributes": {"ProductAttributes": {"ProductName": "Twin"}}}},
        {"name": "DCPAVServiceProxy", "properties": {"Location": "External"}, "display": 6},
        {"name": "IOMobileFramebufferShim", "path": "IOService:/x/fb2", "properties": {"DisplayAttributes": {"ProductAttributes": {"ProductName": "Twin"}}}},
        {"name": "DCPAVServiceProxy", "properties": {"Location": "External"}, "display": 5}
    ]})");
    auto matches = AppleSiliconDDC::matchServices({6, 5});
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].displayID, 6u);
    EXPECT_EQ(matches[0].serviceLocation, 1);
    EXPECT_EQ(matches[1].displayID, 5u);
    EXPECT_EQ(matches[1].serviceLocation, 2);

    // A display that scores nothing is never paired.
    useMachine(R"({"architecture": "arm64", "displays": [{"id": 7, "info": null}],
                   "registry": [{"name": "AppleCLCD2", "properties": {}}, {"name": "DCPAVServiceProxy", "properties": {"Location": "External"}}]})");
    EXPECT_TRUE(AppleSiliconDDC::matchServices({7}).empty());
}

// A port counts as discouraged only for the two listed models with a downstream transport of
// exactly "HDMI". Lowercase "hdmi", "DP", another model and no model all give false. DisplayStore
// logs one lookup line per query, and an unknown display also logs an error and reads as not
// discouraged.
TEST_F(AppleSiliconTest, DiscouragedPorts)
{
    struct Case {
        const char* model; // nullptr: the machine has none
        const char* downstream;
        bool discouraged;
    };
    const std::vector<Case> cases{{"Macmini9,1", "HDMI", true},   {"MacBookPro18,3", "HDMI", true},
                                  {"Macmini9,1", "DP", false},    {"Mac14,10", "HDMI", false},
                                  {"MacBookPro18,3", "hdmi", false}, {nullptr, "HDMI", false}};
    for (const Case& c : cases) {
        const QByteArray model = c.model ? QByteArray("\"") + c.model + "\"" : QByteArray("null");
        useMachine(QByteArray(R"({"architecture": "arm64", "platformModel": )") + model
                   + R"(, "displays": [{"id": 2, "vendor": 4268, "productName": "P", "transport": ")" + c.downstream
                   + R"(", "ddc": {}}]})");
        AppleSiliconDDC::IOregService s;
        s.transportDownstream = QString::fromLatin1(c.downstream);
        EXPECT_EQ(AppleSiliconDDC::isDiscouraged(s), c.discouraged) << (c.model ? c.model : "none") << " " << c.downstream;

        testing::internal::CaptureStdout();
        EXPECT_EQ(DisplayStore::shared().isAVServiceDiscouraged(2), c.discouraged);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Info] Looking for AVService for Display: 2\n");
    }
    testing::internal::CaptureStdout();
    EXPECT_FALSE(DisplayStore::shared().isAVServiceDiscouraged(42));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[Info] Looking for AVService for Display: 42\n[Error] No Valid AVService found...\n");
}
