#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace platform::sim {

// The path a transaction took: the Intel framebuffer I2C bus or the Apple-silicon AV service.
enum class SimTransport { i2c, av };
enum class SimDirection { write, read };

// One bus transaction as the simulated hardware saw it.
struct SimTransaction {
    uint32_t displayID = 0;
    SimTransport transport = SimTransport::i2c;
    SimDirection direction = SimDirection::write;
    QByteArray bytes; // writes: the whole message, destination first; reads: the bytes returned
    uint32_t offset = 0; // AV reads: the offset read at

    // "6E 51 84 03 10 00 32 9A"
    QString hexBytes() const;
    // "2 av write 6E 51 84 03 10 00 32 9A", as written to the trace file; a read at an offset shows it, as in "2 av read@51 6E 88"
    QString line() const;
    bool operator==(const SimTransaction&) const = default;
};

// Transactions of one source, each with its place in the process-wide order.
// Also appends each one to the file LUMIVO_SIM_TRACE names, when it names one.
class SimTransactionLog {
public:
    void record(SimTransaction transaction);
    std::vector<std::pair<uint64_t, SimTransaction>> entries() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<uint64_t, SimTransaction>> m_entries;
};

struct SimVcpValue {
    uint16_t maximum = 0;
    uint16_t current = 0;
    bool operator==(const SimVcpValue&) const = default;
};
using SimVcpTable = std::map<uint8_t, SimVcpValue>;

// Misbehaviours a monitor can be given.
struct SimFaults {
    bool noReply = false;     // Get VCP Feature requests produce no reply
    bool badChecksum = false; // replies carry a wrong checksum
    bool wrongCode = false;   // replies name the VCP code after the one asked for (with a valid checksum)
    int failFirstWrites = 0;  // this many next writes fail; counts down
    int failFirstReads = 0;   // this many next reads fail; counts down
    int latencyMs = 0;        // each transaction first sleeps this long (through the shared Clock)
    bool unplugged = false;   // every transaction fails and nothing is recorded
    bool operator==(const SimFaults&) const = default;
};

// A monitor that speaks DDC/CI on its I2C bus. Safe to use from any thread.
class SimMonitor {
public:
    static constexpr uint8_t destination = 0x6E;     // the monitor's write address
    static constexpr uint8_t hostSource = 0x51;
    static constexpr uint8_t alternateSource = 0x50; // what LG monitors want for their own input code
    static constexpr uint8_t alternateInputCode = 0xF4;

    // The table a monitor has when its description gives none.
    static SimVcpTable defaultVcpTable(bool alternateInputs);

    SimMonitor(uint32_t displayID, SimVcpTable table, bool alternateInputs = false, SimFaults faults = {});

    uint32_t displayID() const { return m_displayID; }
    bool alternateInputs() const { return m_alternateInputs; }

    // One host message, destination byte first. False when the bus does not acknowledge it.
    bool write(SimTransport transport, const QByteArray& message);
    // The pending reply, at most `length` bytes; none when the monitor does not respond. AV reads give an offset:
    // the reply is read at 0 or at the host's source address, and nothing answers at any other.
    std::optional<QByteArray> read(SimTransport transport, uint32_t length, uint32_t offset = 0);

    std::optional<SimVcpValue> vcp(uint8_t code) const;
    void setVcp(uint8_t code, uint16_t maximum, uint16_t current);
    SimFaults faults() const;
    void setFaults(const SimFaults& faults);
    // Whether the monitor's display is attached; a detached monitor fails like an unplugged one,
    // without touching the faults a test set.
    bool attached() const;
    void setAttached(bool attached);
    // Called, outside the monitor's lock, after a message that takes the display off the screen: a power-off
    // (0xD6 set to 4 or 5) or a switch to another input.
    void setDisplayGoneHandler(std::function<void()> handler);
    std::vector<SimTransaction> transactions() const;
    void clearTransactions();
    const SimTransactionLog& log() const { return m_log; }

private:
    // Applies latency, unplugging and the failing counts; false when the transaction fails.
    bool admit(SimDirection direction);
    // True when the message takes the display off the screen.
    bool handle(const QByteArray& message);

    const uint32_t m_displayID;
    const bool m_alternateInputs;
    mutable std::mutex m_mutex;
    SimVcpTable m_table;
    SimFaults m_faults;
    bool m_attached = true;
    std::optional<QByteArray> m_pendingReply;
    std::function<void()> m_displayGone;
    SimTransactionLog m_log;
};

} // namespace platform::sim
