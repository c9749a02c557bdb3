/*
 * Tests for the smart-TV remotes: the RemoteView pads for Samsung and LG, their status line, the
 * pop-out RemoteWindow and its lifetime, and RemoteButton's press and hover states. The fixture
 * gives each test its own display store and file-only secret store, plus two displays. It clears
 * their stored pairing secrets, so no test starts paired. There are two ways to play a set. Stub
 * clients let a test call the controller's delegate directly to drive state changes.
 * FakeSamsungSet and FakeLGSet servers on loopback, reached through real clients, show what goes
 * over the wire. Flush markers confirm that all earlier traffic arrived, and clock.advance drives
 * timed behaviour.
 */
#include "platform/GuiApplication.h"

#include "FakeLGSet.h"
#include "FakeSamsungSet.h"
#include "SymbolInk.h"
#include "TestSupport.h"

#include "core/Display.h"
#include "core/DisplayPreferences.h"
#include "panel/SmartSetViews.h"
#include "platform/Compositing.h"
#include "platform/SecretStore.h"
#include "smarttv/LGMessages.h"
#include "smarttv/LGWebOSClient.h"
#include "smarttv/RemoteViews.h"
#include "smarttv/RemoteWindow.h"
#include "smarttv/SamsungMessages.h"
#include "ui/Animation.h"
#include "ui/KeyboardFocus.h"

#include <QJsonDocument>
#include <QTest>

#include <functional>

using namespace std::chrono_literals;
using namespace smarttv;
using namespace testing_support;

namespace {

using SamsungState = SamsungSmartControlConnectionState;
using LGState = LGSmartControlConnectionState;
using SamsungSmartController = smarttv::SamsungSmartController;
using LGSmartController = smarttv::LGSmartController;

// A Samsung client that only records, for what needs no network; the test plays the set's part.
class StubSamsungClient : public SamsungRemoteClient {
public:
    // Set by the controller. Tests call its handlers to speak for the set.
    SamsungRemoteClientDelegate* delegate = nullptr;
    // Every key sent, in order.
    QStringList keys;
    void setDelegate(SamsungRemoteClientDelegate* d) override { delegate = d; }
    void connect() override {}
    void disconnect() override {}
    void sendKey(const QString& key) override { keys.append(key); }
    // Fixed non-empty values, so nothing the controller reads from the client is missing.
    std::optional<QString> token() const override { return QStringLiteral("48151623"); }
    QString peerCertificateSHA256() const override { return QStringLiteral("ab"); }
    bool certificateRejected() const override { return false; }
};

// The same for LG.
class StubLGClient : public LGSmartControlClient {
public:
    LGSmartControlClientDelegate* delegate = nullptr;
    void setDelegate(LGSmartControlClientDelegate* d) override { delegate = d; }
    void connect() override {}
    // Returning the id reports the request as sent.
    std::optional<QString> sendRequest(const LGSmartRequest&, const QString& id) override { return id; }
    void sendText(const QString&) override {}
    void sendButton(LGPointerButton) override {}
    void disconnect() override {}
    QString peerCertificateSHA256() const override { return QStringLiteral("ab"); }
    bool certificateRejected() const override { return false; }
};

// A display the preference store keeps no record of.
class DisplayWithoutRecord : public Display {
public:
    using Display::Display;
    // Without a UUID the preference store has no record, so remoteDisplayName falls back to the
    // display's own name.
    std::optional<QString> displayUUID() const override { return std::nullopt; }
};

// Per-test setup and teardown, factories that give controllers a stub or a real client, and waits
// that tie test steps to network traffic and report frames.
class RemoteViewsTest : public OwnStoreTest<DisplayStore> {
protected:
    void SetUp() override
    {
        OwnStoreTest::SetUp();
        // The shared secret store points at this test's store until TearDown sets it back to
        // nullptr.
        platform::SecretStore::setSharedForTesting(&secrets);
        installStore();
        samsungDisplay = std::make_shared<Display>(2, QStringLiteral("Samsung M8"), DisplayType::samsungSmart,
                                                   QStringLiteral("Intel"), 50, 50, 20);
        lgDisplay = std::make_shared<Display>(3, QStringLiteral("LG TV"), DisplayType::lgSmart, QStringLiteral("Intel"), 50, 50, 20);
        // Removes both displays' Samsung token and LG client key. Without this, a pairing kept by
        // an earlier test would skip the set's permission step. displayUUID() must be set for both
        // displays.
        for (const auto& display : {samsungDisplay, lgDisplay}) {
            secrets.remove(samsungTokenAccount(*display->displayUUID()));
            secrets.remove(lgClientKeyAccount(*display->displayUUID()));
        }
    }
    void TearDown() override
    {
        for (const auto& display : {samsungDisplay, lgDisplay}) {
            // Remotes are closed for both kinds before the displays go, so no window outlives its
            // display.
            closeRemote(*display, RemoteKind::samsung);
            closeRemote(*display, RemoteKind::lg);
        }
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (qobject_cast<RemoteWindow*>(top))
                top->close();
        }
        // Deletes closed windows now, while the displays and stores they use still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        samsungDisplay.reset();
        lgDisplay.reset();
        platform::SecretStore::setSharedForTesting(nullptr);
        OwnStoreTest::TearDown();
    }

