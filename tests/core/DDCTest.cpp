/*
 * Exercises the DDC layer against a simulated x86_64 machine whose clock is virtual, so each pause
 * a call makes is recorded instead of waited out. Message tests build and validate raw VCP frames
 * directly. Fixture tests go through ddcWriteValue, ddcReadFeature, ddcReadCurrentValue,
 * i2cTransactionType and readEDIDBlock. They then inspect the simulated monitor's stored values,
 * the frames it received, captured stdout and the list of sleeps. Several tests describe their own
 * machine as JSON through useMachine before calling in.
 */
#include "TestSupport.h"

#include "core/DDC.h"
#include "platform/sim/SimMonitor.h"

#include <atomic>
#include <set>
#include <thread>

using namespace testing_support;
using platform::sim::SimFaults;
using platform::sim::SimMachine;

namespace {


// Fixture on the four-display machine. As the tests use it, display 1 is a built-in panel without
// buses, 2 and 3 are monitors that answer DDC, 4 has no DDC, and any other id is unknown.
class IntelDDCTest : public VirtualTimeTest {
protected:
    void SetUp() override
    {
        VirtualTimeTest::SetUp();
        useMachine(fourDisplayMachine("x86_64"));
    }
    // Goes through SimMachine::current() on every call instead of caching the pointer, so it
    // follows whichever machine is installed at that moment.
    std::shared_ptr<platform::sim::SimMonitor> monitor(uint32_t id) { return SimMachine::current().monitor(id); }
    // The frames the display received, as hex strings in the order sent.
    QStringList writesSeen(uint32_t id) { return simWrites(id); }
};

} // namespace

// The first two frames differ only in the alternate-source flag. It turns the second byte from 51
// to 50, and because the last byte is an XOR checksum, that byte goes from 9A to 9B. The value 50
// travels as the two bytes 00 32.
TEST(DDCMessageTest, SetAndGetBytes)
{
    EXPECT_EQ(hex(DDC::setVCPFeature(0x10, 50, false)), QStringLiteral("6E 51 84 03 10 00 32 9A"));
    EXPECT_EQ(hex(DDC::setVCPFeature(0x10, 50, true)), QStringLiteral("6E 50 84 03 10 00 32 9B"));
    // A get request carries only the code, so it is two bytes shorter than a set frame.
    EXPECT_EQ(hex(DDC::getVCPFeatureRequest(0x10)), QStringLiteral("6E 51 82 01 10 AC"));
    // A 16-bit value keeps its high byte (the Apple-silicon transport writes it).
    EXPECT_EQ(hex(DDC::setVCPFeature(0xF4, 0x01D1, true)).left(20), QStringLiteral("6E 50 84 03 F4 01 D1"));
}

TEST(DDCMessageTest, GetReplyChecks)
{
    // 6E 88 02 00 10 00 00 64 00 32 + checksum: maximum 100, current 50.
    std::array<uint8_t, 11> reply{0x6E, 0x88, 0x02, 0x00, 0x10, 0x00, 0x00, 0x64, 0x00, 0x32, 0};
    // XOR over the first ten bytes, seeded with 0x50; without it the otherwise valid reply would
    // be rejected for its checksum alone.
    reply[10] = DDC::xorChecksum(reply.data(), 10, 0x50);
    EXPECT_TRUE(DDC::isValidGetVCPReply(reply.data(), reply.size(), 0x10, true));

    struct Case {
        const char* what;
        int index;
        uint8_t value;
    };
    // Each case changes one byte and then recomputes the checksum, so any rejection comes from
    // that byte and not from a stale checksum.
    for (const Case& c : std::vector<Case>{{"another code", 4, 0x12}, {"unsupported", 3, 0x01},
                                          {"another opcode", 2, 0x03}, {"another address", 0, 0x6F}}) {
        auto bad = reply;
        bad[c.index] = c.value;
        bad[10] = DDC::xorChecksum(bad.data(), 10, 0x50);
        EXPECT_FALSE(DDC::isValidGetVCPReply(bad.data(), bad.size(), 0x10, true)) << c.what;
    }
    // Flipping only the lowest bit of the checksum must also be rejected.
    auto corrupt = reply;
    corrupt[10] ^= 1;
    EXPECT_FALSE(DDC::isValidGetVCPReply(corrupt.data(), corrupt.size(), 0x10, true));
}

