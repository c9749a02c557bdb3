/*
 * Finds LG webOS sets on the machine's local IPv4 networks in two stages: SSDP M-SEARCH requests
 * to the multicast group, whose replies are kept only from hosts inside the scanned private or
 * link-local ranges, then TCP probes of every other host in those ranges on the configured ports.
 * LGSmartDiscovery stays on its owner's thread and drives a worker that lives on a thread of its
 * own. The two share an atomic run number that start() increments and stop(), finishing or failing
 * reset to zero. Every result carries its run and crosses back by a queued call, so results of an
 * older run are dropped. Within a run the worker goes from begin, through readReplies during the
 * reply window, to endReplies, then launchProbes and probe, and ends with end or fail.
 */
#include "smarttv/LGSmartDiscovery.h"

#include "smarttv/SmartControllerSupport.h"

#include <QHash>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QPointer>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <set>

namespace smarttv {

const QString LGSmartDiscovery::candidateDefaultName = QStringLiteral("LG webOS device");
const QString LGSmartDiscovery::startFailedText = QStringLiteral("Could not start network discovery.");
const QString LGSmartDiscovery::bindFailedText = QStringLiteral("Could not bind network discovery socket.");
const QString LGSmartDiscovery::noDevicesText = QStringLiteral(
    "No LG webOS devices were found. Make sure your Mac and LG monitor or TV are on the same local network, then "
    "try again or enter the IP address manually.");

namespace {

constexpr qint64 maxDatagramSize = 65535;

bool isContiguousNetmask(quint32 mask)
{
    const quint32 hostBits = ~mask;
    return (hostBits & (hostBits + 1)) == 0;
}

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    // Stateless decoding starts fresh on each call, and any invalid sequence sets hasError, so the
    // caller gets none instead of text with replacement characters.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // -1 tells percentDecoded that the escape is broken.
    return -1;
}

// None when an escape is broken or the decoded bytes are not UTF-8.
std::optional<QString> percentDecoded(const QString& text)
{
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    // The loop works on the UTF-8 bytes, so multibyte characters pass through untouched and an
    // escape may build one byte of a multibyte character; "LG%20TV" decodes to "LG TV", and a
    // trailing "%4" has no low digit and yields none.
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out.append(in[i]);
            continue;
        }
        const int high = i + 1 < in.size() ? hexValue(in[i + 1]) : -1;
        const int low = i + 2 < in.size() ? hexValue(in[i + 2]) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        // "%C3" gives 12 * 16 + 3 = 195; the i += 2 below skips the two hex digits just read.
        out.append(char(high * 16 + low));
        i += 2;
    }
    return strictUtf8(out);
}

QString dotted(quint32 address)
{
    // The address is in host order, as QHostAddress takes it, so 0xC0A80105 prints as 192.168.1.5.
    return QHostAddress(address).toString();
}

