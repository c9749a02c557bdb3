/*
 * Tests the pairing buttons a display card shows for each smart-set make, together with the status
 * tables, the address check, and the way setup and remote presses reach the smart-TV views. The
 * fixture builds the real controllers but gives them quiet clients through QuietSets. A test can
 * then drive a controller's state by calling the delegate a client holds, and can count the
 * clients made to see whether a press reconnected. RecordingOpeners replaces the view openers with
 * recorders that keep only weak pointers, so tests can check which controllers the display still
 * owns. Display 2 carries the first make and display 3 the second throughout.
 */
#include "platform/GuiApplication.h"

#include "PanelTestSupport.h"
#include "QuietSmartClients.h"

#include "panel/DisplayControl.h"
#include "panel/SmartPairingButtons.h"
#include "panel/SmartSetViews.h"
#include "smarttv/SetupWindows.h"
#include "ui/Animation.h"
#include "ui/Scheme.h"

#include <QLabel>

using namespace testing_support;
using smarttv::LGSmartControlConnectionState;
using smarttv::SamsungSmartControlConnectionState;

namespace {

// Makes the real controllers with quiet clients, through the store's factories, and keeps every client made.
class QuietSets {
public:
    // Called once the store's hooks have been cleared for the test.
    void install()
    {
        // Both store hooks capture this, so any controller the store makes gets a factory bound to
        // this object; the destructor clears them before the object goes.
        DisplayStore::hooks().makeSamsungController = [this](Display& display) -> std::shared_ptr<SamsungSmartController> {
            return std::make_shared<smarttv::SamsungSmartController>(&display, samsungFactory());
        };
        DisplayStore::hooks().makeLGController = [this](Display& display) -> std::shared_ptr<LGSmartController> {
            return std::make_shared<smarttv::LGSmartController>(&display, lgFactory());
        };
    }
    ~QuietSets()
    {
        // Resetting the hooks to null leaves no factory in the store pointing at a destroyed
        // QuietSets.
        DisplayStore::hooks().makeSamsungController = nullptr;
        DisplayStore::hooks().makeLGController = nullptr;
    }
    // Each call of the returned factory ignores its arguments, makes a new quiet client and
    // records it. samsungClients.size() therefore counts connection attempts, and back() is always
    // the latest client.
    smarttv::SamsungClientFactory samsungFactory()
    {
        return [this](const QString&, const QString&, const std::optional<QString>&, const QString&) {
            auto client = std::make_shared<QuietSamsungClient>();
            samsungClients.push_back(client);
            return client;
        };
    }
    // Works the same way for the other make; the delegate argument passed to the factory is
    // ignored.
    smarttv::LGClientFactory lgFactory()
    {
        return [this](const QUrl&, smarttv::LGSmartControlClientDelegate*, const QString&) {
            auto client = std::make_shared<QuietLGClient>();
            lgClients.push_back(client);
            return client;
        };
    }
    // Shared ownership keeps each client alive after its controller lets it go, so tests can still
    // read its delegate and requests.
    std::vector<std::shared_ptr<QuietSamsungClient>> samsungClients;
    std::vector<std::shared_ptr<QuietLGClient>> lgClients;
};

// Records the windows and remotes the card asks the smart-TV views for, while it lives.
class RecordingOpeners {
public:
    RecordingOpeners()
    {
        // Each setup opener logs "<make> setup <display id>" and keeps a weak pointer to the
        // controller it was given.
        smartSetViewOpeners().samsungSetup = [this](const DisplayPtr& display, const std::shared_ptr<smarttv::SamsungSmartController>& c) {
            opened << QStringLiteral("samsung setup %1").arg(display->id());
            samsungControllers.push_back(c);
        };
        smartSetViewOpeners().lgSetup = [this](const DisplayPtr& display, const std::shared_ptr<smarttv::LGSmartController>& c) {
            opened << QStringLiteral("lg setup %1").arg(display->id());
            lgControllers.push_back(c);
        };
    }
    // Clearing all openers on destruction keeps the lambdas, which capture this, from outliving
    // the recorder.
    ~RecordingOpeners() { smartSetViewOpeners() = {}; }
    QStringList opened;
    // Weak: a window that kept its controller alive would be the smart-TV views' doing.
    std::vector<std::weak_ptr<smarttv::SamsungSmartController>> samsungControllers;
    std::vector<std::weak_ptr<smarttv::LGSmartController>> lgControllers;
};

class SmartPairingButtonTest : public PanelStoreTest {
protected:
    void SetUp() override
    {
        // install must run after the base SetUp, which clears the hooks, and before start().
        PanelStoreTest::SetUp();
        sets.install();
        ui::setAnimationsEnabled(false);
        start();
    }
    void TearDown() override
    {
        // Controllers left on displays 2 and 3 are dropped before the base TearDown, so the
        // displays release controllers whose clients came from this fixture's factories.
        for (uint32_t id : {2u, 3u}) {
            if (const DisplayPtr d = connected(id)) {
                d->setSamsungController(nullptr);
                d->setLgController(nullptr);
            }
        }
        ui::setAnimationsEnabled(true);
        PanelStoreTest::TearDown();
    }
    // Builds a real controller on display id with a quiet client factory and installs it on the
    // display. The address is set only when it is non-null, so QString() means no connection info,
    // while an empty but non-null string would still be set.
    std::shared_ptr<smarttv::SamsungSmartController> samsungOn(uint32_t id, const QString& address)
    {
        auto c = std::make_shared<smarttv::SamsungSmartController>(connected(id).get(), sets.samsungFactory());
        if (!address.isNull())
            c->setConnectionInfo(address, QString());
        connected(id)->setSamsungController(c);
        return c;
    }
    // Does the same for the other make.
    std::shared_ptr<smarttv::LGSmartController> lgOn(uint32_t id, const QString& address)
    {
        auto c = std::make_shared<smarttv::LGSmartController>(connected(id).get(), sets.lgFactory());
        if (!address.isNull())
            c->setConnectionInfo(address, QString());
        connected(id)->setLgController(c);
        return c;
    }
    QuietSets sets;
};

} // namespace

