/*
 * Exercises the framebuffer and I2C layer against a simulated machine described in JSON. Each test
 * installs a machine through useMachine and enumerates framebuffers. It then queries bus counts,
 * display info and transaction-type masks, or sends I2C requests, and checks both the returned
 * codes and the transaction lines the machine records. Framebuffers default to one per online
 * display unless the description lists them; buses, step faults and the monitor's DDC and EDID
 * behaviour all come from that JSON. The fixture drops the current machine after every test, so no
 * simulated state reaches the next one.
 */
#include "platform/FramebufferI2C.h"
#include "platform/sim/SimMachine.h"

#include "SimHardwareSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <array>

namespace fb = platform::fb;
using platform::IOReturn;
using platform::sim::SimMachine;
using sim_support::bytes;
using sim_support::hexOf;

namespace {

// TearDown resets SimMachine's current machine to null, so the machine one test installed cannot
// answer calls made by the next.
class FramebufferTest : public ::testing::Test {
protected:
    void TearDown() override { SimMachine::setCurrent(nullptr); }
};

// Builds the localized name map that displayInfo reports under DisplayProductName, with en_US as
// its only key; for example, name("DELL") gives {"en_US": "DELL"}.
QVariantMap name(const char* text)
{
    return QVariantMap{{QStringLiteral("en_US"), QString::fromLatin1(text)}};
}

TEST_F(FramebufferTest, DefaultsFollowTheOnlineDisplays)
{
    // Display 5 is offline and gets no framebuffer, so the three framebuffers map in listed order
    // to displays 1, 2 and 4, not to ids sorted.
    testing_support::useMachine(R"({"architecture": "x86_64", "displays": [
        {"id": 1, "builtIn": true, "vendor": 1552, "model": 40960, "productName": "Color LCD"},
        {"id": 2, "vendor": 4268, "model": 41350, "serial": 809058892, "productName": "DELL U2720Q", "ddc": {}},
        {"id": 5, "online": false, "vendor": 7, "ddc": {}},
        {"id": 4, "vendor": 1507}
    ]})");
    const auto framebuffers = fb::framebuffers();
    ASSERT_TRUE(framebuffers.has_value());
    ASSERT_EQ(framebuffers->size(), 3u) << "one per online display";

    struct Expected {
        uint32_t buses;
        QVariantMap info;
    };
    const QString vendor = QStringLiteral("DisplayVendorID");
    const QString product = QStringLiteral("DisplayProductID");
    const QString serial = QStringLiteral("DisplaySerialNumber");
    const QString productName = QStringLiteral("DisplayProductName");
    // The built-in display has no bus, and each other online display has one, including display 4,
    // which has no ddc entry. Fields a display omits, such as serial or productName, are absent
    // from its info rather than empty.
    const std::vector<Expected> expected{
        {0, {{vendor, 1552}, {product, 40960}, {productName, name("Color LCD")}}},
        {1, {{vendor, 4268}, {product, 41350}, {serial, 809058892}, {productName, name("DELL U2720Q")}}},
        {1, {{vendor, 1507}}},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        // Seeded with 99 so the check proves the call writes the count instead of leaving the
        // variable alone.
        uint32_t count = 99;
        EXPECT_EQ(fb::i2cInterfaceCount((*framebuffers)[i], &count), platform::ioSuccess);
        EXPECT_EQ(count, expected[i].buses);
        EXPECT_EQ(fb::displayInfo((*framebuffers)[i], fb::onlyPreferredName), expected[i].info);
        // noProductName must drop only the name key and leave every other entry the same as the
        // onlyPreferredName result.
        QVariantMap withoutName = expected[i].info;
        withoutName.remove(productName);
        EXPECT_EQ(fb::displayInfo((*framebuffers)[i], fb::noProductName), withoutName);
    }
    // One mask per bus across all framebuffers: the two buses of displays 2 and 4 each report 6
    // when their description gives no transactionTypes, and the built-in display adds none.
    EXPECT_EQ(fb::i2cInterfaceTransactionTypes(), (std::vector<std::optional<uint64_t>>{6, 6}));

    // Handles the machine never gave out.
    uint32_t count = 99;
    // Handle 2 is display 2's id, not a framebuffer handle; the call fails with ioNoDevice and
    // still writes 0 into count.
    EXPECT_EQ(fb::i2cInterfaceCount(2, &count), platform::ioNoDevice) << "a display identifier is not a framebuffer";
    EXPECT_EQ(count, 0u);
    // One past the last handle was never issued, so displayInfo returns nullopt.
    EXPECT_EQ(fb::displayInfo(framebuffers->back() + 1, 0), std::nullopt);
}

