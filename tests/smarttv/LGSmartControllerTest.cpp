/*
 * GoogleTest cases for LGSmartController, run either against FakeLGSet over real loopback TLS
 * WebSockets or against StubClient when no network is needed. The helpers sit on
 * SmartControllerFixture. toPort sends the controller's client to the fake's port while recording
 * the URL and pin it was asked for. flush sends a marker through the client and waits until the
 * fake has received it. reportsApplied advances the fixture's clock one report frame at a time.
 * The cases cover pairing by prompt, PIN and stored key, certificate pinning, time-outs, request
 * encoding, report throttling, key and input validation, log cleaning, and keyring deferral.
 */
#include "FakeLGSet.h"
#include "FsyncRecorder.h"
#include "SmartControllerFixture.h"

#include "core/Display.h"
#include "core/DisplayPreferences.h"
#include "core/StoredPairing.h"
#include "platform/SecretStore.h"
#include "smarttv/LGSmartController.h"
#include "smarttv/LGWebOSClient.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <functional>
#include <utility>

using namespace std::chrono_literals;
using namespace smarttv;
using namespace testing_support;
using State = LGSmartControlConnectionState;

namespace {

using LGSmartController = smarttv::LGSmartController;
// Tests look for this URI to make sure a volume that came from the set is never sent back to it.
const QString setVolumeURI = QStringLiteral("ssap://audio/setVolume");

// A client that only records, for what needs no network.
class StubClient : public LGSmartControlClient {
public:
    // Kept so tests can check that the controller detached itself from a replaced client, since it
    // sets this to nullptr.
    LGSmartControlClientDelegate* delegate = nullptr;
    QStringList texts;
    bool connected = false;
    bool disconnected = false;
    void setDelegate(LGSmartControlClientDelegate* d) override { delegate = d; }
    void connect() override { connected = true; }
    // Records the encoded request and returns the same id, so the controller treats every request
    // as sent.
    std::optional<QString> sendRequest(const LGSmartRequest& request, const QString& id) override
    {
        texts.append(encodeLGRequest(request, id));
        return id;
    }
    void sendText(const QString& text) override { texts.append(text); }
    void sendButton(LGPointerButton) override {}
    void disconnect() override { disconnected = true; }
    // Fixed answers, so a stub connection never fails on the certificate.
    QString peerCertificateSHA256() const override { return QStringLiteral("ab"); }
    bool certificateRejected() const override { return false; }
};

class LGSmartControllerTest : public SmartControllerFixture<LGSmartController> {
protected:
    void SetUp() override { setUpDisplay(lgClientKeyAccount(uuid), QStringLiteral("LG TV"), DisplayType::lgSmart); }

    // Talks to the fake set's port instead of 3001; the address the controller asked for is kept.
    LGClientFactory toPort(quint16 port)
    {
        // Records the URL and the third argument, which the tests compare as a pin: empty for a
        // new pairing, the stored certificate hash for a reconnect. Only the port is changed, so
        // the host the controller chose is what gets contacted.
        return [this, port](const QUrl& url, LGSmartControlClientDelegate* delegate, const QString& pin) {
            askedURLs.append(url);
            pins.append(pin);
            QUrl local = url;
            local.setPort(port);
            return makeDefaultLGClient(local, delegate, pin);
        };
    }

    // A controller whose clients are stubs, kept in `made` in the order they were made.
    std::shared_ptr<LGSmartController> stubbedController(std::vector<std::shared_ptr<StubClient>>& made)
    {
        // `made` is captured by reference, so the caller's vector must outlive every client the
        // controller makes.
        return makeController([&made](const QUrl&, LGSmartControlClientDelegate*, const QString&) {
            made.push_back(std::make_shared<StubClient>());
            return made.back();
        });
    }

    // A controller that pairs afresh with `set`.
    std::shared_ptr<LGSmartController> connectTo(const FakeLGSet& set)
    {
        // An empty key makes the controller pair from scratch rather than reconnect.
        auto controller = makeController(toPort(set.port()));
        controller->setConnectionInfo(QStringLiteral("127.0.0.1"), QString());
        controller->connect();
        return controller;
    }

    // Everything the controller sent before now has reached the set once this returns.
    static bool flush(FakeLGSet& set, LGSmartController& controller)
    {
        // Without a client there is nothing to send the marker on, so flush fails.
        if (!controller.client())
            return false;
        // The set records main-socket text in arrival order. Once the fresh marker is the last
        // entry in `received`, everything the controller sent before it has arrived.
        const QString marker = newLGRequestId();
        controller.client()->sendText(QJsonDocument(QJsonObject{{"type", "marker"}, {"id", marker}}).toJson(QJsonDocument::Compact));
        const bool ok = waitFor([&] {
            return !set.received.isEmpty() && set.received.last().value("id").toString() == marker;
        });
        // The marker is removed again, so it never shows up in later counts or checks.
        if (ok)
            set.received.removeLast();
        return ok;
    }

    // Pairs with a set that accepts at once.
    std::shared_ptr<LGSmartController> pairedWith(FakeLGSet& set)
    {
        // The set accepts at once. Checks use EXPECT rather than ASSERT, so the controller is
        // returned even when a step fails.
        set.options.pairing = FakeLGSet::Pairing::accept;
        auto controller = connectTo(set);
        EXPECT_TRUE(waitFor([&] { return controller->connectionState() == State::connected; }));
        // Waits for the follow-up requests made after pairing, so a test starts only once the set
        // is fully set up.
        EXPECT_TRUE(waitFor([&] { return set.hasPointerClient() && !set.withURI(QStringLiteral("ssap://tv/getExternalInputList")).isEmpty(); }));
        EXPECT_TRUE(flush(set, *controller));
        // With the fake's default volume of 12, this waits until a frame has applied the
        // subscription answer to the display.
        EXPECT_TRUE(reportsApplied([&] { return display->volume() == set.options.volume; }));
        return controller;
    }

    // The set's state reports are applied once per frame: lets frames pass until `done` holds.
    bool reportsApplied(const std::function<bool()>& done)
    {
        return waitFor([&] {
            // Each poll first moves the fake clock on by one report frame, then checks `done`.
            clock.advance(LGSmartController::reportFrame);
            return done();
        });
    }

    static bool pointerSocketOpen(LGSmartController& controller)
    {
        // A stub client is not an LGWebOSClient, so for a stubbed controller the result is false.
        auto* client = dynamic_cast<LGWebOSClient*>(controller.client());
        return client && client->isPointerSocketOpen();
    }