TEST(SmartPairingStatus, EachConnectionStateHasItsColourAndText)
{
    using C = SmartStatusColor;
    using S = SamsungSmartControlConnectionState;
    using L = LGSmartControlConnectionState;
    // Each row pairs a connection state, or none, with the expected colour, text and a flag. The
    // flag is true only for the fully connected state. For the first make a plain connection is
    // still gray "Click to connect", and only the authorised state turns green.
    const struct {
        std::optional<S> state;
        SmartButtonStatus status;
    } samsung[] = {
        {std::nullopt, {C::gray, "Unknown", false}},
        {S::needsSetup, {C::blue, "Setup Smart Monitor", false}},
        {S::connecting, {C::blue, "Connecting…", false}},
        {S::connected, {C::gray, "Click to connect", false}},
        {S::connectedAndAuthorised, {C::green, "Connected to Monitor", true}},
        {S::denied, {C::red, "Unable to connect", false}},
        {S::error, {C::red, "Unable to connect", false}},
        {S::disconnected, {C::red, "Unable to connect", false}},
    };
    // The row is identified by printing the state as an int, or -1 for no state.
    for (const auto& c : samsung)
        EXPECT_EQ(samsungButtonStatus(c.state), c.status) << (c.state ? int(*c.state) : -1);
    const struct {
        std::optional<L> state;
        SmartButtonStatus status;
    } lg[] = {
        {std::nullopt, {C::gray, "Unknown", false}},
        {L::needsSetup, {C::blue, "Setup Smart Monitor", false}},
        {L::connecting, {C::blue, "Connecting…", false}},
        {L::awaitingPermission, {C::blue, "Allow on LG Monitor", false}},
        {L::awaitingPIN, {C::blue, "Enter PIN", false}},
        {L::connected, {C::green, "Connected to Monitor", true}},
        {L::denied, {C::red, "Permission denied", false}},
        {L::error, {C::red, "Unable to connect", false}},
        {L::disconnected, {C::red, "Unable to connect", false}},
    };
    for (const auto& c : lg)
        EXPECT_EQ(lgButtonStatus(c.state), c.status) << (c.state ? int(*c.state) : -1);

    // The four colours stay apart from each other and from the card in both schemes.
    for (const ui::ColorScheme scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        // Four distinct RGB values in the set means no two status colours coincide within a
        // scheme.
        QSet<QRgb> seen;
        for (const C color : {C::blue, C::gray, C::green, C::red}) {
            seen.insert(smartStatusColor(color, scheme).rgb());
            // Every status colour needs a contrast ratio of at least 2.0 against the card
            // background.
            EXPECT_GE(ui::contrastRatio(smartStatusColor(color, scheme), ui::palette(scheme).cardBackground), 2.0)
                << int(color) << " " << int(scheme);
        }
        EXPECT_EQ(seen.size(), 4);
    }
}