    // Spins the event loop for up to 15 s and returns false on timeout.
    static bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 15000); }
    // Lets queued refreshes and deletions run.
    static void settle()
    {
        QCoreApplication::processEvents();
        // DeferredDelete events are sent explicitly here. The second processEvents call handles
        // whatever those deletions posted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    std::shared_ptr<SamsungSmartController> samsungWithStub(const DisplayPtr& display)
    {
        // The factory makes a new stub each time the controller creates a client and keeps the
        // latest one in samsungStub, so tests always reach the one in use.
        auto controller = std::make_shared<SamsungSmartController>(
            display.get(), [this](const QString&, const QString&, const std::optional<QString>&, const QString&) {
                samsungStub = std::make_shared<StubSamsungClient>();
                return samsungStub;
            });
        // Replaces any controller the display had before.
        display->setSamsungController(controller);
        return controller;
    }

    std::shared_ptr<LGSmartController> lgWithStub(const DisplayPtr& display)
    {
        // The LG counterpart of samsungWithStub, keeping the latest client in lgStub.
        auto controller = std::make_shared<LGSmartController>(
            display.get(), [this](const QUrl&, LGSmartControlClientDelegate*, const QString&) {
                lgStub = std::make_shared<StubLGClient>();
                return lgStub;
            });
        display->setLgController(controller);
        return controller;
    }

    // A controller paired with the fake set, which grants at once; the set's port stands in for 8002.
    std::shared_ptr<SamsungSmartController> samsungPairedWith(FakeSamsungSet& set)
    {
        set.options.pairing = FakeSamsungSet::Pairing::accept;
        const quint16 port = set.port();
        auto controller = std::make_shared<SamsungSmartController>(
            samsungDisplay.get(), [port](const QString& name, const QString& address, const std::optional<QString>& token,
                                         const QString& pin) -> std::shared_ptr<SamsungRemoteClient> {
                // Builds the real remote-control URL, then redirects it to the fake's port. A null
                // URL means no client is made.
                auto url = samsungRemoteControlURL(name, address, token);
                if (!url)
                    return nullptr;
                url->setPort(port);
                return std::make_shared<SamsungWebSocketClient>(*url, token, pin);
            });
        samsungDisplay->setSamsungController(controller);
        controller->setConnectionInfo(QStringLiteral("127.0.0.1"), QString());
        controller->connect();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that
        // return void.
        EXPECT_TRUE(waitFor([&] { return controller->connectionState() == SamsungState::connectedAndAuthorised; }));
        return controller;
    }

    // The same for LG: paired, with its pointer socket open; the set's port stands in for 3001.
    std::shared_ptr<LGSmartController> lgPairedWith(FakeLGSet& set)
    {
        set.options.pairing = FakeLGSet::Pairing::accept;
        const quint16 port = set.port();
        auto controller = std::make_shared<LGSmartController>(
            lgDisplay.get(), [port](const QUrl& url, LGSmartControlClientDelegate* delegate, const QString& pin) {
                QUrl local = url;
                local.setPort(port);
                return makeDefaultLGClient(local, delegate, pin);
            });
        lgDisplay->setLgController(controller);
        controller->setConnectionInfo(QStringLiteral("127.0.0.1"), QString());
        controller->connect();
        EXPECT_TRUE(waitFor([&] { return controller->connectionState() == LGState::connected; }));
        // The pointer client and the input-list request mark that the controller's setup after
        // pairing has reached the set.
        EXPECT_TRUE(waitFor([&] {
            return set.hasPointerClient() && !set.withURI(QStringLiteral("ssap://tv/getExternalInputList")).isEmpty();
        }));
        EXPECT_TRUE(waitFor([&] {
            // The cast yields null while the controller has no client or one of another type.
            auto* client = dynamic_cast<LGWebOSClient*>(controller->client());
            return client && client->isPointerSocketOpen();
        }));
        // The set's first volume report has been taken in, so it cannot undo a mute of the test's.
        EXPECT_TRUE(reportsApplied([&] { return lgDisplay->volume() == set.options.volume; }));
        return controller;
    }

    // The set's state reports are applied once per frame: lets frames pass until `done` holds.
    bool reportsApplied(const std::function<bool()>& done)
    {
        // Each poll advances the test clock by one report frame and then checks done.
        return waitFor([&] {
            clock.advance(LGSmartController::reportFrame);
            return done();
        });
    }

    // Everything the controller sent on the main socket before now has reached the set once this returns.
    static bool flush(FakeLGSet& set, LGSmartController& controller)
    {
        // Without a client there is no socket to flush.
        if (!controller.client())
            return false;
        const QString marker = newLGRequestId();
        // The marker is sent on the same socket after everything else. Once it is the last message
        // the set has received, every earlier message has arrived too.
        controller.client()->sendText(QJsonDocument(QJsonObject{{"type", "marker"}, {"id", marker}}).toJson(QJsonDocument::Compact));
        return waitFor([&] { return !set.received.isEmpty() && set.received.last().value("id").toString() == marker; });
    }

    static bool flush(FakeSamsungSet& set, SamsungSmartController& controller)
    {
        if (!controller.client())
            return false;
        // A marker key, sent after all others. It is removed again so that comparisons see only
        // the keys the test sent.
        controller.client()->sendKey(QStringLiteral("KEY_MARKER"));
        const bool ok = waitFor([&] { return !set.keys.isEmpty() && set.keys.last() == QStringLiteral("KEY_MARKER"); });
        if (ok)
            set.keys.removeLast();
        return ok;
    }

    // The status line as the view shows it and as the display's state gives it.
    static void expectStatus(const RemoteView& view, const Display& display, const RemoteStatus& expected, const char* step)
    {
        // The view's shown status and the one computed from the display must agree.
        EXPECT_EQ(view.shownStatus(), expected) << step;
        EXPECT_EQ(remoteStatus(display, view.kind()), expected) << step;
    }

    static void click(QAbstractButton* button)
    {
        // Presses at the button's centre, so the click lands on it whatever its shape.
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }

    ui::AnimationsOff animationsOff;
    // A file-only store, so tests never touch a system keychain.
    platform::SecretStore secrets{platform::SecretStore::Backend::fileOnly};
    DisplayPtr samsungDisplay;
    DisplayPtr lgDisplay;
    std::shared_ptr<StubSamsungClient> samsungStub;
    std::shared_ptr<StubLGClient> lgStub;
};