    std::optional<LGSmartConnectionInfo> savedPairing()
    {
        // No record, or a record without LG connection info, both read as no saved pairing.
        const auto record = DisplayPreferencesStore::shared().preference(*display);
        return record ? record->lgSmartConnectionInfo : std::nullopt;
    }

    QList<QUrl> askedURLs;
};

TEST_F(LGSmartControllerTest, FirstPairingThroughThePromptSavesThePairingWithTheKeyKeptSecret)
{
    FakeLGSet set(TestCertificate::named(QStringLiteral("set-a")));
    ASSERT_TRUE(set.listen());
    auto controller = makeController(toPort(set.port()));
    controller->setConnectionInfo(QStringLiteral("  127.0.0.1 \n"), QString());
    controller->connect();
    EXPECT_EQ(controller->connectionState(), State::connecting);

    ASSERT_TRUE(waitFor([&] { return controller->connectionState() == State::awaitingPermission; }));
    EXPECT_EQ(askedURLs, (QList<QUrl>{QUrl(QStringLiteral("wss://127.0.0.1:3001"))}));
    EXPECT_EQ(pins, QStringList{QString()}) << "a new pairing trusts the certificate it is shown";
    // Neither the time-out nor the register fallback acts while the person decides.
    clock.advance(10s);
    ASSERT_TRUE(flush(set, *controller));
    EXPECT_EQ(controller->connectionState(), State::awaitingPermission);
    // Exactly hello and one register, because flush already removed its own marker.
    ASSERT_EQ(set.received.size(), 2);
    EXPECT_EQ(set.received[0].value("type").toString(), QStringLiteral("hello"));
    EXPECT_EQ(set.ofType(QStringLiteral("register")).size(), 1) << "the hello reply sent the register; the fallback did not";
    // A new pairing's register offers no client-key.
    EXPECT_FALSE(set.received[1].value("payload").toObject().contains("client-key"));

    // The fake answers the remembered register id with "registered" and the granted key.
    set.acceptPrompt();
    ASSERT_TRUE(waitFor([&] { return controller->connectionState() == State::connected; }));
    EXPECT_EQ(states, (QList<State>{State::connecting, State::awaitingPermission, State::connected}));

    const auto saved = savedPairing();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->ipAddress, QStringLiteral("127.0.0.1"));
    // The key sits in the secret store, while the preferences record keeps an empty clientKey
    // field.
    EXPECT_EQ(saved->clientKey, QString()) << "the record keeps the field, empty";
    EXPECT_EQ(saved->certificateSHA256, TestCertificate::named(QStringLiteral("set-a")).sha256);
    EXPECT_EQ(secrets.lookup(lgClientKeyAccount(uuid)), set.options.grantedKey);
    QFile settings(platform::DefaultsDomain::standard().filePath());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    // The key's text must not appear anywhere in the settings file.
    EXPECT_FALSE(settings.readAll().contains(set.options.grantedKey.toUtf8()));
    const QString secretsPath = platform::DefaultsDomain::defaultDirectory() + QStringLiteral("/")
        + QString::fromLatin1(platform::SecretStore::fileDomainName) + QStringLiteral(".json");
    // The secrets file must give no read or write permission to group or others.
    EXPECT_EQ(QFile::permissions(secretsPath) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());

    // After pairing: the pointer socket, the volume subscription and the input list.
    ASSERT_TRUE(waitFor([&] { return set.hasPointerClient(); }));
    ASSERT_TRUE(flush(set, *controller));
    EXPECT_EQ(set.withURI(QStringLiteral("ssap://com.webos.service.networkinput/getPointerInputSocket")).size(), 1);
    ASSERT_EQ(set.withURI(QStringLiteral("ssap://audio/getVolume")).size(), 1);
    // The volume is read as a subscription, so the set can report later changes on its own.
    EXPECT_EQ(set.withURI(QStringLiteral("ssap://audio/getVolume"))[0].value("type").toString(), QStringLiteral("subscribe"));
    EXPECT_EQ(set.withURI(QStringLiteral("ssap://tv/getExternalInputList")).size(), 1);
    // 12 is the fake's default options.volume.
    EXPECT_TRUE(reportsApplied([&] { return display->volume() == 12; })) << "the set's volume reaches the display";
    EXPECT_TRUE(set.withURI(setVolumeURI).isEmpty()) << "and is not sent back";

    ASSERT_TRUE(waitFor([&] { return pointerSocketOpen(*controller); }));
    controller->sendKey(LGRemoteKey::fastForward);
    ASSERT_TRUE(waitFor([&] { return !set.pointerReceived.isEmpty(); }));
    // A key on the pointer socket travels as newline-separated fields ending in a blank line.
    EXPECT_EQ(set.pointerReceived, QList<QByteArray>{QByteArray("type:button\nname:FASTFORWARD\n\n")});
}

TEST_F(LGSmartControllerTest, ARefusedPairingIsDeniedAndNothingIsSaved)
{
    FakeLGSet set(TestCertificate::named(QStringLiteral("set-a")));
    ASSERT_TRUE(set.listen());
    set.options.pairing = FakeLGSet::Pairing::refuse;
    auto controller = connectTo(set);
    // The fake shows the prompt and then immediately refuses; the controller must reach denied and
    // drop its client.
    ASSERT_TRUE(waitFor([&] { return controller->connectionState() == State::denied; }));
    EXPECT_EQ(controller->client(), nullptr);
    // A close with the going-away code shows the controller closed the socket itself.
    ASSERT_TRUE(waitFor([&] { return set.closedByClient == 1; })) << "the client closes with going-away";
    EXPECT_EQ(controller->connectionState(), State::denied) << "the close does not overwrite the refusal";
    EXPECT_FALSE(savedPairing());
    EXPECT_FALSE(secrets.lookup(lgClientKeyAccount(uuid)));
}

