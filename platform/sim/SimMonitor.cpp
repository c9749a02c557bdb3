/*
 * Simulates a monitor that answers DDC/CI messages, for tests that drive the host code against it.
 * A write first passes admit, which applies latency, unplugging, detachment and the failing
 * counts, and then handle parses the framed message: it either changes the VCP table or prepares a
 * reply that a later read returns. Each admitted transaction goes into the monitor's
 * SimTransactionLog, which numbers it process-wide and may append it to a trace file. All monitor
 * state sits behind the monitor's mutex, and the display-gone handler runs only after that lock is
 * released.
 */
#include "platform/sim/SimMonitor.h"

#include "platform/Clock.h"

#include <QFile>
#include <QStringList>

#include <chrono>

namespace platform::sim {

namespace {

// Numbers every transaction and writes its trace line under one lock, so that lines from several
// threads never interleave and the file's order is the order the machine reports.
std::mutex g_orderMutex;
// Starts at 1 and is shared by every log in the process, so sequences from different monitors can
// be merged into one order.
uint64_t g_nextSequence = 1;

// The environment variable is read on every call, so setting it while running takes effect at the
// next transaction. The line is formatted before the lock is taken. A file that fails to open
// drops the line silently, but a sequence number is still handed out.
uint64_t numberAndTrace(const SimTransaction& t)
{
    const QString path = qEnvironmentVariable("LUMIVO_SIM_TRACE");
    const QByteArray line = path.isEmpty() ? QByteArray() : t.line().toUtf8() + '\n';
    std::lock_guard lock(g_orderMutex);
    if (!path.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.write(line);
    }
    return g_nextSequence++;
}

// XORs the first `count` bytes into `seed`, so `count` must not exceed the array's size. For "6E
// 51 84 03 10 00 32" with seed 0, the result is 9A, which is the last byte of the header's example
// message.
uint8_t xorOf(const QByteArray& bytes, qsizetype count, uint8_t seed = 0)
{
    uint8_t sum = seed;
    for (qsizetype i = 0; i < count; ++i)
        sum ^= uint8_t(bytes[i]);
    return sum;
}

constexpr uint8_t getOpcode = 0x01;
constexpr uint8_t getReplyOpcode = 0x02;
constexpr uint8_t setOpcode = 0x03;
constexpr uint8_t replySourceSeed = 0x50; // replies are checksummed as if from the host's virtual address
constexpr qsizetype replyLength = 11;
constexpr uint8_t inputCode = 0x60;
constexpr uint8_t powerCode = 0xD6;
constexpr uint16_t powerStandby = 4;
constexpr uint16_t powerOff = 5;

} // namespace

QString SimTransaction::hexBytes() const
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// The offset is shown as two uppercase hex digits glued to the direction word, as in "read@51". An
// offset of 0 is left out, so a read at 0 prints exactly like a plain read.
QString SimTransaction::line() const
{
    QStringList parts{QString::number(displayID), transport == SimTransport::av ? QStringLiteral("av") : QStringLiteral("i2c"),
                      direction == SimDirection::read ? QStringLiteral("read") : QStringLiteral("write")};
    if (offset != 0)
        parts.last() += QStringLiteral("@%1").arg(offset, 2, 16, QLatin1Char('0')).toUpper();
    if (!bytes.isEmpty())
        parts << hexBytes();
    return parts.join(QLatin1Char(' '));
}

// When called from SimMonitor::write, the monitor's lock is already held, so locks are always
// taken in the order monitor, then log, then the global order mutex.
void SimTransactionLog::record(SimTransaction transaction)
{
    std::lock_guard lock(m_mutex);
    // Numbered under this log's lock too, so that its own order and the process-wide order agree.
    const uint64_t sequence = numberAndTrace(transaction);
    m_entries.emplace_back(sequence, std::move(transaction));
}

std::vector<std::pair<uint64_t, SimTransaction>> SimTransactionLog::entries() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy, so callers can iterate it without holding the log's lock.
    return m_entries;
}

void SimTransactionLog::clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

