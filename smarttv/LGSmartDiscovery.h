#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThread;

namespace smarttv {

// One LG set a search found. `ipAddress` is its identity: a list holds each address once.
struct LGSmartDiscoveryCandidate {
    QString ipAddress;
    QString name;                    // plain text, without control characters, at most 128 characters
    std::optional<QString> location; // the LOCATION of an SSDP reply; none for a probe find
    bool operator==(const LGSmartDiscoveryCandidate&) const = default;
};

// One IPv4 address of this machine as its interface reports it. Addresses are in host byte order.
struct LGDiscoveryInterface {
    quint32 address = 0;
    quint32 netmask = 0;
    bool isUp = false;
    bool isLoopback = false;
    bool isPointToPoint = false;
    bool isTunnel = false;
};

// The hosts searched around one address of this machine: `first` to `last`, without `ownAddress`.
struct LGDiscoveryNetwork {
    quint32 ownAddress = 0;
    quint32 first = 0;
    quint32 last = 0;
    bool contains(quint32 address) const { return address >= first && address <= last; }
    bool operator==(const LGDiscoveryNetwork&) const = default;
};

// A private (10/8, 172.16/12, 192.168/16) or link-local (169.254/16) address.
bool isLocalNetworkAddress(quint32 address);
// The hosts searched for one interface address: the part of its /24 that its netmask also holds, without the
// network and broadcast addresses. None for an interface that is down, loopback, point-to-point or a tunnel,
// for an address outside the private and link-local ranges, or when no host is left.
std::optional<LGDiscoveryNetwork> scannedNetwork(const LGDiscoveryInterface& interface);
// The networks of all interfaces, without repeats. Two addresses of this machine in one /24 give two networks;
// a search probes their hosts once and neither address.
std::vector<LGDiscoveryNetwork> scannedNetworks(const std::vector<LGDiscoveryInterface>& interfaces);
// This machine's IPv4 interface addresses.
std::vector<LGDiscoveryInterface> systemDiscoveryInterfaces();

// The candidate an SSDP reply from `senderAddress` names, when it looks like an LG webOS set.
std::optional<LGSmartDiscoveryCandidate> parseLGSearchReply(const QString& reply, const QString& senderAddress);
// The M-SEARCH datagram for one search target, addressed to `host` (address:port).
QByteArray makeLGSearchRequest(const QString& host, const QString& searchTarget);
const QStringList& lgSearchTargets();

// What the machine gives a search: where it looks, where the SSDP requests go, which ports a probe tries,
// and how long it waits.
struct LGDiscoveryEnvironment {
    // The networks searched; read on the search's thread at the start of every run.
    std::function<std::vector<LGDiscoveryNetwork>()> networks;
    QHostAddress searchGroup;
    quint16 searchPort = 1900;
    std::vector<quint16> probePorts; // tried in order until one accepts
    std::chrono::milliseconds replyWindow{3000};
    std::chrono::milliseconds probeTimeout{220};
    int maxProbesInFlight = 32;
    // The real interfaces, 239.255.255.250:1900, ports 3001 then 3000.
    static LGDiscoveryEnvironment system();
};

class LGDiscoveryWorker;

// Finds LG webOS sets on the local network for the setup wizard: an SSDP search, then a TCP probe of the
// local networks' hosts. The search runs on its own thread; every published change happens on the main
// thread, and a run that was stopped or replaced publishes nothing more. Main thread only.
class LGSmartDiscovery : public QObject {
    Q_OBJECT
public:
    explicit LGSmartDiscovery(LGDiscoveryEnvironment environment = LGDiscoveryEnvironment::system(),
                              QObject* parent = nullptr);
    ~LGSmartDiscovery() override;

    static const QString candidateDefaultName; // "LG webOS device"
    static const QString startFailedText;
    static const QString bindFailedText;
    static const QString noDevicesText;

    // Clears the list and the error and begins a new search; returns at once.
    void start();
    // Ends the current search at once; the list and the error stay.
    void stop();

    // Published; each change is signalled.
    const std::vector<LGSmartDiscoveryCandidate>& candidates() const { return m_candidates; }
    bool isDiscovering() const { return m_isDiscovering; }
    const std::optional<QString>& errorText() const { return m_errorText; }

Q_SIGNALS:
    void candidatesChanged();
    void isDiscoveringChanged();
    void errorTextChanged();

private:
    void setDiscovering(bool discovering);
    void setErrorText(const std::optional<QString>& text);
    void addCandidate(quint64 run, const LGSmartDiscoveryCandidate& candidate);
    void finishDiscovery(quint64 run);
    void failDiscovery(quint64 run, const QString& message);

    QThread* m_thread = nullptr;
    LGDiscoveryWorker* m_worker = nullptr;   // lives on m_thread
    std::shared_ptr<std::atomic<quint64>> m_activeRun; // 0 when no run may publish
    quint64 m_lastRun = 0;

    std::vector<LGSmartDiscoveryCandidate> m_candidates;
    bool m_isDiscovering = false;
    std::optional<QString> m_errorText;
};

} // namespace smarttv