TEST_F(RemoteViewsTest, EachSamsungButtonSendsItsKeyToTheSet)
{
    FakeSamsungSet set(TestCertificate::named(QStringLiteral("set-a")));
    ASSERT_TRUE(set.listen());
    auto controller = samsungPairedWith(set);
    // Waits until the connection carries keys before any button is pressed.
    ASSERT_TRUE(flush(set, *controller));

    const struct {
        const char* button;
        const char* key;
    } cases[] = {
        {"Left", "KEY_LEFT"}, {"Up", "KEY_UP"},       {"OK", "KEY_ENTER"},  {"Down", "KEY_DOWN"},
        {"Right", "KEY_RIGHT"}, {"Back", "KEY_RETURN"}, {"Home", "KEY_HOME"}, {"Menu", "KEY_MENU"},
    };
    // Runs once embedded and once detached, since both layouts must send the same keys.
    for (const bool detached : {false, true}) {
        RemoteView view(16, samsungDisplay, RemoteKind::samsung, detached);
        view.show();
        // Every button the view has must appear in the table, so a new button cannot go untested.
        ASSERT_EQ(view.keyButtons().size(), qsizetype(std::size(cases))) << "every button is in the table";
        QStringList expected;
        for (const auto& c : cases) {
            RemoteButton* button = view.keyButton(QString::fromUtf8(c.button));
            ASSERT_TRUE(button) << c.button;
            // Unlike the LG pad, which shows each button's name as its tooltip.
            EXPECT_TRUE(button->toolTip().isEmpty()) << c.button << ": this remote shows no tooltips";
            click(button);
            expected.append(QString::fromUtf8(c.key));
        }
        // The key order must match the click order.
        ASSERT_TRUE(flush(set, *controller));
        EXPECT_EQ(set.keys, expected) << (detached ? "detached" : "embedded");
        // The second round starts from an empty log.
        set.keys.clear();
    }
}

// Tab goes over the arrow pad row by row, as it reads, not column by column; the rows below follow.
TEST_F(RemoteViewsTest, TabTakesTheArrowPadRowByRow)
{
    for (const RemoteKind kind : {RemoteKind::samsung, RemoteKind::lg}) {
        RemoteView view(16, kind == RemoteKind::samsung ? samsungDisplay : lgDisplay, kind, false);
        view.show();
        QCoreApplication::processEvents();
        QList<QWidget*> pad;
        // Up; Left, OK, Right; Down; Back. These are the pad's rows as they read.
        for (const char* name : {"Up", "Left", "OK", "Right", "Down", "Back"})
            pad.append(view.keyButton(QString::fromUtf8(name)));
        ASSERT_FALSE(pad.contains(nullptr));
        const QList<QWidget*> stops = ui::tabStops(&view);
        // Finds the pad's first button among the tab stops. The next five stops must then be the
        // rest of the pad, in the same order.
        const qsizetype first = stops.indexOf(pad.front());
        ASSERT_GE(first, 0);
        EXPECT_EQ(stops.mid(first, pad.size()), pad) << (kind == RemoteKind::samsung ? "Samsung" : "LG");
    }
}

