/*
 * Exercises the TV controller against an in-process fake set on loopback, with the fixture's
 * virtual clock, secret store and preferences store. Each test builds a controller through
 * makeController with a factory from toPort, calls connect(), and polls its state with waitFor;
 * the fixture's states list records every transition in order. Pairing results are checked in
 * three places: captured stdout, the secret entry under samsungTokenAccount(uuid), and the
 * display's preference record. The picture-menu subclass pairs in SetUp, then steps virtual time
 * with after() to check the timed key sequences that brightness and contrast presses produce.
 */
#include "FakeSamsungSet.h"
#include "FsyncRecorder.h"
#include "SmartControllerFixture.h"

#include "core/Display.h"
#include "core/DisplayPreferences.h"
#include "platform/SecretStore.h"
#include "smarttv/SamsungSmartController.h"

#include <QFile>
#include <QTcpSocket>
#include <QTest>

#include <functional>

using namespace std::chrono_literals;
using namespace smarttv;
using namespace testing_support;
using State = SamsungSmartControlConnectionState;
using Key = SamsungRemoteKey;
using Menu = BrightnessChangeState;

namespace {

using SamsungSmartController = smarttv::SamsungSmartController;
// A key name the controller never sends itself; flush appends it and strips it again, so
// assertions on set.keys see only the test's own keys.
const QString marker = QStringLiteral("KEY_MARKER");

// Fixture members used below (display, uuid, secrets, clock, states, pins, controllers,
// makeController, waitFor) come from the SmartControllerFixture base.
class SamsungSmartControllerTest : public SmartControllerFixture<SamsungSmartController> {
protected:
    void SetUp() override
    {
        // The display's token account is derived from uuid, so every later
        // secrets.lookup(samsungTokenAccount(uuid)) reads this display's stored token.
        setUpDisplay(samsungTokenAccount(uuid), QStringLiteral("Samsung M8"), DisplayType::samsungSmart);
    }

    // Talks to the fake set's port instead of 8002; what the controller asked for is kept.
    SamsungClientFactory toPort(quint16 port)
    {
        return [this, port](const QString& name, const QString& address, const std::optional<QString>& token,
                            const QString& pin) -> std::shared_ptr<SamsungRemoteClient> {
            // The pin is recorded before the URL is checked, so a rejected address still counts as
            // one attempt; ConnectingWithoutAUsableAddressFailsAtOnce relies on this and expects
            // one pin for a host name or path and none when no address was set.
            pins.append(pin);
            auto url = samsungRemoteControlURL(name, address, token);
            // A null client is how a rejected address reaches the controller, which then goes
            // straight to error with client() null.
            if (!url)
                return nullptr;
            // Only the port is rewritten; host and query items stay as the controller built them,
            // so set.requests shows the name and token it asked with.
            url->setPort(port);
            return std::make_shared<SamsungWebSocketClient>(*url, token, pin);
        };
    }

    // Everything the controller sent before now has reached the set once this returns.
    static bool flush(FakeSamsungSet& set, SamsungSmartController& controller)
    {
        // Without a client there is nothing to send the marker on; returning false makes the
        // caller's EXPECT or ASSERT fail.
        if (!controller.client())
            return false;
        controller.client()->sendKey(marker);
        // Keys go out on one connection in order, so seeing the marker last means every earlier
        // key has already been received.
        const bool ok = waitFor([&] { return !set.keys.isEmpty() && set.keys.last() == marker; });
        if (ok)
            set.keys.removeLast();
        return ok;
    }

    // Pairs with a set that grants at once.
    std::shared_ptr<SamsungSmartController> pairedWith(FakeSamsungSet& set)
    {
        // With accept the fake grants on its own, so pairing finishes without a call to
        // acceptPrompt.
        set.options.pairing = FakeSamsungSet::Pairing::accept;
        auto controller = makeController(toPort(set.port()));
        // An empty token means a fresh pairing: no token query item and an empty pin, as the first
        // test checks.
        controller->setConnectionInfo(QStringLiteral("127.0.0.1"), QString());
        controller->connect();
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a helper that returns a
        // value; a failure is still recorded and the test continues.
        EXPECT_TRUE(waitFor([&] { return controller->connectionState() == State::connectedAndAuthorised; }));
        EXPECT_TRUE(flush(set, *controller));
        return controller;
    }