TEST_F(FramebufferTest, DescribedFramebuffers)
{
    // The single display every case shares; each case appends its one framebuffer description
    // after it.
    const char* const displays = R"("displays": [{"id": 2, "vendor": 4268, "model": 41350, "serial": 7, "productName": "DELL"}])";
    struct Case {
        const char* what;
        const char* framebuffer;
        uint32_t buses;
        std::optional<QVariantMap> info; // with no options
    };
    // Given info replaces the derived info wholesale rather than merging, so only vendor 9
    // remains. Null info or a null display yields no info. An absent buses list means one bus when
    // a display key is present and none without it, while an empty list means none.
    const std::vector<Case> cases{
        {"tied, derived", R"({"display": 2})", 1,
         QVariantMap{{"DisplayVendorID", 4268}, {"DisplayProductID", 41350}, {"DisplaySerialNumber", 7},
                     {"DisplayProductName", name("DELL")}}},
        {"given info replaces the display's", R"({"display": 2, "buses": [{}, {}], "info": {"DisplayVendorID": 9}})", 2,
         QVariantMap{{"DisplayVendorID", 9}}},
        {"null info", R"({"display": 2, "info": null})", 1, std::nullopt},
        {"tied to no display", R"({"display": null, "buses": [{}]})", 1, std::nullopt},
        {"no display but info", R"({"info": {"DisplayProductName": {"en_US": "Ghost"}}})", 0,
         QVariantMap{{"DisplayProductName", name("Ghost")}}},
        {"no buses", R"({"display": 2, "buses": []})", 0,
         QVariantMap{{"DisplayVendorID", 4268}, {"DisplayProductID", 41350}, {"DisplaySerialNumber", 7},
                     {"DisplayProductName", name("DELL")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole machine is rebuilt per case, so no framebuffer from an earlier case survives.
        testing_support::useMachine(QByteArray(R"({"architecture": "x86_64", )") + displays + R"(, "framebuffers": [)"
                                    + c.framebuffer + "]}");
        const auto framebuffers = fb::framebuffers();
        ASSERT_TRUE(framebuffers.has_value());
        ASSERT_EQ(framebuffers->size(), 1u);
        uint32_t count = 99;
        EXPECT_EQ(fb::i2cInterfaceCount(framebuffers->front(), &count), platform::ioSuccess);
        EXPECT_EQ(count, c.buses);
        EXPECT_EQ(fb::displayInfo(framebuffers->front(), 0), c.info);
        // Even when the name comes from given info rather than the display, noProductName must
        // remove it.
        if (c.info) {
            const auto stripped = fb::displayInfo(framebuffers->front(), fb::noProductName);
            ASSERT_TRUE(stripped.has_value());
            EXPECT_FALSE(stripped->contains(QStringLiteral("DisplayProductName")));
        }
    }
}

// Checks that framebuffer enumeration and I2C mask enumeration fail independently: one case fails
// each, and one runs on a machine with no framebuffer support at all.
TEST_F(FramebufferTest, EnumerationsAndTheirFailures)
{
    using Masks = std::vector<std::optional<uint64_t>>;
    struct Case {
        const char* what;
        const char* machine;
        std::optional<size_t> framebuffers;
        std::optional<Masks> masks;
    };
    // Masks are per bus in order: a null transactionTypes reports nullopt, an absent one reports 6
    // and 4 reports 4, while the framebuffer with no buses adds nothing.
    const char* const three = R"("framebuffers": [{"buses": [{"transactionTypes": null}, {}]}, {"buses": []},
                                                  {"buses": [{"transactionTypes": 4}]}])";
    // A failed framebuffer enumeration gives nullopt framebuffers yet still yields masks, and a
    // failed I2C enumeration does the reverse. On arm64 both succeed empty: no framebuffers and an
    // empty mask list, not nullopt.
    const std::vector<Case> cases{
        {"masks of every bus in order", three, 3, Masks{std::nullopt, 6, 4}},
        {"framebuffers cannot be enumerated", R"("framebufferEnumerationFails": true, "framebuffers": [{"buses": [{}]}])",
         std::nullopt, Masks{6}},
        {"I2C services cannot be enumerated", R"("i2cEnumerationFails": true, "framebuffers": [{"buses": [{}]}])", 1,
         std::nullopt},
        {"Apple silicon has none", R"("architecture": "arm64", "framebuffers": [{"buses": [{}]}])", 0, Masks{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The arm64 case relies on its later architecture key overriding the x86_64 default
        // written first here.
        testing_support::useMachine(QByteArray(R"({"architecture": "x86_64", "displays": [], )") + c.machine + "}");
        const auto framebuffers = fb::framebuffers();
        EXPECT_EQ(framebuffers.has_value(), c.framebuffers.has_value());
        // Sizes are compared only when both sides have a value; presence alone was checked above.
        if (framebuffers && c.framebuffers) {
            EXPECT_EQ(framebuffers->size(), *c.framebuffers);
        }
        EXPECT_EQ(fb::i2cInterfaceTransactionTypes(), c.masks);
    }
}

TEST_F(FramebufferTest, BusFaultsAtEachStep)
{
    // Buses 0 to 2 each fail at exactly one step, copy, open or send, and bus 3 fails at none.
    auto machine = testing_support::useMachine(R"({"architecture": "x86_64",
        "displays": [{"id": 2, "vendor": 4268, "ddc": {}}],
        "framebuffers": [{"display": 2, "buses": [{"fail": "copy"}, {"fail": "open"}, {"fail": "send"}, {}]}]})");
    const fb::Framebuffer framebuffer = fb::framebuffers()->front();
    const QByteArray message = bytes("51 84 03 10 00 1E B6");

    struct Case {
        uint32_t bus;
        IOReturn copied, opened, sent;
    };
    // Bus 4 is past the four described buses, so every step reports ioNoDevice.
    for (const Case& c : {Case{0, platform::ioError, platform::ioSuccess, platform::ioSuccess},
                          Case{1, platform::ioSuccess, platform::ioError, platform::ioSuccess},
                          Case{2, platform::ioSuccess, platform::ioSuccess, platform::ioError},
                          Case{3, platform::ioSuccess, platform::ioSuccess, platform::ioSuccess},
                          Case{4, platform::ioNoDevice, platform::ioNoDevice, platform::ioNoDevice}}) {
        SCOPED_TRACE(c.bus);
        fb::I2CInterface interface;
        EXPECT_EQ(fb::copyI2CInterfaceForBus(framebuffer, c.bus, &interface), c.copied);
        // The later steps are tried on the bus regardless, to see each fault alone.
        interface = {framebuffer, c.bus};
        fb::I2CConnection connection;
        EXPECT_EQ(fb::openI2CInterface(interface, 0, &connection), c.opened);
        // The connection is set from the interface directly, so the send runs even on the bus
        // whose open failed.
        connection = interface;
        fb::I2CRequest request;
        request.sendTransactionType = fb::simpleTransaction;
        request.sendAddress = 0x6E;
        request.sendBuffer = reinterpret_cast<const uint8_t*>(message.constData());
        request.sendBytes = uint32_t(message.size());
        EXPECT_EQ(fb::sendI2CRequest(connection, 0, &request), c.sent);
        // Only successful opens are closed, which lets the open-connection count return to zero
        // below.
        if (c.opened == platform::ioSuccess)
            fb::closeI2CInterface(connection);
    }
    // openI2CConnections counts opens not yet closed, so any leaked connection shows up here.
    EXPECT_EQ(machine->openI2CConnections(), 0) << "every opened connection was closed";
    // Buses 0, 1 and 3 carried the message once their connection existed; the send fault and the missing bus did not.
    EXPECT_EQ(sim_support::lines(machine->transactions()),
              QStringList(3, QStringLiteral("2 i2c write 6E 51 84 03 10 00 1E B6")));
}

// One row per scenario. replyRoom is the capacity passed in through replyBytes, replyBytes is the
// count the call writes back, and recorded holds prefixes, each matched against one logged line.
struct RequestCase {
    const char* name;
    const char* display;      // the only display's extra fields
    const char* framebuffers; // nullptr: the default one
    uint32_t sendType;
    uint32_t sendAddress;
    const char* send;
    uint32_t replyType;
    uint32_t replyAddress;
    uint32_t replyRoom;
    IOReturn result;
    uint32_t replyBytes;
    const char* replyHead; // the first bytes received
    QStringList recorded;  // beginnings of the machine's transaction lines
};
// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

// Derives from FramebufferTest so the parameterized cases also clear the machine in TearDown.
class I2CRequestTest : public FramebufferTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(I2CRequestTest, Outcome)
{
    const RequestCase& c = GetParam();
    // The display object is left open so the case's extra fields complete it; a framebuffers key
    // is added only when the case gives one, otherwise the default framebuffer is used.
    QByteArray json = QByteArray(R"({"architecture": "x86_64", "displays": [{"id": 2, "vendor": 4268, "model": 41350, )")
        + c.display + "}]";
    if (c.framebuffers)
        json += QByteArray(R"(, "framebuffers": )") + c.framebuffers;
    auto machine = testing_support::useMachine(json + "}");

    const QByteArray send = bytes(c.send);
    // 160 bytes is more than the largest replyRoom of 128, so no case can write past the buffer.
    std::array<uint8_t, 160> reply{};
    fb::I2CRequest request;
    request.sendTransactionType = c.sendType;
    request.sendAddress = c.sendAddress;
    request.sendBuffer = reinterpret_cast<const uint8_t*>(send.constData());
    request.sendBytes = uint32_t(send.size());
    request.replyTransactionType = c.replyType;
    request.replyAddress = c.replyAddress;
    request.replyBuffer = reply.data();
    request.replyBytes = c.replyRoom;
    request.minReplyDelay = 30'000'000;

    // Uses bus 0 of the first framebuffer, building the connection directly without copy or open.
    const fb::I2CConnection connection{fb::framebuffers()->front(), 0};
    // The call itself succeeds in every case; the transfer's outcome is reported separately in
    // request.result.
    EXPECT_EQ(fb::sendI2CRequest(connection, 0, &request), platform::ioSuccess);
    EXPECT_EQ(request.result, c.result);
    // replyBytes comes back as the count actually received; for example, a DDC reply of 11 bytes
    // into room 40 leaves 11.
    EXPECT_EQ(request.replyBytes, c.replyBytes);
    const QByteArray head(c.replyHead ? bytes(c.replyHead) : QByteArray());
    // Only the first head.size() bytes are compared; with no replyHead the comparison covers zero
    // bytes.
    EXPECT_EQ(hexOf(QByteArray(reinterpret_cast<const char*>(reply.data()), head.size())), hexOf(head));

    const QStringList seen = sim_support::lines(machine->transactions());
    // The number of lines must match exactly, and on a mismatch every logged line is printed.
    ASSERT_EQ(seen.size(), c.recorded.size()) << seen.join(QLatin1Char('\n')).toStdString();
    for (qsizetype i = 0; i < seen.size(); ++i)
        EXPECT_TRUE(seen[i].startsWith(c.recorded[i])) << seen[i].toStdString();
}

// Short aliases keep the case table below readable.
constexpr uint32_t none = fb::noTransaction;
constexpr uint32_t simple = fb::simpleTransaction;
constexpr uint32_t ddcci = fb::ddcciReplyTransaction;
const IOReturn ok = platform::ioSuccess;
const IOReturn notResponding = platform::ioNotResponding;
const char* const ddc = R"("ddc": {})";
const char* const edidHead = "00 FF FF FF FF FF FF 00 10 AC 86 A1";

// A reply type the bus lacks fails with ioUnsupportedMode before any transfer. A monitor without
// ddc, an unplugged one, another address or a read with nothing pending answers ioNotResponding
// with no log. EDID reads return the smallest of reply room, edidBytes and a described EDID's
// length: 64 for edidBytes 64 and room 128, 16 for room 16, and 9 for the nine-byte edid.
INSTANTIATE_TEST_SUITE_P(
    Requests, I2CRequestTest,
    ::testing::Values(
        RequestCase{"SetReachesTheMonitor", ddc, nullptr, simple, 0x6E, "51 84 03 10 00 1E B6", none, 0, 0, ok, 0, nullptr,
                    {"2 i2c write 6E 51 84 03 10 00 1E B6"}},
        RequestCase{"GetWithADDCReply", ddc, nullptr, simple, 0x6E, "51 82 01 10 AC", ddcci, 0x6F, 11, ok, 11,
                    "6E 88 02 00 10 00 00 64 00 32 F2",
                    {"2 i2c write 6E 51 82 01 10 AC", "2 i2c read 6E 88 02 00 10 00 00 64 00 32 F2"}},
        RequestCase{"GetWithASimpleReplyAndRoomToSpare", ddc, nullptr, simple, 0x6E, "51 82 01 10 AC", simple, 0x6F, 40, ok,
                    11, "6E 88 02 00 10 00 00 64 00 32 F2",
                    {"2 i2c write 6E 51 82 01 10 AC", "2 i2c read 6E 88 02 00 10 00 00 64 00 32 F2"}},
        RequestCase{"ReplyTypeTheBusLacks", ddc, R"([{"display": 2, "buses": [{"transactionTypes": 2}]}])", simple, 0x6E,
                    "51 82 01 10 AC", ddcci, 0x6F, 11, platform::ioUnsupportedMode, 0, nullptr, {}},
        RequestCase{"BusWithoutTheTypesPropertyTakesDDCReplies", ddc,
                    R"([{"display": 2, "buses": [{"transactionTypes": null}]}])", simple, 0x6E, "51 82 01 10 AC", ddcci,
                    0x6F, 11, ok, 11, "6E 88 02 00 10", {"2 i2c write", "2 i2c read"}},
        RequestCase{"MonitorWithoutDDC", "\"serial\": 1", nullptr, simple, 0x6E, "51 84 03 10 00 1E B6", none, 0, 0,
                    notResponding, 0, nullptr, {}},
        RequestCase{"ReadWithNothingPending", ddc, nullptr, none, 0, "", ddcci, 0x6F, 11, notResponding, 0, nullptr, {}},
        RequestCase{"FramebufferTiedToNoDisplay", ddc, R"([{"buses": [{}]}])", simple, 0x6E, "51 84 03 10 00 1E B6", none,
                    0, 0, notResponding, 0, nullptr, {}},
        RequestCase{"OtherAddress", ddc, nullptr, simple, 0x50, "00", none, 0, 0, notResponding, 0, nullptr, {}},
        RequestCase{"UnpluggedMonitor", R"("ddc": {"faults": {"unplugged": true}})", nullptr, simple, 0x6E,
                    "51 84 03 10 00 1E B6", none, 0, 0, notResponding, 0, nullptr, {}},
        RequestCase{"EdidBlock", "\"serial\": 1", nullptr, simple, 0xA0, "00", simple, 0xA1, 128, ok, 128, edidHead,
                    {"2 i2c write A0 00", "2 i2c read 00 FF FF FF FF FF FF 00 10 AC 86 A1"}},
        RequestCase{"EdidWithoutTheOffsetWrite", "\"serial\": 1", nullptr, none, 0, "", simple, 0xA1, 128, ok, 128, edidHead,
                    {"2 i2c read 00 FF"}},
        RequestCase{"EdidFromAnOffset", "\"serial\": 1", nullptr, simple, 0xA0, "08", simple, 0xA1, 4, ok, 4,
                    "10 AC 86 A1", {"2 i2c write A0 08", "2 i2c read 10 AC 86 A1"}},
        RequestCase{"EdidBytesZero", R"("edidBytes": 0)", nullptr, simple, 0xA0, "00", simple, 0xA1, 128, ok, 0, nullptr,
                    {"2 i2c write A0 00", "2 i2c read"}},
        RequestCase{"EdidBytesLimitTheCount", R"("edidBytes": 64)", nullptr, simple, 0xA0, "00", simple, 0xA1, 128, ok, 64,
                    edidHead, {"2 i2c write A0 00", "2 i2c read 00 FF"}},
        RequestCase{"EdidLimitedByTheRoom", "\"serial\": 1", nullptr, simple, 0xA0, "00", simple, 0xA1, 16, ok, 16, edidHead,
                    {"2 i2c write A0 00", "2 i2c read 00 FF"}},
        RequestCase{"DescribedEdid", R"("edid": "00 FF FF FF FF FF FF 00 01")", nullptr, simple, 0xA0, "00", simple, 0xA1,
                    128, ok, 9, "00 FF FF FF FF FF FF 00 01", {"2 i2c write A0 00", "2 i2c read 00 FF FF FF FF FF FF 00 01"}},
        RequestCase{"EdidOffsetOfTwoBytes", "\"serial\": 1", nullptr, simple, 0xA0, "00 00", simple, 0xA1, 128,
                    notResponding, 0, nullptr, {}},
        RequestCase{"EdidOfAnUnpluggedMonitor", R"("ddc": {"faults": {"unplugged": true}})", nullptr, simple, 0xA0, "00",
                    simple, 0xA1, 128, notResponding, 0, nullptr, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A full 128-byte read from offset 0 must equal, byte for byte, the EDID the machine holds for
// display 2.
TEST_F(FramebufferTest, GeneratedEdidReadsBackWhole)
{
    auto machine = testing_support::useMachine(R"({"architecture": "x86_64", "displays": [
        {"id": 2, "vendor": 4268, "model": 41350, "serial": 809058892, "productName": "DELL U2720Q", "ddc": {}}]})");
    std::array<uint8_t, 128> block{};
    const uint8_t offset = 0;
    fb::I2CRequest request;
    request.sendTransactionType = fb::simpleTransaction;
    request.sendAddress = 0xA0;
    request.sendBuffer = &offset;
    request.sendBytes = 1;
    request.replyTransactionType = fb::simpleTransaction;
    request.replyAddress = 0xA1;
    request.replyBuffer = block.data();
    request.replyBytes = uint32_t(block.size());
    ASSERT_EQ(fb::sendI2CRequest({fb::framebuffers()->front(), 0}, 0, &request), platform::ioSuccess);
    ASSERT_EQ(request.result, platform::ioSuccess);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(block.data()), int(block.size())), machine->display(2)->edid);
}

} // namespace