bool looksLikeTunnel(const QNetworkInterface& iface)
{
    // Interfaces of these types are treated as tunnels; the name prefixes below also catch
    // interfaces whose type is none of these three.
    switch (iface.type()) {
    case QNetworkInterface::Virtual:
    case QNetworkInterface::Ppp:
    case QNetworkInterface::Slip:
        return true;
    default:
        break;
    }
    const QString name = iface.name();
    for (const char* prefix : {"tun", "utun", "wg", "ipsec", "ppp", "gif", "stf"}) {
        if (name.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

} // namespace

bool isLocalNetworkAddress(quint32 address)
{
    return (address >> 24) == 10 || (address & 0xFFF00000u) == 0xAC100000u || (address >> 16) == 0xC0A8u
           || (address >> 16) == 0xA9FEu;
}

std::optional<LGDiscoveryNetwork> scannedNetwork(const LGDiscoveryInterface& interface)
{
    if (!interface.isUp || interface.isLoopback || interface.isPointToPoint || interface.isTunnel)
        return std::nullopt;
    if (!isLocalNetworkAddress(interface.address) || !isContiguousNetmask(interface.netmask))
        return std::nullopt;
    const quint32 block = interface.address & 0xFFFFFF00u;
    const quint32 subnet = interface.address & interface.netmask;
    const quint32 broadcast = subnet | ~interface.netmask;
    // The private and link-local ranges hold whole /24 blocks, so none of these wrap.
    const quint32 first = std::max(block + 1, subnet + 1);
    const quint32 last = std::min(block + 254, broadcast - 1);
    // A /31 gives first > last, and a /32 does too; a range that holds only this machine's own
    // address is also refused.
    if (first > last || (first == last && first == interface.address))
        return std::nullopt;
    return LGDiscoveryNetwork{interface.address, first, last};
}

std::vector<LGDiscoveryNetwork> scannedNetworks(const std::vector<LGDiscoveryInterface>& interfaces)
{
    std::vector<LGDiscoveryNetwork> networks;
    for (const auto& interface : interfaces) {
        const auto network = scannedNetwork(interface);
        // Equal networks, such as one address reported by two interfaces, are kept once, in the
        // order they first appear.
        if (network && std::find(networks.begin(), networks.end(), *network) == networks.end())
            networks.push_back(*network);
    }
    return networks;
}

std::vector<LGDiscoveryInterface> systemDiscoveryInterfaces()
{
    std::vector<LGDiscoveryInterface> result;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        // Each IPv4 address makes its own entry, so an interface with two addresses is scanned
        // twice; it counts as up only when it is both up and running.
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            LGDiscoveryInterface i;
            i.address = entry.ip().toIPv4Address();
            i.netmask = entry.netmask().toIPv4Address();
            i.isUp = flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning);
            i.isLoopback = flags.testFlag(QNetworkInterface::IsLoopBack);
            i.isPointToPoint = flags.testFlag(QNetworkInterface::IsPointToPoint);
            i.isTunnel = looksLikeTunnel(iface);
            result.push_back(i);
        }
    }
    return result;
}

const QStringList& lgSearchTargets()
{
    // Built once; begin sends one request per target, in this order, to the same group.
    static const QStringList targets{QStringLiteral("urn:lge-com:device:lge-webos:1"),
                                     QStringLiteral("urn:lge-com:service:webos-second-screen:1"),
                                     QStringLiteral("urn:schemas-upnp-org:device:MediaRenderer:1"),
                                     QStringLiteral("upnp:rootdevice"), QStringLiteral("ssdp:all")};
    return targets;
}

QByteArray makeLGSearchRequest(const QString& host, const QString& searchTarget)
{
    // An SSDP discovery request; MX 2 lets responders wait up to two seconds before replying, and
    // the host argument is "group:port".
    return QStringLiteral("M-SEARCH * HTTP/1.1\r\n"
                          "HOST: %1\r\n"
                          "MAN: \"ssdp:discover\"\r\n"
                          "MX: 2\r\n"
                          "ST: %2\r\n"
                          "USER-AGENT: macOS/Lumivo UPnP/1.1\r\n"
                          "\r\n")
        .arg(host, searchTarget)
        .toUtf8();
}