TEST(SmartPairingStatus, OnlyAnIPv4LiteralMakesASetAddress)
{
    // Each row gives the URL each make should build, empty where smartSetURL returns none.
    // isIPv4Literal must accept exactly the rows that have a URL. The cases reject an octet of
    // 256, the wrong number of parts, leading zeros, whitespace, a port, a path, query or
    // fragment, user info, IPv6, a host name, a non-ASCII digit and the empty string.
    const struct {
        QString address;
        QString samsung; // empty: no address
        QString lg;
    } cases[] = {
        {"127.0.0.1", "wss://127.0.0.1:8002/api/v2/channels/samsung.remote.control", "wss://127.0.0.1:3001"},
        {"127.255.0.9", "wss://127.255.0.9:8002/api/v2/channels/samsung.remote.control", "wss://127.255.0.9:3001"},
        {"127.0.0.256", "", ""},
        {"127.0.0", "", ""},
        {"127.0.0.1.5", "", ""},
        {"127.000.0.1", "", ""},
        {" 127.0.0.1", "", ""},
        {"127.0.0.1\n", "", ""},
        {"127.0.0.1:80", "", ""},
        {"127.0.0.1/evil?x=1", "", ""},
        {"127.0.0.1#x", "", ""},
        {"user@127.0.0.1", "", ""},
        {"::1", "", ""},
        {"[::1]", "", ""},
        {"localhost", "", ""},
        {"127.0.0.١", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const auto samsung = smartSetURL(SmartMake::samsung, c.address);
        const auto lg = smartSetURL(SmartMake::lg, c.address);
        // A missing URL compares as an empty QString, matching the table's empty cells.
        EXPECT_EQ(samsung ? samsung->toString() : QString(), c.samsung) << qPrintable(c.address);
        EXPECT_EQ(lg ? lg->toString() : QString(), c.lg) << qPrintable(c.address);
        EXPECT_EQ(isIPv4Literal(c.address), !c.samsung.isEmpty()) << qPrintable(c.address);
    }
}

TEST_F(SmartPairingButtonTest, TheStatusVariantNeedsAControllerWithAnIPv4Address)
{
    SmartPairingButton button(SmartMake::samsung, connected(2));
    // With no controller on the display, the button starts in its setup variant.
    EXPECT_EQ(button.variant(), SmartPairingButton::Variant::setup) << "no controller";
    EXPECT_EQ(button.text(), QStringLiteral("Setup Smart Monitor"));
    // A null address leaves the new controller without connection info.
    const auto controller = samsungOn(2, QString());
    button.refresh();
    EXPECT_EQ(button.variant(), SmartPairingButton::Variant::setup) << "no address";
    // An address with a path fails the IPv4 check, so the variant stays setup.
    controller->setConnectionInfo(QStringLiteral("127.0.0.1/x"), QString());
    button.refresh();
    EXPECT_EQ(button.variant(), SmartPairingButton::Variant::setup) << "not an address";
    controller->setConnectionInfo(QStringLiteral("127.0.0.1"), QString());
    button.refresh();
    EXPECT_EQ(button.variant(), SmartPairingButton::Variant::status);
    EXPECT_EQ(button.text(), QStringLiteral("Setup Smart Monitor")) << "paired, never connected";

    // It follows the controller's announcements by itself.
    controller->connect();
    // processEvents lets the button pick up the controller's change without a refresh call.
    QCoreApplication::processEvents();
    EXPECT_EQ(button.text(), QStringLiteral("Connecting…"));
    // The test plays the set's side by calling the delegate held by the latest quiet client with
    // an allowed status.
    sets.samsungClients.back()->delegate->handleAuthStatusUpdate(sets.samsungClients.back().get(), smarttv::SamsungAuthStatus::allowed);
    // A second change within a frame of the first is announced when that frame ends.
    clock.advance(std::chrono::milliseconds(16));
    QCoreApplication::processEvents();
    EXPECT_EQ(button.status(), (SmartButtonStatus{SmartStatusColor::green, "Connected to Monitor", true}));
    EXPECT_EQ(button.text(), QStringLiteral("Connected to Monitor"));
    // With its connected title, the status button must be at least about as wide as the other
    // make's setup button, within 40 pixels.
    EXPECT_GT(button.sizeHint().width(), SmartPairingButton(SmartMake::lg, connected(3)).sizeHint().width() - 40);

    // With animations on, a change of state of a button on screen starts from the old colour and settles
    // on the new one.
    ui::setAnimationsEnabled(true);
    button.show();
    // A disconnect comes through the delegate; refresh then turns the status red.
    sets.samsungClients.back()->delegate->handleDisconnected(sets.samsungClients.back().get());
    button.refresh();
    EXPECT_EQ(button.status().color, SmartStatusColor::red);
    // The blend starts at 0.0, the old colour, and the wait allows up to 5 seconds of real time
    // for it to reach 1.0.
    EXPECT_EQ(button.statusBlend(), 0.0);
    EXPECT_TRUE(QTest::qWaitFor([&button] { return button.statusBlend() == 1.0; }, 5000));
    ui::setAnimationsEnabled(false);

    // A controller that is not one of the smart-TV classes tells nothing: setup.
    const auto journal = std::make_shared<QStringList>();
    // Installing a different controller object makes the display announce a change, which the
    // button follows once events are processed.
    connected(2)->setSamsungController(std::make_shared<FakeSamsung>(journal, QStringLiteral("fake")));
    QCoreApplication::processEvents();
    EXPECT_EQ(button.variant(), SmartPairingButton::Variant::setup);
}

TEST_F(SmartPairingButtonTest, APressReconnectsOnlyWhenNobodyIsWaiting)
{
    using S = SamsungSmartControlConnectionState;
    // A press counts as a reconnect when one more client has been made. The table expects that in
    // every state where nothing is in progress, and no reconnect while connecting, while waiting
    // on the set, or when fully connected.
    const struct {
        S state;
        bool reconnects;
    } samsung[] = {
        {S::needsSetup, true}, {S::connecting, false}, {S::connected, true}, {S::connectedAndAuthorised, false},
        {S::denied, true},     {S::error, true},       {S::disconnected, true},
    };
    for (const auto& c : samsung) {
        // Each round installs a fresh controller with an address, replacing the previous round's
        // controller on display 2.
        const auto controller = samsungOn(2, QStringLiteral("127.0.0.1"));
        // needsSetup is where a controller with an address starts, as the assert confirms; other
        // states are reached by connecting and then answering as the set.
        if (c.state != S::needsSetup) {
            controller->connect();
            answerAsSamsungSet(*sets.samsungClients.back(), c.state);
        }
        ASSERT_EQ(controller->connectionState(), c.state);
        SmartPairingButton button(SmartMake::samsung, connected(2));
        ASSERT_EQ(button.variant(), SmartPairingButton::Variant::status);
        // The client count before the press; any increase comes from the press alone.
        const size_t before = sets.samsungClients.size();
        button.click();
        EXPECT_EQ(sets.samsungClients.size(), before + (c.reconnects ? 1 : 0)) << int(c.state);
        EXPECT_EQ(connected(2)->samsungController(), controller) << "a press never replaces the controller";
    }

    using L = LGSmartControlConnectionState;
    const struct {
        L state;
        bool reconnects;
    } lg[] = {
        {L::needsSetup, true}, {L::connecting, false}, {L::awaitingPermission, false}, {L::awaitingPIN, false},
        {L::connected, false}, {L::denied, true},      {L::error, true},               {L::disconnected, true},
    };
    for (const auto& c : lg) {
        // The same check for the other make on display 3, which adds the two waiting states to the
        // states left alone.
        const auto controller = lgOn(3, QStringLiteral("127.0.0.1"));
        if (c.state != L::needsSetup) {
            controller->connect();
            answerAsLGSet(*sets.lgClients.back(), c.state);
        }
        ASSERT_EQ(controller->connectionState(), c.state);
        SmartPairingButton button(SmartMake::lg, connected(3));
        const size_t before = sets.lgClients.size();
        button.click();
        EXPECT_EQ(sets.lgClients.size(), before + (c.reconnects ? 1 : 0)) << int(c.state);
    }
}

TEST_F(SmartPairingButtonTest, SetupOpensThePairingWindowWithANewControllerThatReplacesTheOld)
{
    RecordingOpeners openers;
    RecordedSignals signalsSent;
    // An old controller, connecting to an earlier address.
    const auto first = samsungOn(2, QStringLiteral("127.0.0.7"));
    first->connect();
    auto* firstClient = sets.samsungClients.back().get();
    // While connecting, the first controller is its client's delegate; the link is checked again
    // after the setup presses.
    ASSERT_EQ(firstClient->delegate, first.get());
    std::weak_ptr<smarttv::SamsungSmartController> old = first;

    SmartPairingButton samsung(SmartMake::samsung, connected(2));
    // Two presses in a row must each open the window and send the signal, so both lists hold two
    // entries.
    samsung.openSetupWindow();
    samsung.openSetupWindow();
    EXPECT_EQ(openers.opened, (QStringList{"samsung setup 2", "samsung setup 2"}));
    EXPECT_EQ(signalsSent.sent, (QStringList{"open_samsung_smart_setup", "open_samsung_smart_setup"}));
    // The old controller was disconnected before it went: its client no longer reports to it.
    EXPECT_EQ(first->connectionState(), SamsungSmartControlConnectionState::needsSetup);
    EXPECT_EQ(firstClient->delegate, nullptr);
    int announcements = 0;
    QObject counting; // ends the connection with the count it writes to
    // counting is the context object, so the connection ends when it goes out of scope, before
    // announcements does.
    QObject::connect(connected(2).get(), &Display::willChange, &counting, [&announcements] { ++announcements; });
    // Setting the address on the replaced controller must not reach the display's willChange.
    first->setConnectionInfo(QStringLiteral("127.0.0.7"), QString());
    EXPECT_EQ(announcements, 0);
    EXPECT_EQ(first.use_count(), 1) << "only the test keeps it";
    // Each press made a new controller; the display keeps only the newer, which has no address yet.
    ASSERT_EQ(openers.samsungControllers.size(), 2u);
    // The first new controller died when the second replaced it, because the recorder held only a
    // weak pointer.
    EXPECT_TRUE(openers.samsungControllers[0].expired());
    EXPECT_EQ(connected(2)->samsungController(), openers.samsungControllers[1].lock());
    EXPECT_EQ(samsung.variant(), SmartPairingButton::Variant::setup);

    // The same for LG; a press on the setup variant opens the window.
    SmartPairingButton lg(SmartMake::lg, connected(3));
    // The display has no controller for this make, so the button is in its setup variant and a
    // click opens setup.
    lg.click();
    EXPECT_EQ(openers.opened.last(), QStringLiteral("lg setup 3"));
    EXPECT_EQ(signalsSent.sent.last(), QStringLiteral("open_lg_smart_setup"));
    ASSERT_EQ(openers.lgControllers.size(), 1u);
    EXPECT_EQ(connected(3)->lgController(), openers.lgControllers[0].lock());

    // Without the smart-TV views nothing opens, and the controller is still made.
    smartSetViewOpeners() = {};
    // The click still makes and installs a new controller, so the one the recorder saw expires
    // while opened stays at three entries.
    lg.click();
    EXPECT_EQ(openers.opened.size(), 3u);
    EXPECT_TRUE(openers.lgControllers[0].expired());
}

TEST_F(SmartPairingButtonTest, TheCardShowsThePairingButtonsAndTheirPressesReachTheViews)
{
    RecordingOpeners openers;
    // Choosing this control mode makes the card show this make's pairing button and not the other
    // make's.
    editPreference(2, [](DisplayPreference& p) { p.preferredControlMode = DisplayType::samsungSmart; });
    DisplayControl card(connected(2), 0, *store);
    card.show();
    QCoreApplication::processEvents();
    SmartPairingButton* pairing = card.pairingButton(DisplayControlButtonType::samsungSmartControl);
    ASSERT_TRUE(pairing);
    EXPECT_TRUE(pairing->isVisible());
    EXPECT_FALSE(card.pairingButton(DisplayControlButtonType::lgSmartControl));
    // No controller yet, so the press opens setup and the recorder gets the controller that setup
    // made.
    pairing->click();
    EXPECT_EQ(openers.opened, QStringList{"samsung setup 2"});

    // Paired and allowed: the same button shows the state; the card adds the Samsung buttons.
    const auto controller = openers.samsungControllers[0].lock();
    // lock() succeeds because the display still owns the controller that setup installed.
    controller->setConnectionInfo(QStringLiteral("127.0.0.1"), QString());
    controller->connect();
    sets.samsungClients.back()->delegate->handleAuthStatusUpdate(sets.samsungClients.back().get(), smarttv::SamsungAuthStatus::allowed);
    QCoreApplication::processEvents();
    // The card keeps the same button object when its variant changes from setup to status.
    EXPECT_EQ(card.pairingButton(DisplayControlButtonType::samsungSmartControl), pairing);
    EXPECT_EQ(pairing->text(), QStringLiteral("Connected to Monitor"));
    EXPECT_TRUE(card.button(DisplayControlButtonType::samsungRemote));

    // Another mode: the button goes.
    editPreference(2, [](DisplayPreference& p) { p.preferredControlMode = DisplayType::external; });
    QCoreApplication::processEvents();
    EXPECT_FALSE(card.pairingButton(DisplayControlButtonType::samsungSmartControl));
}

namespace {

// A fake controller that always reports connected and authorised, which the card takes as enough
// to offer the remote button.
class AuthorisedSamsung : public FakeSamsung {
public:
    using FakeSamsung::FakeSamsung;
    bool isConnectedAndAuthorised() const override { return true; }
};

} // namespace

TEST_F(SmartPairingButtonTest, RemoteOpensAPopoverOfTheViewsRemoteAndOnlyWhenThereIsOne)
{
    editPreference(2, [](DisplayPreference& p) { p.preferredControlMode = DisplayType::samsungSmart; });
    // The fake gets an empty journal, and the test never reads it.
    connected(2)->setSamsungController(std::make_shared<AuthorisedSamsung>(std::make_shared<QStringList>(), "s"));
    DisplayControl card(connected(2), 0, *store);
    card.show();
    QCoreApplication::processEvents();
    CardButton* remote = card.button(DisplayControlButtonType::samsungRemote);
    ASSERT_TRUE(remote);

    remote->click();
    EXPECT_FALSE(card.isRemotePopoverPresented(DisplayControlButtonType::samsungRemote)) << "no remote installed";

    QStringList asked;
    // The opener records the display id it was asked for and returns a named label that the test
    // then finds in the popover.
    smartSetViewOpeners().samsungRemote = [&asked](const DisplayPtr& display) -> QWidget* {
        asked << QString::number(display->id());
        auto* label = new QLabel(QStringLiteral("remote"));
        label->setObjectName(QStringLiteral("FakeRemote"));
        return label;
    };
    remote->click();
    ASSERT_TRUE(card.isRemotePopoverPresented(DisplayControlButtonType::samsungRemote));
    EXPECT_TRUE(card.remotePopover()->findChild<QLabel*>(QStringLiteral("FakeRemote")));
    EXPECT_EQ(asked, QStringList{"2"});
    // The popover is closed through the card, and events are processed before the check.
    card.setRemotePopoverPresented(DisplayControlButtonType::samsungRemote, false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(card.isRemotePopoverPresented(DisplayControlButtonType::samsungRemote));
    remote->click();
    EXPECT_TRUE(card.isRemotePopoverPresented(DisplayControlButtonType::samsungRemote)) << "opened anew";
    // Reopening called the opener a second time, so each opening builds a fresh widget.
    EXPECT_EQ(asked.size(), 2);

    // The controller goes: the Remote button goes and its popover closes with it.
    connected(2)->setSamsungController(nullptr);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(card.button(DisplayControlButtonType::samsungRemote));
    EXPECT_FALSE(card.isRemotePopoverPresented(DisplayControlButtonType::samsungRemote));
    // The opener captures the local asked list, so it is cleared before that list goes.
    smartSetViewOpeners() = {};
}

TEST_F(SmartPairingButtonTest, TheLGInputMenuListsTheSetsInputsAsTheyCame)
{
    editPreference(3, [](DisplayPreference& p) { p.preferredControlMode = DisplayType::lgSmart; });
    DisplayControl card(connected(3), 0, *store);
    card.show();
    QCoreApplication::processEvents();
    // Before there is any controller, the menu holds only the refresh row.
    EXPECT_EQ(describeMenu(card.menuFor(DisplayControlButtonType::lgInputSources)), QStringList{"Refresh Input Sources"})
        << "no controller";

    const auto controller = lgOn(3, QStringLiteral("127.0.0.1"));
    controller->connect();
    auto* client = sets.lgClients.back().get();
    // Registration is answered through the delegate, then the requests sent so far are cleared, so
    // only the menu's requests are compared below.
    client->delegate->handleRegistered(client, QStringLiteral("key"));
    client->requests.clear();
    EXPECT_EQ(describeMenu(card.menuFor(DisplayControlButtonType::lgInputSources)), QStringList{"Refresh Input Sources"})
        << "the set has not answered yet";

    // One connected and one disconnected input; the first label carries '&' and markup to show
    // that titles stay literal.
    QJsonArray devices{QJsonObject{{"id", "HDMI_1"}, {"label", "Console & <b>PC</b>"}, {"connected", true}},
                       QJsonObject{{"id", "HDMI_2"}, {"label", "HDMI 2"}, {"connected", false}}};
    // applyResponse feeds in a reply as if from the set, carrying the device list.
    controller->applyResponse(smarttv::LGReply{QStringLiteral("response"), QStringLiteral("1"), std::nullopt,
                                               QJsonObject{{"devices", devices}}});
    const CardMenu menu = card.menuFor(DisplayControlButtonType::lgInputSources);
    // Rows keep the reply's order, a disconnected input gets a suffix, and a separator comes
    // before the refresh row.
    EXPECT_EQ(describeMenu(menu), (QStringList{"Console & <b>PC</b>", "HDMI 2 (Disconnected)", "---", "Refresh Input Sources"}));
    // Index 1 is the second input and index 3 the refresh row, past the separator at index 2. They
    // send a switch request and then a list request, and the switch also records HDMI_2 as the
    // selected input.
    menu[1].action();
    menu[3].action();
    EXPECT_EQ(controller->selectedInputSourceId(), QStringLiteral("HDMI_2"));
    EXPECT_EQ(client->requests, (QStringList{"ssap://tv/switchInput", "ssap://tv/getExternalInputList"}));

    // The menu shows the title as plain text: the "&" is no shortcut mark.
    QMenu rendered;
    renderCardMenu(&rendered, menu);
    // Only when rendered into a QMenu is the '&' doubled, so Qt shows it rather than reading a
    // shortcut.
    EXPECT_EQ(rendered.actions()[0]->text(), QStringLiteral("Console && <b>PC</b>"));
    connected(3)->setLgController(nullptr);
}

TEST_F(SmartPairingButtonTest, ASecondSetupClosesTheFirstWindowAndReleasesItsController)
{
    // Installs the real setup windows in place of the recorders; the test clears the openers at
    // its end.
    smarttv::installSmartSetupWindows();
    SmartPairingButton button(SmartMake::samsung, connected(2));
    button.click();
    QPointer<smarttv::SetupWindow> first = smarttv::setupWindowFor(2);
    ASSERT_TRUE(first);
    std::weak_ptr<SamsungSmartController> firstController = connected(2)->samsungController();
    button.click();
    // Flushes deferred deletions, so a window scheduled for deletion is really gone before the
    // QPointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first) << "the first window went with its controller";
    ASSERT_TRUE(smarttv::setupWindowFor(2));
    EXPECT_TRUE(smarttv::setupWindowFor(2)->isVisible());
    EXPECT_TRUE(firstController.expired());
    // The controller from the second press starts out needing setup.
    EXPECT_EQ(dynamic_cast<smarttv::SamsungSmartController*>(connected(2)->samsungController().get())->connectionState(),
              SamsungSmartControlConnectionState::needsSetup);
    delete smarttv::setupWindowFor(2);
    smartSetViewOpeners() = {};
}