TEST_F(LGSmartControllerTest, APINPairingSendsTheTrimmedPIN)
{
    FakeLGSet set(TestCertificate::named(QStringLiteral("set-a")));
    ASSERT_TRUE(set.listen());
    set.options.pairing = FakeLGSet::Pairing::pin;
    auto controller = connectTo(set);
    ASSERT_TRUE(waitFor([&] { return controller->connectionState() == State::awaitingPIN; }));

    // A PIN that trims to nothing is ignored, so the state stays awaitingPIN.
    controller->submitPIN(QStringLiteral("   \n"));
    EXPECT_EQ(controller->connectionState(), State::awaitingPIN) << "a PIN of spaces does nothing";
    // Trims to 4321, the fake's default PIN, which completes the register that is still open.
    controller->submitPIN(QStringLiteral("  4321\n"));
    EXPECT_EQ(controller->connectionState(), State::connecting);
    ASSERT_TRUE(waitFor([&] { return controller->connectionState() == State::connected; }));
    const auto pinRequests = set.withURI(QStringLiteral("ssap://pairing/setPin"));
    ASSERT_EQ(pinRequests.size(), 1);
    EXPECT_EQ(pinRequests[0].value("payload").toObject(), (QJsonObject{{"pin", "4321"}}));
    // The PIN completes the open register; it does not start a second one.
    EXPECT_EQ(set.ofType(QStringLiteral("register")).size(), 1) << "the register is not sent again";
}

TEST_F(LGSmartControllerTest, AStoredKeyReconnectsWithoutAPromptAndACertificateChangeIsRefused)
{
    FakeLGSet set(TestCertificate::named(QStringLiteral("set-a")));
    ASSERT_TRUE(set.listen());
    pairedWith(set);
    // pairedWith's controller is taken from the fixture's list of made controllers.
    controllers.front()->disconnect();
    const auto record = DisplayPreferencesStore::shared().preference(*display);
    ASSERT_TRUE(record);
    const QString storedKey = secrets.lookup(lgClientKeyAccount(uuid)).value_or(QString());
    EXPECT_EQ(storedKey, set.options.grantedKey);

    // The start-up path: a fresh controller given the stored pairing.
    set.options.pairing = FakeLGSet::Pairing::refuse; // asking again now would be a fault
    set.received.clear();
    states.clear();
    pins.clear();
    auto again = makeController(toPort(set.port()));
    again->setConnectionInfo(record->lgSmartConnectionInfo->ipAddress, storedKey);
    again->connect();
    ASSERT_TRUE(waitFor([&] { return again->connectionState() == State::connected; }));
    EXPECT_EQ(states, (QList<State>{State::connecting, State::connected}));
    // With a stored key, the factory is given the stored certificate hash instead of an empty
    // string.
    EXPECT_EQ(pins, QStringList{TestCertificate::named(QStringLiteral("set-a")).sha256});
    ASSERT_EQ(set.ofType(QStringLiteral("register")).size(), 1);
    // The reconnect offers the stored key, so the fake registers it without any prompt.
    EXPECT_EQ(set.ofType(QStringLiteral("register"))[0].value("payload").toObject().value("client-key").toString(), storedKey);
    again->disconnect();

    // Another set, or the same one reset, at that address: nothing is said to it.
    FakeLGSet impostor(TestCertificate::named(QStringLiteral("set-b")));
    ASSERT_TRUE(impostor.listen());
    // The impostor would even accept the stored key, yet it must get no message at all, because
    // its certificate hash differs.
    impostor.options.grantedKey = storedKey;
    auto third = makeController(toPort(impostor.port()));
    third->setConnectionInfo(QStringLiteral("127.0.0.1"), storedKey);
    third->connect();
    ASSERT_TRUE(waitFor([&] { return third->connectionState() == State::error; }));
    EXPECT_EQ(third->client(), nullptr);
    EXPECT_TRUE(impostor.received.isEmpty());
    // The failed attempt leaves the stored pin unchanged.
    EXPECT_EQ(savedPairing()->certificateSHA256, TestCertificate::named(QStringLiteral("set-a")).sha256);

    // Pairing again (no key) trusts the new certificate and records it.
    impostor.options.pairing = FakeLGSet::Pairing::accept;
    // No key means a new pairing, which takes whatever certificate the impostor shows and replaces
    // the stored hash.
    third->setConnectionInfo(QStringLiteral("127.0.0.1"), QString());
    third->connect();
    ASSERT_TRUE(waitFor([&] { return third->connectionState() == State::connected; }));
    EXPECT_EQ(savedPairing()->certificateSHA256, TestCertificate::named(QStringLiteral("set-b")).sha256);
}

TEST_F(LGSmartControllerTest, ASetThatNeverAnswersTimesOut)
{
    SilentServer server;
    ASSERT_TRUE(server.listenLocally());
    auto controller = makeController(toPort(server.serverPort()));
    controller->setConnectionInfo(QStringLiteral("127.0.0.1"), QString());
    controller->connect();
    // Waits until the TCP connection is accepted, then drives the time-out on the fake clock
    // alone.
    ASSERT_TRUE(waitFor([&] { return server.findChildren<QTcpSocket*>().size() == 1; }));
    // 7.9 s is still connecting and 8.0 s is an error, so the time-out is exactly 8 s from
    // connect().
    clock.advance(7900ms);
    EXPECT_EQ(controller->connectionState(), State::connecting);
    clock.advance(100ms);
    EXPECT_EQ(controller->connectionState(), State::error);
    EXPECT_EQ(controller->client(), nullptr);
}

TEST_F(LGSmartControllerTest, ASilentSetGetsTheRegisterAfterOneSecondThenTimesOut)
{
    FakeLGSet set(TestCertificate::named(QStringLiteral("set-a")));
    ASSERT_TRUE(set.listen());
    set.options.pairing = FakeLGSet::Pairing::silent;
    auto controller = connectTo(set);
    ASSERT_TRUE(waitFor([&] { return set.ofType(QStringLiteral("hello")).size() == 1; }));
    // At 999 ms no register has gone out; one more millisecond triggers the fallback.
    clock.advance(999ms);
    ASSERT_TRUE(flush(set, *controller));
    EXPECT_TRUE(set.ofType(QStringLiteral("register")).isEmpty());
    clock.advance(1ms);
    ASSERT_TRUE(flush(set, *controller));
    EXPECT_EQ(set.ofType(QStringLiteral("register")).size(), 1);
    // 1 s plus 7 s reaches the 8 s time-out.
    clock.advance(7s);
    EXPECT_EQ(controller->connectionState(), State::error);
}

