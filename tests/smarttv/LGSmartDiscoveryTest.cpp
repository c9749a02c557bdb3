/*
 * Tests for LG set discovery. The first tests cover the pure helpers: which interfaces and address
 * ranges are searched, and how an SSDP reply becomes a candidate. The later tests run whole
 * searches against a FakeSSDPResponder and TCP listeners on loopback. Each run points an
 * LGDiscoveryEnvironment at the fake with short reply and probe windows, starts the discovery and
 * spins the Qt event loop until isDiscovering turns false. The fake records every M-SEARCH it
 * receives, so tests can check the five requests, their order and the socket they came from. A
 * refused port or a full accept queue plays a host that does not answer a probe.
 */
#include "FakeSSDPResponder.h"

#include "smarttv/LGSmartDiscovery.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

using namespace std::chrono_literals;
using namespace smarttv;
using namespace testing_support;

namespace {

// Packs four octets into a host-order IPv4 address, most significant first. For example, ip(192,
// 168, 1, 23) is 0xC0A80117.
constexpr quint32 ip(quint32 a, quint32 b, quint32 c, quint32 d)
{
    return (a << 24) | (b << 16) | (c << 8) | d;
}

constexpr quint32 maskOf(int bits)
{
    // The zero case is needed because shifting a 32-bit value by 32 is undefined in C++.
    // Otherwise, maskOf(24) shifts all ones left by 8, giving 0xFFFFFF00, which is 255.255.255.0.
    return bits == 0 ? 0u : ~quint32(0) << (32 - bits);
}

// The range that holds 127.0.0.1, where every fake of these tests lives; this machine is 127.0.0.9.
const LGDiscoveryNetwork loopbackNetwork{ip(127, 0, 0, 9), ip(127, 0, 0, 1), ip(127, 0, 0, 1)};
// The sender text that every candidate found through the fakes carries as its address.
const QString fakeAddress = QStringLiteral("127.0.0.1");

// A port on 127.0.0.1 that refuses connections.
quint16 closedPort()
{
    // Listening on port 0 lets the system choose a free port. Closing at once leaves a port that
    // nothing listens on, so a probe to it is refused straight away.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// A listener on 127.0.0.1 whose accept queue is full: a connection attempt gets no answer at all,
// like a host that is not there.
class UnansweringListener {
public:
    // Binds to an ephemeral loopback port with a backlog of 0. It then makes one connection from
    // m_filler that is never accepted, so the queue is already full when a probe arrives. If any
    // step fails, port() stays 0, and tests check that before relying on it.
    UnansweringListener()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // getsockname writes the chosen port back into address, and the connect below reuses that
        // same address as its destination.
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_listener, 0) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(m_filler, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            m_port = 0;
    }
    ~UnansweringListener()
    {
        // A descriptor of -1 was never opened and is not closed.
        if (m_filler >= 0)
            ::close(m_filler);
        if (m_listener >= 0)
            ::close(m_listener);
    }
    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    int m_filler = -1;
    // Stays 0 unless the listener and its filling connection were both set up.
    quint16 m_port = 0;
};

// Sends the search to the fake's address and port instead of a real SSDP group. The networks
// callback returns exactly the given list, and only the given TCP ports are probed. Both windows
// are 500 ms so that a run ends quickly; tests that need other timings overwrite them on the
// returned value.
LGDiscoveryEnvironment loopbackEnvironment(const FakeSSDPResponder& fake, std::vector<LGDiscoveryNetwork> networks,
                                           std::vector<quint16> probePorts)
{
    LGDiscoveryEnvironment e;
    // The lambda keeps its own copy of the list, so the environment outlives the caller's vector.
    e.networks = [networks] { return networks; };
    e.searchGroup = fake.address();
    e.searchPort = fake.port();
    e.probePorts = std::move(probePorts);
    e.replyWindow = 500ms;
    e.probeTimeout = 500ms;
    return e;
}

bool waitFor(const std::function<bool()>& condition)
{
    // Spins the event loop for up to 15 s. It returns false on timeout, so an ASSERT fails instead
    // of the test hanging.
    return QTest::qWaitFor(condition, 15000);
}

bool runToEnd(LGSmartDiscovery& discovery)
{
    // True means the search ended in time, whatever it found.
    discovery.start();
    return waitFor([&] { return !discovery.isDiscovering(); });
}

// Ignores the request and both counts, so every M-SEARCH gets the same single datagram.
QList<QByteArray> answerEveryRequestWith(const QByteArray& reply, const FakeSSDPResponder::Request&, int, int)
{
    return {reply};
}

FakeSSDPResponder::ReplyFunction always(const QByteArray& reply)
{
    return [reply](const FakeSSDPResponder::Request& r, int n, int p) { return answerEveryRequestWith(reply, r, n, p); };
}

// ---- Which addresses are searched

TEST(LGSmartDiscoveryAddresses, OnlyPrivateAndLinkLocalAddressesAreLocal)
{
    const struct {
        quint32 address;
        bool local;
    } cases[] = {
        {ip(10, 0, 0, 0), true},          {ip(10, 255, 255, 255), true},   {ip(9, 255, 255, 255), false},
        {ip(11, 0, 0, 0), false},         {ip(172, 15, 255, 255), false},  {ip(172, 16, 0, 0), true},
        {ip(172, 31, 255, 255), true},    {ip(172, 32, 0, 0), false},      {ip(192, 167, 255, 255), false},
        {ip(192, 168, 0, 0), true},       {ip(192, 168, 255, 255), true},  {ip(192, 169, 0, 0), false},
        {ip(169, 253, 255, 255), false},  {ip(169, 254, 0, 1), true},      {ip(169, 255, 0, 0), false},
        {ip(127, 0, 0, 1), false},        {ip(100, 64, 1, 5), false},      {ip(0, 0, 0, 0), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isLocalNetworkAddress(c.address), c.local) << QHostAddress(c.address).toString().toStdString();
}

TEST(LGSmartDiscoveryAddresses, TheSearchedHostsFollowTheInterfaceAndItsNetmask)
{
    // up gives an interface that is up with the other three flags clear. Each excluded case below
    // copies it and changes one field.
    const auto up = [](quint32 address, int bits) { return LGDiscoveryInterface{address, maskOf(bits), true, false, false, false}; };
    auto down = up(ip(192, 168, 1, 23), 24);
    down.isUp = false;
    auto loopback = up(ip(127, 0, 0, 1), 8);
    loopback.isLoopback = true;
    auto pointToPoint = up(ip(10, 8, 0, 6), 24);
    pointToPoint.isPointToPoint = true;
    auto tunnel = up(ip(10, 9, 0, 2), 24);
    tunnel.isTunnel = true;
    auto badMask = up(ip(192, 168, 1, 23), 24);
    badMask.netmask = ip(255, 0, 255, 0);

    const struct {
        const char* what;
        LGDiscoveryInterface interface;
        std::optional<LGDiscoveryNetwork> network;
    } cases[] = {
        {"a /24 is searched whole", up(ip(192, 168, 1, 23), 24), LGDiscoveryNetwork{ip(192, 168, 1, 23), ip(192, 168, 1, 1), ip(192, 168, 1, 254)}},
        {"a wider netmask still searches only the /24", up(ip(10, 20, 30, 40), 8), LGDiscoveryNetwork{ip(10, 20, 30, 40), ip(10, 20, 30, 1), ip(10, 20, 30, 254)}},
        {"a /28 searches its own 14 hosts", up(ip(172, 16, 4, 20), 28), LGDiscoveryNetwork{ip(172, 16, 4, 20), ip(172, 16, 4, 17), ip(172, 16, 4, 30)}},
        {"the upper half of a /24", up(ip(172, 31, 9, 200), 25), LGDiscoveryNetwork{ip(172, 31, 9, 200), ip(172, 31, 9, 129), ip(172, 31, 9, 254)}},
        {"a /30 holds us and one other host", up(ip(10, 1, 1, 5), 30), LGDiscoveryNetwork{ip(10, 1, 1, 5), ip(10, 1, 1, 5), ip(10, 1, 1, 6)}},
        {"an unknown netmask searches the /24", up(ip(192, 168, 3, 3), 0), LGDiscoveryNetwork{ip(192, 168, 3, 3), ip(192, 168, 3, 1), ip(192, 168, 3, 254)}},
        {"a /31 has no host to search", up(ip(10, 1, 1, 4), 31), std::nullopt},
        {"a /32 has no host to search", up(ip(10, 1, 1, 4), 32), std::nullopt},
        {"link-local is searched in its /24", up(ip(169, 254, 7, 9), 16), LGDiscoveryNetwork{ip(169, 254, 7, 9), ip(169, 254, 7, 1), ip(169, 254, 7, 254)}},
        {"an address outside the local ranges", up(ip(100, 64, 1, 5), 24), std::nullopt},
        {"just past the 172.16/12 range", up(ip(172, 32, 0, 7), 24), std::nullopt},
        {"a loopback interface", loopback, std::nullopt},
        {"a loopback address not flagged as such", up(ip(127, 0, 0, 1), 24), std::nullopt},
        {"an interface that is down", down, std::nullopt},
        {"a point-to-point link", pointToPoint, std::nullopt},
        {"a tunnel", tunnel, std::nullopt},
        {"a netmask with holes", badMask, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scannedNetwork(c.interface), c.network) << c.what;
}

TEST(LGSmartDiscoveryAddresses, EachSearchedRangeIsListedOnce)
{
    const LGDiscoveryInterface wired{ip(192, 168, 1, 23), maskOf(24), true, false, false, false};
    const LGDiscoveryInterface again = wired;
    const LGDiscoveryInterface wireless{ip(192, 168, 1, 40), maskOf(24), true, false, false, false};
    const LGDiscoveryInterface vpn{ip(10, 9, 0, 2), maskOf(24), true, false, false, true};
    const auto networks = scannedNetworks({wired, again, vpn, wireless});
    ASSERT_EQ(networks.size(), 2u);
    EXPECT_EQ(networks[0].ownAddress, ip(192, 168, 1, 23));
    EXPECT_EQ(networks[1].ownAddress, ip(192, 168, 1, 40));
}

// ---- Reading SSDP replies

TEST(LGSearchReply, RepliesAreReadLikeALGSetWouldSendThem)
{
    const QString sender = fakeAddress;
    // Builds an expected value with the fixed sender and an optional location.
    const auto candidate = [&](const QString& name, std::optional<QString> location = std::nullopt) {
        return std::optional<LGSmartDiscoveryCandidate>(LGSmartDiscoveryCandidate{sender, name, location});
    };
    const QString defaultName = LGSmartDiscovery::candidateDefaultName;
    // These cases fix the name order: the DLNADeviceName.lge.com header, percent-decoded, then
    // FRIENDLYNAME, then the SERVER value, then candidateDefaultName. Whether a reply comes from
    // an LG set is judged from header values only, never from header names or the status line.
    // Bare LF line endings are read too.
    const struct {
        const char* what;
        QString reply;
        std::optional<LGSmartDiscoveryCandidate> expected;
    } cases[] = {
        {"the friendly name and location of a webOS set",
         QString::fromUtf8(FakeSSDPResponder::lgReply("Living Room TV", "http://127.0.0.1:1234/desc.xml")),
         candidate(QStringLiteral("Living Room TV"), QStringLiteral("http://127.0.0.1:1234/desc.xml"))},
        {"header names in any letter case, values as sent",
         QStringLiteral("HTTP/1.1 200 OK\nserver: WebOS/4\nFriendlyName: Den Monitor\n"), candidate(QStringLiteral("Den Monitor"))},
        {"the LG device name comes before the friendly name",
         QStringLiteral("DLNADeviceName.lge.com: Office%20TV\r\nFRIENDLYNAME: Other\r\nSERVER: WebOS\r\n"), candidate(QStringLiteral("Office TV"))},
        {"without other names the server string names it",
         QStringLiteral("HTTP/1.1 200 OK\r\nSERVER: Linux/3 UPnP/1.0 LGE_DLNA_SDK/1.6\r\n"), candidate(QStringLiteral("Linux/3 UPnP/1.0 LGE_DLNA_SDK/1.6"))},
        {"an LG Smart reply without a name gets the default name",
         QStringLiteral("HTTP/1.1 200 OK\r\nST: lg smart tv\r\n"), candidate(defaultName)},
        {"a later header replaces an earlier one",
         QStringLiteral("FRIENDLYNAME: First\r\nSERVER: webos\r\nFRIENDLYNAME: Second\r\n"), candidate(QStringLiteral("Second"))},
        {"a broken escape leaves the name as sent",
         QStringLiteral("SERVER: webos\r\nFRIENDLYNAME: 100%ZZ TV\r\n"), candidate(QStringLiteral("100%ZZ TV"))},
        {"a name of only spaces gets the default name",
         QStringLiteral("SERVER: webos\r\nFRIENDLYNAME:    \r\n"), candidate(defaultName)},
        {"another maker's set is no candidate",
         QStringLiteral("HTTP/1.1 200 OK\r\nSERVER: Linux UPnP/1.0 Sonos/70\r\nFRIENDLYNAME: Kitchen\r\n"), std::nullopt},
        {"a header name alone does not make a set an LG one",
         QStringLiteral("HTTP/1.1 200 OK\r\nX-WEBOS: 1\r\nFRIENDLYNAME: Printer\r\n"), std::nullopt},
        {"the status line takes no part", QStringLiteral("HTTP/1.1 200 webOS\r\nFRIENDLYNAME: Printer\r\n"), std::nullopt},
        {"an empty datagram", QString(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseLGSearchReply(c.reply, sender), c.expected) << c.what;
}

TEST(LGSearchReply, AHostileNameBecomesOneShortLineOfPlainText)
{
    // U+202E is the right-to-left override, a format character that could reorder the displayed
    // name.
    const QString bidiOverride = QString(QChar(0x202E));
    const QString reply = QStringLiteral("SERVER: webos\r\nFRIENDLYNAME: \x1b[2J\x07" "Bad%0D%0AInjected\tName")
                          + bidiOverride + QStringLiteral("gpj.exe\r\n");
    const auto candidate = parseLGSearchReply(reply, fakeAddress);
    ASSERT_TRUE(candidate);
    // ESC and BEL are dropped but the "[2J" after them stays. The escaped CR LF, the tab and the
    // override are removed as well, leaving one line.
    EXPECT_EQ(candidate->name, QStringLiteral("[2JBadInjectedNamegpj.exe"));

    const QString longName(400, QLatin1Char('x'));
    const auto capped = parseLGSearchReply(QStringLiteral("SERVER: webos\r\nFRIENDLYNAME: ") + longName, fakeAddress);
    ASSERT_TRUE(capped);
    // 400 characters are cut to the first 128.
    EXPECT_EQ(capped->name, QString(128, QLatin1Char('x')));

    // Cut by characters, never inside one.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x93\xBA");
    const auto wide = parseLGSearchReply(QStringLiteral("SERVER: webos\r\nFRIENDLYNAME: ") + emoji.repeated(200), fakeAddress);
    ASSERT_TRUE(wide);
    // The result is 128 whole repetitions, so the cap counts characters rather than bytes or
    // QChars.
    EXPECT_EQ(wide->name, emoji.repeated(128));
}

TEST(LGSearchReply, TheSearchRequestAsksForTheFiveTargetsInOrder)
{
    // The run tests rely on this order: request i of a search carries target i.
    EXPECT_EQ(lgSearchTargets(),
              QStringList({QStringLiteral("urn:lge-com:device:lge-webos:1"),
                           QStringLiteral("urn:lge-com:service:webos-second-screen:1"),
                           QStringLiteral("urn:schemas-upnp-org:device:MediaRenderer:1"),
                           QStringLiteral("upnp:rootdevice"), QStringLiteral("ssdp:all")}));
    // The exact bytes on the wire: CRLF after each header, an empty line to end the request, and
    // MX 2.
    EXPECT_EQ(makeLGSearchRequest(QStringLiteral("127.0.0.1:1900"), QStringLiteral("ssdp:all")),
              QByteArray("M-SEARCH * HTTP/1.1\r\nHOST: 127.0.0.1:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\n"
                         "ST: ssdp:all\r\nUSER-AGENT: macOS/Lumivo UPnP/1.1\r\n\r\n"));
}

// ---- Searches against fakes on loopback

TEST(LGSmartDiscoveryRun, FindsASetThatAnswersTheSearch)
{
    // The fake answers each of the five requests with the same LG reply.
    FakeSSDPResponder fake(always(FakeSSDPResponder::lgReply("Living Room TV", "http://127.0.0.1:7/d.xml")));
    LGSmartDiscovery discovery(loopbackEnvironment(fake, {loopbackNetwork}, {closedPort()}));
    QSignalSpy listChanges(&discovery, &LGSmartDiscovery::candidatesChanged);

    ASSERT_TRUE(runToEnd(discovery));

    const std::vector<LGSmartDiscoveryCandidate> expected{
        {fakeAddress, QStringLiteral("Living Room TV"), QStringLiteral("http://127.0.0.1:7/d.xml")}};
    EXPECT_EQ(discovery.candidates(), expected); // five answers, one set
    // Five replies naming one set change the list only once.
    EXPECT_EQ(listChanges.count(), 1);
    EXPECT_FALSE(discovery.errorText());

    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 5);
    // The HOST header names the fake, since the environment sent the search there.
    const QByteArray host = "127.0.0.1:" + QByteArray::number(fake.port());
    for (int i = 0; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].text, makeLGSearchRequest(QString::fromLatin1(host), lgSearchTargets()[i]));
}

TEST(LGSmartDiscoveryRun, FindsASetByProbingAndTriesTheNextPort)
{
    // The fake answers as another maker's device, so only the TCP probe can find the set.
    FakeSSDPResponder fake(always("HTTP/1.1 200 OK\r\nSERVER: Linux UPnP/1.0 Sonos/70\r\n\r\n"));
    QTcpServer set;
    ASSERT_TRUE(set.listen(QHostAddress::LocalHost, 0));
    // The closed port is refused and the probe moves on to the listening one.
    LGSmartDiscovery discovery(loopbackEnvironment(fake, {loopbackNetwork}, {closedPort(), set.serverPort()}));

    ASSERT_TRUE(runToEnd(discovery));

    // A set found only by probing has the default name and no location.
    const std::vector<LGSmartDiscoveryCandidate> expected{{fakeAddress, LGSmartDiscovery::candidateDefaultName, std::nullopt}};
    EXPECT_EQ(discovery.candidates(), expected);
    EXPECT_FALSE(discovery.errorText());
}

TEST(LGSmartDiscoveryRun, ASetFoundBothWaysKeepsItsAnnouncedName)
{
    FakeSSDPResponder fake(always(FakeSSDPResponder::lgReply("Bedroom", "http://127.0.0.1:8/")));
    QTcpServer set;
    ASSERT_TRUE(set.listen(QHostAddress::LocalHost, 0));
    // The only probe port is the listening one, so both the search and the probe find the same
    // host.
    LGSmartDiscovery discovery(loopbackEnvironment(fake, {loopbackNetwork}, {set.serverPort()}));

    ASSERT_TRUE(runToEnd(discovery));

    ASSERT_EQ(discovery.candidates().size(), 1u);
    EXPECT_EQ(discovery.candidates()[0].name, QStringLiteral("Bedroom"));
    EXPECT_EQ(discovery.candidates()[0].location, QStringLiteral("http://127.0.0.1:8/"));
    // A pending connection on the listener shows the probe reached it.
    EXPECT_TRUE(waitFor([&] { return set.hasPendingConnections(); })) << "the probe ran too";
}

TEST(LGSmartDiscoveryRun, NeverProbesThisMachinesOwnAddress)
{
    FakeSSDPResponder fake;
    QTcpServer set;
    ASSERT_TRUE(set.listen(QHostAddress::LocalHost, 0));
    // The only host in range is this machine's own address, which is skipped.
    const LGDiscoveryNetwork ownIsTheSet{ip(127, 0, 0, 1), ip(127, 0, 0, 1), ip(127, 0, 0, 1)};
    LGSmartDiscovery discovery(loopbackEnvironment(fake, {ownIsTheSet}, {set.serverPort()}));

    ASSERT_TRUE(runToEnd(discovery));

    EXPECT_TRUE(discovery.candidates().empty());
    // The listener would show a connection had the probe gone to it.
    EXPECT_FALSE(set.hasPendingConnections());
}

TEST(LGSmartDiscoveryRun, NothingFoundSaysSo)
{
    // A default-built fake records requests but sends no reply.
    FakeSSDPResponder fake;
    LGSmartDiscovery discovery(loopbackEnvironment(fake, {loopbackNetwork}, {closedPort()}));

    ASSERT_TRUE(runToEnd(discovery));

    EXPECT_TRUE(discovery.candidates().empty());
    EXPECT_EQ(discovery.errorText(), LGSmartDiscovery::noDevicesText);
    // The search still asked all five targets before reporting nothing found.
    EXPECT_EQ(fake.requests().size(), 5);
}

TEST(LGSmartDiscoveryRun, WithoutALocalNetworkNothingIsSent)
{
    FakeSSDPResponder fake(always(FakeSSDPResponder::lgReply("TV")));
    // An empty network list: no search is sent at all, yet the run still ends with noDevicesText.
    LGSmartDiscovery discovery(loopbackEnvironment(fake, {}, {closedPort()}));

    ASSERT_TRUE(runToEnd(discovery));

    EXPECT_TRUE(discovery.candidates().empty());
    EXPECT_EQ(discovery.errorText(), LGSmartDiscovery::noDevicesText);
    EXPECT_TRUE(fake.requests().isEmpty());
}

TEST(LGSmartDiscoveryRun, RepliesThatCannotBeASetAreIgnored)
{
    const LGDiscoveryNetwork withoutTheFake{ip(127, 0, 0, 9), ip(127, 0, 0, 2), ip(127, 0, 0, 3)};
    const struct {
        const char* what;
        QByteArray reply;
        LGDiscoveryNetwork network;
    } cases[] = {
        {"a sender outside the searched network", FakeSSDPResponder::lgReply("Spoofed"), withoutTheFake},
        {"bytes that are not UTF-8", FakeSSDPResponder::lgReply("Bad \xff\xfe name"), loopbackNetwork},
        {"another maker's device", "HTTP/1.1 200 OK\r\nSERVER: Sonos\r\nFRIENDLYNAME: Kitchen\r\n\r\n", loopbackNetwork},
    };
    for (const auto& c : cases) {
        FakeSSDPResponder fake(always(c.reply));
        LGSmartDiscovery discovery(loopbackEnvironment(fake, {c.network}, {closedPort()}));

        ASSERT_TRUE(runToEnd(discovery)) << c.what;

        EXPECT_TRUE(discovery.candidates().empty()) << c.what;
        EXPECT_EQ(discovery.errorText(), LGSmartDiscovery::noDevicesText) << c.what;
        // The fake was asked, so the empty list comes from filtering the replies, not from missing
        // traffic.
        EXPECT_EQ(fake.requests().size(), 5) << c.what << ": the fake was asked";
    }
}

TEST(LGSmartDiscoveryRun, AHostileNameArrivesAsPlainText)
{
    // Hostile bytes: a terminal title sequence, an escaped LF and a tab, followed by 300 letters
    // to exceed the cap.
    QByteArray hostile = "\x1b]0;owned\x07" "Evil%0ASet\t";
    hostile += QByteArray(300, 'y');
    FakeSSDPResponder fake(always(FakeSSDPResponder::lgReply(hostile)));
    LGSmartDiscovery discovery(loopbackEnvironment(fake, {loopbackNetwork}, {closedPort()}));

    ASSERT_TRUE(runToEnd(discovery));

    ASSERT_EQ(discovery.candidates().size(), 1u);
    const QString name = discovery.candidates()[0].name;
    // "]0;owned" plus "EvilSet" is 15 characters, and the y's fill the name up to the 128 cap.
    EXPECT_EQ(name.size(), 128);
    EXPECT_TRUE(name.startsWith(QStringLiteral("]0;ownedEvilSetyyy"))) << name.toStdString();
    for (const QChar c : name)
        EXPECT_NE(c.category(), QChar::Other_Control);
}

TEST(LGSmartDiscoveryRun, StopDuringTheSearchEndsItAtOnceAndForGood)
{
    FakeSSDPResponder fake; // answers only when the test says
    auto environment = loopbackEnvironment(fake, {loopbackNetwork}, {closedPort()});
    // A longer reply window leaves room to stop while replies are still awaited.
    environment.replyWindow = 800ms;
    LGSmartDiscovery discovery(environment);
    discovery.start();
    // Stop is called only once all five requests have arrived, so it lands inside the reply
    // window.
    ASSERT_TRUE(waitFor([&] { return fake.requests().size() == 5; }));
    // The spies are made after start, so they see only what stop changes.
    QSignalSpy discoveringChanges(&discovery, &LGSmartDiscovery::isDiscoveringChanged);
    QSignalSpy errorChanges(&discovery, &LGSmartDiscovery::errorTextChanged);

    discovery.stop();
    EXPECT_FALSE(discovery.isDiscovering());
    const auto request = fake.requests().first();
    // The reply goes to the socket the search sent from, after the search was stopped.
    fake.sendTo(FakeSSDPResponder::lgReply("Late TV"), request.sender, request.senderPort);
    // 800 + 2 × 500 + 500 ms, which is past any reply window or probe timeout that could still be
    // pending.
    QTest::qWait(int((environment.replyWindow + 2 * environment.probeTimeout).count()) + 500);

    EXPECT_TRUE(discovery.candidates().empty());
    EXPECT_FALSE(discovery.errorText()) << "a stopped search does not report that it found nothing";
    // Exactly one change, made by stop itself, and no error text.
    EXPECT_EQ(discoveringChanges.count(), 1);
    EXPECT_EQ(errorChanges.count(), 0);
}

TEST(LGSmartDiscoveryRun, StopDuringTheProbeSendsNoFurtherProbe)
{
    FakeSSDPResponder fake;
    UnansweringListener unanswering;
    ASSERT_NE(unanswering.port(), 0);
    QTcpServer set;
    ASSERT_TRUE(set.listen(QHostAddress::LocalHost, 0));
    // The first port keeps the probe waiting; only after it gives up would it try the set's port.
    auto environment = loopbackEnvironment(fake, {loopbackNetwork}, {unanswering.port(), set.serverPort()});
    // With a 200 ms reply window, probing starts early. The unanswering port then holds the first
    // probe for up to 2 s.
    environment.replyWindow = 200ms;
    environment.probeTimeout = 2000ms;
    LGSmartDiscovery discovery(environment);

    discovery.start();
    QTest::qWait(800);
    // At 800 ms the first probe is still waiting, so this stop falls inside the probe.
    discovery.stop();
    // 2.5 s is longer than the probe timeout, so a probe to the next port would have had time to
    // connect.
    QTest::qWait(2500);

    EXPECT_FALSE(set.hasPendingConnections());
    EXPECT_TRUE(discovery.candidates().empty());
    EXPECT_FALSE(discovery.isDiscovering());
    EXPECT_FALSE(discovery.errorText());
}

TEST(LGSmartDiscoveryRun, ASecondSearchReplacesTheFirst)
{
    // Every search sends from its own socket; the fake names the set after the search that asked.
    FakeSSDPResponder fake([](const FakeSSDPResponder::Request&, int, int senderPorts) {
        return QList<QByteArray>{FakeSSDPResponder::lgReply(senderPorts == 1 ? "From the first search" : "From the second search")};
    });
    LGSmartDiscovery discovery(loopbackEnvironment(fake, {loopbackNetwork}, {closedPort()}));

    discovery.start();
    // Without running the event loop: the first search's find is posted but not yet delivered.
    QThread::msleep(300);
    // runToEnd calls start again, which begins the second search while the first one's find is
    // still queued.
    ASSERT_TRUE(runToEnd(discovery));

    // Only the second search's find survives. The location is the one lgReply gives when none is
    // passed.
    const std::vector<LGSmartDiscoveryCandidate> expected{
        {fakeAddress, QStringLiteral("From the second search"), QStringLiteral("http://127.0.0.1:1/")}};
    EXPECT_EQ(discovery.candidates(), expected);
}

TEST(LGSmartDiscoveryRun, AnotherSearchStartsFromAClearList)
{
    FakeSSDPResponder fake([](const FakeSSDPResponder::Request&, int, int senderPorts) {
        // The first search gets no answer and the second one gets one.
        return senderPorts == 1 ? QList<QByteArray>{} : QList<QByteArray>{FakeSSDPResponder::lgReply("TV")};
    });
    LGSmartDiscovery discovery(loopbackEnvironment(fake, {loopbackNetwork}, {closedPort()}));

    ASSERT_TRUE(runToEnd(discovery));
    ASSERT_EQ(discovery.errorText(), LGSmartDiscovery::noDevicesText);

    // start clears the error text and sets isDiscovering before any event is processed.
    discovery.start();
    EXPECT_FALSE(discovery.errorText());
    EXPECT_TRUE(discovery.isDiscovering());
    ASSERT_TRUE(waitFor([&] { return !discovery.isDiscovering(); }));
    ASSERT_EQ(discovery.candidates().size(), 1u);
    EXPECT_FALSE(discovery.errorText());
}

TEST(LGSmartDiscoveryRun, GoingAwayDuringASearchIsSafe)
{
    FakeSSDPResponder fake(always(FakeSSDPResponder::lgReply("TV")));
    UnansweringListener unanswering;
    // The unanswering port keeps a probe pending for the duration of probeTimeout.
    auto environment = loopbackEnvironment(fake, {loopbackNetwork}, {unanswering.port()});
    environment.replyWindow = 100ms;
    // The object is destroyed before any event runs, then during the 100 ms reply window, then
    // while the probe waits.
    for (const int ms : {0, 50, 400}) {
        auto discovery = std::make_unique<LGSmartDiscovery>(environment);
        discovery->start();
        QTest::qWait(ms);
        // Destroys the discovery while its sockets and timers are live.
        discovery.reset();
        QTest::qWait(20); // nothing it posted reaches a gone object
    }
}

} // namespace