TEST_F(RemoteViewsTest, EachLGButtonSendsItsKeyToTheSet)
{
    FakeLGSet set(TestCertificate::named(QStringLiteral("set-a")));
    ASSERT_TRUE(set.listen());
    auto controller = lgPairedWith(set);

    // Navigation and media keys go over the pointer socket; volume, power and mute are requests.
    const struct {
        const char* button;
        const char* pointerName; // or
        const char* uri;
    } cases[] = {
        {"Left", "LEFT", nullptr},
        {"Up", "UP", nullptr},
        {"OK", "ENTER", nullptr},
        {"Down", "DOWN", nullptr},
        {"Right", "RIGHT", nullptr},
        {"Back", "BACK", nullptr},
        {"Home", "HOME", nullptr},
        {"Menu", "MENU", nullptr},
        {"Info", "INFO", nullptr},
        {"Mute", nullptr, "ssap://audio/setMute"},
        {"Volume Down", nullptr, "ssap://audio/volumeDown"},
        {"Volume Up", nullptr, "ssap://audio/volumeUp"},
        {"Power", nullptr, "ssap://system/turnOff"},
        {"Rewind", "REWIND", nullptr},
        {"Play", "PLAY", nullptr},
        {"Pause", "PAUSE", nullptr},
        {"Fast Forward", "FASTFORWARD", nullptr},
    };
    // The four request URIs the buttons send. Other traffic on the main socket, such as setup
    // requests, is ignored when comparing.
    const QStringList requestURIs{QStringLiteral("ssap://audio/setMute"), QStringLiteral("ssap://audio/volumeDown"),
                                  QStringLiteral("ssap://audio/volumeUp"), QStringLiteral("ssap://system/turnOff")};
    const auto sentRequests = [&] {
        QStringList uris;
        for (const QJsonObject& message : set.received) {
            if (requestURIs.contains(message.value("uri").toString()))
                uris.append(message.value("uri").toString());
        }
        return uris;
    };

    for (const bool detached : {false, true}) {
        // Both logs are cleared so each round compares only its own clicks.
        set.received.clear();
        set.pointerReceived.clear();
        RemoteView view(16, lgDisplay, RemoteKind::lg, detached);
        view.show();
        ASSERT_EQ(view.keyButtons().size(), qsizetype(std::size(cases))) << "every button is in the table";
        QList<QByteArray> pointerExpected;
        QStringList requestsExpected;
        for (const auto& c : cases) {
            RemoteButton* button = view.keyButton(QString::fromUtf8(c.button));
            ASSERT_TRUE(button) << c.button;
            EXPECT_EQ(button->toolTip(), QString::fromUtf8(c.button));
            click(button);
            if (c.pointerName)
                pointerExpected.append(QByteArray("type:button\nname:") + c.pointerName + "\n\n");
            else
                requestsExpected.append(QString::fromUtf8(c.uri));
        }
        // flush covers only the main socket. The pointer socket is separate, so its messages are
        // awaited by count.
        ASSERT_TRUE(flush(set, *controller));
        ASSERT_TRUE(waitFor([&] { return set.pointerReceived.size() >= pointerExpected.size(); }));
        EXPECT_EQ(set.pointerReceived, pointerExpected) << (detached ? "detached" : "embedded");
        EXPECT_EQ(sentRequests(), requestsExpected) << (detached ? "detached" : "embedded");
        // Mute asked for the opposite of the set's state; the second remote unmutes again.
        const auto mute = set.withURI(QStringLiteral("ssap://audio/setMute"));
        ASSERT_EQ(mute.size(), 1);
        // In the embedded round the set is unmuted, so mute is true. That leaves it muted, so the
        // detached round sends false.
        EXPECT_EQ(mute[0].value("payload").toObject().value("mute"), QJsonValue(!detached));
    }
}

TEST_F(RemoteViewsTest, TheMuteButtonFollowsTheSetAndSendsTheOppositeState)
{
    FakeLGSet set(TestCertificate::named(QStringLiteral("set-a")));
    ASSERT_TRUE(set.listen());
    auto controller = lgPairedWith(set);
    RemoteView view(16, lgDisplay, RemoteKind::lg, false);
    view.show();
    RemoteButton* mute = view.keyButton(QStringLiteral("Mute"));
    ASSERT_TRUE(mute);
    // The unmuted symbol, before any report or click.
    EXPECT_EQ(mute->symbol(), QStringLiteral("speaker.wave.2"));

    click(mute);
    // The symbol flips as soon as the button is clicked, without waiting for the set.
    EXPECT_EQ(mute->symbol(), QStringLiteral("speaker.slash"));
    click(mute);
    EXPECT_EQ(mute->symbol(), QStringLiteral("speaker.wave.2"));
    ASSERT_TRUE(flush(set, *controller));
    const auto sent = set.withURI(QStringLiteral("ssap://audio/setMute"));
    ASSERT_EQ(sent.size(), 2);
    // The two clicks asked for mute and then unmute, in that order.
    EXPECT_EQ(sent[0].value("payload").toObject().value("mute"), QJsonValue(true));
    EXPECT_EQ(sent[1].value("payload").toObject().value("mute"), QJsonValue(false));

    // Muted with the set's own remote: the symbol follows what the set reports.
    set.send(QJsonObject{{"type", "response"}, {"id", "volume-report"}, {"payload", QJsonObject{{"muteStatus", true}}}});
    // The report only shows once a report frame has passed.
    ASSERT_TRUE(reportsApplied([&] { return mute->symbol() == QStringLiteral("speaker.slash"); }));
}