TEST_F(LGSmartControllerTest, AnAnswerAfterTheTimeOutChangesNothing)
{
    FakeLGSet set(TestCertificate::named(QStringLiteral("set-a")));
    ASSERT_TRUE(set.listen());
    set.options.pairing = FakeLGSet::Pairing::accept;
    // Holding replies keeps even the hello answer back, so the register can only come from the 1 s
    // fallback.
    set.options.holdReplies = true;
    auto controller = connectTo(set);
    ASSERT_TRUE(waitFor([&] { return set.ofType(QStringLiteral("hello")).size() == 1; }));
    clock.advance(1s);
    ASSERT_TRUE(waitFor([&] { return set.ofType(QStringLiteral("register")).size() == 1; }));
    clock.advance(7s);
    EXPECT_EQ(controller->connectionState(), State::error);
    // Releases the held hello answer and the registration. The controller must close the socket
    // and keep neither the key nor a saved pairing.
    set.releaseReplies(); // the acceptance comes too late
    ASSERT_TRUE(waitFor([&] { return set.closedByClient == 1; }));
    EXPECT_EQ(controller->connectionState(), State::error);
    EXPECT_FALSE(controller->hasClientKey());
    EXPECT_FALSE(savedPairing());
}

TEST_F(LGSmartControllerTest, ASetClosingMidCommandLeavesTheControllerDisconnected)
{
    FakeLGSet set(TestCertificate::named(QStringLiteral("set-a")));
    ASSERT_TRUE(set.listen());
    auto controller = pairedWith(set);
    // The set closes its main socket when the setVolume request arrives, in the middle of the
    // command.
    set.options.closeOnURI = setVolumeURI;
    controller->setVolume(30);
    ASSERT_TRUE(waitFor([&] { return controller->connectionState() == State::disconnected; }));
    controller->setVolume(31); // nothing to send it on: dropped quietly
    controller->connect();
    ASSERT_TRUE(waitFor([&] { return controller->connectionState() == State::connected; })) << "and it can connect again";
}

