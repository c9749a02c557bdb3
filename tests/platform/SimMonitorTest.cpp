/*
 * Exercises the simulated DDC monitor: messages written to a SimMonitor either change its VCP
 * table or prepare a reply that later reads return, and faults, latency, tracing and the
 * machine-wide transaction log shape those exchanges. Parameterised cases send message sequences
 * through write and read on a fresh monitor, then compare the table entry, the reply hex and the
 * recorded transactions. Trace tests point LUMIVO_SIM_TRACE at a temporary file and check its
 * lines against the monitor and machine logs, including with eight threads writing at once. The
 * last test builds an x86_64 and an arm64 machine, drives the framebuffer I2C path and the AV
 * service path, and checks that both record identical bytes.
 */
#include "platform/AVService.h"
#include "platform/FramebufferI2C.h"
#include "platform/sim/SimMachine.h"
#include "platform/sim/SimMonitor.h"

#include "SimHardwareSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using platform::sim::SimDirection;
using platform::sim::SimFaults;
using platform::sim::SimMachine;
using platform::sim::SimMonitor;
using platform::sim::SimTransaction;
using platform::sim::SimTransport;
using platform::sim::SimVcpTable;
using platform::sim::SimVcpValue;
using sim_support::bytes;
using sim_support::hexOf;
using sim_support::withChecksum;