TEST_F(RemoteViewsTest, TheSamsungStatusLineFollowsTheConnection)
{
    // The view exists before any controller, so each later change must reach it.
    RemoteView view(16, samsungDisplay, RemoteKind::samsung, false);
    const QString name = QStringLiteral("Samsung M8");
    std::shared_ptr<SamsungSmartController> controller;
    const struct {
        const char* step;
        std::function<void()> act;
        const char* words;
        bool connected;
    } steps[] = {
        {"no controller", [] {}, "Not connected to ", false},
        {"needs setup", [&] { controller = samsungWithStub(samsungDisplay); }, "Not connected to ", false},
        {"connecting",
         [&] {
             controller->setConnectionInfo(QStringLiteral("127.0.0.1"), QString());
             controller->connect();
         },
         "Connecting to ", false},
        {"socket open, not yet allowed", [&] { samsungStub->delegate->handleConnected(samsungStub.get()); },
         "Waiting for permission on ", false},
        {"allowed", [&] { samsungStub->delegate->handleAuthStatusUpdate(samsungStub.get(), SamsungAuthStatus::allowed); },
         "Connected to ", true},
        {"socket closed", [&] { samsungStub->delegate->handleDisconnected(samsungStub.get()); }, "Not connected to ", false},
        {"connecting again", [&] { controller->connect(); }, "Connecting to ", false},
        {"refused", [&] { samsungStub->delegate->handleAuthStatusUpdate(samsungStub.get(), SamsungAuthStatus::denied); },
         "Not connected to ", false},
        {"failed", [&] { samsungStub->delegate->handleError(samsungStub.get(), QStringLiteral("broken pipe")); },
         "Not connected to ", false},
        {"disconnected by the user", [&] { controller->disconnect(); }, "Not connected to ", false},
        {"controller removed", [&] { samsungDisplay->setSamsungController(nullptr); }, "Not connected to ", false},
    };
    for (const auto& s : steps) {
        s.act();
        // Status refreshes are queued, so they run before the check.
        settle();
        expectStatus(view, *samsungDisplay, {QString::fromUtf8(s.words) + name, s.connected}, s.step);
    }
}

TEST_F(RemoteViewsTest, TheLGStatusLineFollowsTheConnection)
{
    // Detached this time, to show that the detached view follows the connection too.
    RemoteView view(16, lgDisplay, RemoteKind::lg, true);
    const QString name = QStringLiteral("LG TV");
    std::shared_ptr<LGSmartController> controller;
    const auto connect = [&] {
        controller->setConnectionInfo(QStringLiteral("127.0.0.1"), QString());
        controller->connect();
    };
    const struct {
        const char* step;
        std::function<void()> act;
        // The controller's state is checked too, so each status is compared in the intended state.
        LGState state;
        // The LG line has only two texts: even while connecting or awaiting a PIN it reads "Not
        // connected to".
        const char* words;
        bool connected;
    } steps[] = {
        {"needs setup", [&] { controller = lgWithStub(lgDisplay); }, LGState::needsSetup, "Not connected to ", false},
        {"connecting", connect, LGState::connecting, "Not connected to ", false},
        {"prompt on the set", [&] { lgStub->delegate->handlePairingPrompt(lgStub.get()); }, LGState::awaitingPermission,
         "Not connected to ", false},
        {"PIN on the set", [&] { lgStub->delegate->handlePINRequested(lgStub.get()); }, LGState::awaitingPIN,
         "Not connected to ", false},
        {"paired", [&] { lgStub->delegate->handleRegistered(lgStub.get(), QStringLiteral("granted-key")); },
         LGState::connected, "Connected to ", true},
        {"socket closed", [&] { lgStub->delegate->handleDisconnected(lgStub.get()); }, LGState::disconnected,
         "Not connected to ", false},
        {"refused",
         [&] {
             connect();
             lgStub->delegate->handleJSONResponse(lgStub.get(),
                                                  QStringLiteral(R"({"type":"error","error":"403 User rejected pairing"})"));
         },
         LGState::denied, "Not connected to ", false},
        {"timed out",
         [&] {
             connect();
             // Nine seconds of test clock with no answer ends the attempt in the error state.
             clock.advance(9s);
         },
         LGState::error, "Not connected to ", false},
    };
    for (const auto& s : steps) {
        s.act();
        settle();
        ASSERT_EQ(controller->connectionState(), s.state) << s.step;
        expectStatus(view, *lgDisplay, {QString::fromUtf8(s.words) + name, s.connected}, s.step);
    }
}

TEST_F(RemoteViewsTest, TheStatusTextsForEveryState)
{
    const QString name = QStringLiteral("Desk");
    const struct {
        std::optional<SamsungState> state;
        const char* text;
        bool connected;
    } samsung[] = {
        {std::nullopt, "Not connected to Desk", false},
        {SamsungState::needsSetup, "Not connected to Desk", false},
        {SamsungState::connecting, "Connecting to Desk", false},
        {SamsungState::connected, "Waiting for permission on Desk", false},
        {SamsungState::connectedAndAuthorised, "Connected to Desk", true},
        {SamsungState::denied, "Not connected to Desk", false},
        {SamsungState::error, "Not connected to Desk", false},
        {SamsungState::disconnected, "Not connected to Desk", false},
    };
    // Samsung distinguishes connecting and awaiting permission. Every other state without
    // authorisation reads "Not connected".
    for (const auto& c : samsung)
        EXPECT_EQ(samsungRemoteStatus(c.state, name), (RemoteStatus{QString::fromUtf8(c.text), c.connected})) << c.text;

    const struct {
        std::optional<LGState> state;
        bool connected;
    } lg[] = {
        {std::nullopt, false},          {LGState::needsSetup, false}, {LGState::connecting, false},
        {LGState::awaitingPermission, false}, {LGState::awaitingPIN, false}, {LGState::connected, true},
        {LGState::denied, false},       {LGState::error, false},      {LGState::disconnected, false},
    };
    for (const auto& c : lg) {
        const QString text = c.connected ? QStringLiteral("Connected to Desk") : QStringLiteral("Not connected to Desk");
        // Prints the state as a number, or -1 for no controller, to name a failing case.
        EXPECT_EQ(lgRemoteStatus(c.state, name), (RemoteStatus{text, c.connected})) << (c.state ? int(*c.state) : -1);
    }
}