TEST_F(LGSmartControllerTest, CommandsReachTheSetAsTheseMessages)
{
    FakeLGSet set(TestCertificate::named(QStringLiteral("set-a")));
    ASSERT_TRUE(set.listen());
    // The label "HDMI 1" is put on HDMI_3 to check that inputs are matched by id, not by label.
    set.options.devices = QJsonArray{QJsonObject{{"id", "HDMI_3"}, {"label", "HDMI 1"}},
                                     QJsonObject{{"id", "HDMI_1"}, {"label", "Console"}},
                                     QJsonObject{{"id", "USB_C_1"}, {"label", "Laptop"}}};
    auto controller = pairedWith(set);
    ASSERT_EQ(controller->inputSources().size(), 3u);

    using Message = std::tuple<QString, QString, QJsonObject>; // type, uri, payload
    struct Case {
        const char* name;
        std::function<void(LGSmartController&)> action;
        QList<Message> expected;
        std::optional<bool> mutedAfter;
    };
    const auto request = [](const char* uri, QJsonObject payload = {}) {
        return Message{QStringLiteral("request"), QString::fromLatin1(uri), payload};
    };
    // Volumes are expected to be clamped to 0–100, so 150 is sent as 100 and -5 as 0. Setting a
    // volume above 0 while muted is expected to add an unmute request.
    const Case cases[] = {
        {"power", [](auto& c) { c.sendKey(LGRemoteKey::power); }, {request("ssap://system/turnOff")}, {}},
        {"channel up", [](auto& c) { c.sendKey(LGRemoteKey::channelUp); }, {request("ssap://tv/channelUp")}, {}},
        {"channel down", [](auto& c) { c.sendKey(LGRemoteKey::channelDown); }, {request("ssap://tv/channelDown")}, {}},
        {"refresh sources", [](auto& c) { c.sendKey(LGRemoteKey::refreshSources); }, {request("ssap://tv/getExternalInputList")}, {}},
        {"mute key twice", [](auto& c) { c.sendKey(LGRemoteKey::mute); c.sendKey(LGRemoteKey::mute); },
         {request("ssap://audio/setMute", {{"mute", true}}), request("ssap://audio/setMute", {{"mute", false}})}, false},
        {"volume above range", [](auto& c) { c.setVolume(150); }, {request("ssap://audio/setVolume", {{"volume", 100}})}, {}},
        {"volume below range", [](auto& c) { c.setVolume(-5); }, {request("ssap://audio/setVolume", {{"volume", 0}})}, {}},
        {"volume 0 while muted stays muted", [](auto& c) { c.setMute(true); c.setVolume(0); },
         {request("ssap://audio/setMute", {{"mute", true}}), request("ssap://audio/setVolume", {{"volume", 0}})}, true},
        {"volume 30 while muted unmutes", [](auto& c) { c.setMute(true); c.setVolume(30); },
         {request("ssap://audio/setMute", {{"mute", true}}), request("ssap://audio/setVolume", {{"volume", 30}}),
          request("ssap://audio/setMute", {{"mute", false}})}, false},
        {"hdmi1 takes the input whose id is HDMI_1, not the one labelled HDMI 1", [](auto& c) { EXPECT_TRUE(c.switchInputSource(17)); },
         {request("ssap://tv/switchInput", {{"inputId", "HDMI_1"}})}, {}},
        {"thunderbolt matches USB_C_1", [](auto& c) { EXPECT_TRUE(c.switchInputSource(25)); },
         {request("ssap://tv/switchInput", {{"inputId", "USB_C_1"}})}, {}},
        {"an unlisted input is sent by its LG id", [](auto& c) { EXPECT_TRUE(c.switchInputSource(193)); },
         {request("ssap://tv/switchInput", {{"inputId", "DISPLAYPORT_4"}})}, {}},
        {"an unknown input sends nothing", [](auto& c) { EXPECT_FALSE(c.switchInputSource(99)); }, {}, {}},
        {"an empty input id sends nothing", [](auto& c) { c.selectInputSource(QString()); }, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts unmuted. The setMute request this may send is flushed and then cleared,
        // so only the case's own messages are compared.
        controller->setMute(false);
        ASSERT_TRUE(flush(set, *controller));
        set.received.clear();
        c.action(*controller);
        ASSERT_TRUE(flush(set, *controller));
        QList<Message> got;
        for (const auto& m : set.received)
            got.append({m.value("type").toString(), m.value("uri").toString(), m.value("payload").toObject()});
        EXPECT_EQ(got, c.expected);
        // Mute is checked only for cases that set mutedAfter.
        if (c.mutedAfter) {
            EXPECT_EQ(controller->isMuted(), *c.mutedAfter);
        }
    }

    // Volume keys re-read the volume 0.35 s later.
    set.received.clear();
    controller->sendKey(LGRemoteKey::volumeUp);
    ASSERT_TRUE(flush(set, *controller));
    EXPECT_EQ(set.received.size(), 1);
    EXPECT_EQ(set.received[0].value("uri").toString(), QStringLiteral("ssap://audio/volumeUp"));
    // volumeUp goes out with no payload field at all.
    EXPECT_FALSE(set.received[0].contains("payload"));
    // The re-read is timed on the fake clock: nothing comes before the advance, and one getVolume
    // subscription comes after it.
    clock.advance(350ms);
    ASSERT_TRUE(flush(set, *controller));
    ASSERT_EQ(set.received.size(), 2);
    EXPECT_EQ(set.received[1].value("type").toString(), QStringLiteral("subscribe"));
    EXPECT_EQ(set.received[1].value("uri").toString(), QStringLiteral("ssap://audio/getVolume"));
}

TEST_F(LGSmartControllerTest, AVolumeTheSetReportsReachesTheDisplayWithoutGoingBack)
{
    FakeLGSet set(TestCertificate::named(QStringLiteral("set-a")));
    ASSERT_TRUE(set.listen());
    auto controller = pairedWith(set);
    ASSERT_EQ(display->volume(), 12);

    // The set reports a change made with its own remote.
    set.send({{"type", "response"}, {"id", "sub"}, {"payload", QJsonObject{{"volume", "120"}, {"muted", "yes"}}}});
    ASSERT_TRUE(reportsApplied([&] { return display->volume() == 100; }));
    EXPECT_TRUE(controller->isMuted());
    ASSERT_TRUE(flush(set, *controller));
    EXPECT_TRUE(set.withURI(setVolumeURI).isEmpty());
    // Once the report is applied, the controller has left its remote-update mode, so the next
    // local change goes out again.
    EXPECT_FALSE(controller->isApplyingRemoteVolumeUpdate());

    // A change made here goes to the set.
    display->setVolume(55);
    ASSERT_TRUE(flush(set, *controller));
    ASSERT_EQ(set.withURI(setVolumeURI).size(), 1);
    EXPECT_EQ(set.withURI(setVolumeURI)[0].value("payload").toObject(), (QJsonObject{{"volume", 55}}));
}

TEST_F(LGSmartControllerTest, AnAddressThatIsNotAnIPv4LiteralIsAnErrorAtOnce)
{
    // An empty address, a host name, an address with a port or path, one with a path and fragment,
    // and an IPv6 literal must all fail before the factory is called or a timer starts.
    for (const char* address : {"", "tv.local", "127.0.0.1:80/x", "127.0.0.1/evil#", "::1"}) {
        SCOPED_TRACE(address);
        askedURLs.clear();
        auto controller = makeController(toPort(1));
        controller->setConnectionInfo(QString::fromLatin1(address), QStringLiteral("k"));
        controller->connect();
        EXPECT_EQ(controller->connectionState(), State::error);
        EXPECT_TRUE(askedURLs.isEmpty());
        EXPECT_EQ(clock.pendingCount(), 0u) << "no time-out is started";
    }
}

// Without the network: what a client reports after it was replaced reaches no one.
TEST_F(LGSmartControllerTest, ReportsOfAReplacedClientAreDropped)
{
    std::vector<std::shared_ptr<StubClient>> made;
    auto controller = stubbedController(made);
    controller->setConnectionInfo(QStringLiteral("127.0.0.2"), QString());
    controller->connect();
    // The stub reports a disconnect directly, as a real client would.
    controller->handleDisconnected(made[0].get());
    EXPECT_EQ(controller->connectionState(), State::disconnected);
    // Reconnecting creates made[1]. The old client must be told to disconnect and have its
    // delegate cleared.
    controller->connect(); // from disconnected: the old client is closed as well
    ASSERT_EQ(made.size(), 2u);
    EXPECT_TRUE(made[0]->disconnected);
    EXPECT_EQ(made[0]->delegate, nullptr);

    StubClient* old = made[0].get();
    // Each report comes from the replaced client's pointer. None of them may change the state,
    // keep a key or save a pairing.
    controller->handleRegistered(old, QStringLiteral("late-key"));
    controller->handlePairingPrompt(old);
    controller->handleDisconnected(old);
    controller->handleJSONResponse(old, QStringLiteral(R"({"type":"error","error":"403 User rejected pairing"})"));
    controller->handleNetworkError(old, QStringLiteral("reset"));
    EXPECT_EQ(controller->connectionState(), State::connecting);
    EXPECT_FALSE(controller->hasClientKey());
    EXPECT_FALSE(savedPairing());

    // The current client's reports count.
    controller->handleConnected(made[1].get());
    controller->handleJSONResponse(made[1].get(), QStringLiteral(R"({"type":"hello","payload":{}})"));
    // An "unknown response type" error is ignored. Two hello answers plus the 1 s fallback must
    // still produce exactly one register.
    controller->handleResponse(made[1].get(), decodeLGMessage(QStringLiteral(R"({"type":"error","error":"Unkown response type"})")));
    controller->handleResponse(made[1].get(), decodeLGMessage(QStringLiteral(R"({"type":"hello"})")));
    EXPECT_EQ(controller->connectionState(), State::connecting) << "response-type errors are ignored";
    clock.advance(1s);
    int registers = 0;
    for (const auto& t : made[1]->texts)
        registers += QJsonDocument::fromJson(t.toUtf8()).object().value("type").toString() == QLatin1String("register");
    EXPECT_EQ(registers, 1);
    // Any other error ends the attempt in the error state.
    controller->handleResponse(made[1].get(), decodeLGMessage(QStringLiteral(R"({"type":"error","error":"500 busy"})")));
    EXPECT_EQ(controller->connectionState(), State::error);
}

TEST_F(LGSmartControllerTest, ConnectingWhileConnectedStartsOverWithANewClient)
{
    std::vector<std::shared_ptr<StubClient>> made;
    auto controller = stubbedController(made);
    controller->setConnectionInfo(QStringLiteral("127.0.0.2"), QString());
    controller->connect();
    controller->handleRegistered(made[0].get(), QStringLiteral("granted"));
    ASSERT_EQ(controller->connectionState(), State::connected);
    states.clear();
    controller->connect();
    // Connecting while connected first passes through needsSetup, then starts a new attempt on a
    // new client.
    EXPECT_EQ(states, (QList<State>{State::needsSetup, State::connecting}));
    ASSERT_EQ(made.size(), 2u);
    EXPECT_TRUE(made[0]->disconnected);
    EXPECT_TRUE(made[1]->connected);
    clock.advance(8s);
    EXPECT_EQ(controller->connectionState(), State::error) << "a new 8 s time-out runs";
}

TEST_F(LGSmartControllerTest, WithoutAPreferenceRecordPairingStillConnects)
{
    // A display the system gives no UUID has no preference record.
    struct WithoutUUID : Display {
        using Display::Display;
        std::optional<QString> displayUUID() const override { return std::nullopt; }
    };
    // A display whose UUID is nullopt, so no preferences record or secret account can be derived
    // for it.
    auto anonymous = std::make_shared<WithoutUUID>(77, QStringLiteral("No UUID"), DisplayType::lgSmart, QString(), 50, 50, 20);
    std::shared_ptr<StubClient> stub;
    LGSmartController controller(anonymous.get(), [&](const QUrl&, LGSmartControlClientDelegate*, const QString&) {
        stub = std::make_shared<StubClient>();
        return stub;
    });
    controller.setConnectionInfo(QStringLiteral("127.0.0.2"), QString());
    controller.connect();
    controller.handleRegistered(stub.get(), QStringLiteral("granted"));
    EXPECT_EQ(controller.connectionState(), State::connected);
    // Pairing still connects, but the key is stored neither under an empty account nor under the
    // fixture's UUID.
    EXPECT_FALSE(secrets.lookup(lgClientKeyAccount(QString())));
    EXPECT_FALSE(secrets.lookup(lgClientKeyAccount(uuid)));
}

TEST_F(LGSmartControllerTest, TheSetsReportsArePublished)
{
    auto controller = makeController([](const QUrl&, LGSmartControlClientDelegate*, const QString&) {
        return std::make_shared<StubClient>();
    });
    LGReply reply;
    // The first entry has no id and uses appId. An empty id is skipped instead of falling back to
    // appId. An entry with no id is skipped. A missing label becomes the id. "connected": false
    // wins over hdmiPlugIn.
    reply.payload = QJsonDocument::fromJson(R"({"devices":[
        {"appId":"com.webos.app.hdmi1","label":"PC","hdmiPlugIn":true,"port":1},
        {"id":"","appId":"skipped"},
        {"label":"no id"},
        {"id":"HDMI_2"},
        {"id":"HDMI_4","connected":false,"hdmiPlugIn":true}]})").object();
    controller->applyResponse(reply);
    const std::vector<LGSmartInputSource> expected{
        {QStringLiteral("com.webos.app.hdmi1"), QStringLiteral("PC"), true, 1},
        {QStringLiteral("HDMI_2"), QStringLiteral("HDMI_2"), false, std::nullopt},
        {QStringLiteral("HDMI_4"), QStringLiteral("HDMI_4"), false, std::nullopt}};
    EXPECT_EQ(controller->inputSources(), expected);

    LGSmartRawPayload raw;
    raw.supportsDirectVolume = false;
    // A maximum of 0 is rejected and 100 is kept, while 60 is accepted.
    raw.volumeMax = 0;
    controller->applyRawPayload(raw);
    EXPECT_EQ(controller->supportsDirectVolume(), false);
    EXPECT_EQ(controller->volumeMax(), 100) << "a maximum below 1 is not taken";
    raw.volumeMax = 60;
    controller->applyRawPayload(raw);
    EXPECT_EQ(controller->volumeMax(), 60);

    // A set without an absolute volume is not sent one and stays muted.
    controller->setConnectionInfo(QStringLiteral("127.0.0.2"), QString());
    controller->connect();
    auto* client = static_cast<StubClient*>(controller->client());
    controller->setMute(true);
    client->texts.clear();
    // With supportsDirectVolume false, setVolume sends nothing and does not lift the mute.
    controller->setVolume(40);
    EXPECT_TRUE(client->texts.isEmpty());
    EXPECT_TRUE(controller->isMuted());
}