std::optional<LGSmartDiscoveryCandidate> parseLGSearchReply(const QString& reply, const QString& senderAddress)
{
    QHash<QString, QString> headers;
    QStringList values;
    QString normalised = reply;
    // Turning CR into LF lets CRLF, CR and LF line endings all split; the empty lines this makes
    // have no colon and are skipped.
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString& line : normalised.split(QLatin1Char('\n'))) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // Drops lines with no colon, a colon first or nothing after the colon, such as the status
        // line. Keys are lowercased, and a repeated header replaces the earlier one.
        if (colon <= 0 || colon == line.size() - 1)
            continue;
        const QString key = line.left(colon).trimmed().toLower();
        const QString value = line.mid(colon + 1).trimmed();
        headers.insert(key, value);
    }
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        values.append(it.value());
    const QString joined = values.join(QLatin1Char(' ')).toLower();
    // The reply is taken as an LG set only if some header value mentions webos, lge or "lg smart",
    // in any case; header names are not searched.
    if (!joined.contains(QLatin1String("webos")) && !joined.contains(QLatin1String("lge"))
        && !joined.contains(QLatin1String("lg smart")))
        return std::nullopt;

    QString name = LGSmartDiscovery::candidateDefaultName;
    // The first header present in this order supplies the name.
    for (const char* key : {"dlnadevicename.lge.com", "friendlyname", "server"}) {
        const auto it = headers.constFind(QLatin1String(key));
        if (it != headers.cend()) {
            name = *it;
            break;
        }
    }
    // The decoded name is used only when decoding succeeds; otherwise the raw header value stays.
    if (const auto decoded = percentDecoded(name))
        name = *decoded;
    // The name is the set's own claim: shown as one plain line, never longer than a row can hold.
    name = cleanedSetText(name, maxSetNameLength);
    if (name.isEmpty())
        name = LGSmartDiscovery::candidateDefaultName;

    LGSmartDiscoveryCandidate candidate{senderAddress, name, std::nullopt};
    const auto location = headers.constFind(QStringLiteral("location"));
    if (location != headers.cend())
        candidate.location = cleanedSetText(*location, int(location->size()));
    return candidate;
}

LGDiscoveryEnvironment LGDiscoveryEnvironment::system()
{
    LGDiscoveryEnvironment e;
    e.networks = [] { return scannedNetworks(systemDiscoveryInterfaces()); };
    // The standard SSDP multicast group and port. Port 3001 is probed before 3000, because probe
    // moves through the list in order.
    e.searchGroup = QHostAddress(QStringLiteral("239.255.255.250"));
    e.searchPort = 1900;
    e.probePorts = {3001, 3000};
    return e;
}

// Where a run's findings go; each call may come from the search thread.
struct LGDiscoverySink {
    // Each callback takes the run it belongs to, so the receiver can drop results of a run it no
    // longer wants.
    std::function<void(quint64, const LGSmartDiscoveryCandidate&)> found;
    std::function<void(quint64)> finished;
    std::function<void(quint64, const QString&)> failed;
};

// Runs the searches on the discovery's thread, one at a time. Everything a run opens is a child of its
// scope, so ending a run closes its sockets on this thread.
class LGDiscoveryWorker : public QObject {
public:
    LGDiscoveryWorker(LGDiscoveryEnvironment environment, std::shared_ptr<std::atomic<quint64>> activeRun,
                      LGDiscoverySink sink)
        : m_environment(std::move(environment)), m_activeRun(std::move(activeRun)), m_sink(std::move(sink))
    {
    }

    void begin(quint64 run)
    {
        // A previous run is closed first. The check below then drops a begin that was queued
        // before a later start() or stop() changed the active run.
        halt();
        if (m_activeRun->load() != run)
            return;
        m_run = run;
        // The scope is the parent of every socket and timer of this run, so deleting it frees them
        // all together.
        m_scope = new QObject(this);
        m_networks = m_environment.networks ? m_environment.networks() : std::vector<LGDiscoveryNetwork>{};
        if (m_networks.empty()) {
            // No network we may search: any reply would be refused, and there is nothing to probe.
            end();
            return;
        }
        m_socket = new QUdpSocket(m_scope);
        m_socket->setProxy(QNetworkProxy::NoProxy);
        // Binds an ephemeral port on every IPv4 interface. Resource or unsupported-operation
        // errors are reported as a failure to start; any other error is reported as a bind
        // failure.
        if (!m_socket->bind(QHostAddress::AnyIPv4, 0)) {
            const bool couldNotMake = m_socket->error() == QAbstractSocket::SocketResourceError
                                      || m_socket->error() == QAbstractSocket::UnsupportedSocketOperationError;
            fail(couldNotMake ? LGSmartDiscovery::startFailedText : LGSmartDiscovery::bindFailedText);
            return;
        }
        // The scope is deleted only later, so this signal can still fire after a halt; comparing
        // the captured scope drops it then.
        QObject::connect(m_socket, &QUdpSocket::readyRead, m_scope, [this, scope = m_scope] {
            if (scope == m_scope)
                readReplies();
        });
        const QString host = m_environment.searchGroup.toString() + QLatin1Char(':') + QString::number(m_environment.searchPort);
        for (const QString& target : lgSearchTargets())
            m_socket->writeDatagram(makeLGSearchRequest(host, target), m_environment.searchGroup, m_environment.searchPort);
        // After the reply window, replies stop being read and probing begins.
        QTimer::singleShot(m_environment.replyWindow, m_scope, [this, scope = m_scope] {
            if (scope == m_scope)
                endReplies();
        });
    }