// Without a compositor the detached remote's round corners would show black over the desktop: the window is
// masked to them and its backdrop fills the mask opaque. With a compositor it stays translucent, unmasked.
TEST_F(RemoteViewsTest, TheDetachedRemoteIsMaskedToItsRoundCornersWithoutACompositor)
{
    auto controller = samsungWithStub(samsungDisplay);
    for (const bool composited : {true, false}) {
        SCOPED_TRACE(composited ? "composited" : "no compositor");
        // Forces the compositing check to the case under test. nullopt at the end restores normal
        // detection.
        platform::compositing::setActiveForTesting(composited);
        RemoteWindow* window = popOutRemote(samsungDisplay, RemoteKind::samsung);
        ASSERT_TRUE(window);
        settle();
        // Converted to ARGB32 so that pixel alpha can be read.
        const QImage image = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QPoint centre = window->rect().center();
        if (composited) {
            EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "the corner is not drawn";
            EXPECT_TRUE(window->mask().isEmpty());
        } else {
            const QRegion mask = window->mask();
            EXPECT_FALSE(mask.contains(QPoint(0, 0)));
            EXPECT_FALSE(mask.contains(QPoint(window->width() - 1, window->height() - 1)));
            EXPECT_TRUE(mask.contains(centre));
            // Counts pixels with alpha below full inside the mask. A count of zero means the
            // backdrop covers every pixel the mask keeps.
            EXPECT_EQ(testing_support::translucentPixels(image, mask), 0)
                << "no see-through pixel inside the mask, which X would show black";
        }
        closeRemote(*samsungDisplay, RemoteKind::samsung);
        settle();
    }
    platform::compositing::setActiveForTesting(std::nullopt);
}