namespace {

// Each entry maps a VCP code to {maximum, current}. A Get of 0x10 replies with 00 64 00 32, which
// is maximum 100 then current 50, and the protocol cases rely on that order.
const SimVcpTable smallTable{{0x10, {100, 50}}, {0x60, {0x1B, 0x0F}}};

// The literal messages below carry checksums worked out by hand, so that the monitor's own sums are checked too.
const char* const setBrightness30 = "6E 51 84 03 10 00 1E B6";
// Used alone and after setBrightness30, so its reply shows either the table's 50 (0x32) or the
// newly set 30 (0x1E).
const char* const getBrightness = "6E 51 82 01 10 AC";

// One write sequence sent to a fresh smallTable monitor, plus the expected table entry and what an
// 11-byte read returns afterwards. A nullopt value means the code is absent from the table; a
// nullopt reply means the read yields nothing.
struct ProtocolCase {
    const char* name;
    std::vector<QByteArray> writes;
    uint8_t code;
    std::optional<SimVcpValue> value; // the code's table entry afterwards
    std::optional<const char*> reply; // what a read then returns
};
// Lets gtest name a failing case by its label instead of dumping its byte arrays.
void PrintTo(const ProtocolCase& c, std::ostream* os) { *os << c.name; }

class SimMonitorProtocolTest : public ::testing::TestWithParam<ProtocolCase> {};

// Every write must return true even when the monitor ignores the message, so an acknowledgement on
// the bus says nothing about whether the message was understood.
TEST_P(SimMonitorProtocolTest, HostMessagesChangeTheTableAndPrepareReplies)
{
    const ProtocolCase& c = GetParam();
    SimMonitor monitor(2, smallTable);
    for (const QByteArray& w : c.writes)
        EXPECT_TRUE(monitor.write(SimTransport::i2c, w)) << "every message is acknowledged on the bus: " << hexOf(w).toStdString();
    EXPECT_EQ(monitor.vcp(c.code), c.value);
    // Eleven bytes is the full reply length. Shorter and longer requests are covered by
    // ReadsReturnThePendingReplyUntilTheNextMessage.
    const auto reply = monitor.read(SimTransport::i2c, 11);
    if (c.reply)
        EXPECT_EQ(reply.has_value() ? hexOf(*reply) : QStringLiteral("(none)"), QLatin1String(*c.reply));
    else
        EXPECT_EQ(reply, std::nullopt);
}

// Cases built with withChecksum let the helper append the sum, so only the named defect varies;
// raw literals keep a hand-worked checksum. SetKeepsAllSixteenBitsUnclamped stores 300 against a
// maximum of 100. The last two cases show that any later write, valid or ignored, clears a pending
// reply.
INSTANTIATE_TEST_SUITE_P(
    Messages, SimMonitorProtocolTest,
    ::testing::Values(
        ProtocolCase{"SetStoresTheValue", {bytes(setBrightness30)}, 0x10, SimVcpValue{100, 30}, std::nullopt},
        ProtocolCase{"SetKeepsAllSixteenBitsUnclamped", {withChecksum("6E 51 84 03 10 01 2C")}, 0x10, SimVcpValue{100, 300},
                     std::nullopt},
        ProtocolCase{"SetOfAnotherCode", {withChecksum("6E 51 84 03 60 00 11")}, 0x60, SimVcpValue{0x1B, 0x11}, std::nullopt},
        ProtocolCase{"SetOfACodeNotInTheTableIsIgnored", {withChecksum("6E 51 84 03 99 00 05")}, 0x99, std::nullopt,
                     std::nullopt},
        ProtocolCase{"BadChecksumIsIgnored", {bytes("6E 51 84 03 10 00 1E B7")}, 0x10, SimVcpValue{100, 50}, std::nullopt},
        ProtocolCase{"WrongDestinationIsIgnored", {bytes("6C 51 84 03 10 00 1E B4")}, 0x10, SimVcpValue{100, 50},
                     std::nullopt},
        ProtocolCase{"LengthByteTooLargeIsIgnored", {withChecksum("6E 51 85 03 10 00 1E")}, 0x10, SimVcpValue{100, 50},
                     std::nullopt},
        ProtocolCase{"LengthByteWithoutItsHighBitIsIgnored", {withChecksum("6E 51 04 03 10 00 1E")}, 0x10,
                     SimVcpValue{100, 50}, std::nullopt},
        ProtocolCase{"TruncatedMessageIsIgnored", {bytes("6E 51")}, 0x10, SimVcpValue{100, 50}, std::nullopt},
        ProtocolCase{"OtherOpcodesAreIgnored", {withChecksum("6E 51 83 F3 00 00")}, 0x10, SimVcpValue{100, 50},
                     std::nullopt},
        ProtocolCase{"GetPreparesAReply", {bytes(getBrightness)}, 0x10, SimVcpValue{100, 50},
                     "6E 88 02 00 10 00 00 64 00 32 F2"},
        ProtocolCase{"GetOfAnUnsupportedCodeRepliesWithResultOne", {bytes("6E 51 82 01 99 25")}, 0x99, std::nullopt,
                     "6E 88 02 01 99 00 00 00 00 00 2C"},
        ProtocolCase{"GetWithABadChecksumGivesNoReply", {bytes("6E 51 82 01 10 AD")}, 0x10, SimVcpValue{100, 50},
                     std::nullopt},
        ProtocolCase{"GetAfterSetSeesTheNewValue", {bytes(setBrightness30), bytes(getBrightness)}, 0x10,
                     SimVcpValue{100, 30}, "6E 88 02 00 10 00 00 64 00 1E DE"},
        ProtocolCase{"NextMessageDropsTheReply", {bytes(getBrightness), bytes(setBrightness30)}, 0x10,
                     SimVcpValue{100, 30}, std::nullopt},
        ProtocolCase{"EvenAnIgnoredMessageDropsTheReply", {bytes(getBrightness), bytes("6E 51 84 03 10 00 1E B7")}, 0x10,
                     SimVcpValue{100, 50}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A pending reply survives repeated reads, and each read is logged, even a zero-byte one, whose
// line ends after the direction.
TEST(SimMonitorTest, ReadsReturnThePendingReplyUntilTheNextMessage)
{
    SimMonitor monitor(2, smallTable);
    EXPECT_EQ(monitor.read(SimTransport::i2c, 11), std::nullopt) << "nothing asked yet";
    ASSERT_TRUE(monitor.write(SimTransport::i2c, bytes(getBrightness)));

    struct Case {
        uint32_t asked;
        const char* returned;
    };
    // A request shorter than the reply truncates it (4 gives the first four bytes), a longer one
    // gives all 11 bytes, and 0 gives an empty array rather than nullopt.
    for (const Case& c : {Case{11, "6E 88 02 00 10 00 00 64 00 32 F2"}, Case{4, "6E 88 02 00"},
                          Case{64, "6E 88 02 00 10 00 00 64 00 32 F2"}, Case{0, ""}}) {
        SCOPED_TRACE(c.asked);
        // Reading over av after writing over i2c still returns the reply, so the pending reply
        // belongs to the monitor rather than to one transport.
        const auto reply = monitor.read(SimTransport::av, c.asked);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(hexOf(*reply), QLatin1String(c.returned));
    }

    // Each line holds the display id, transport, direction and hex bytes. The read made before any
    // message left no line.
    EXPECT_EQ(sim_support::lines(monitor.transactions()),
              (QStringList{"2 i2c write 6E 51 82 01 10 AC", "2 av read 6E 88 02 00 10 00 00 64 00 32 F2", "2 av read 6E 88 02 00",
                           "2 av read 6E 88 02 00 10 00 00 64 00 32 F2", "2 av read"}));
    monitor.clearTransactions();
    EXPECT_TRUE(monitor.transactions().empty());
}

TEST(SimMonitorTest, AVReadsAnswerAtOffsetZeroOrTheHostAddress)
{
    // failFirstReads = 1 makes the first read fail; the first case, at offset zero, uses it up.
    SimMonitor monitor(2, smallTable, false, {.failFirstReads = 1});
    ASSERT_TRUE(monitor.write(SimTransport::av, bytes(getBrightness)));
    struct Case {
        uint32_t offset;
        std::optional<const char*> reply;
    };
    // Offset 0x151 has 0x51 in its low byte yet gets no answer, so the whole offset is compared.
    // The failing read and the 0x50 and 0x151 reads leave no line, and the 0x51 answer is logged
    // as read@51.
    for (const Case& c : {Case{0, std::nullopt}, // the failing read
                          Case{0x51, "6E 88 02 00 10 00 00 64 00 32 F2"}, Case{0x50, std::nullopt},
                          Case{0x151, std::nullopt}, Case{0, "6E 88 02 00 10 00 00 64 00 32 F2"}}) {
        SCOPED_TRACE(c.offset);
        const auto reply = monitor.read(SimTransport::av, 11, c.offset);
        EXPECT_EQ(reply.has_value() ? hexOf(*reply) : QStringLiteral("(none)"), QLatin1String(c.reply.value_or("(none)")));
    }
    EXPECT_EQ(sim_support::lines(monitor.transactions()),
              (QStringList{"2 av write 6E 51 82 01 10 AC", "2 av read@51 6E 88 02 00 10 00 00 64 00 32 F2",
                           "2 av read 6E 88 02 00 10 00 00 64 00 32 F2"}));
}

// Code 0xF4 is taken from source 0x50 only on a monitor built with alternateInputs. From 0x51, or
// without the flag, the message changes nothing, while code 0x10 from 0x50 is applied either way.
TEST(SimMonitorTest, AlternateInputCodeIsTakenOnlyFromTheAlternateSource)
{
    struct Case {
        const char* what;
        bool alternateInputs;
        const char* message;
        uint8_t code;
        uint16_t current; // afterwards
    };
    const std::vector<Case> cases{
        {"alternate source, LG monitor", true, "6E 50 84 03 F4 00 D1", 0xF4, 0xD1},
        {"usual source, LG monitor", true, "6E 51 84 03 F4 00 D1", 0xF4, 0xD0},
        {"alternate source, other monitor", false, "6E 50 84 03 F4 00 D1", 0xF4, 0xD0},
        {"other codes take either source", true, "6E 50 84 03 10 00 32", 0x10, 0x32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both monitors have the code in their table, so only the source rule decides.
        SimMonitor monitor(3, {{0x10, {100, 0}}, {0xF4, {0xFFFF, 0xD0}}}, c.alternateInputs);
        EXPECT_TRUE(monitor.write(SimTransport::av, withChecksum(c.message)));
        EXPECT_EQ(monitor.vcp(c.code)->current, c.current);
    }
    // Checks the helper itself against a hand-worked checksum, so the cases above do not rest on
    // it alone.
    EXPECT_EQ(withChecksum("6E 50 84 03 10 00 32"), bytes("6E 50 84 03 10 00 32 9B"));
}

TEST(SimMonitorTest, DefaultTable)
{
    const SimVcpTable expected{{0x10, {100, 50}}, {0x12, {100, 70}}, {0x62, {100, 30}},
                               {0x60, {0x1B, 0x0F}}, {0xD6, {5, 1}}, {0x8D, {2, 2}}};
    EXPECT_EQ(SimMonitor::defaultVcpTable(false), expected);
    // defaultVcpTable(true) is the false table plus one 0xF4 entry with maximum 0xFFFF and current
    // 0xD0.
    SimVcpTable lg = expected;
    lg[0xF4] = {0xFFFF, 0xD0};
    EXPECT_EQ(SimMonitor::defaultVcpTable(true), lg);
}

// Recomputes a reply's last byte as 0x50 XORed with every earlier byte. For 6E 88 02 00 10 00 00
// 64 00 32, the running value goes 3E, B6, B4, A4, C0 and ends at F2, matching the monitor's
// reply; with 1E in place of 32 it ends at DE.
uint8_t replyChecksum(const QByteArray& reply)
{
    uint8_t sum = 0x50;
    for (qsizetype i = 0; i + 1 < reply.size(); ++i)
        sum ^= uint8_t(reply[i]);
    return sum;
}

// Expected outcome of the Set, Get and read sequence under one SimFaults value. recorded counts
// logged transactions, and writesLeft and readsLeft are the fault counters read back after the
// run.
struct FaultCase {
    const char* name;
    SimFaults faults;
    bool setAcked;
    uint16_t valueAfterSet;
    bool getAcked;
    std::optional<const char*> replyHead; // the reply's first ten bytes
    bool checksumValid;
    int recorded;
    int writesLeft; // failing writes and reads still to come
    int readsLeft;
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class SimMonitorFaultTest : public ::testing::TestWithParam<FaultCase> {};

// Each case runs Set brightness 30, Get brightness, then an 11-byte read.
TEST_P(SimMonitorFaultTest, ShapesTheExchange)
{
    const FaultCase& c = GetParam();
    SimMonitor monitor(2, smallTable, false, c.faults);
    EXPECT_EQ(monitor.write(SimTransport::i2c, bytes(setBrightness30)), c.setAcked);
    EXPECT_EQ(monitor.vcp(0x10)->current, c.valueAfterSet);
    EXPECT_EQ(monitor.write(SimTransport::i2c, bytes(getBrightness)), c.getAcked);
    const auto reply = monitor.read(SimTransport::i2c, 11);
    if (c.replyHead) {
        ASSERT_TRUE(reply.has_value());
        ASSERT_EQ(reply->size(), 11);
        EXPECT_EQ(hexOf(reply->left(10)), QLatin1String(*c.replyHead));
        // Checking validity apart from the hex separates two cases: BadChecksum keeps the right
        // bytes with a wrong sum, while WrongCode alters a byte but carries a sum that matches the
        // altered bytes.
        EXPECT_EQ(uint8_t(reply->at(10)) == replyChecksum(*reply), c.checksumValid);
    } else {
        EXPECT_EQ(reply, std::nullopt);
    }
    // Failed writes, failed reads and reads with nothing pending leave no transaction, which is
    // why NoReply records only two.
    EXPECT_EQ(int(monitor.transactions().size()), c.recorded);
    EXPECT_EQ(monitor.faults().failFirstWrites, c.writesLeft);
    EXPECT_EQ(monitor.faults().failFirstReads, c.readsLeft);
}

// FailFirstThreeWrites shows that each failed write spends one count (two spent, one left), and
// Unplugged shows that an unplugged monitor fails without spending any. FailFirstWrite loses only
// the Set, so the reply still carries 50 (0x32).
INSTANTIATE_TEST_SUITE_P(
    Faults, SimMonitorFaultTest,
    ::testing::Values(
        FaultCase{"None", {}, true, 30, true, "6E 88 02 00 10 00 00 64 00 1E", true, 3, 0, 0},
        FaultCase{"NoReply", {.noReply = true}, true, 30, true, std::nullopt, false, 2, 0, 0},
        FaultCase{"BadChecksum", {.badChecksum = true}, true, 30, true, "6E 88 02 00 10 00 00 64 00 1E", false, 3, 0, 0},
        FaultCase{"WrongCode", {.wrongCode = true}, true, 30, true, "6E 88 02 00 11 00 00 64 00 1E", true, 3, 0, 0},
        FaultCase{"FailFirstWrite", {.failFirstWrites = 1}, false, 50, true, "6E 88 02 00 10 00 00 64 00 32", true, 2, 0, 0},
        FaultCase{"FailFirstThreeWrites", {.failFirstWrites = 3}, false, 50, false, std::nullopt, false, 0, 1, 0},
        // Writes and reads are counted apart: failing reads leave the writes alone.
        FaultCase{"FailFirstRead", {.failFirstReads = 1}, true, 30, true, std::nullopt, false, 2, 0, 0},
        FaultCase{"FailFirstWriteAndRead", {.failFirstWrites = 1, .failFirstReads = 2}, false, 50, true, std::nullopt, false,
                  1, 0, 1},
        FaultCase{"Unplugged", {.failFirstWrites = 2, .failFirstReads = 1, .unplugged = true}, false, 50, false,
                  std::nullopt, false, 0, 2, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimMonitorTest, FaultsChangeAtRunTime)
{
    SimMonitor monitor(2, smallTable);
    // setFaults replaces the whole fault set while the monitor runs; passing an empty set restores
    // normal exchanges.
    monitor.setFaults({.unplugged = true});
    EXPECT_FALSE(monitor.write(SimTransport::av, bytes(setBrightness30)));
    monitor.setFaults({});
    EXPECT_TRUE(monitor.write(SimTransport::av, bytes(setBrightness30)));
    EXPECT_EQ(monitor.vcp(0x10)->current, 30);
    // setVcp writes the table directly. It overrides both fields of an existing code and adds a
    // code the table lacked.
    monitor.setVcp(0x10, 400, 291);
    monitor.setVcp(0x77, 9, 8);
    EXPECT_EQ(monitor.vcp(0x10), (SimVcpValue{400, 291}));
    EXPECT_EQ(monitor.vcp(0x77), (SimVcpValue{9, 8}));
}

TEST(SimMonitorTest, LatencySleepsThroughTheSharedClockBeforeEachTransaction)
{
    // Sleeps made during the monitor's transactions are read back, in order, from time.clock.
    sim_support::VirtualTime time;
    SimMonitor monitor(2, smallTable, false, {.latencyMs = 7});
    monitor.write(SimTransport::i2c, bytes(getBrightness));
    monitor.read(SimTransport::i2c, 11);
    monitor.setFaults({.latencyMs = 3, .unplugged = true});
    EXPECT_FALSE(monitor.write(SimTransport::i2c, bytes(getBrightness))) << "an unplugged monitor still takes its time";
    // The write and the read sleep 7 ms each. After setFaults, the unplugged write that fails
    // still sleeps the new 3 ms, so latency is spent even on a transaction that does not go
    // through.
    EXPECT_EQ(time.clock.sleeps(), (std::vector<platform::Duration>{7ms, 7ms, 3ms}));
}

// Gives each test an empty temporary directory. traceText returns an empty string when the file
// was never created.
class TraceFileTest : public ::testing::Test {
protected:
    // Fails the test at once if the temporary directory could not be made, since every path below
    // lives in it.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString tracePath() const { return dir.filePath(QStringLiteral("trace.txt")); }
    QString traceText() const
    {
        QFile f(tracePath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QTemporaryDir dir;
};

TEST_F(TraceFileTest, OneLinePerTransaction)
{
    SimMonitor monitor(2, smallTable);
    {
        // Within this scope the variable is unset, so the first write is not traced and no file
        // appears.
        sim_support::ScopedEnv env("LUMIVO_SIM_TRACE", std::nullopt);
        monitor.write(SimTransport::i2c, bytes(setBrightness30));
    }
    EXPECT_FALSE(QFile::exists(tracePath())) << "no file without the variable";

    // The variable is read at each transaction, not when the monitor is built: the monitor already
    // exists here, yet the following writes are traced.
    sim_support::ScopedEnv env("LUMIVO_SIM_TRACE", tracePath());
    monitor.write(SimTransport::av, bytes("6E 51 84 03 10 00 32 9A"));
    monitor.write(SimTransport::av, bytes(getBrightness));
    monitor.read(SimTransport::i2c, 11);
    // The read after unplugging fails and adds no line, so the file ends with the i2c read.
    monitor.setFaults({.unplugged = true});
    monitor.read(SimTransport::i2c, 11);
    EXPECT_EQ(traceText(), QStringLiteral("2 av write 6E 51 84 03 10 00 32 9A\n"
                                          "2 av write 6E 51 82 01 10 AC\n"
                                          "2 i2c read 6E 88 02 00 10 00 00 64 00 32 F2\n"));
}

TEST_F(TraceFileTest, ManyThreadsAppendWholeLinesAndTheMachineKeepsTheirOrder)
{
    sim_support::ScopedEnv env("LUMIVO_SIM_TRACE", tracePath());
    auto machine = testing_support::useMachine(R"({"displays": [{"id": 2, "ddc": {}}, {"id": 3, "ddc": {}}]})");
    constexpr int threads = 8;
    constexpr int each = 50;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&machine, t] {
            // Odd threads drive display 3 and even ones display 2, four threads each, so each
            // monitor sees 200 of the 400 writes.
            const auto monitor = machine->monitor(t % 2 ? 3 : 2);
            for (int i = 0; i < each; ++i) {
                // For i from 0 to 49 the value runs from 00 to 31 in hex, padded to two digits so
                // the pattern below matches.
                const QByteArray value = QByteArray::number(i % 100, 16).rightJustified(2, '0');
                monitor->write(SimTransport::av, withChecksum(("6E 51 84 03 10 00 " + value).constData()));
            }
        });
    }
    for (auto& w : workers)
        w.join();

    const QStringList traced = traceText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(traced.size(), threads * each);
    // The anchored pattern fails on any line that two threads interleaved, so each match shows a
    // whole line was appended.
    const QRegularExpression shape(QRegularExpression::anchoredPattern(QStringLiteral("[23] av write 6E 51 84 03 10 00 [0-9A-F]{2} [0-9A-F]{2}")));
    for (const QString& line : traced)
        EXPECT_TRUE(shape.match(line).hasMatch()) << line.toStdString();

    // The machine's list is the process order, which the file also shows; each monitor's own list is a part of it.
    const QStringList all = sim_support::lines(machine->transactions());
    // The file and the machine log must hold the same lines in the same order, not just the same
    // set.
    EXPECT_EQ(all, traced);
    for (uint32_t id : {2u, 3u}) {
        QStringList own;
        for (const QString& line : all)
            if (line.startsWith(QString::number(id) + QLatin1Char(' ')))
                own << line;
        EXPECT_EQ(sim_support::lines(machine->monitor(id)->transactions()), own);
        EXPECT_EQ(own.size(), threads * each / 2);
    }
    // Clearing the machine's log also empties each monitor's own list.
    machine->clearTransactions();
    EXPECT_TRUE(machine->transactions().empty());
    EXPECT_TRUE(machine->monitor(2)->transactions().empty());
    // Leaves no current machine behind for the tests that follow.
    SimMachine::setCurrent(nullptr);
}

// One display, described once, reached on each architecture through its own path.
const char* const oneMonitor = R"("displays": [{"id": 2, "vendor": 4268, "model": 41350, "serial": 5, "ddc": {}}])";

// Builds a machine from JSON that names the architecture, with the same single display each time.
std::shared_ptr<SimMachine> machineOn(const char* architecture)
{
    return testing_support::useMachine(QByteArray(R"({"architecture": ")") + architecture + "\", " + oneMonitor + "}");
}

// Sends `message` (destination first) and, for a request, reads the reply through the Intel framebuffer path.
std::optional<QByteArray> exchangeOverI2C(const QByteArray& message, bool readReply)
{
    namespace fb = platform::fb;
    const auto framebuffers = fb::framebuffers();
    if (!framebuffers || framebuffers->empty())
        return std::nullopt;
    fb::I2CInterface interface;
    fb::I2CConnection connection;
    // Uses bus 0 of the first framebuffer. Failing to find or open it yields nullopt, which the
    // caller sees as a failed exchange.
    if (fb::copyI2CInterfaceForBus(framebuffers->front(), 0, &interface) != platform::ioSuccess
        || fb::openI2CInterface(interface, 0, &connection) != platform::ioSuccess)
        return std::nullopt;
    std::array<uint8_t, 11> reply{};
    fb::I2CRequest request;
    request.sendTransactionType = fb::simpleTransaction;
    request.sendAddress = 0x6E;
    // The destination byte is left out of the payload because sendAddress already carries 0x6E.
    request.sendBuffer = reinterpret_cast<const uint8_t*>(message.constData()) + 1;
    request.sendBytes = uint32_t(message.size() - 1);
    // The reply is read at 0x6F into an 11-byte buffer only for requests; a plain Set sends and
    // stops.
    if (readReply) {
        request.replyTransactionType = fb::ddcciReplyTransaction;
        request.replyAddress = 0x6F;
        request.replyBuffer = reply.data();
        request.replyBytes = uint32_t(reply.size());
    }
    const auto sent = fb::sendI2CRequest(connection, 0, &request);
    // The connection is closed before either result is checked, so a failed send does not leave it
    // open.
    fb::closeI2CInterface(connection);
    if (sent != platform::ioSuccess || request.result != platform::ioSuccess)
        return std::nullopt;
    // Returns as many bytes as request.replyBytes reports.
    return QByteArray(reinterpret_cast<const char*>(reply.data()), int(request.replyBytes));
}

// The same through the Apple-silicon AV service: the data address is the source byte.
std::optional<QByteArray> exchangeOverAV(const QByteArray& message, bool readReply)
{
    namespace avs = platform::avs;
    const auto walk = avs::serviceRegistryWalk();
    if (!walk)
        return std::nullopt;
    // Uses the first registry entry that yields a service and returns from it. Entries without a
    // service are skipped, and a walk with none gives nullopt.
    for (const avs::RegistryEntry& e : *walk) {
        const auto service = avs::createAVService(e);
        if (!service)
            continue;
        const auto* data = reinterpret_cast<const uint8_t*>(message.constData());
        // Writes at chip address 0x37 with the source byte as data address and the payload after
        // it; the destination byte is not sent.
        if (avs::writeI2C(*service, 0x37, data[1], data + 2, uint32_t(message.size() - 2)) != platform::ioSuccess)
            return std::nullopt;
        // A write-only exchange returns an empty array, which still counts as success.
        if (!readReply)
            return QByteArray();
        std::array<uint8_t, 11> reply{};
        // Reads at data address 0x51, the one non-zero offset that the AV read test shows the
        // monitor answers.
        if (avs::readI2C(*service, 0x37, 0x51, reply.data(), uint32_t(reply.size())) != platform::ioSuccess)
            return std::nullopt;
        return QByteArray(reinterpret_cast<const char*>(reply.data()), int(reply.size()));
    }
    return std::nullopt;
}

TEST(SimMonitorTransportsTest, BothPathsPutTheSameBytesOnTheBus)
{
    struct Path {
        const char* architecture;
        SimTransport transport;
        std::optional<QByteArray> (*exchange)(const QByteArray&, bool);
    };
    std::vector<std::vector<SimTransaction>> seen;
    // Each path is paired with the transport its machine should record for every transaction.
    for (const Path& p : {Path{"x86_64", SimTransport::i2c, exchangeOverI2C}, Path{"arm64", SimTransport::av, exchangeOverAV}}) {
        SCOPED_TRACE(p.architecture);
        auto machine = machineOn(p.architecture);
        EXPECT_TRUE(p.exchange(bytes("6E 51 84 03 10 00 1E B6"), false).has_value());
        EXPECT_EQ(machine->monitor(2)->vcp(0x10)->current, 30);
        const auto reply = p.exchange(bytes(getBrightness), true);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(hexOf(*reply), QStringLiteral("6E 88 02 00 10 00 00 64 00 1E DE"));

        const auto transactions = machine->monitor(2)->transactions();
        // The three transactions are the Set write, the Get write and the reply read.
        ASSERT_EQ(transactions.size(), 3u);
        for (const SimTransaction& t : transactions)
            EXPECT_EQ(t.transport, p.transport);
        EXPECT_EQ(transactions[2].direction, SimDirection::read);
        seen.push_back(transactions);
    }
    ASSERT_EQ(seen.size(), 2u);
    // Byte-for-byte equality shows that the I2C path's recorded messages include the destination
    // byte, even though exchangeOverI2C never puts it in the payload.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(seen[0][i].bytes, seen[1][i].bytes) << i;
    // The AV line likewise starts with 6E then the source byte 51, though neither travels in that
    // path's payload.
    EXPECT_EQ(seen[1][0].line(), QStringLiteral("2 av write 6E 51 84 03 10 00 1E B6"));
    SimMachine::setCurrent(nullptr);
}

} // namespace