// A set that says "registered" again and again, between pairing prompts, cannot reopen the pairing its
// connection answered: heard once, written once.
TEST_F(LGSmartControllerTest, RepeatedPromptsAndRegistrationsAreNotHeardAndWriteNothing)
{
    FakeLGSet set(TestCertificate::named(QStringLiteral("set-a")));
    ASSERT_TRUE(set.listen());
    auto controller = pairedWith(set);
    EXPECT_EQ(controller->pairingSaves(), 1);

    clearFsyncedPaths();
    states.clear();
    // 200 alternating prompts and registrations with new keys, each of which must be ignored once
    // pairing has completed.
    for (int i = 0; i < 200; ++i) {
        set.send({{"type", "response"}, {"id", "p"}, {"payload", QJsonObject{{"pairingType", "PROMPT"}}}});
        set.send({{"type", "registered"}, {"id", "r"}, {"payload", QJsonObject{{"client-key", QStringLiteral("key-%1").arg(i)}}}});
    }
    // This message is sent last on the same socket, so once its END input shows up, every earlier
    // message has been handled.
    set.send({{"type", "response"}, {"id", "end"}, {"payload", QJsonObject{{"devices", QJsonArray{QJsonObject{{"id", "END"}}}}}}});
    ASSERT_TRUE(waitFor([&] { return !controller->inputSources().empty() && controller->inputSources().back().id == "END"; }));
    ASSERT_TRUE(flush(set, *controller));
    EXPECT_EQ(fsyncedPaths(), QStringList()) << "no settings or secret file was written";
    EXPECT_EQ(controller->pairingSaves(), 1);
    EXPECT_EQ(secrets.lookup(lgClientKeyAccount(uuid)), set.options.grantedKey);
    EXPECT_TRUE(states.isEmpty());
    EXPECT_EQ(set.withURI(QStringLiteral("ssap://com.webos.service.networkinput/getPointerInputSocket")).size(), 1)
        << "the pointer socket is asked for once";

    // Connecting again with the stored key, granted again: nothing changed, nothing is written.
    controller->disconnect();
    clearFsyncedPaths();
    auto again = makeController(toPort(set.port()));
    again->setConnectionInfo(QStringLiteral("127.0.0.1"), *secrets.lookup(lgClientKeyAccount(uuid)));
    again->connect();
    ASSERT_TRUE(waitFor([&] { return again->connectionState() == State::connected; }));
    // Reconnecting with the key already stored and the same certificate saves nothing.
    EXPECT_EQ(again->pairingSaves(), 0);
    EXPECT_EQ(fsyncedPaths(), QStringList());
}