    std::optional<SamsungSmartConnectionInfo> savedPairing()
    {
        // Both a missing record and a record without connection info give nullopt, so a false
        // result means nothing about this pairing was saved.
        const auto record = DisplayPreferencesStore::shared().preference(*display);
        return record ? record->samsungSmartConnectionInfo : std::nullopt;
    }

};

TEST_F(SamsungSmartControllerTest, PairingThroughThePromptKeepsTheTokenSecret)
{
    FakeSamsungSet set(TestCertificate::named(QStringLiteral("set-a")));
    ASSERT_TRUE(set.listen());
    auto controller = makeController(toPort(set.port()));
    controller->setConnectionInfo(QStringLiteral("127.0.0.1"), QString());
    EXPECT_FALSE(controller->hasToken());
    controller->connect();
    // The state changes synchronously inside connect(), before any network reply.
    EXPECT_EQ(controller->connectionState(), State::connecting);

    ASSERT_TRUE(waitFor([&] { return controller->connectionState() == State::connected; }));
    ASSERT_EQ(set.requests.size(), 1);
    // The client announces itself with a fixed name query value.
    EXPECT_EQ(set.requests[0].queryItemValue(QStringLiteral("name")), QStringLiteral("THVtaXZv"));
    EXPECT_FALSE(set.requests[0].hasQueryItem(QStringLiteral("token")));
    EXPECT_EQ(pins, QStringList{QString()}) << "a new pairing trusts the certificate it is shown";
    // The time-out does not act while the person decides.
    clock.advance(10s);
    EXPECT_EQ(controller->connectionState(), State::connected);

    // Capture starts before the grant so the auth-status and save lines are caught.
    testing::internal::CaptureStdout();
    set.acceptPrompt();
    ASSERT_TRUE(waitFor([&] { return controller->connectionState() == State::connectedAndAuthorised; }));
    const QString console = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_TRUE(console.contains(QStringLiteral("[SamsungSmartController] Auth status updated: allowed\n")));
    EXPECT_TRUE(console.contains(QStringLiteral("[SamsungSmartController] ++++++ Saved token for samsung\n")));
    // The token itself must never reach the console, even though the save is logged.
    EXPECT_FALSE(console.contains(set.options.grantedToken));
    // Exactly three transitions: no extra state is passed through while waiting on the prompt.
    EXPECT_EQ(states, (QList<State>{State::connecting, State::connected, State::connectedAndAuthorised}));

    const auto saved = savedPairing();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->ipAddress, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(saved->token, QString()) << "the record keeps the field, empty";
    // The fingerprint of the certificate seen during this pairing is stored; later connections
    // with the token pin to it.
    EXPECT_EQ(saved->certificateSHA256, TestCertificate::named(QStringLiteral("set-a")).sha256);
    // The token lives only in the secret store, so neither the record nor the raw settings file
    // (checked below) may contain it.
    EXPECT_EQ(secrets.lookup(samsungTokenAccount(uuid)), set.options.grantedToken);
    QFile settings(platform::DefaultsDomain::standard().filePath());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_FALSE(settings.readAll().contains(set.options.grantedToken.toUtf8()));

    // Once authorised, keys are sent by name and in call order.
    controller->sendKey(Key::KEY_VOLUP);
    controller->sendKey(Key::KEY_HDMI1);
    ASSERT_TRUE(flush(set, *controller));
    EXPECT_EQ(set.keys, (QStringList{QStringLiteral("KEY_VOLUP"), QStringLiteral("KEY_HDMI1")}));
    // Nothing besides key presses reached the set.
    EXPECT_TRUE(set.otherTexts.isEmpty());
}

TEST_F(SamsungSmartControllerTest, TheStoredTokenIsOfferedAgainAndOnlyToTheSameCertificate)
{
    FakeSamsungSet set(TestCertificate::named(QStringLiteral("set-a")));
    ASSERT_TRUE(set.listen());
    auto first = pairedWith(set);

    // connect() on a working connection starts over.
    states.clear();
    // Reconnecting tears the live connection down first, visible as needsSetup before connecting.
    first->connect();
    EXPECT_EQ(states, (QList<State>{State::needsSetup, State::connecting}));
    ASSERT_TRUE(waitFor([&] { return first->connectionState() == State::connectedAndAuthorised; }));
    first->disconnect();
    // Waits until the fake has seen the socket close, so the next controller is the set's only
    // client.
    ASSERT_TRUE(waitFor([&] { return !set.hasClient(); }));

    // The start-up path: a fresh controller given the stored pairing; the set knows the token.
    const auto record = DisplayPreferencesStore::shared().preference(*display);
    ASSERT_TRUE(record);
    set.options.pairing = FakeSamsungSet::Pairing::refuse; // asking again now would be a fault
    // Clearing requests, pins and states here leaves only what the fresh controller does.
    set.requests.clear();
    pins.clear();
    states.clear();
    auto again = makeController(toPort(set.port()));
    // value_or gives an empty token if the store lost it, which would make this a fresh pairing
    // and fail against the refusing set.
    again->setConnectionInfo(record->samsungSmartConnectionInfo->ipAddress, secrets.lookup(samsungTokenAccount(uuid)).value_or(QString()));
    again->connect();
    ASSERT_TRUE(waitFor([&] { return again->connectionState() == State::connectedAndAuthorised; }));
    ASSERT_EQ(set.requests.size(), 1);
    // The stored token is offered as a query item, so the set allows without a prompt.
    EXPECT_EQ(set.requests[0].queryItemValue(QStringLiteral("token")), set.options.grantedToken);
    // With a token the pin is the recorded fingerprint of set-a, not empty, so the connection is
    // only trusted with that certificate.
    EXPECT_EQ(pins, QStringList{TestCertificate::named(QStringLiteral("set-a")).sha256});
    again->disconnect();

    // Another set, or the same one reset, at that address: it never hears the token.
    FakeSamsungSet impostor(TestCertificate::named(QStringLiteral("set-b")));
    ASSERT_TRUE(impostor.listen());
    // The impostor would even accept the same token, so only the certificate tells the two sets
    // apart.
    impostor.options.grantedToken = set.options.grantedToken;
    auto third = makeController(toPort(impostor.port()));
    third->setConnectionInfo(QStringLiteral("127.0.0.1"), secrets.lookup(samsungTokenAccount(uuid)).value_or(QString()));
    third->connect();
    // The pin check fails during the handshake, so the state becomes error rather than connected.
    ASSERT_TRUE(waitFor([&] { return third->connectionState() == State::error; }));
    EXPECT_EQ(third->client(), nullptr);
    // No request reached the impostor, so the token was never sent.
    EXPECT_TRUE(impostor.requests.isEmpty());
    EXPECT_EQ(savedPairing()->certificateSHA256, TestCertificate::named(QStringLiteral("set-a")).sha256);

    // Pairing again (no token) trusts the new certificate and records it.
    impostor.options.pairing = FakeSamsungSet::Pairing::accept;
    // An empty token means an empty pin, so the new certificate is accepted and, once granted,
    // replaces the stored fingerprint.
    third->setConnectionInfo(QStringLiteral("127.0.0.1"), QString());
    third->connect();
    ASSERT_TRUE(waitFor([&] { return third->connectionState() == State::connectedAndAuthorised; }));
    EXPECT_EQ(savedPairing()->certificateSHA256, TestCertificate::named(QStringLiteral("set-b")).sha256);
}

TEST_F(SamsungSmartControllerTest, ARefusalIsDeniedThenDisconnectedAndSavesNothing)
{
    FakeSamsungSet set(TestCertificate::named(QStringLiteral("set-a")));
    ASSERT_TRUE(set.listen());
    // The fake closes the socket after refusing, which is what takes the state from denied to
    // disconnected.
    set.options.closeAfterRefusal = true;
    auto controller = makeController(toPort(set.port()));
    controller->setConnectionInfo(QStringLiteral("127.0.0.1"), QString());
    controller->connect();
    ASSERT_TRUE(waitFor([&] { return controller->connectionState() == State::connected; }));
    testing::internal::CaptureStdout();
    set.refusePrompt();
    ASSERT_TRUE(waitFor([&] { return controller->connectionState() == State::disconnected; }));
    const QString console = QString::fromStdString(testing::internal::GetCapturedStdout());
    // Denied is passed through as its own state before the socket close is reported.
    EXPECT_EQ(states, (QList<State>{State::connecting, State::connected, State::denied, State::disconnected}));
    EXPECT_TRUE(console.contains(QStringLiteral("Auth status updated: denied")));
    EXPECT_FALSE(console.contains(QStringLiteral("Saved token")));
    // Neither the record nor the secret is written on a refusal.
    EXPECT_FALSE(savedPairing());
    EXPECT_FALSE(secrets.lookup(samsungTokenAccount(uuid)));
}

// A set that repeats its grant with ever new tokens, between time-outs of its prompt, cannot reopen the
// pairing its connection answered: taken once, written once. Only a new connection pairs again.
TEST_F(SamsungSmartControllerTest, RepeatedGrantsAndTimeOutsAreNotHeardAndWriteNothing)
{
    FakeSamsungSet set(TestCertificate::named(QStringLiteral("set-a")));
    ASSERT_TRUE(set.listen());
    auto controller = pairedWith(set);
    // pairingSaves counts persisted pairings on this controller; one from pairedWith.
    EXPECT_EQ(controller->pairingSaves(), 1);

    // Resetting the fsync log means any file written during the burst shows up below.
    clearFsyncedPaths();
    states.clear();
    testing::internal::CaptureStdout();
    // Three hundred timeOut and connect pairs, with tokens 90000000 to 90000299, all arriving
    // after the connection was already allowed.
    for (int i = 0; i < 300; ++i) {
        set.sendEvent(QStringLiteral("ms.channel.timeOut"));
        set.sendEvent(QStringLiteral("ms.channel.connect"), {{"token", QStringLiteral("%1").arg(90000000 + i)}});
    }
    // The client itself keeps the last token it was shown: then every event has been read.
    ASSERT_TRUE(waitFor([&] { return controller->client()->token() == QStringLiteral("90000299"); }));
    const QString console = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_EQ(fsyncedPaths(), QStringList()) << "no settings or secret file was written";
    EXPECT_EQ(controller->pairingSaves(), 1);
    // The secret is still the first grant, not any later token.
    EXPECT_EQ(secrets.lookup(samsungTokenAccount(uuid)), set.options.grantedToken);
    // No transition at all: the repeated grants do not move the state away from
    // connectedAndAuthorised and back.
    EXPECT_TRUE(states.isEmpty());
    EXPECT_FALSE(console.contains(QStringLiteral("Auth status updated")));

    // Connecting again with the stored token, allowed again: nothing changed, nothing is written.
    controller->disconnect();
    clearFsyncedPaths();
    auto again = makeController(toPort(set.port()));
    again->setConnectionInfo(QStringLiteral("127.0.0.1"), *secrets.lookup(samsungTokenAccount(uuid)));
    again->connect();
    ASSERT_TRUE(waitFor([&] { return again->connectionState() == State::connectedAndAuthorised; }));
    // A token the set accepts at connect time counts as no new pairing, so nothing is saved.
    EXPECT_EQ(again->pairingSaves(), 0);
    EXPECT_EQ(fsyncedPaths(), QStringList());

    // Connecting again without a token the set takes opens one pairing: its first answer is taken.
    set.options.pairing = FakeSamsungSet::Pairing::silent;
    set.options.grantedToken = QStringLiteral("61000000");
    again->connect();
    // Only connected, not authorised: the old token no longer satisfies the set.
    ASSERT_TRUE(waitFor([&] { return set.hasClient() && again->connectionState() == State::connected; }));
    // This first grant opens the pairing and is the only one saved; the fifty that follow
    // (62000000 to 62000049) reach the client but are not stored.
    set.sendEvent(QStringLiteral("ms.channel.connect"), {{"token", QStringLiteral("61000000")}});
    for (int i = 0; i < 50; ++i) {
        set.sendEvent(QStringLiteral("ms.channel.timeOut"));
        set.sendEvent(QStringLiteral("ms.channel.connect"), {{"token", QStringLiteral("%1").arg(62000000 + i)}});
    }
    ASSERT_TRUE(waitFor([&] { return again->client()->token() == QStringLiteral("62000049"); }));
    // Polls until the first grant is the stored secret.
    ASSERT_TRUE(waitFor([&] { return secrets.lookup(samsungTokenAccount(uuid)) == QStringLiteral("61000000"); }));
    EXPECT_EQ(again->pairingSaves(), 1);
    EXPECT_EQ(again->connectionState(), State::connectedAndAuthorised);
}

// A refused connection is an error at once, with its reason (the test's clock does not move).
TEST_F(SamsungSmartControllerTest, ARefusedConnectionIsAnErrorAtOnce)
{
    // A loopback port with nothing listening; 0 means none could be found.
    const quint16 refusing = refusingLoopbackPort();
    ASSERT_NE(refusing, 0);
    testing::internal::CaptureStdout();
    auto controller = makeController(toPort(refusing));
    controller->setConnectionInfo(QStringLiteral("127.0.0.1"), QString());
    controller->connect();
    // waitFor runs the real event loop while virtual time stands still, so the error comes from
    // the refused connect, not from the time-out.
    const bool failed = waitFor([&] { return controller->connectionState() == State::error; });
    const QString console = QString::fromStdString(testing::internal::GetCapturedStdout());
    ASSERT_TRUE(failed);
    // The socket's error text is logged after the controller's prefix.
    EXPECT_TRUE(console.contains(QStringLiteral("[SamsungSmartController] Error: Connection refused"))) << console.toStdString();
}

TEST_F(SamsungSmartControllerTest, TimeOuts)
{
    // A set that takes the connection and never opens the channel: 8 s, then error.
    SilentServer server;
    // This server accepts TCP but never answers, so the channel never opens.
    ASSERT_TRUE(server.listenLocally());
    auto controller = makeController(toPort(server.serverPort()));
    controller->setConnectionInfo(QStringLiteral("127.0.0.1"), QString());
    controller->connect();
    // Time is moved only once the server holds the socket, so the connect has certainly started.
    ASSERT_TRUE(waitFor([&] { return server.findChildren<QTcpSocket*>().size() == 1; }));
    // At 7900 ms the controller is still connecting; the extra 100 ms reaching 8000 ms turns it
    // into error.
    clock.advance(7900ms);
    EXPECT_EQ(controller->connectionState(), State::connecting);
    clock.advance(100ms);
    EXPECT_EQ(controller->connectionState(), State::error);
    // The client is dropped along with the failed attempt.
    EXPECT_EQ(controller->client(), nullptr);

    // A set whose prompt timed out reports no pairing: connected, not allowed.
    FakeSamsungSet set(TestCertificate::named(QStringLiteral("set-a")));
    ASSERT_TRUE(set.listen());
    // The fake reports that its prompt timed out.
    set.options.pairing = FakeSamsungSet::Pairing::timeOut;
    auto second = makeController(toPort(set.port()));
    second->setConnectionInfo(QStringLiteral("127.0.0.1"), QString());
    second->connect();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(waitFor([&] { return second->connectionState() == State::connected; }));
    // A real 100 ms wait lets the auth-status event be read and logged.
    QTest::qWait(100);
    const QString console = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_TRUE(console.contains(QStringLiteral("Auth status updated: none"))) << console.toStdString();
    // The 8 s connect time-out no longer applies once the state has reached connected.
    clock.advance(8s);
    EXPECT_EQ(second->connectionState(), State::connected);
    EXPECT_FALSE(savedPairing());
}

TEST_F(SamsungSmartControllerTest, ConnectingWithoutAUsableAddressFailsAtOnce)
{
    const std::vector<std::pair<std::optional<QString>, const char*>> cases{
        {std::nullopt, "no address"}, {QStringLiteral("tv.local"), "a host name"}, {QStringLiteral("127.0.0.2/x"), "a path"}};
    for (const auto& [address, what] : cases) {
        pins.clear();
        // Port 9 never matters here: every case fails before any socket is opened.
        auto controller = makeController(toPort(9));
        if (address)
            controller->setConnectionInfo(*address, QString());
        controller->connect();
        EXPECT_EQ(controller->connectionState(), State::error) << what;
        EXPECT_EQ(controller->client(), nullptr) << what;
        // Moving time past 8 s shows no pending timer from the failed attempt changes the state
        // afterwards.
        clock.advance(8s); // no time-out left behind
        EXPECT_EQ(controller->connectionState(), State::error) << what;
        // A host name or a path reaches the factory and is rejected while the URL is built; with
        // no address the factory is never called.
        EXPECT_EQ(pins.size(), address ? 1 : 0) << what;
    }
}

TEST_F(SamsungSmartControllerTest, KeysBeforeTheSetAllowsUsAreDroppedAndTheStateKept)
{
    // Without a client: a console line, nothing else.
    auto idle = makeController(toPort(9));
    testing::internal::CaptureStdout();
    idle->sendKey(Key::KEY_VOLUP);
    idle->sendKey(Key::KEY_BRIGHTNESSUP);
    const QString console = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_TRUE(console.contains(QStringLiteral("KEY_VOLUP")));
    // A key without a client changes neither the connection state nor the menu state.
    EXPECT_EQ(idle->connectionState(), State::needsSetup);
    EXPECT_EQ(idle->changeState(), Menu::none);

    FakeSamsungSet set(TestCertificate::named(QStringLiteral("set-a")));
    ASSERT_TRUE(set.listen());
    auto controller = makeController(toPort(set.port()));
    controller->setConnectionInfo(QStringLiteral("127.0.0.1"), QString());
    controller->connect();
    // A key sent while still connecting is dropped, not queued.
    controller->sendKey(Key::KEY_MUTE); // still connecting
    ASSERT_TRUE(waitFor([&] { return controller->connectionState() == State::connected; }));
    // Brightness and contrast keys here would otherwise start a menu walk; before authorisation
    // they do not.
    for (const Key key : {Key::KEY_VOLUP, Key::KEY_POWER, Key::KEY_BRIGHTNESSUP, Key::KEY_CONTRASTDOWN})
        controller->sendKey(key);
    EXPECT_EQ(controller->connectionState(), State::connected);
    EXPECT_EQ(controller->changeState(), Menu::none);

    set.acceptPrompt();
    ASSERT_TRUE(waitFor([&] { return controller->connectionState() == State::connectedAndAuthorised; }));
    ASSERT_TRUE(flush(set, *controller));
    // Nothing sent before authorisation is delivered afterwards.
    EXPECT_TRUE(set.keys.isEmpty()) << set.keys.join(QLatin1Char(' ')).toStdString();
}

TEST_F(SamsungSmartControllerTest, OnlyTokensOfLettersAndDigitsAreKept)
{
    // Up to 64 letters or digits are kept; 65 characters, punctuation, a space, a hash and
    // full-width digits are not.
    const std::vector<std::pair<QString, bool>> grants{
        {QStringLiteral("48151623"), true},
        {QStringLiteral("aZ09"), true},
        {QString(64, QLatin1Char('7')), true},
        {QString(65, QLatin1Char('7')), false},
        {QStringLiteral("1234&name=evil"), false},
        {QStringLiteral("12 34"), false},
        {QStringLiteral("12#34"), false},
        {QStringLiteral("１２"), false},
    };
    for (const auto& [token, kept] : grants) {
        // Each round starts without a stored secret or pairing record, so a kept earlier case
        // cannot satisfy this one's checks.
        secrets.remove(samsungTokenAccount(uuid));
        if (auto record = DisplayPreferencesStore::shared().preference(*display)) {
            record->samsungSmartConnectionInfo.reset();
            DisplayPreferencesStore::shared().save(*record);
        }
        FakeSamsungSet set(TestCertificate::named(QStringLiteral("set-a")));
        ASSERT_TRUE(set.listen());
        set.options.grantedToken = token;
        testing::internal::CaptureStdout();
        auto controller = pairedWith(set);
        const QString console = QString::fromStdString(testing::internal::GetCapturedStdout());
        // The set still allows the connection; only the saving depends on the token's form.
        EXPECT_EQ(controller->connectionState(), State::connectedAndAuthorised) << token.toStdString();
        EXPECT_EQ(bool(secrets.lookup(samsungTokenAccount(uuid))), kept) << token.toStdString();
        EXPECT_EQ(bool(savedPairing()), kept) << token.toStdString();
        EXPECT_EQ(console.contains(QStringLiteral("Saved token")), kept) << token.toStdString();
        EXPECT_EQ(controller->hasToken(), kept) << token.toStdString();

        // A stored token of the wrong form is never offered.
        pins.clear();
        auto again = makeController(toPort(set.port()));
        // hasToken reports whether setConnectionInfo accepted the given token's form.
        again->setConnectionInfo(QStringLiteral("127.0.0.1"), token);
        EXPECT_EQ(again->hasToken(), kept) << token.toStdString();
        // Disconnecting and dropping the fixture's controllers lets this round's fake set be
        // destroyed at the end of the loop body.
        controller->disconnect();
        controllers.clear();
    }
}

// The picture-menu walks, in virtual time: the main thread never waits, keys go out on timers.
class SamsungPictureMenuTest : public SamsungSmartControllerTest {
protected:
    void SetUp() override
    {
        SamsungSmartControllerTest::SetUp();
        ASSERT_TRUE(set.listen());
        controller = pairedWith(set);
        // Clearing the recorded sleeps after pairing means the check at the end of each test
        // covers only menu walks.
        clock.clearSleeps();
    }
    // Moves virtual time on and returns the keys the set received meanwhile.
    QStringList after(platform::Duration d)
    {
        // Keys are cleared first so the result holds only what arrived during this step.
        set.keys.clear();
        clock.advance(d);
        EXPECT_TRUE(flush(set, *controller));
        return set.keys;
    }
    // A zero step returns the keys sent by the call itself and by timers already due.
    QStringList now() { return after(0ms); }