SimVcpTable SimMonitor::defaultVcpTable(bool alternateInputs)
{
    SimVcpTable table{
        {0x10, {100, 50}}, // brightness
        {0x12, {100, 70}}, // contrast
        {0x62, {100, 30}}, // volume
        {0x60, {0x1B, 0x0F}}, // input source
        {0xD6, {5, 1}}, // power mode
        {0x8D, {2, 2}}, // audio mute
    };
    // Only monitors with alternate inputs get the extra input code. Without it, handle rejects any
    // set of that code because the table lacks it.
    if (alternateInputs)
        table[alternateInputCode] = {0xFFFF, 0xD0};
    return table;
}

SimMonitor::SimMonitor(uint32_t displayID, SimVcpTable table, bool alternateInputs, SimFaults faults)
    : m_displayID(displayID), m_alternateInputs(alternateInputs), m_table(std::move(table)), m_faults(faults)
{
}

// Latency is read under the lock and slept without it, and the lock is then taken again. A
// setFaults or setAttached call made during the sleep therefore decides the outcome. A transaction
// refused here is never recorded.
bool SimMonitor::admit(SimDirection direction)
{
    int latency = 0;
    {
        std::lock_guard lock(m_mutex);
        latency = m_faults.latencyMs;
    }
    // Slept outside the lock so that a slow monitor does not hold up its test API.
    if (latency > 0)
        Clock::shared().sleep(std::chrono::milliseconds(latency));
    std::lock_guard lock(m_mutex);
    if (m_faults.unplugged || !m_attached)
        return false;
    // The matching counter drops by one on each refused call, so failFirstWrites = 2 fails two
    // writes and lets the third through. Unplugged or detached refusals leave the counts
    // untouched.
    int& failing = direction == SimDirection::write ? m_faults.failFirstWrites : m_faults.failFirstReads;
    if (failing > 0) {
        --failing;
        return false;
    }
    return true;
}

// Returns true for every admitted message, even one that handle rejects as malformed, because the
// bus acknowledged it. The message is logged after handle runs, under the same lock.
bool SimMonitor::write(SimTransport transport, const QByteArray& message)
{
    if (!admit(SimDirection::write))
        return false;
    std::function<void()> gone;
    {
        std::lock_guard lock(m_mutex);
        if (handle(message))
            gone = m_displayGone;
        m_log.record({m_displayID, transport, SimDirection::write, message});
    }
    // The machine detaches the display and takes this monitor's lock to do so.
    if (gone)
        gone();
    return true;
}

// The pending reply is not consumed, so repeated reads return it until the next write clears or
// replaces it. A length of 20 returns all 11 reply bytes, and a length of 0 returns an empty
// array. A read that gets no answer is not logged.
std::optional<QByteArray> SimMonitor::read(SimTransport transport, uint32_t length, uint32_t offset)
{
    if (!admit(SimDirection::read))
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    if (!m_pendingReply || (offset != 0 && offset != hostSource))
        return std::nullopt;
    const QByteArray bytes = m_pendingReply->left(qsizetype(std::min<uint32_t>(length, replyLength)));
    m_log.record({m_displayID, transport, SimDirection::read, bytes, offset});
    return bytes;
}