    // Closes everything the current run opened; it publishes nothing more.
    void halt()
    {
        // Members are cleared before sockets are closed or aborted, so any signal those calls emit
        // meets a different scope (or a zero run) and is ignored. deleteLater is used because halt
        // may be running inside a slot of one of those objects.
        if (!m_scope)
            return;
        QObject* scope = m_scope;
        QUdpSocket* socket = m_socket;
        m_scope = nullptr;
        m_socket = nullptr;
        m_run = 0;
        if (socket)
            socket->close();
        for (QTcpSocket* probe : scope->findChildren<QTcpSocket*>())
            probe->abort();
        scope->deleteLater();
        m_hosts.clear();
        m_nextHost = 0;
        m_probesInFlight = 0;
    }

private:
    bool stillWanted()
    {
        // Halts as a side effect once the owner has moved to another run or stopped, so the caller
        // just returns.
        if (m_run != 0 && m_activeRun->load() == m_run)
            return true;
        halt();
        return false;
    }

    void readReplies()
    {
        while (m_socket && m_socket->hasPendingDatagrams()) {
            if (!stillWanted())
                return;
            const QNetworkDatagram datagram = m_socket->receiveDatagram(maxDatagramSize);
            if (datagram.data().isEmpty())
                continue;
            bool isIPv4 = false;
            const quint32 sender = datagram.senderAddress().toIPv4Address(&isIPv4);
            // Replies from outside the scanned networks are refused, and so are replies that are
            // not valid UTF-8.
            if (!isIPv4 || !isInScannedNetwork(sender))
                continue;
            const auto text = strictUtf8(datagram.data());
            if (!text)
                continue;
            if (auto candidate = parseLGSearchReply(*text, dotted(sender)))
                m_sink.found(m_run, *candidate);
        }
    }

    bool isInScannedNetwork(quint32 address) const
    {
        return std::any_of(m_networks.begin(), m_networks.end(),
                           [address](const LGDiscoveryNetwork& n) { return n.contains(address); });
    }

    void endReplies()
    {
        if (!stillWanted())
            return;
        // Deleted at once here, since this runs from the timer rather than from one of the
        // socket's own slots.
        m_socket->close();
        delete m_socket;
        m_socket = nullptr;

        // The host list is the union of all ranges, without duplicates. It leaves out this
        // machine's own addresses, even one that falls inside another interface's range.
        std::set<quint32> own;
        for (const auto& network : m_networks)
            own.insert(network.ownAddress);
        std::set<quint32> seen;
        for (const auto& network : m_networks) {
            // The counter is 64-bit, so `host <= last` stops even at the top of the 32-bit range.
            for (quint64 host = network.first; host <= network.last; ++host) {
                const auto address = quint32(host);
                if (!own.count(address) && seen.insert(address).second)
                    m_hosts.push_back(address);
            }
        }
        m_nextHost = 0;
        launchProbes();
    }