    // Constructed before SetUp runs, so SetUp can start it listening and pair with it.
    FakeSamsungSet set{TestCertificate::named(QStringLiteral("set-a"))};
    std::shared_ptr<SamsungSmartController> controller;
};

// Key names exactly as the fake set records them.
const QString RETURN = QStringLiteral("KEY_RETURN");
const QString MENU = QStringLiteral("KEY_MENU");
const QString ENTER = QStringLiteral("KEY_ENTER");
const QString DOWN = QStringLiteral("KEY_DOWN");
const QString UP = QStringLiteral("KEY_UP");
const QString RIGHT = QStringLiteral("KEY_RIGHT");
const QString LEFT = QStringLiteral("KEY_LEFT");

TEST_F(SamsungPictureMenuTest, TwoBrightnessStepsOpenTheMenuStepTwiceAndCloseItTwoSecondsLater)
{
    controller->sendKey(Key::KEY_BRIGHTNESSUP);
    // The first press starts the walk at once: two RETURN keys now, state switching.
    EXPECT_EQ(controller->changeState(), Menu::switching);
    EXPECT_EQ(now(), (QStringList{RETURN, RETURN}));
    // Presses during the walk are ignored; none of them pauses the caller.
    controller->sendKey(Key::KEY_BRIGHTNESSDOWN);
    controller->sendKey(Key::KEY_CONTRASTUP);
    EXPECT_TRUE(now().isEmpty());

    // The open walk steps: MENU at 300 ms, ENTER 800 ms later, four DOWN 300 ms apart, ENTER after
    // 300, ENTER after 500, RIGHT after 300; in total 300+800+1200+300+500+300 = 3400 ms, which
    // later tests use as one step.
    EXPECT_TRUE(after(299ms).isEmpty());
    EXPECT_EQ(after(1ms), QStringList{MENU});
    EXPECT_EQ(after(800ms), QStringList{ENTER});
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(after(300ms), QStringList{DOWN}) << i;
    EXPECT_EQ(after(300ms), QStringList{ENTER});
    EXPECT_EQ(after(500ms), QStringList{ENTER});
    EXPECT_EQ(controller->changeState(), Menu::switching);
    // The first adjustment is the walk's last key; only then does the state become brightness.
    EXPECT_EQ(after(300ms), QStringList{RIGHT});
    EXPECT_EQ(controller->changeState(), Menu::brightness);

    EXPECT_TRUE(after(1s).isEmpty());
    controller->sendKey(Key::KEY_BRIGHTNESSUP);
    // Once the menu is open, a press sends its step at once.
    EXPECT_EQ(now(), QStringList{RIGHT});
    // The close waits for 2 s after the last step, not the first.
    EXPECT_TRUE(after(1999ms).isEmpty());
    EXPECT_EQ(controller->changeState(), Menu::brightness);
    EXPECT_TRUE(after(1ms).isEmpty());
    // When the 2 s close timer fires the state becomes switching while the close walk runs.
    EXPECT_EQ(controller->changeState(), Menu::switching);
    controller->sendKey(Key::KEY_BRIGHTNESSUP); // ignored while the menu closes
    // The close walk takes 300 + 1000 + 500 = 1800 ms: MENU, then two RETURN keys.
    EXPECT_EQ(after(300ms), QStringList{MENU});
    EXPECT_EQ(after(1000ms), QStringList{RETURN});
    EXPECT_EQ(after(500ms), QStringList{RETURN});
    EXPECT_EQ(controller->changeState(), Menu::none);
    // After closing, no timer is left to send more keys.
    EXPECT_TRUE(after(10s).isEmpty());
    EXPECT_TRUE(clock.sleeps().empty()) << "no walk paused the main thread";
    EXPECT_EQ(controller->connectionState(), State::connectedAndAuthorised);
}

TEST_F(SamsungPictureMenuTest, ASinglePressClosesTheMenuToo)
{
    controller->sendKey(Key::KEY_CONTRASTDOWN);
    // A contrast press opens the menu through the same walk as brightness.
    EXPECT_EQ(now(), (QStringList{RETURN, RETURN}));
    const QStringList opened = after(3400ms);
    EXPECT_EQ(opened, (QStringList{MENU, ENTER, DOWN, DOWN, DOWN, DOWN, ENTER, ENTER}));
    // Contrast is one row below: DOWN after 300 ms, then LEFT, the downward step, after 400 ms.
    EXPECT_EQ(after(300ms), QStringList{DOWN});
    EXPECT_EQ(after(400ms), QStringList{LEFT});
    EXPECT_EQ(controller->changeState(), Menu::contrast);
    // The 2 s close wait plus the 1800 ms close walk.
    EXPECT_EQ(after(2s + 1800ms), (QStringList{MENU, RETURN, RETURN}));
    EXPECT_EQ(controller->changeState(), Menu::none);
    EXPECT_TRUE(clock.sleeps().empty());
}

TEST_F(SamsungPictureMenuTest, MovingBetweenTheRowsRearmsTheClose)
{
    controller->sendKey(Key::KEY_BRIGHTNESSUP);
    after(3400ms);
    ASSERT_EQ(controller->changeState(), Menu::brightness);

    controller->sendKey(Key::KEY_CONTRASTDOWN);
    // Changing row from brightness sends DOWN at once, then the step 300 ms later.
    EXPECT_EQ(now(), QStringList{DOWN});
    EXPECT_EQ(controller->changeState(), Menu::switching);
    EXPECT_EQ(after(300ms), QStringList{LEFT});
    EXPECT_EQ(controller->changeState(), Menu::contrast);
    controller->sendKey(Key::KEY_CONTRASTUP);
    // On the same row a press sends its step at once, with no switching state.
    EXPECT_EQ(now(), QStringList{RIGHT});

    // Just before the close would fire, back to brightness: the close waits for the new step.
    EXPECT_TRUE(after(1900ms).isEmpty());
    controller->sendKey(Key::KEY_BRIGHTNESSDOWN);
    // Going back up sends UP at once and the step 400 ms later.
    EXPECT_EQ(now(), QStringList{UP});
    EXPECT_TRUE(after(399ms).isEmpty());
    EXPECT_EQ(controller->changeState(), Menu::switching);
    EXPECT_EQ(after(1ms), QStringList{LEFT});
    EXPECT_EQ(controller->changeState(), Menu::brightness);
    // The close timer counts 2 s from this LEFT, not from the earlier contrast step.
    EXPECT_TRUE(after(1999ms).isEmpty());
    EXPECT_EQ(after(1ms + 1800ms), (QStringList{MENU, RETURN, RETURN}));
    EXPECT_EQ(controller->changeState(), Menu::none);
}

TEST_F(SamsungPictureMenuTest, AControllerGoneMidWalkLeavesNothingBehind)
{
    controller->sendKey(Key::KEY_BRIGHTNESSUP);
    EXPECT_EQ(now(), (QStringList{RETURN, RETURN}));
    // Detaching from the display and clearing the fixture's list leaves the local pointer as the
    // last owner, so reset() below destroys the controller.
    display->setSamsungController(nullptr);
    controllers.clear();
    std::weak_ptr<SamsungSmartController> gone = controller;
    controller.reset();
    EXPECT_TRUE(gone.expired());
    clock.advance(10s); // the walk's timers find no controller
    // A real wait lets any write still queued on the socket reach the set before the check.
    QTest::qWait(50);
    // Only the two RETURN keys sent before the controller was destroyed arrived.
    EXPECT_EQ(set.keys, (QStringList{RETURN, RETURN}));
}

} // namespace