TEST(DDCMessageTest, GpuNamesNeedingTheLongReplyDelay)
{
    // Every name maps to one of two delays, 30'000'000 or 100. An absent name gets the long one,
    // and so does a name where a matched substring sits inside another word.
    const std::vector<std::pair<std::optional<QString>, uint64_t>> cases{
        {QStringLiteral("AMD Radeon Pro 5500M"), 30'000'000}, {QStringLiteral("Intel UHD Graphics 630"), 100},
        {QStringLiteral("Radeon Vega 8"), 30'000'000},        {QStringLiteral("Some RX 580"), 30'000'000},
        {QStringLiteral("Integrated Graphics"), 100},        {QStringLiteral("Creative Graphics"), 30'000'000}, // "ati" inside a word
        {std::nullopt, 30'000'000},                          {QStringLiteral("Apple M2 Pro"), 100},
    };
    for (const auto& [name, delay] : cases)
        EXPECT_EQ(DDC::minimumReplyDelay(name), delay) << name.value_or(QStringLiteral("<none>")).toStdString();
}

TEST_F(IntelDDCTest, WriteReachesTheMonitorThenPauses)
{
    // The last argument is the alternate-source flag; false gives the standard frame checked
    // below.
    EXPECT_TRUE(ddcWriteValue(2, 0x10, 50, false));
    EXPECT_EQ(monitor(2)->vcp(0x10)->current, 50);
    EXPECT_EQ(writesSeen(2), QStringList{QStringLiteral("6E 51 84 03 10 00 32 9A")});
    // Exactly one pause of 20'000 follows the write.
    EXPECT_EQ(sleepsMicros(), (std::vector<int64_t>{20'000}));
}

TEST_F(IntelDDCTest, WritesThatFindNoMonitorStillPause)
{
    // Built-in panel (no buses), a monitor without DDC, an unknown display.
    for (uint32_t id : {1u, 4u, 99u}) {
        // Cleared for each id, so each iteration checks only its own pause.
        clock.clearSleeps();
        // The write fails whether the display has no buses, has no DDC or is unknown, yet the same
        // 20'000 pause is still recorded each time.
        EXPECT_FALSE(ddcWriteValue(id, 0x10, 50, false)) << id;
        EXPECT_EQ(sleepsMicros(), (std::vector<int64_t>{20'000})) << id;
    }
}

TEST_F(IntelDDCTest, ReadGivesMaximumAndCurrentAsSixteenBitNumbers)
{
    monitor(2)->setVcp(0x10, 0x0190, 0x0123); // 400 and 291: both bytes of each count
    DDCReading reading;
    reading.vcpCode = 0x10;
    EXPECT_TRUE(ddcReadFeature(2, reading, 100));
    // A successful read marks the reading valid with 1 and fills both counts.
    EXPECT_EQ(reading.valid, 1);
    EXPECT_EQ(reading.maximum, 400);
    EXPECT_EQ(reading.current, 291);
    // A reply on the first try needs no retry pause, so nothing is slept.
    EXPECT_TRUE(sleepsMicros().empty());

    monitor(2)->setVcp(0x12, 0xFFFF, 0xFFFF);
    // 0xFFFF comes back as 65535, so the two bytes of the current value are combined as an
    // unsigned number.
    EXPECT_EQ(ddcReadCurrentValue(2, 0x12, 100), std::optional<uint16_t>(65535));
    monitor(2)->setVcp(0x62, 100, 0);
    EXPECT_EQ(ddcReadCurrentValue(2, 0x62, 100), std::optional<uint16_t>(0)) << "a real 0 is a value";
}

TEST_F(IntelDDCTest, WriteCarriesBothBytesOfTheValue)
{
    // 500 is 0x01F4, so the frame carries 01 F4 where a value below 256 would have 00 as its high
    // byte; the checksum changes with it.
    monitor(2)->setVcp(0x10, 1000, 0);
    EXPECT_TRUE(ddcWriteValue(2, 0x10, 500, false));
    EXPECT_EQ(monitor(2)->vcp(0x10)->current, 500);
    EXPECT_EQ(writesSeen(2), QStringList{QStringLiteral("6E 51 84 03 10 01 F4 5D")});
}

TEST_F(IntelDDCTest, ReplyFaults)
{
    struct Case {
        const char* what;
        SimFaults faults;
        uint8_t code;
        std::optional<uint16_t> value;
        std::vector<int64_t> sleeps;
        std::string output;
    };
    // Every failing read here makes two tries, prints this line and pauses once, for 40'000,
    // between them.
    const std::string noData = "E: No data after 2 tries! \n";
    // The unsupported case needs no fault: code 0xE7 is read from a healthy monitor and still
    // fails. One failed write is retried and succeeds, and the two tries needed are reported.
    const std::vector<Case> cases{
        {"good", {}, 0x10, 50, {}, ""},
        {"no reply", {.noReply = true}, 0x10, std::nullopt, {40'000}, noData},
        {"bad checksum", {.badChecksum = true}, 0x10, std::nullopt, {40'000}, noData},
        {"reply for another code", {.wrongCode = true}, 0x10, std::nullopt, {40'000}, noData},
        {"unsupported code", {}, 0xE7, std::nullopt, {40'000}, noData},
        {"first try fails", {.failFirstWrites = 1}, 0x10, 50, {40'000}, "D: Tries required to get data: 2 \n"},
        {"unplugged", {.unplugged = true}, 0x10, std::nullopt, {40'000}, noData},
    };
    // Each case resets code 0x10 to 50 of 100 and installs its own faults, so nothing carries over
    // from the previous case.
    for (const Case& c : cases) {
        monitor(2)->setVcp(0x10, 100, 50);
        monitor(2)->setFaults(c.faults);
        clock.clearSleeps();
        testing::internal::CaptureStdout();
        // A pause comes only between tries: two tries give one 40'000 sleep, and a first-try
        // success gives none.
        const auto value = ddcReadCurrentValue(2, c.code, 100);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.what;
        EXPECT_EQ(value, c.value) << c.what;
        EXPECT_EQ(sleepsMicros(), c.sleeps) << c.what;
    }
}

TEST_F(IntelDDCTest, TransactionTypeProbe)
{
    struct Case {
        const char* what;
        const char* framebuffers;
        uint32_t type;
        std::string output;
    };
    // transactionTypes acts as a bit set. A value of 6 or 4 yields type 2, 2 alone yields 1, and 1
    // or a missing property yields 0. In the first-service case, a bus with 0 prints the fatal
    // line, yet the probe moves on to the next bus and still finds type 2.
    const std::vector<Case> cases{
        {"DDC/CI reply", R"([{"display": 2, "buses": [{"transactionTypes": 6}]}])", 2, ""},
        {"simple only", R"([{"display": 2, "buses": [{"transactionTypes": 2}]}])", 1, ""},
        {"first service has none", R"([{"display": 2, "buses": [{"transactionTypes": 0}, {"transactionTypes": 4}]}])", 2,
         "E: Fatal - No supported Transaction Types! \n"},
        {"property absent", R"([{"display": 2, "buses": [{"transactionTypes": null}]}])", 0,
         "E: Fatal - No supported Transaction Types! \n"},
        {"neither bit", R"([{"display": 2, "buses": [{"transactionTypes": 1}]}])", 0, ""},
    };
    for (const Case& c : cases) {
        // Each case installs a machine with one display and the given framebuffers, so the probe
        // sees only those buses.
        useMachine(QByteArray(R"({"architecture": "x86_64", "displays": [{"id": 2, "vendor": 4268, "ddc": {}}], "framebuffers": )")
                   + c.framebuffers + "}");
        testing::internal::CaptureStdout();
        EXPECT_EQ(i2cTransactionType(), c.type) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.what;
    }
    // When I2C enumeration itself fails, the probe returns 0 and prints the no-matching-service
    // error.
    useMachine(R"({"architecture": "x86_64", "i2cEnumerationFails": true, "displays": []})");
    testing::internal::CaptureStdout();
    EXPECT_EQ(i2cTransactionType(), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "E: Fatal - No matching service! \n");
}

TEST_F(IntelDDCTest, ReadWithoutAReplyPhaseIsAWriteThatFails)
{
    // A null transactionTypes makes the probe return 0, so the read has no phase that waits for a
    // reply.
    useMachine(R"({"architecture": "x86_64", "displays": [{"id": 2, "vendor": 4268, "model": 1, "ddc": {}}],
                   "framebuffers": [{"display": 2, "buses": [{"transactionTypes": null}]}]})");
    testing::internal::CaptureStdout();
    EXPECT_EQ(ddcReadCurrentValue(2, 0x10, 100), std::nullopt);
    // The output is discarded; only the sleeps and frames matter here.
    testing::internal::GetCapturedStdout();
    // Each try pauses like a write inside the lock, with the 40 ms between them.
    EXPECT_EQ(sleepsMicros(), (std::vector<int64_t>{20'000, 40'000, 20'000}));
    // Both tries send the request frame, and nothing is read back.
    EXPECT_EQ(writesSeen(2), (QStringList{QStringLiteral("6E 51 82 01 10 AC"), QStringLiteral("6E 51 82 01 10 AC")}));
}

TEST_F(IntelDDCTest, UnsupportedReplyTypeIsReportedOnEachTry)
{
    // The probe finds DDC/CI replies on the first bus, but the monitor's own bus only takes simple ones.
    useMachine(R"({"architecture": "x86_64", "displays": [
        {"id": 3, "vendor": 7789, "model": 1, "ddc": {}}, {"id": 2, "vendor": 4268, "model": 1, "ddc": {}}],
        "framebuffers": [{"display": 3, "buses": [{"transactionTypes": 6}]}, {"display": 2, "buses": [{"transactionTypes": 2}]}]})");
    // The probe takes type 2 from display 3's bus, but display 2's own bus offers only type 1, so
    // each of the two tries prints the error.
    testing::internal::CaptureStdout();
    EXPECT_EQ(ddcReadCurrentValue(2, 0x10, 100), std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "E: Unsupported Transaction Type! \nE: Unsupported Transaction Type! \nE: No data after 2 tries! \n");
    // The mismatch is found before anything is sent, so the monitor receives no transactions.
    EXPECT_TRUE(monitor(2)->transactions().empty());
}

TEST_F(IntelDDCTest, FramebufferMatching)
{
    struct Case {
        const char* what;
        const char* framebuffers;
        bool reaches;
    };
    // Display 2 has vendor 4268, model 41350 and serial 7. A framebuffer reaches it only when it
    // names display 2. If it also carries info, the vendor, product and serial must all agree.
    // Within a matching framebuffer, a bus that fails to open is skipped for the next one, and
    // with only failing buses the write fails.
    const std::vector<Case> cases{
        {"same numbers", R"([{"display": 2, "buses": [{}]}])", true},
        {"second bus after a failing one", R"([{"display": 2, "buses": [{"fail": "open"}, {}]}])", true},
        {"only failing buses", R"([{"display": 2, "buses": [{"fail": "copy"}, {"fail": "send"}]}])", false},
        {"no buses", R"([{"display": 2, "buses": []}])", false},
        {"no vendor", R"([{"display": 2, "buses": [{}], "info": {"DisplayProductID": 41350, "DisplaySerialNumber": 7}}])", false},
        {"other serial", R"([{"display": 2, "buses": [{}], "info": {"DisplayVendorID": 4268, "DisplayProductID": 41350, "DisplaySerialNumber": 8}}])", false},
        {"no product or serial", R"([{"display": 2, "buses": [{}], "info": {"DisplayVendorID": 4268}}])", false},
        {"tied to no display", R"([{"buses": [{}]}])", false},
    };
    for (const Case& c : cases) {
        useMachine(QByteArray(R"({"architecture": "x86_64", "displays": [{"id": 2, "vendor": 4268, "model": 41350, "serial": 7, "ddc": {}}], "framebuffers": )")
                   + c.framebuffers + "}");
        // The write's result and whether the value reached 30 must agree, so a failed match leaves
        // the monitor untouched.
        EXPECT_EQ(ddcWriteValue(2, 0x10, 30, false), c.reaches) << c.what;
        EXPECT_EQ(monitor(2)->vcp(0x10)->current == 30, c.reaches) << c.what;
    }
    // A display whose numbers are all unknown matches a framebuffer reporting only a vendor of its own...
    useMachine(R"({"architecture": "x86_64", "displays": [{"id": 2, "vendor": 4268, "ddc": {}}],
                   "framebuffers": [{"display": 2, "buses": [{}], "info": {"DisplayVendorID": 4268}}]})");
    EXPECT_FALSE(ddcWriteValue(2, 0x10, 30, false)) << "the missing product reads as 0, not as the display's none";
    // When framebuffer enumeration fails, there is no bus to write through.
    useMachine(R"({"architecture": "x86_64", "framebufferEnumerationFails": true, "displays": [{"id": 2, "vendor": 4268, "ddc": {}}]})");
    EXPECT_FALSE(ddcWriteValue(2, 0x10, 30, false));
}

TEST_F(IntelDDCTest, AlternateSourceSelectsTheLGInput)
{
    // Without the flag the write is reported as sent, yet display 3's input code keeps another
    // value; only the flagged frame sets it.
    EXPECT_TRUE(ddcWriteValue(3, 0xF4, 0xD1, false));
    EXPECT_NE(monitor(3)->vcp(0xF4)->current, 0xD1);
    EXPECT_TRUE(ddcWriteValue(3, 0xF4, 0xD1, true));
    EXPECT_EQ(monitor(3)->vcp(0xF4)->current, 0xD1);
    // The expected checksum is built by XOR from a fixed part and the flag byte, code and value,
    // with the value's high byte 00.
    EXPECT_EQ(writesSeen(3).last(), QStringLiteral("6E 50 84 03 F4 00 D1 ") + hex(QByteArray(1, char(0xE9 ^ 0x50 ^ 0xF4 ^ 0xD1))));
}

TEST_F(IntelDDCTest, EdidBlock)
{
    std::array<uint8_t, 128> edid{};
    // Reads a 128-byte block. The last two of the ten bytes checked, 10 AC, are 0x10AC, which is
    // display 2's vendor 4268.
    EXPECT_TRUE(readEDIDBlock(2, edid.data()));
    EXPECT_EQ(hex(QByteArray(reinterpret_cast<const char*>(edid.data()), 10)), QStringLiteral("00 FF FF FF FF FF FF 00 10 AC"));
    // The overload without a buffer only reports whether a valid block arrived.
    EXPECT_TRUE(readEDIDBlock(2));
    EXPECT_FALSE(readEDIDBlock(1)) << "the built-in panel has no bus";

    struct Case {
        const char* what;
        const char* extra;
        bool valid;
    };
    // A block is rejected when no bytes come back, when only 64 of 128 arrive, or when its
    // checksum does not match.
    for (const Case& c : std::vector<Case>{{"nothing received", R"("edidBytes": 0)", false},
                                           {"half a block", R"("edidBytes": 64)", false},
                                           {"bad checksum", R"("edid": "00FFFFFFFFFFFF00)" "01" R"(")", false}}) {
        // The extra field is spliced into display 2's JSON object.
        useMachine(QByteArray(R"({"architecture": "x86_64", "displays": [{"id": 2, "vendor": 4268, "ddc": {}, )") + c.extra + "}]}");
        EXPECT_EQ(readEDIDBlock(2), c.valid) << c.what;
    }
}

TEST_F(IntelDDCTest, OneLockPerDisplayForAnyNumberOfDisplays)
{
    // 200 ids give 200 distinct mutexes, so a lock is made for each id with no fixed limit.
    std::set<std::mutex*> locks;
    for (uint32_t id = 1; id <= 200; ++id)
        locks.insert(&displayI2CLock(id));
    EXPECT_EQ(locks.size(), 200u);

    // Eight threads ask for the same new id at once and must all get the same mutex, so concurrent
    // first use still creates only one lock.
    std::vector<std::mutex*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &displayI2CLock(4242); });
    for (auto& t : threads)
        t.join();
    for (std::mutex* m : seen)
        EXPECT_EQ(m, seen.front());
}

TEST_F(IntelDDCTest, TrafficToOneDisplayWaitsForItsLock)
{
    // Holding display 2's lock on the test thread keeps the writer thread's write to display 2
    // waiting until the unlock.
    std::unique_lock held(displayI2CLock(2));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        ddcWriteValue(2, 0x10, 77, false);
        done = true;
    });
    // Another display is not held up.
    EXPECT_TRUE(ddcWriteValue(3, 0x10, 10, false));
    EXPECT_FALSE(done.load());
    // Nothing has reached display 2 while its lock is held.
    EXPECT_TRUE(monitor(2)->transactions().empty());
    held.unlock();
    writer.join();
    // After the unlock and join, the held-back write has landed with 77.
    EXPECT_EQ(monitor(2)->vcp(0x10)->current, 77);
}