// A set that floods its volume: the reports of one frame are applied once, the last one winning.
TEST_F(LGSmartControllerTest, AFloodOfVolumeReportsIsAppliedOncePerFrame)
{
    FakeLGSet set(TestCertificate::named(QStringLiteral("set-a")));
    ASSERT_TRUE(set.listen());
    auto controller = pairedWith(set);
    const int handledBefore = controller->handledReports();
    int volumeChanges = 0;
    QObject::connect(display.get(), &Display::volumeChanged, controller.get(), [&] { ++volumeChanges; });

    for (int i = 0; i < 1000; ++i) {
        // Odd i sends the flat form with a mute flag, even i the nested form. The last report, i =
        // 999, is odd, so it gives volume 99 and muted true, since 999 = 3 × 333.
        const QJsonObject payload = i % 2 ? QJsonObject{{"volume", i % 100}, {"muteStatus", i % 3 == 0}}
                                          : QJsonObject{{"volumeStatus", QJsonObject{{"volume", i % 100}}}};
        set.send({{"type", "response"}, {"id", "sub"}, {"payload", payload}});
    }
    set.send({{"type", "response"}, {"id", "end"}, {"payload", QJsonObject{{"devices", QJsonArray{QJsonObject{{"id", "END"}}}}}}});
    ASSERT_TRUE(waitFor([&] { return !controller->inputSources().empty() && controller->inputSources().back().id == "END"; }));
    // Reports only collect until the frame ends, so neither the display nor the handled count has
    // changed yet.
    EXPECT_EQ(volumeChanges, 0) << "nothing is applied before the frame";
    EXPECT_EQ(controller->handledReports(), handledBefore);

    clock.advance(LGSmartController::reportFrame);
    // A single frame applies the pending reports once: one handled report and one volumeChanged
    // signal.
    EXPECT_EQ(controller->handledReports(), handledBefore + 1);
    EXPECT_EQ(volumeChanges, 1);
    EXPECT_EQ(display->volume(), 999 % 100);
    EXPECT_EQ(controller->isMuted(), 999 % 3 == 0);
    EXPECT_TRUE(set.withURI(setVolumeURI).isEmpty());
}

// What the set refuses to give, or gives too much of, reaches the console cut and spelled.
TEST_F(LGSmartControllerTest, TheSetsErrorTextsAreLoggedCutAndSpelled)
{
    std::vector<std::shared_ptr<StubClient>> made;
    auto controller = stubbedController(made);
    controller->setConnectionInfo(QStringLiteral("127.0.0.2"), QString());
    controller->connect();
    // Terminal control sequences, a newline, a fake log prefix and a right-to-left override
    // character, followed by 3 Mi 'x' characters.
    const QString forged = QStringLiteral("\x1b[2J\x1b[31mbusy\n[LGSmartController] Saved\u202E") + QString(3 * 1024 * 1024, QLatin1Char('x'));
    testing::internal::CaptureStdout();
    controller->handleResponse(made[0].get(), decodeLGMessage(QJsonDocument(QJsonObject{{"type", "error"}, {"error", forged}}).toJson()));
    const QString console = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_EQ(console.count(QLatin1Char('\n')), 1) << "one line";
    EXPECT_FALSE(console.contains(QChar(0x1b)));
    EXPECT_FALSE(console.contains(QChar(0x202E)));
    EXPECT_LT(console.size(), 450);
    EXPECT_TRUE(console.startsWith(QStringLiteral("[LGSmartController] WebOS response error: \\u001B[2J\\u001B[31mbusy\\u000A"
                                                  "[LGSmartController] Saved\\u202Exxx")))
        << console.toStdString();
    EXPECT_TRUE(console.endsWith(QStringLiteral("xx\u2026 (%1 characters)\n").arg(forged.size()))) << console.toStdString();
}

TEST_F(LGSmartControllerTest, OnlyKeysOfTheExpectedFormAreKept)
{
    struct Case {
        QString key;
        bool kept;
    };
    // Letters, digits, '-' and '_' up to 128 characters are kept. A 129th character, a quote or
    // brace, a space, or non-ASCII letters cause the key to be dropped.
    const QList<Case> cases{{QStringLiteral("a1B2-c3_d4"), true},
                            {QString(128, QLatin1Char('k')), true},
                            {QString(129, QLatin1Char('k')), false},
                            {QStringLiteral("key\"}"), false},
                            {QStringLiteral("key with space"), false},
                            {QStringLiteral("ключ"), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.left(20).toStdString());
        secrets.remove(lgClientKeyAccount(uuid));
        std::vector<std::shared_ptr<StubClient>> made;
        auto controller = stubbedController(made);
        controller->setConnectionInfo(QStringLiteral("127.0.0.2"), QString());
        controller->connect();
        controller->handleRegistered(made[0].get(), c.key);
        // A rejected key still leaves the connection connected; it is simply not stored.
        EXPECT_EQ(controller->connectionState(), State::connected);
        EXPECT_EQ(bool(secrets.lookup(lgClientKeyAccount(uuid))), c.kept);
        EXPECT_EQ(controller->hasClientKey(), c.kept);
        // A stored key of another form is never offered.
        controller->setConnectionInfo(QStringLiteral("127.0.0.2"), c.key);
        EXPECT_EQ(controller->hasClientKey(), c.kept);
    }
}

TEST_F(LGSmartControllerTest, InputLabelsAreCleanedAndNumbersCheckedBeforeUse)
{
    auto controller = makeController([](const QUrl&, LGSmartControlClientDelegate*, const QString&) {
        return std::make_shared<StubClient>();
    });
    const QString longLabel(300, QLatin1Char('L'));
    LGReply reply;
    // Out-of-range numbers are used: a volume of 1e300 and ports of 1e300 and 70000.
    reply.payload = QJsonObject{
        {"volume", 1e300},
        {"devices", QJsonArray{QJsonObject{{"id", "HDMI_1"}, {"label", QStringLiteral("\u202EPC\u200B\u2060\u00AD\u061C\n")}, {"port", 1e300}},
                               QJsonObject{{"id", "HDMI_2"}, {"label", longLabel}, {"port", 70000}},
                               QJsonObject{{"id", QStringLiteral("HDMI_3\u202E")}, {"label", QStringLiteral("\u200B")}}}}};
    controller->applyResponse(reply);
    // Invisible and format characters and the newline are stripped, so the first label becomes
    // "PC". The 300-character label is cut to 128. A label left empty after cleaning falls back to
    // the cleaned id, while the stored id keeps its raw form. Both out-of-range ports become
    // nullopt.
    const std::vector<LGSmartInputSource> expected{
        {QStringLiteral("HDMI_1"), QStringLiteral("PC"), false, std::nullopt},
        {QStringLiteral("HDMI_2"), QString(128, QLatin1Char('L')), false, std::nullopt},
        {QStringLiteral("HDMI_3\u202E"), QStringLiteral("HDMI_3"), false, std::nullopt}};
    EXPECT_EQ(controller->inputSources(), expected);
    // 20 is the display's volume from before the response, which stays unchanged.
    EXPECT_EQ(display->volume(), 20) << "a volume out of every range is not taken";
}