    void launchProbes()
    {
        if (!stillWanted())
            return;
        // With no ports to try, every host is skipped and the run ends at once.
        if (m_environment.probePorts.empty())
            m_nextHost = m_hosts.size();
        // At most max(1, maxProbesInFlight) hosts are probed at a time, so a limit of 0 still
        // probes one by one. The run ends once none is in flight and none is left.
        while (m_probesInFlight < std::max(1, m_environment.maxProbesInFlight) && m_nextHost < m_hosts.size()) {
            ++m_probesInFlight;
            probe(m_hosts[m_nextHost++], 0);
        }
        if (m_probesInFlight == 0 && m_nextHost >= m_hosts.size())
            end();
    }

    void probe(quint32 host, size_t portIndex)
    {
        // Each port attempt gets its own socket and timer. The timer is a child of the socket and
        // goes away with it.
        auto* socket = new QTcpSocket(m_scope);
        socket->setProxy(QNetworkProxy::NoProxy); // a probe must reach the host itself
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        const QPointer<QObject> scope = m_scope;
        // Called by whichever comes first of connect, error or time-out; the "settled" property
        // makes the later calls do nothing. A host counts as one probe in flight across all its
        // ports: the count drops only when a port accepts or the last port fails.
        auto settle = [this, scope, socket, host, portIndex](bool accepted) {
            if (scope != m_scope || socket->property("settled").toBool())
                return;
            socket->setProperty("settled", true);
            socket->abort();
            socket->deleteLater();
            if (!stillWanted())
                return;
            if (accepted) {
                // A host found by probing gets the default name. It may also have answered the
                // search; the owner keeps only the first finding for each address.
                m_sink.found(m_run, {dotted(host), LGSmartDiscovery::candidateDefaultName, std::nullopt});
            } else if (portIndex + 1 < m_environment.probePorts.size()) {
                probe(host, portIndex + 1);
                return;
            }
            --m_probesInFlight;
            launchProbes();
        };
        QObject::connect(socket, &QTcpSocket::connected, socket, [settle] { settle(true); });
        QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [settle] { settle(false); });
        QObject::connect(timer, &QTimer::timeout, socket, [settle] { settle(false); });
        timer->start(m_environment.probeTimeout);
        socket->connectToHost(QHostAddress(host), m_environment.probePorts[portIndex]);
    }

    void end()
    {
        // The run is read before halt resets it to zero.
        const quint64 run = m_run;
        halt();
        m_sink.finished(run);
    }

    void fail(const QString& message)
    {
        const quint64 run = m_run;
        halt();
        m_sink.failed(run, message);
    }

    LGDiscoveryEnvironment m_environment;
    std::shared_ptr<std::atomic<quint64>> m_activeRun;
    LGDiscoverySink m_sink;
    quint64 m_run = 0;
    QObject* m_scope = nullptr;
    QUdpSocket* m_socket = nullptr;
    std::vector<LGDiscoveryNetwork> m_networks;
    std::vector<quint32> m_hosts;
    size_t m_nextHost = 0;
    int m_probesInFlight = 0;
};

LGSmartDiscovery::LGSmartDiscovery(LGDiscoveryEnvironment environment, QObject* parent)
    : QObject(parent), m_activeRun(std::make_shared<std::atomic<quint64>>(0))
{
    LGDiscoverySink sink;
    // The sink runs on the worker's thread. Each finding is queued onto this object's thread, so
    // the candidate list and signals are touched only there.
    sink.found = [this](quint64 run, const LGSmartDiscoveryCandidate& candidate) {
        QMetaObject::invokeMethod(this, [this, run, candidate] { addCandidate(run, candidate); }, Qt::QueuedConnection);
    };
    sink.finished = [this](quint64 run) {
        QMetaObject::invokeMethod(this, [this, run] { finishDiscovery(run); }, Qt::QueuedConnection);
    };
    sink.failed = [this](quint64 run, const QString& message) {
        QMetaObject::invokeMethod(this, [this, run, message] { failDiscovery(run, message); }, Qt::QueuedConnection);
    };
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("com.lumivo.lgSmartDiscovery"));
    // The worker has no parent so it can be moved to the thread; the thread itself is a child of
    // this object.
    m_worker = new LGDiscoveryWorker(std::move(environment), m_activeRun, std::move(sink));
    m_worker->moveToThread(m_thread);
    m_thread->start(QThread::LowPriority);
}