// Clearing first means any malformed message, any set, or a get under noReply leaves nothing to
// read.
bool SimMonitor::handle(const QByteArray& message)
{
    // Any host message ends the previous exchange.
    m_pendingReply.reset();

    // dest, source, length, payload..., checksum
    if (message.size() < 4 || uint8_t(message[0]) != destination)
        return false;
    const uint8_t lengthByte = uint8_t(message[2]);
    const qsizetype payload = message.size() - 4;
    // For the header's example "6E 51 84 03 10 00 32 9A", the size is 8, so the payload is 4. The
    // length byte 0x84 has its top bit set and its low seven bits equal 4, so the check passes.
    if (!(lengthByte & 0x80) || (lengthByte & 0x7F) != payload)
        return false;
    if (xorOf(message, message.size() - 1) != uint8_t(message[message.size() - 1]))
        return false;
    if (payload == 0)
        return false;
    const uint8_t source = uint8_t(message[1]);
    const uint8_t opcode = uint8_t(message[3]);

    // A set carries four payload bytes: opcode, code, value high byte and value low byte. In the
    // example, code 0x10 is set to 0x0032, which is 50. Codes missing from the table are ignored,
    // so a set never adds a code.
    if (opcode == setOpcode && payload == 4) {
        const uint8_t code = uint8_t(message[4]);
        const auto it = m_table.find(code);
        if (it == m_table.end())
            return false;
        // The alternate input code is accepted only from the alternate source address, and only on
        // a monitor built with alternate inputs.
        if (code == alternateInputCode && !(m_alternateInputs && source == alternateSource))
            return false;
        const uint16_t value = uint16_t((uint8_t(message[5]) << 8) | uint8_t(message[6]));
        // Setting an input to the value it already has does not count as leaving the screen.
        const bool otherInput = (code == inputCode || code == alternateInputCode) && value != it->second.current;
        it->second.current = value;
        return otherInput || (code == powerCode && (value == powerStandby || value == powerOff));
    }

    // When the code is unknown, the reply carries 1 in byte 3 and zeros for maximum and current.
    // wrongCode names code + 1, which wraps 0xFF to 0x00. The checksum covers bytes 0 to 9 and is
    // seeded with replySourceSeed. badChecksum inverts every bit of it.
    if (opcode == getOpcode && payload == 2) {
        if (m_faults.noReply)
            return false;
        const uint8_t code = uint8_t(message[4]);
        const auto it = m_table.find(code);
        const SimVcpValue v = it == m_table.end() ? SimVcpValue{} : it->second;
        QByteArray reply(replyLength, '\0');
        reply[0] = char(destination);
        reply[1] = char(0x88);
        reply[2] = char(getReplyOpcode);
        reply[3] = char(it == m_table.end() ? 0x01 : 0x00);
        reply[4] = char(m_faults.wrongCode ? uint8_t(code + 1) : code);
        reply[5] = 0;
        reply[6] = char(v.maximum >> 8);
        reply[7] = char(v.maximum & 0xFF);
        reply[8] = char(v.current >> 8);
        reply[9] = char(v.current & 0xFF);
        uint8_t checksum = xorOf(reply, replyLength - 1, replySourceSeed);
        if (m_faults.badChecksum)
            checksum ^= 0xFF;
        reply[10] = char(checksum);
        m_pendingReply = reply;
    }
    // A get never takes the display off the screen.
    return false;
}

std::optional<SimVcpValue> SimMonitor::vcp(uint8_t code) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_table.find(code);
    if (it == m_table.end())
        return std::nullopt;
    return it->second;
}

void SimMonitor::setVcp(uint8_t code, uint16_t maximum, uint16_t current)
{
    std::lock_guard lock(m_mutex);
    // Unlike a bus set, this adds the code when the table lacks it.
    m_table[code] = {maximum, current};
}

SimFaults SimMonitor::faults() const
{
    std::lock_guard lock(m_mutex);
    return m_faults;
}

void SimMonitor::setFaults(const SimFaults& faults)
{
    std::lock_guard lock(m_mutex);
    m_faults = faults;
}

bool SimMonitor::attached() const
{
    std::lock_guard lock(m_mutex);
    return m_attached;
}

void SimMonitor::setDisplayGoneHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_mutex);
    m_displayGone = std::move(handler);
}

void SimMonitor::setAttached(bool attached)
{
    std::lock_guard lock(m_mutex);
    m_attached = attached;
}

// Sequence numbers are dropped here. The log has its own lock, so the monitor's lock is not taken.
std::vector<SimTransaction> SimMonitor::transactions() const
{
    std::vector<SimTransaction> result;
    for (auto& [sequence, t] : m_log.entries())
        result.push_back(t);
    return result;
}

void SimMonitor::clearTransactions()
{
    m_log.clear();
}

} // namespace platform::sim