// A set that refuses the connection, or answers the opening without end: an error at once, with its
// reason, without waiting for the time-out (the test's clock does not move).
TEST_F(LGSmartControllerTest, ARefusedOrEndlessOpeningIsAnErrorAtOnce)
{
    const quint16 refusing = refusingLoopbackPort();
    ASSERT_NE(refusing, 0);
    testing::internal::CaptureStdout();
    auto refused = makeController(toPort(refusing));
    refused->setConnectionInfo(QStringLiteral("127.0.0.1"), QString());
    refused->connect();
    // The fake clock is never advanced, so the error must come from the refused connection itself,
    // not from the 8 s time-out.
    const bool refusedFailed = waitFor([&] { return refused->connectionState() == State::error; });
    QString console = QString::fromStdString(testing::internal::GetCapturedStdout());
    ASSERT_TRUE(refusedFailed);
    EXPECT_EQ(refused->client(), nullptr);
    EXPECT_TRUE(console.contains(QStringLiteral("[LGSmartController] Could not connect: Connection refused"))) << console.toStdString();

    EndlessUpgradeServer server(TestCertificate::named(QStringLiteral("set-a")));
    ASSERT_TRUE(server.listenLocally());
    testing::internal::CaptureStdout();
    auto endless = makeController(toPort(server.serverPort()));
    endless->setConnectionInfo(QStringLiteral("127.0.0.1"), QString());
    endless->connect();
    const bool endlessFailed = waitFor([&] { return endless->connectionState() == State::error; });
    console = QString::fromStdString(testing::internal::GetCapturedStdout());
    ASSERT_TRUE(endlessFailed);
    EXPECT_TRUE(console.contains(QStringLiteral("The set's answer to the opening request is too long."))) << console.toStdString();
    // The client must give up well before the server's 64 MiB cap; under 16 MiB written is
    // required.
    EXPECT_LT(server.written, 16LL * 1024 * 1024);
}


// The stored key comes from the keyring without waiting for it: the controller is the display's at
// once and connects when the key arrives, if it still is.
TEST_F(LGSmartControllerTest, AStoredPairingConnectsWhenTheKeyringAnswers)
{
    struct DeferringSecrets : platform::SecretStore {
        DeferringSecrets() : SecretStore(Backend::fileOnly) {}
        // Counts blocking lookups. The test expects none, so the key can only arrive through
        // lookupAsync.
        std::optional<QString> lookup(const QString& account) override
        {
            ++waitedLookups;
            return SecretStore::lookup(account);
        }
        void lookupAsync(const QString& account, QObject*, std::function<void(std::optional<QString>)> done) override
        {
            // Queues the lookup, so the key arrives only when answer() runs.
            pending.push_back([this, account, done] { done(SecretStore::lookup(account)); });
        }
        void answer()
        {
            for (auto& p : std::exchange(pending, {}))
                p();
        }
        int waitedLookups = 0;
        std::vector<std::function<void()>> pending;
    };
    DeferringSecrets keyring;
    keyring.store(lgClientKeyAccount(uuid), QStringLiteral("stored-key"));
    platform::SecretStore::setSharedForTesting(&keyring);

    auto record = DisplayPreference::makeNew(uuid, display->name(), DisplayType::lgSmart);
    // The address is padded with spaces and the record holds no key; the key is in the keyring
    // only.
    record.lgSmartConnectionInfo = LGSmartConnectionInfo{QStringLiteral(" 127.0.0.2 "), QString(), std::nullopt};
    std::vector<std::shared_ptr<StubClient>> made;
    std::vector<std::shared_ptr<LGSmartController>> madeControllers;
    // Only the second maker exists; the test later expects a type with no maker to make nothing.
    const SmartControllerMakers makers{nullptr, [&](Display& target) -> std::shared_ptr<::LGSmartController> {
                                           madeControllers.push_back(std::make_shared<LGSmartController>(
                                               &target, [&made](const QUrl&, LGSmartControlClientDelegate*, const QString&) {
                                                   made.push_back(std::make_shared<StubClient>());
                                                   return made.back();
                                               }));
                                           return madeControllers.back();
                                       }};

    ASSERT_TRUE(connectStoredPairing(*display, DisplayType::lgSmart, record, makers));
    ASSERT_EQ(madeControllers.size(), 1u);
    EXPECT_EQ(display->lgController(), madeControllers[0]);
    // The controller is installed on the display at once, without a client, while the keyring has
    // not answered yet.
    EXPECT_EQ(madeControllers[0]->connectionState(), State::needsSetup) << "nothing waits for the keyring";
    EXPECT_TRUE(made.empty());
    keyring.answer();
    EXPECT_EQ(madeControllers[0]->connectionState(), State::connecting);
    // After the keyring answers, the controller connects with the trimmed address and the stored
    // key.
    EXPECT_EQ(madeControllers[0]->ipAddress(), QStringLiteral("127.0.0.2"));
    EXPECT_TRUE(madeControllers[0]->hasClientKey());
    ASSERT_EQ(made.size(), 1u);

    // Replaced before the keyring answered: only the display's controller connects.
    ASSERT_TRUE(connectStoredPairing(*display, DisplayType::lgSmart, record, makers));
    ASSERT_TRUE(connectStoredPairing(*display, DisplayType::lgSmart, record, makers));
    EXPECT_EQ(madeControllers[0]->connectionState(), State::needsSetup) << "the old one was disconnected";
    keyring.answer();
    EXPECT_EQ(madeControllers[1]->connectionState(), State::needsSetup);
    EXPECT_EQ(madeControllers[2]->connectionState(), State::connecting);
    EXPECT_EQ(made.size(), 2u);
    EXPECT_EQ(keyring.waitedLookups, 0);

    // No pairing for the mode, or no maker: nothing is made.
    EXPECT_FALSE(connectStoredPairing(*display, DisplayType::samsungSmart, record, makers));
    // Points the shared store back at the fixture's secrets, so later tests do not see this local
    // keyring.
    platform::SecretStore::setSharedForTesting(&secrets);
}

} // namespace