LGSmartDiscovery::~LGSmartDiscovery()
{
    // Zeroing the run first makes results still in the queue do nothing. Deleting the worker on
    // its own thread also deletes its run scope and sockets there, before the thread is stopped.
    m_activeRun->store(0);
    // The worker closes its own sockets on its thread; it never blocks, so this wait is short.
    LGDiscoveryWorker* worker = m_worker;
    QMetaObject::invokeMethod(worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

void LGSmartDiscovery::start()
{
    // Stopping first ends any run in progress; the new run number below then filters out anything
    // the old run still sends.
    stop();
    if (!m_candidates.empty()) {
        m_candidates.clear();
        Q_EMIT candidatesChanged();
    }
    setErrorText(std::nullopt);
    setDiscovering(true);
    const quint64 run = ++m_lastRun;
    m_activeRun->store(run);
    LGDiscoveryWorker* worker = m_worker;
    QMetaObject::invokeMethod(worker, [worker, run] { worker->begin(run); }, Qt::QueuedConnection);
}

void LGSmartDiscovery::stop()
{
    // Zeroing the run is enough for queued results to be dropped; a halt is queued only when a run
    // was actually active.
    if (m_activeRun->exchange(0) != 0) {
        LGDiscoveryWorker* worker = m_worker;
        QMetaObject::invokeMethod(worker, [worker] { worker->halt(); }, Qt::QueuedConnection);
    }
    setDiscovering(false);
}

void LGSmartDiscovery::setDiscovering(bool discovering)
{
    if (m_isDiscovering == discovering)
        return;
    m_isDiscovering = discovering;
    Q_EMIT isDiscoveringChanged();
}

void LGSmartDiscovery::setErrorText(const std::optional<QString>& text)
{
    if (m_errorText == text)
        return;
    m_errorText = text;
    Q_EMIT errorTextChanged();
}

void LGSmartDiscovery::addCandidate(quint64 run, const LGSmartDiscoveryCandidate& candidate)
{
    if (run == 0 || run != m_activeRun->load())
        return;
    // Duplicates are matched by IP address and the first finding wins. Search replies come before
    // probes, which start only after the reply window, so a reported name beats the default name a
    // probe gives.
    const bool known = std::any_of(m_candidates.begin(), m_candidates.end(),
                                   [&](const LGSmartDiscoveryCandidate& c) { return c.ipAddress == candidate.ipAddress; });
    if (known)
        return;
    setErrorText(std::nullopt);
    m_candidates.push_back(candidate);
    Q_EMIT candidatesChanged();
}

void LGSmartDiscovery::finishDiscovery(quint64 run)
{
    if (run == 0 || m_activeRun->load() != run)
        return;
    m_activeRun->store(0);
    // The no-devices message is set only when nothing was found and no other error is showing.
    if (m_candidates.empty() && !m_errorText)
        setErrorText(noDevicesText);
    setDiscovering(false);
}

void LGSmartDiscovery::failDiscovery(quint64 run, const QString& message)
{
    if (run == 0 || m_activeRun->load() != run)
        return;
    // Failing ends the run just as finishing does, but it shows the worker's message.
    m_activeRun->store(0);
    setErrorText(message);
    setDiscovering(false);
}

} // namespace smarttv

#include "moc_LGSmartDiscovery.cpp"