TEST_F(RemoteViewsTest, TheNameIsTheOneTheUserGaveTheDisplay)
{
    auto controller = samsungWithStub(samsungDisplay);
    // Sets the name the user gave the display in the store.
    editPreference(*samsungDisplay, [](DisplayPreference& p) { p.displayName = QStringLiteral("Living Room"); });
    RemoteView view(16, samsungDisplay, RemoteKind::samsung, false);
    EXPECT_EQ(view.shownStatus().text, QStringLiteral("Not connected to Living Room"));

    RemoteWindow* window = popOutRemote(samsungDisplay, RemoteKind::samsung);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Living Room Remote"));

    // Renamed while shown: the status lines follow, the open window keeps its title.
    editPreference(*samsungDisplay, [](DisplayPreference& p) { p.displayName = QStringLiteral("Den"); });
    settle();
    EXPECT_EQ(view.shownStatus().text, QStringLiteral("Not connected to Den"));
    EXPECT_EQ(window->remoteView()->shownStatus().text, QStringLiteral("Not connected to Den"));
    // A second pop-out returns the open window instead of making a new one.
    EXPECT_EQ(popOutRemote(samsungDisplay, RemoteKind::samsung), window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Living Room Remote"));

    // A display the store keeps no record of shows its own name.
    auto unrecorded = std::make_shared<DisplayWithoutRecord>(9, QStringLiteral("Frame TV"), DisplayType::samsungSmart,
                                                             QStringLiteral("Intel"), 50, 50, 20);
    // A controller made without a client factory. It is only needed so that the remote has a
    // controller to open for.
    auto other = std::make_shared<SamsungSmartController>(unrecorded.get());
    unrecorded->setSamsungController(other);
    EXPECT_EQ(remoteDisplayName(*unrecorded), QStringLiteral("Frame TV"));
    RemoteWindow* second = popOutRemote(unrecorded, RemoteKind::samsung);
    ASSERT_TRUE(second);
    // Each controller gets its own window.
    EXPECT_NE(second, window) << "one window per controller";
    EXPECT_EQ(second->windowTitle(), QStringLiteral("Frame TV Remote"));
    closeRemote(*unrecorded, RemoteKind::samsung);
    settle();
}

TEST_F(RemoteViewsTest, PopOutShowsOneWindowPerControllerUntilItIsClosed)
{
    const struct {
        RemoteKind kind;
        int width;
    } cases[] = {{RemoteKind::samsung, 250}, {RemoteKind::lg, 300}};
    for (const auto& c : cases) {
        const DisplayPtr display = c.kind == RemoteKind::samsung ? samsungDisplay : lgDisplay;
        if (c.kind == RemoteKind::samsung)
            samsungWithStub(display);
        else
            lgWithStub(display);
        RemoteView embedded(16, display, c.kind, false);
        embedded.show();
        // Embedded: no effect background and a 12-pixel radius. Detached: an effect background and
        // a 22-pixel radius.
        EXPECT_FALSE(embedded.hasEffectBackground());
        EXPECT_EQ(embedded.cornerRadius(), 12);
        EXPECT_NE(embedded.minimumWidth(), embedded.maximumWidth()) << "the embedded remote has no fixed width";
        ASSERT_EQ(embedded.windowButton()->toolTip(), QStringLiteral("Pop Out Remote"));
        EXPECT_FALSE(remoteWindow(*display, c.kind));

        click(embedded.windowButton());
        QPointer<RemoteWindow> first = remoteWindow(*display, c.kind);
        ASSERT_TRUE(first);
        EXPECT_TRUE(first->isVisible());
        EXPECT_EQ(first->kind(), c.kind);
        EXPECT_EQ(first->width(), c.width);
        RemoteView* detached = first->remoteView();
        EXPECT_TRUE(detached->isDetached());
        EXPECT_TRUE(detached->hasEffectBackground());
        EXPECT_EQ(detached->cornerRadius(), 22);
        EXPECT_EQ(detached->width(), c.width);
        EXPECT_EQ(detached->windowButton()->toolTip(), QStringLiteral("Close Remote"));

        // A second press brings the same window forward where the user left it.
        first->move(first->pos() + QPoint(40, 30));
        const QPoint moved = first->pos();
        click(embedded.windowButton());
        EXPECT_EQ(remoteWindow(*display, c.kind), first.data());
        EXPECT_EQ(first->pos(), moved);
        int shown = 0;
        // Counts visible RemoteWindows of any kind: the second press must not have added one.
        for (QWidget* top : QApplication::topLevelWidgets())
            shown += qobject_cast<RemoteWindow*>(top) && top->isVisible() ? 1 : 0;
        EXPECT_EQ(shown, 1);

        // Close Remote hides and forgets it; the next pop-out makes a new window.
        click(detached->windowButton());
        EXPECT_FALSE(remoteWindow(*display, c.kind));
        settle();
        // The QPointer turns null only once the window object has been deleted.
        EXPECT_FALSE(first) << "a closed window is let go";
        click(embedded.windowButton());
        QPointer<RemoteWindow> second = remoteWindow(*display, c.kind);
        ASSERT_TRUE(second);
        EXPECT_TRUE(second->isVisible());

        // So does the window's own close.
        EXPECT_TRUE(second->close() || !second->isVisible());
        EXPECT_FALSE(remoteWindow(*display, c.kind));
        settle();
        EXPECT_FALSE(second);
        // With the old window gone, a pop-out makes a new window.
        EXPECT_TRUE(popOutRemote(display, c.kind));
        closeRemote(*display, c.kind);
        EXPECT_FALSE(remoteWindow(*display, c.kind));
    }
}

TEST_F(RemoteViewsTest, TheWindowLivesWithItsController)
{
    auto first = samsungWithStub(samsungDisplay);
    QPointer<RemoteWindow> window = popOutRemote(samsungDisplay, RemoteKind::samsung);
    ASSERT_TRUE(window);

    // Reopening the setup gives the display a new controller, which starts without a window.
    auto second = samsungWithStub(samsungDisplay);
    settle();
    EXPECT_FALSE(window) << "the old controller's window went with it";
    EXPECT_FALSE(remoteWindow(*samsungDisplay, RemoteKind::samsung));
    RemoteWindow* fresh = popOutRemote(samsungDisplay, RemoteKind::samsung);
    ASSERT_TRUE(fresh);

    // Taking the controller away closes its window.
    QPointer<RemoteWindow> kept = fresh;
    // Removing the controller deletes the window it had.
    samsungDisplay->setSamsungController(nullptr);
    settle();
    EXPECT_FALSE(kept);

    // So does a display that goes.
    auto leaving = std::make_shared<Display>(7, QStringLiteral("Guest TV"), DisplayType::lgSmart, QStringLiteral("Intel"), 50, 50, 20);
    auto controller = std::make_shared<LGSmartController>(leaving.get());
    leaving->setLgController(controller);
    QPointer<RemoteWindow> guest = popOutRemote(leaving, RemoteKind::lg);
    ASSERT_TRUE(guest);
    // The test's last handle to the display goes, and the window goes with it.
    leaving.reset();
    settle();
    EXPECT_FALSE(guest);
}

TEST_F(RemoteViewsTest, WithoutAControllerNothingHappens)
{
    for (const RemoteKind kind : {RemoteKind::samsung, RemoteKind::lg}) {
        const DisplayPtr display = kind == RemoteKind::samsung ? samsungDisplay : lgDisplay;
        RemoteView view(16, display, kind, false);
        view.show();
        EXPECT_EQ(view.shownStatus().connected, false);
        // Clicking every button and the window button with no controller must do nothing and must
        // not fail.
        for (RemoteButton* button : view.keyButtons())
            click(button);
        click(view.windowButton());
        EXPECT_FALSE(popOutRemote(display, kind));
        EXPECT_FALSE(remoteWindow(*display, kind));
        closeRemote(*display, kind);
    }
    RemoteView lg(16, lgDisplay, RemoteKind::lg, false);
    // Without a controller the mute button shows the unmuted symbol.
    EXPECT_EQ(lg.keyButton(QStringLiteral("Mute"))->symbol(), QStringLiteral("speaker.wave.2"));
}

TEST_F(RemoteViewsTest, KeysGoToTheControllerWhateverItsState)
{
    // The controller decides what a key does while its set is not connected; the remote does not.
    class RecordingSamsung : public ::SamsungSmartController {
    public:
        QList<SamsungRemoteKey> keys;
        void setConnectionInfo(const QString&, const QString&) override {}
        void connect() override {}
        void sendKey(SamsungRemoteKey key) override { keys.append(key); }
    };
    class RecordingLG : public ::LGSmartController {
    public:
        QList<LGRemoteKey> keys;
        QList<bool> mutes;
        void setConnectionInfo(const QString&, const QString&) override {}
        void connect() override {}
        void setVolume(int) override {}
        void switchInput(int) override {}
        void sendKey(LGRemoteKey key) override { keys.append(key); }
        void setMute(bool mute) override { mutes.append(mute); }
        // Reporting "unmuted" means a click on Mute must ask for mute, which the check below
        // expects as true.
        bool isMuted() const override { return false; }
        std::optional<bool> supportsDirectVolume() const override { return std::nullopt; }
        bool isApplyingRemoteVolumeUpdate() const override { return false; }
    };
    auto samsung = std::make_shared<RecordingSamsung>();
    samsungDisplay->setSamsungController(samsung);
    auto lg = std::make_shared<RecordingLG>();
    lgDisplay->setLgController(lg);

    RemoteView samsungView(16, samsungDisplay, RemoteKind::samsung, false);
    samsungView.show();
    // Not connected, yet the key still reaches the controller.
    EXPECT_EQ(samsungView.shownStatus().text, QStringLiteral("Not connected to Samsung M8"));
    click(samsungView.keyButton(QStringLiteral("Home")));
    EXPECT_EQ(samsung->keys, QList<SamsungRemoteKey>{SamsungRemoteKey::KEY_HOME});

    RemoteView lgView(16, lgDisplay, RemoteKind::lg, true);
    lgView.show();
    EXPECT_EQ(lgView.shownStatus().text, QStringLiteral("Not connected to LG TV"));
    click(lgView.keyButton(QStringLiteral("Power")));
    click(lgView.keyButton(QStringLiteral("Mute")));
    EXPECT_EQ(lg->keys, QList<LGRemoteKey>{LGRemoteKey::power});
    // Power goes as a key. Mute goes through setMute instead, with the opposite of isMuted.
    EXPECT_EQ(lg->mutes, QList<bool>{true});
}

TEST_F(RemoteViewsTest, APressRunsAtOnceAndReleasesAfterAMoment)
{
    int runs = 0;
    RemoteButton button(QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("arrow.up"), [&] { ++runs; });
    button.show();
    EXPECT_EQ(button.outlineRect().size(), QSize(52, 40)) << "a 36 by 32 symbol frame inside the decoration";

    click(&button);
    // The action runs on the press itself, not on the release.
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(button.isPressed());
    // Pressed, the button draws at 92% of its size.
    EXPECT_DOUBLE_EQ(button.scale(), 0.92);
    clock.advance(100ms);
    click(&button);
    EXPECT_EQ(runs, 2) << "a quick second click runs too";
    EXPECT_TRUE(button.isPressed());
    // Twenty milliseconds after the second click the button is released. The next 100 ms let the
    // scale return to 1.0.
    clock.advance(20ms);
    EXPECT_FALSE(button.isPressed()) << "each click's own release";
    clock.advance(100ms);
    EXPECT_FALSE(button.isPressed());
    EXPECT_DOUBLE_EQ(button.scale(), 1.0);

    // Hovering enlarges the button to 1.03 and raises it by 0.03. Leaving resets both.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.isHovered());
    EXPECT_DOUBLE_EQ(button.scale(), 1.03);
    EXPECT_DOUBLE_EQ(button.lift(), 0.03);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.isHovered());
    EXPECT_DOUBLE_EQ(button.scale(), 1.0);
    EXPECT_DOUBLE_EQ(button.lift(), 0.0);
}

TEST_F(RemoteViewsTest, TheCardOpensTheRemotesOnceInstalled)
{
    // installSmartRemoteViews changes a shared registry of openers. It is saved here and restored
    // at the end so that later tests see the old openers.
    const SmartSetViewOpeners saved = smartSetViewOpeners();
    installSmartRemoteViews();
    const struct {
        std::function<QWidget*(const DisplayPtr&)> opener;
        DisplayPtr display;
        RemoteKind kind;
    } cases[] = {
        {smartSetViewOpeners().samsungRemote, samsungDisplay, RemoteKind::samsung},
        {smartSetViewOpeners().lgRemote, lgDisplay, RemoteKind::lg},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.opener);
        // The opener returns an unowned widget, so the test takes ownership to delete it.
        std::unique_ptr<QWidget> widget(c.opener(c.display));
        auto* view = qobject_cast<RemoteView*>(widget.get());
        ASSERT_TRUE(view);
        EXPECT_EQ(view->kind(), c.kind);
        // The card shows the embedded view, not a detached window.
        EXPECT_FALSE(view->isDetached());
    }
    smartSetViewOpeners() = saved;
}

} // namespace
