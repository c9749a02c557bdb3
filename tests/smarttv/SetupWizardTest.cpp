/*
 * Exercises the smart-display setup wizards from pure functions up to live windows. It covers the
 * address check and the timed invalid-address message, and the tables that map each connection
 * state to a step, progress, header tile and banner. It checks that the wizard tints read on their
 * tiles, then drives real wizards against fake sets listening on loopback. Fixture tests open a
 * wizard as the card does: a fresh controller is set on the display, then the registered opener
 * runs. They then type and click through it with QTest, polling the controller's state with
 * waitFor. Each test gets a scoped PortMap for port redirection and a file-only SecretStore
 * installed in SetUp, and steps timers with the inherited virtual clock.
 */
#include "platform/GuiApplication.h"

#include "FakeLGSet.h"
#include "FakeSSDPResponder.h"
#include "FakeSamsungSet.h"
#include "QuietSmartClients.h"
#include "SymbolInk.h"
#include "TestSupport.h"

#include "core/Display.h"
#include "core/DisplayPreferences.h"
#include "panel/SmartPairingButtons.h"
#include "panel/SmartSetViews.h"
#include "platform/SecretStore.h"
#include "smarttv/LGSetupView.h"
#include "smarttv/LGSmartController.h"
#include "smarttv/LGSmartDiscovery.h"
#include "smarttv/SamsungSetupView.h"
#include "smarttv/SamsungSmartController.h"
#include "smarttv/SetupWindows.h"
#include "smarttv/SetupWizardBlocks.h"
#include "ui/EffectsView.h"
#include "ui/Icons.h"
#include "ui/Scheme.h"

#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>

#include <array>
#include <functional>
#include <map>

using namespace std::chrono_literals;
using namespace smarttv;
using namespace testing_support;

namespace {

using SamsungState = SamsungSmartControlConnectionState;
using SamsungController = smarttv::SamsungSmartController;
using LGState = LGSmartControlConnectionState;
using LGController = smarttv::LGSmartController;

// Every fake set and SSDP responder listens here, so this is the address typed into the wizards
// and the one expected back from controllers and candidate rows.
const QString loopback = QStringLiteral("127.0.0.1");
// The tiles over the wizards' steps.
const WizardHeader networkTile{QStringLiteral("network"), WizardColor::blue};
// Step 2 header while a set waits for the person to allow the connection; both look tables pair it
// with allowOnTV.
const WizardHeader askedTile{QStringLiteral("tv.badge.wifi"), WizardColor::blue};
// Step 3 header after a successful pairing, the only green tile among these three.
const WizardHeader doneTile{QStringLiteral("checkmark.circle.fill"), WizardColor::green};

// Spins the event loop through QTest::qWaitFor until the condition holds or 15 s pass, returning
// false on timeout; a passing test returns as soon as the state arrives, so the long ceiling only
// costs time when something fails.
bool waitFor(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, 15000);
}

// Leads the sets' standard ports to the fake sets' own while it lives.
class PortMap {
public:
    // Sets a process-wide variable, so two PortMaps alive at once would overwrite each other; each
    // test keeps one as a const local for its whole body. The text reads standard=actual, e.g.
    // "8002=54123" for a fake set that got port 54123.
    explicit PortMap(const QString& map) { qputenv("LUMIVO_SMART_TV_PORTS", map.toUtf8()); }
    // Unsets rather than restoring any earlier value, so the variable is absent after every test
    // that used a PortMap.
    ~PortMap() { qunsetenv("LUMIVO_SMART_TV_PORTS"); }
};

// A display whose identity cannot be told: nothing can be stored for it.
class DisplayWithoutUUID : public Display {
public:
    using Display::Display;
    // Only the identity is overridden; everything else is the base Display, so the Finish test
    // below isolates a missing UUID.
    std::optional<QString> displayUUID() const override { return std::nullopt; }
};

// ---- The address check and the wizard's own message ----

TEST(SetupAddressCheck, OnlyDottedDecimalIPv4LiteralsPass)
{
    // typed is the raw field text; accepted is what checkedSetAddress must return, the trimmed
    // address or nullopt for a refusal.
    struct Case {
        QString typed;
        std::optional<QString> accepted;
    };
    // Accepted shape traced from the rows: surrounding whitespace (space, tab, newline) is
    // trimmed, then exactly four dot-separated decimal parts, each 0 to 255 with no leading zero.
    // Short forms, hex, a fifth part, prefixes, ports, inner spaces, IPv6, host names, full-width
    // digits, empty text and anything after an embedded NUL are all refused.
    const QList<Case> cases{
        {QStringLiteral(" 127.0.0.1 "), QStringLiteral("127.0.0.1")},
        {QStringLiteral("\t127.0.0.1\n"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("127.255.0.9"), QStringLiteral("127.255.0.9")},
        {QStringLiteral("abc"), std::nullopt},            // fewer than 4 characters
        {QStringLiteral("1.2"), std::nullopt},
        {QStringLiteral("1.2.3"), std::nullopt},          // a shortened form
        {QStringLiteral("   1"), std::nullopt},           // long enough as typed, no address once trimmed
        {QStringLiteral("127.1"), std::nullopt},
        {QStringLiteral("127.0.0.256"), std::nullopt},
        {QStringLiteral("127.0.0.01"), std::nullopt},     // leading zero: octal to some readers
        {QStringLiteral("0x7f.0.0.1"), std::nullopt},
        {QStringLiteral("127.0.0.1.5"), std::nullopt},
        {QStringLiteral("127.0.0.1/8"), std::nullopt},
        {QStringLiteral("127.0.0.1:3001"), std::nullopt},
        {QStringLiteral("127.0.0 .1"), std::nullopt},
        {QStringLiteral("::1"), std::nullopt},            // IPv6
        {QStringLiteral("::ffff:127.0.0.1"), std::nullopt},
        {QStringLiteral("localhost"), std::nullopt},      // host names
        {QStringLiteral("monitor.local"), std::nullopt},
        {QStringLiteral("\uff11\uff12\uff17.0.0.1"), std::nullopt}, // full-width digits
        {QStringLiteral(""), std::nullopt},
        {QString(QStringLiteral("127.0.0.1")) + QChar(0) + QStringLiteral("x"), std::nullopt}, // stray text after a NUL
    };
    // The typed text is streamed into the failure message so a failing row names its input.
    for (const Case& c : cases)
        EXPECT_EQ(checkedSetAddress(c.typed), c.accepted) << qPrintable(c.typed);
}

// The virtual clock lets these tests step timers exactly with clock.advance and count queued ones
// with clock.pendingCount, with no real waiting.
class SetupWizardClockTest : public VirtualTimeTest {};

// Trace: shown at t=0, refused again at t=2s, which restarts the three-second wait. The text must
// therefore still be there at t=4.999s and gone at t=5s. `changes` then sees two emissions only,
// because repeating the same text does not emit.
TEST_F(SetupWizardClockTest, ARefusedAddressShowsTheMessageForThreeSecondsWithOneClearPending)
{
    WizardErrorText error;
    QSignalSpy changes(&error, &WizardErrorText::changed);
    error.showInvalidAddress();
    EXPECT_EQ(error.text(), invalidAddressMessage());
    // Exactly one queued timer: the clear.
    EXPECT_EQ(clock.pendingCount(), 1u);
    clock.advance(2s);
    // A second refusal starts the wait again instead of leaving the first clear to cut it short.
    error.showInvalidAddress();
    // Still one timer after the repeat, so the earlier clear was replaced rather than joined by a
    // second one.
    EXPECT_EQ(clock.pendingCount(), 1u);
    clock.advance(1s);
    EXPECT_EQ(error.text(), invalidAddressMessage());
    clock.advance(1999ms);
    EXPECT_EQ(error.text(), invalidAddressMessage());
    clock.advance(1ms);
    EXPECT_TRUE(error.text().isEmpty());
    EXPECT_FALSE(error.hasPendingClear());
    EXPECT_EQ(changes.size(), 2) << "shown once, cleared once";

    // Clearing (a valid address was handed on) cancels the pending clear.
    error.showInvalidAddress();
    // clear() must empty the text at once and also drop the queued timer; pendingCount reaching
    // zero proves no stale clear could later hit a newer message.
    error.clear();
    EXPECT_TRUE(error.text().isEmpty());
    EXPECT_EQ(clock.pendingCount(), 0u);

    // A message whose owner is gone is not cleared into freed memory.
    {
        // `gone` is destroyed at the closing brace with its three-second clear still queued.
        WizardErrorText gone;
        gone.showInvalidAddress();
    }
    // Advancing past that clear is the whole check: nothing is asserted, and the run must simply
    // not touch the destroyed object.
    clock.advance(3s);
}

// One row of a wizard's table of looks: a connection state and what the wizard shows for it.
template <typename State, typename Step>
struct LookRow {
    State state;
    Step step;
    // The step number lit in the three-segment progress bar, 1 to 3.
    int progress;
    QString symbol;
    WizardColor tint;
    // The connection's banner text, nullopt when the banner stays hidden for that state.
    std::optional<QString> banner;
};

// Builds the whole expected WizardLook from one row and compares it in a single EXPECT_EQ, so a
// mismatch in any field fails the row. The state's integer value tags the failure.
template <typename State, typename Step>
void expectLooks(const QList<LookRow<State, Step>>& rows, WizardLook<Step> (*lookOf)(State))
{
    for (const auto& row : rows)
        EXPECT_EQ(lookOf(row.state), (WizardLook<Step>{row.step, row.progress, {row.symbol, row.tint}, row.banner}))
            << int(row.state);
}

// ---- What the Samsung wizard shows ----

TEST(SamsungSetupLook, EveryStateHasItsStepProgressTileAndBanner)
{
    // error and disconnected share this one text, while denied gets a step of its own with no
    // banner.
    const QString failure = QStringLiteral(
        "Could not connect to your Samsung monitor. Check that the IP address is correct and that your Mac and "
        "monitor are on the same Wi-Fi network.");
    // needsSetup, connecting, error and disconnected all fall back to findIP at progress 1;
    // connected is the allow step at 2. connectedAndAuthorised and denied both end at 3, told
    // apart by symbol and tint (green check against orange triangle).
    const QList<LookRow<SamsungState, SamsungConfigStep>> rows{
        {SamsungState::needsSetup, SamsungConfigStep::findIP, 1, "network", WizardColor::blue, std::nullopt},
        {SamsungState::connecting, SamsungConfigStep::findIP, 1, "network", WizardColor::blue, std::nullopt},
        {SamsungState::connected, SamsungConfigStep::allowOnTV, 2, "tv.badge.wifi", WizardColor::blue, std::nullopt},
        {SamsungState::connectedAndAuthorised, SamsungConfigStep::finishedSuccessfully, 3, "checkmark.circle.fill", WizardColor::green, std::nullopt},
        {SamsungState::denied, SamsungConfigStep::permissionDenied, 3, "exclamationmark.triangle.fill", WizardColor::orange, std::nullopt},
        {SamsungState::error, SamsungConfigStep::findIP, 1, "network", WizardColor::blue, failure},
        {SamsungState::disconnected, SamsungConfigStep::findIP, 1, "network", WizardColor::blue, failure},
    };
    // samsungWizardLook is passed as a plain function pointer taking only the state, so the look
    // depends on the state alone, with no view or controller involved.
    expectLooks(rows, samsungWizardLook);
}

// The wizard's own invalid-address text wins whenever it is non-empty. With an empty errorText the
// connection's text shows, and with neither the result is the empty string.
TEST(SamsungSetupLook, TheWizardsOwnMessageComesBeforeTheConnections)
{
    const QString own = invalidAddressMessage();
    const QString failure = QStringLiteral("could not connect");
    struct Row {
        QString errorText;
        std::optional<QString> connection;
        QString shown;
    };
    const QList<Row> rows{
        {QString(), std::nullopt, QString()},
        {QString(), failure, failure},
        {own, std::nullopt, own},
        {own, failure, own},
    };
    for (const Row& row : rows)
        EXPECT_EQ(samsungDisplayedError(row.errorText, row.connection), row.shown);
}

// ---- What the LG wizard shows ----

const QString lgDeniedText = QStringLiteral(
    "Your LG monitor or TV denied the request to connect. Please try again and choose Yes or Allow on the LG display.");
// Shared by error and disconnected in the table below, and expected verbatim in the banner by the
// live tests.
const QString lgFailureText = QStringLiteral(
    "Could not connect to your LG monitor or TV. Check that the IP address is correct and that your Mac and LG display "
    "are on the same local network.");

TEST(LGSetupLook, EveryStateHasItsStepProgressTileAndBanner)
{
    const QList<LookRow<LGState, LGConfigStep>> rows{
        {LGState::needsSetup, LGConfigStep::findIP, 1, "network", WizardColor::blue, std::nullopt},
        {LGState::connecting, LGConfigStep::findIP, 1, "network", WizardColor::blue, std::nullopt},
        {LGState::awaitingPermission, LGConfigStep::allowOnTV, 2, "tv.badge.wifi", WizardColor::blue, std::nullopt},
        {LGState::awaitingPIN, LGConfigStep::enterPIN, 2, "number.square", WizardColor::blue, std::nullopt},
        {LGState::connected, LGConfigStep::finishedSuccessfully, 3, "checkmark.circle.fill", WizardColor::green, std::nullopt},
        {LGState::denied, LGConfigStep::findIP, 1, "network", WizardColor::blue, lgDeniedText},
        {LGState::error, LGConfigStep::findIP, 1, "network", WizardColor::blue, lgFailureText},
        {LGState::disconnected, LGConfigStep::findIP, 1, "network", WizardColor::blue, lgFailureText},
    };
    expectLooks(rows, lgWizardLook);
}

// Precedence traced from the rows: the own message first. Between the search text and the state's
// text, the one flagged newer wins, but a missing or empty entry never beats a present one. For
// example, search plus lgFailureText shows lgFailureText when discoveryIsNewer is false and the
// search text when it is true.
TEST(LGSetupLook, TheBannerShowsTheNewestTroubleAfterTheWizardsOwnMessage)
{
    const QString own = invalidAddressMessage();
    // The text the discovery reports for a search that found nothing; the live banner test below
    // expects it after an empty search.
    const QString search = LGSmartDiscovery::noDevicesText;
    struct Row {
        QString errorText;
        std::optional<QString> discovery;
        std::optional<QString> state;
        // True when the discovery's message arrived after the connection state's message.
        bool discoveryIsNewer;
        QString shown;
    };
    const QList<Row> rows{
        {QString(), std::nullopt, std::nullopt, false, QString()},
        {QString(), QString(), std::nullopt, true, QString()},        // an empty search text is no text
        {QString(), search, std::nullopt, false, search},             // nothing else to say
        {QString(), search, std::nullopt, true, search},
        {QString(), std::nullopt, lgFailureText, false, lgFailureText},
        {QString(), search, lgFailureText, false, lgFailureText},     // the search failed before the connection
        {QString(), search, lgDeniedText, false, lgDeniedText},
        {QString(), search, lgFailureText, true, search},             // the search failed after it
        {own, search, lgDeniedText, true, own},
        {own, std::nullopt, std::nullopt, false, own},
    };
    for (const Row& row : rows)
        EXPECT_EQ(lgDisplayedError(row.errorText, row.discovery, row.state, row.discoveryIsNewer), row.shown)
            << qPrintable(row.shown);
}

// isLit(n) holds for every segment up to the current step, so step 2 lights segments 1 and 2 and
// leaves 3 dark; the constructor's argument is the starting step.
TEST(SetupBlocks, ProgressLightsTheSegmentsUpToTheStep)
{
    SetupProgressView progress(1);
    EXPECT_EQ((std::array{progress.isLit(1), progress.isLit(2), progress.isLit(3)}), (std::array{true, false, false}));
    progress.setCurrentStep(2);
    EXPECT_EQ((std::array{progress.isLit(1), progress.isLit(2), progress.isLit(3)}), (std::array{true, true, false}));
    progress.setCurrentStep(3);
    EXPECT_EQ((std::array{progress.isLit(1), progress.isLit(2), progress.isLit(3)}), (std::array{true, true, true}));
}

// Every symbol name must resolve to a real icon rather than ui::IconSource::fallback. The list
// covers the tiles of both look tables and the other symbols the wizards draw.
TEST(SetupBlocks, EverySymbolAndPictureTheWizardsUseIsDrawn)
{
    for (const char* name : {"network", "tv.badge.wifi", "checkmark.circle.fill", "exclamationmark.triangle.fill",
                             "1.circle.fill", "2.circle.fill", "3.circle.fill", "x.circle.fill", "number.square",
                             "exclamationmark.circle.fill", "bolt.horizontal.circle.fill", "magnifyingglass", "tv",
                             "number.circle.fill"})
        EXPECT_NE(ui::iconSource(QString::fromLatin1(name)), ui::IconSource::fallback) << name;
    // Artwork keys for the address and allow steps of the two wizards; each must have an image.
    for (const char* name : {"samsung-ip", "samsung-allow", "lg-find-ip", "lg-allow"})
        EXPECT_TRUE(SetupArtwork::hasImage(QString::fromLatin1(name))) << name;
}

// The header's symbol stands at 3:1 on its tile, which is its tint at 16 % over the wizard's backdrop,
// and the banner's red text at 4.5:1 on its 10 % red, in light and dark.
TEST(SetupBlocks, HeaderSymbolsAndTheBannerReadOnTheirTints)
{
    // Both schemes are checked because wizardColor takes the scheme and can give a different
    // colour for each.
    for (const ui::ColorScheme scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ui::ColorScheme::dark ? "dark" : "light");
        // The backdrop is the popover material composited over the palette background, the surface
        // the wizard paints its tiles on.
        const QColor backdrop = testing_support::over(ui::materialColor(ui::Material::popover, scheme), ui::palette(scheme).background);
        for (const WizardColor tint : {WizardColor::blue, WizardColor::green, WizardColor::orange, WizardColor::red}) {
            QColor tile = wizardColor(tint, scheme);
            // The tile is the tint at alpha 0.16 composited over the backdrop; the full-strength
            // tint drawn on it must reach 3:1.
            tile.setAlphaF(0.16);
            EXPECT_GE(ui::contrastRatio(wizardColor(tint, scheme), testing_support::over(tile, backdrop)), 3.0) << int(tint);
        }
        QColor banner = wizardColor(WizardColor::red, scheme);
        // The banner is a 0.10 red wash with full red text, held to the stricter 4.5:1 bar for
        // running text.
        banner.setAlphaF(0.10);
        EXPECT_GE(ui::contrastRatio(wizardColor(WizardColor::red, scheme), testing_support::over(banner, backdrop)), 4.5);
    }
}

// ---- The wizards with their controllers, against fake sets on loopback ----

class SetupWizardTest : public OwnStoreTest<DisplayStore> {
protected:
    // Order matters: the shared SecretStore is swapped in before any account is removed, so the
    // removals hit this fixture's file-only store. Clearing the token and client key for uuid
    // makes every pairing in these tests a first pairing.
    void SetUp() override
    {
        OwnStoreTest::SetUp();
        // From here every secret lookup goes to `secrets` until TearDown unsets it.
        platform::SecretStore::setSharedForTesting(&secrets);
        secrets.remove(samsungTokenAccount(uuid));
        secrets.remove(lgClientKeyAccount(uuid));
        installStore();
        installSmartSetupWindows();
        // Display id 2 is one of the ids TearDown deletes windows for. The ASSERT ties this
        // display to the fixture's uuid, which the secret accounts and preference records are
        // looked up by.
        display = std::make_shared<Display>(2, QStringLiteral("Smart M8"), DisplayType::samsungSmart,
                                            QStringLiteral("Intel"), 50, 50, 20);
        ASSERT_EQ(display->displayUUID(), uuid);
    }
    // Ids 2, 3 and 77 are all the display ids these tests create. Deleting a null pointer does
    // nothing, so ids without a window are harmless. Windows go first, then the openers, the
    // display and the shared store, before the base TearDown.
    void TearDown() override
    {
        for (uint32_t id : {2u, 3u, 77u})
            delete setupWindowFor(id);
        // Empties the registered openers so nothing from this test's windows carries into the
        // next.
        smartSetViewOpeners() = {};
        display.reset();
        // Unset before the base TearDown so no later test finds this fixture's store still
        // installed.
        platform::SecretStore::setSharedForTesting(nullptr);
        OwnStoreTest::TearDown();
    }

    // What the card does on "Setup Smart Monitor": a new controller for the display, then its window.
    SamsungSmartMonitorSetupView* openSamsungSetup(const DisplayPtr& on)
    {
        // A fresh controller each time, set on the display before the opener runs. Replacing the
        // display's controller is what removes an earlier window for the same display, as
        // OneSetupWindowPerDisplayAndNoneForAReplacedController shows.
        auto controller = std::make_shared<SamsungController>(on.get());
        on->setSamsungController(controller);
        smartSetViewOpeners().samsungSetup(on, controller);
        SetupWindow* window = setupWindowFor(on->id());
        // nullptr when no window was registered or its wizard is not a
        // SamsungSmartMonitorSetupView, so every caller ASSERTs on the result.
        return window ? qobject_cast<SamsungSmartMonitorSetupView*>(window->wizard()) : nullptr;
    }

    // Returns the window rather than the wizard so tests can follow its lifetime through a
    // QPointer.
    SetupWindow* openLGWindow(const DisplayPtr& on)
    {
        auto controller = std::make_shared<LGController>(on.get());
        on->setLgController(controller);
        smartSetViewOpeners().lgSetup(on, controller);
        return setupWindowFor(on->id());
    }

    LGSmartMonitorSetupView* openLGSetup(const DisplayPtr& on)
    {
        SetupWindow* window = openLGWindow(on);
        return window ? qobject_cast<LGSmartMonitorSetupView*>(window->wizard()) : nullptr;
    }

    // A wizard whose search asks only a responder on 127.0.0.1 and probes no port.
    std::unique_ptr<LGSmartMonitorSetupView> lgSetupSearching(const FakeSSDPResponder& responder,
                                                               std::chrono::milliseconds replyWindow = 300ms)
    {
        // Confines discovery to loopback: one network built from the loopback address. The search
        // goes only to the responder's address and port, no ports are probed, and replies are
        // collected for replyWindow.
        LGDiscoveryEnvironment environment;
        const quint32 loopbackAddress = QHostAddress(QHostAddress::LocalHost).toIPv4Address();
        environment.networks = [loopbackAddress] {
            return std::vector<LGDiscoveryNetwork>{{loopbackAddress + 8, loopbackAddress, loopbackAddress}};
        };
        environment.searchGroup = responder.address();
        environment.searchPort = responder.port();
        environment.probePorts = {};
        // Bounds how long one search listens: short windows finish quickly, and a long one keeps a
        // search running for the close test.
        environment.replyWindow = replyWindow;
        // Set on the fixture's display before the view is built, the same order the card uses.
        auto controller = std::make_shared<LGController>(display.get());
        display->setLgController(controller);
        // Built directly with its own discovery instead of through an opener, so it is owned by
        // the returned unique_ptr and goes when the test ends.
        auto view = std::make_unique<LGSmartMonitorSetupView>(display, controller,
                                                               std::make_unique<LGSmartDiscovery>(environment));
        // Shown so clicks and key presses reach it.
        view->show();
        return view;
    }

    // Clears first so the field ends up holding exactly `text`; keyClicks then types it key by
    // key, firing the same edit signals typing would.
    static void type(QLineEdit* field, const QString& text)
    {
        field->clear();
        QTest::keyClicks(field, text);
    }

    // A real mouse click at the widget's centre, so a disabled button ignores it just as it would
    // ignore a person.
    static void press(QAbstractButton* button)
    {
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Types `text` as the address and presses Connect.
    static void typeAndConnect(SmartSetupView& view, const QString& text)
    {
        type(view.addressRow()->field(), text);
        press(view.addressRow()->connectButton());
    }

    // Fails the current test when the display has no stored preference record, and returns a
    // default one so the caller's comparisons still run.
    DisplayPreference preference()
    {
        const auto record = DisplayPreferencesStore::shared().preference(*display);
        EXPECT_TRUE(record);
        return record.value_or(DisplayPreference{});
    }

    // The wizard shows `panel` as step `progress` of three, under `header`.
    static void expectStep(const SmartSetupView& view, QWidget* panel, int progress, const WizardHeader& header,
                           const char* when)
    {
        // The `when` label tags each failure, so a test that walks several steps shows which stage
        // broke.
        SetupWizardLayout* layout = view.wizardLayout();
        EXPECT_EQ(layout->currentPanel(), panel) << when;
        EXPECT_EQ(layout->progressView()->currentStep(), progress) << when;
        EXPECT_EQ(layout->header(), header) << when;
    }

    // The window is as wide as the wizard and as tall as its step, within the screen; the step scrolls
    // only where the screen is too small for it.
    static void expectFitsItsStep(SetupWindow& window, const SmartSetupView& view)
    {
        // The height the current step asks for, before any limit from the screen.
        const int natural = view.wizardLayout()->naturalHeight();
        // The window's frame counts against the screen too.
        const int frame = window.frameGeometry().height() - window.height();
        // Limit = screen height minus a margin above and below minus the frame. For example, a 600
        // px screen with a 20 px margin and a 30 px frame allows a 530 px window.
        const int limit = window.screenArea().height() - 2 * SetupWindow::screenMargin - frame;
        // Polled because the resize may land after the step change returns; the window must settle
        // on whichever of natural and limit is smaller.
        EXPECT_TRUE(waitFor([&] { return window.height() == std::min(natural, limit); }))
            << window.height() << " for " << natural << " within " << limit;
        EXPECT_EQ(window.width(), SetupWizardLayout::frameWidth);
        // contentFits must be true exactly when the natural height is within the limit, i.e. when
        // the step needs no scrolling.
        EXPECT_EQ(view.wizardLayout()->contentFits(), natural <= limit);
        // The whole frame, title bar included, must lie inside the screen area.
        EXPECT_TRUE(window.screenArea().contains(window.frameGeometry()));
    }

    // The display keeps its control mode until Finish; Finish makes it `mode` through the one mode change
    // (which tells the display, and hands its levels to the set's dimming, keeping the controller just
    // paired) and closes the window.
    void expectFinishSwitchesTo(SmartSetupView& view, const SetupWindow& window, DisplayType mode)
    {
        // Before Finish the preference still holds external, set by the test before pairing:
        // pairing alone must not switch the mode.
        EXPECT_EQ(preference().preferredControlMode, DisplayType::external);
        // Both controllers are captured so the checks after Finish prove it kept them rather than
        // making new ones.
        const auto samsung = display->samsungController();
        const auto lg = display->lgController();
        // willChange is the display's announcement of the switch; at least one emission is
        // required.
        QSignalSpy announced(display.get(), &Display::willChange);
        press(view.finishButton());
        EXPECT_EQ(preference().preferredControlMode, mode);
        EXPECT_GE(announced.size(), 1);
        EXPECT_EQ(display->samsungController(), samsung);
        EXPECT_EQ(display->lgController(), lg);
        // Finish also takes the window off the screen.
        EXPECT_FALSE(window.isVisible());
    }

    // The fixture display's identity; the secret accounts and the preference record for it are
    // looked up by this value.
    const QString uuid = QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34");
    // File-only backend installed as the shared store in SetUp, so tokens granted during a test
    // land in this object and can be read back with lookup.
    platform::SecretStore secrets{platform::SecretStore::Backend::fileOnly};
    DisplayPtr display;
};

// ---- The window's height ----

TEST_F(SetupWizardTest, TheWindowTakesTheHeightOfEachStepWithinItsScreen)
{
    // Sets that answer only when the test speaks for them.
    auto samsungClient = std::make_shared<QuietSamsungClient>();
    // The factory ignores its arguments and always returns the one quiet client, so the test moves
    // the controller through its states with answerAsSamsungSet instead of a network.
    auto samsung = std::make_shared<SamsungController>(
        display.get(), [samsungClient](const QString&, const QString&, const std::optional<QString>&, const QString&) {
            return samsungClient;
        });
    display->setSamsungController(samsung);
    auto lgClient = std::make_shared<QuietLGClient>();
    auto lg = std::make_shared<LGController>(
        nullptr, [lgClient](const QUrl&, LGSmartControlClientDelegate*, const QString&) { return lgClient; });
    // A second display, id 3, of type lgSmart, given the controller above.
    auto lgDisplay = std::make_shared<Display>(3, QStringLiteral("LG UltraFine"), DisplayType::lgSmart,
                                               QStringLiteral("Intel"), 50, 50, 20);
    lgDisplay->setLgController(lg);
    // Answers every search with a single reply, so the search step yields exactly one candidate
    // row.
    FakeSSDPResponder responder([](const FakeSSDPResponder::Request&, int, int) {
        return QList<QByteArray>{FakeSSDPResponder::lgReply("Living room TV")};
    });
    LGDiscoveryEnvironment environment;
    const quint32 loopbackAddress = QHostAddress(QHostAddress::LocalHost).toIPv4Address();
    environment.networks = [loopbackAddress] {
        return std::vector<LGDiscoveryNetwork>{{loopbackAddress + 8, loopbackAddress, loopbackAddress}};
    };
    environment.searchGroup = responder.address();
    environment.searchPort = responder.port();
    environment.probePorts = {};
    environment.replyWindow = 200ms;
    // Built by hand rather than through an opener so the view uses the loopback-only discovery.
    auto* lgView = new LGSmartMonitorSetupView(lgDisplay, lg, std::make_unique<LGSmartDiscovery>(environment));
    // Captured as a raw pointer by value, so the predicate compares addresses only and does not
    // keep the controller alive.
    const ::LGSmartController* ownLG = lg.get();
    SetupWindow lgWindow(lgDisplay, lgView, QStringLiteral("LG Smart Monitor Setup"),
                         [ownLG](const Display& d) { return d.lgController().get() == ownLG; });
    lgWindow.present();
    // Opens through the registered opener directly, reusing the controller already set on the
    // display.
    smartSetViewOpeners().samsungSetup(display, samsung);
    SetupWindow* samsungWindow = setupWindowFor(display->id());
    ASSERT_TRUE(samsungWindow);
    auto* samsungView = qobject_cast<SamsungSmartMonitorSetupView*>(samsungWindow->wizard());

    // A screen with room for every step: the window is as tall as the step, no more and no less.
    const QRect roomy(0, 0, 1920, 1600);
    // 1600 px of height leaves room for every step, so each one must fit with contentFits true.
    samsungWindow->setScreenArea(roomy);
    lgWindow.setScreenArea(roomy);
    const auto toLG = [&](LGState state) { answerAsLGSet(*lgClient, state); };
    const auto toSamsung = [&](SamsungState state) { answerAsSamsungSet(*samsungClient, state); };
    // Each step names itself, drives the wizard one state further, and says which window and view
    // to check. Steps run in order, each starting from the state the previous one left.
    const struct Step {
        const char* what;
        std::function<void()> drive;
        SetupWindow& window;
        SmartSetupView& view;
    } steps[] = {
        {"Samsung: the address", [] {}, *samsungWindow, *samsungView},
        {"Samsung: a refused address", [&] { typeAndConnect(*samsungView, QStringLiteral("tv.local")); }, *samsungWindow, *samsungView},
        {"Samsung: connecting", [&] { typeAndConnect(*samsungView, loopback); }, *samsungWindow, *samsungView},
        {"Samsung: allow on the set", [&] { toSamsung(SamsungState::connected); }, *samsungWindow, *samsungView},
        {"Samsung: done", [&] { toSamsung(SamsungState::connectedAndAuthorised); }, *samsungWindow, *samsungView},
        {"Samsung: lost, the address again with the banner", [&] { toSamsung(SamsungState::disconnected); }, *samsungWindow, *samsungView},
        {"LG: the address and the search", [] {}, lgWindow, *lgView},
        {"LG: a set found", [&] {
             // A real search against the responder; it ends once the 200 ms reply window closes.
             press(lgView->autoDiscoverButton());
             ASSERT_TRUE(waitFor([&] { return !lgView->discovery().isDiscovering(); }));
             // Exactly one row, from the responder's single reply.
             ASSERT_EQ(lgView->candidateRows().size(), 1);
         }, lgWindow, *lgView},
        {"LG: allow on the set", [&] {
             // Connects the quiet client, which moves only when toLG speaks for the set.
             typeAndConnect(*lgView, loopback);
             toLG(LGState::awaitingPermission);
         }, lgWindow, *lgView},
        {"LG: the PIN", [&] { toLG(LGState::awaitingPIN); }, lgWindow, *lgView},
        {"LG: done", [&] { toLG(LGState::connected); }, lgWindow, *lgView},
    };
    // Keyed by step name so the size comparisons below can refer to steps by their labels.
    std::map<std::string, int> heights;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // drive runs first, then the window is checked against the new step's natural height.
        step.drive();
        expectFitsItsStep(step.window, step.view);
        EXPECT_TRUE(step.view.wizardLayout()->contentFits());
        heights[step.what] = step.window.height();
    }
    // The window grows and shrinks with the step.
    EXPECT_GT(heights["Samsung: a refused address"], heights["Samsung: the address"]);
    EXPECT_GT(heights["Samsung: allow on the set"], heights["Samsung: connecting"]);
    // The done step must be more than 200 px shorter than the address step; the LG pair below is
    // held to the same gap.
    EXPECT_LT(heights["Samsung: done"], heights["Samsung: the address"] - 200);
    EXPECT_GT(heights["Samsung: lost, the address again with the banner"], heights["Samsung: done"]);
    EXPECT_GT(heights["LG: a set found"], heights["LG: the address and the search"]);
    // The PIN step is shorter than the allow step it follows.
    EXPECT_LT(heights["LG: the PIN"], heights["LG: allow on the set"]);
    EXPECT_LT(heights["LG: done"], heights["LG: the address and the search"] - 200);

    // On a small screen the window stops at its edge and the step scrolls.
    toSamsung(SamsungState::disconnected);
    // 600 px of height is too small for that step, so the window must stop at the limit and the
    // step must scroll.
    samsungWindow->setScreenArea(QRect(0, 0, 1280, 600));
    expectFitsItsStep(*samsungWindow, *samsungView);
    // Frame height is the limit plus the frame, i.e. 600 minus a margin at top and bottom.
    EXPECT_EQ(samsungWindow->frameGeometry().height(), 600 - 2 * SetupWindow::screenMargin);
    EXPECT_FALSE(samsungView->wizardLayout()->contentFits());
}

// An open wizard follows a switch of the scheme on the program's palette, its labels in the scheme's inks.
TEST_F(SetupWizardTest, AnOpenWizardFollowsASwitchOfTheScheme)
{
    auto* view = openSamsungSetup(display);
    ASSERT_TRUE(view);
    SetupWindow* window = setupWindowFor(display->id());
    SetupWizardLayout* layout = view->wizardLayout();
    for (const ui::ColorScheme scheme : {ui::ColorScheme::dark, ui::ColorScheme::light}) {
        SCOPED_TRACE(scheme == ui::ColorScheme::dark ? "dark" : "light");
        // Switches the application's appearance; the already open wizard must follow without being
        // reopened.
        testing_support::setDarkAppearance(scheme == ui::ColorScheme::dark);
        const ui::Palette colours = ui::palette(scheme);
        // A plain child of the window with nothing set, used as the palette any inheriting widget
        // would get.
        QWidget plain(window);
        for (const QWidget* open : std::initializer_list<const QWidget*>{window, layout}) {
            SCOPED_TRACE(open->metaObject()->className());
            EXPECT_EQ(open->palette().color(QPalette::Window), colours.background);
            EXPECT_EQ(open->palette().color(QPalette::WindowText), colours.text);
        }
        // The layout must inherit rather than set its palette, so its palette's cacheKey matches
        // the plain widget's.
        EXPECT_FALSE(layout->testAttribute(Qt::WA_SetPalette)) << "no copy of the palette of its own";
        EXPECT_EQ(layout->palette().cacheKey(), plain.palette().cacheKey());
        int secondary = 0;
        for (const QLabel* label : layout->findChildren<QLabel*>()) {
            // Only labels tagged with the wizardTextRole property are checked; others are skipped.
            if (!label->property("wizardTextRole").isValid())
                continue;
            const QPalette p = label->palette();
            EXPECT_EQ(p.color(QPalette::Active, QPalette::Window), colours.background) << label->text().toStdString();
            const QColor ink = p.color(QPalette::Active, QPalette::WindowText);
            // Counts labels in the secondary ink; at least one is required, so the check fails if
            // every label came out in the primary colour.
            secondary += ink == colours.secondaryText;
            // Every tagged label is in the primary text, the secondary text or the scheme's red.
            EXPECT_TRUE(ink == colours.text || ink == colours.secondaryText || ink == wizardColor(WizardColor::red, scheme))
                << label->text().toStdString();
        }
        EXPECT_GE(secondary, 1);
    }
}

// Connect, Finish setup and the progress wear the program's one accent, never the old system blues
// (white on them read at 4.0:1 in light and 3.7:1 in dark); the label reads at 4.5:1 at rest, hovered and
// pressed, and the lit progress stands at 3:1 against the wizard's backdrop.
TEST_F(SetupWizardTest, ButtonsAndProgressWearTheAccentReadably)
{
    auto* view = openSamsungSetup(display);
    ASSERT_TRUE(view);
    // Neither of these may appear as the button fill in any state or scheme.
    const QList<QColor> oldBlues{QColor(0, 122, 255), QColor(10, 132, 255)};
    for (const ui::ColorScheme scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        const std::string schemeName = scheme == ui::ColorScheme::dark ? "dark" : "light";
        SCOPED_TRACE(schemeName);
        testing_support::setDarkAppearance(scheme == ui::ColorScheme::dark);
        const ui::Palette colours = ui::palette(scheme);
        for (WizardButton* button : {view->addressRow()->connectButton(), view->finishButton()}) {
            const std::string name = button->text().toStdString();
            // Grown to at least 200 by 32 so the sampled pixel lies on the fill and the grab has
            // room around the label.
            button->resize(button->sizeHint().expandedTo(QSize(200, 32)));
            for (const char* state : {"rest", "hovered", "pressed"}) {
                SCOPED_TRACE(name + " " + state);
                if (std::string(state) == "hovered") {
                    // A synthetic enter event puts the button in its hovered look without moving
                    // the real cursor.
                    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), button->mapToGlobal(QPointF(10, 10)));
                    QCoreApplication::sendEvent(button, &enter);
                }
                // setDown(true) only for the pressed pass, so rest and hovered are drawn
                // unpressed.
                button->setDown(std::string(state) == "pressed");
                const QImage image = button->grab().toImage();
                // Fill sampled 4 px in from the left edge at mid-height.
                const QColor fill = image.pixelColor(4, image.height() / 2);
                // Only the resting fill must equal the accent exactly; hovered and pressed may
                // shade it.
                if (std::string(state) == "rest")
                    EXPECT_EQ(fill.rgb(), colours.accent.rgb());
                for (const QColor& blue : oldBlues)
                    EXPECT_NE(fill.rgb(), blue.rgb());
                // The ratio found over the whole grab against the sampled fill must reach 4.5:1 in
                // every state.
                const double ratio = testing_support::strongestContrast(image, image.rect(), fill);
                // RecordProperty stores the ratio to two decimals in the test's output, keyed by
                // scheme, button and state.
                RecordProperty(schemeName + " " + name + " " + state, QString::number(ratio, 'f', 2).toStdString());
                EXPECT_GE(ratio, 4.5);
            }
            // Returns the button to rest so the next button or scheme starts unhovered and
            // unpressed.
            button->setDown(false);
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(button, &leave);
        }
        SetupWizardLayout* layout = view->wizardLayout();
        SetupProgressView* progress = layout->progressView();
        ASSERT_TRUE(progress->isLit(1));
        const QImage image = layout->grab().toImage();
        // One sixth across the bar falls inside the first of three segments, lit at step 1;
        // `beside` is 4 px above the bar, on the backdrop.
        const QPoint lit = progress->mapTo(layout, QPoint(progress->width() / 6, progress->height() / 2));
        const QPoint beside = progress->mapTo(layout, QPoint(progress->width() / 6, -4));
        EXPECT_EQ(image.pixelColor(lit).rgb(), colours.accent.rgb());
        const double ratio = ui::contrastRatio(image.pixelColor(lit), image.pixelColor(beside));
        RecordProperty(schemeName + " progress", QString::number(ratio, 'f', 2).toStdString());
        EXPECT_GE(ratio, 3.0);
    }
    // Leaves the application in light appearance for the tests that follow.
    testing_support::setDarkAppearance(false);
}

TEST_F(SetupWizardTest, SamsungPairingThroughThePromptAndFinish)
{
    // The fake set listens on a free port; the PortMap sends standard port 8002 there.
    FakeSamsungSet set(TestCertificate::named(QStringLiteral("set-a")));
    ASSERT_TRUE(set.listen());
    const PortMap ports(QStringLiteral("8002=%1").arg(set.port()));
    // The display is driven over DDC until the pairing is finished.
    editPreference(*display, [](DisplayPreference& p) { p.preferredControlMode = DisplayType::external; });

    auto* view = openSamsungSetup(display);
    ASSERT_TRUE(view);
    SetupWindow* window = setupWindowFor(display->id());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Samsung Smart Monitor Setup"));
    expectFitsItsStep(*window, *view);

    // A fresh window: the address step, nothing typed, no banner.
    SetupWizardLayout* layout = view->wizardLayout();
    expectStep(*view, view->panel(SamsungConfigStep::findIP), 1, networkTile, "fresh");
    EXPECT_TRUE(view->monitorIP().isEmpty());
    EXPECT_FALSE(layout->banner()->isVisible());

    // Return in the field presses Connect, the step's default, which takes the trimmed address.
    type(view->addressRow()->field(), QStringLiteral(" 127.0.0.1 "));
    // stdout is captured around the Return key to check the connection log line, which also shows
    // the address arrived trimmed.
    testing::internal::CaptureStdout();
    // Return triggers Connect as the step's default button.
    QTest::keyClick(view->addressRow()->field(), Qt::Key_Return);
    const QString console = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_TRUE(console.contains(QStringLiteral("++++++ Connecting to samsung display at IP: 127.0.0.1\n")));
    EXPECT_EQ(view->monitorIP(), loopback);
    EXPECT_EQ(view->controller()->ipAddress(), loopback);
    // No token yet: SetUp removed any stored one, so this is a first pairing.
    EXPECT_FALSE(view->controller()->hasToken());

    // Connecting: field and button wait, the button spins.
    EXPECT_EQ(view->controller()->connectionState(), SamsungState::connecting);
    // While connecting, both field and button are disabled and the button shows the busy title.
    EXPECT_FALSE(view->addressRow()->field()->isEnabled());
    EXPECT_FALSE(view->addressRow()->connectButton()->isEnabled());
    EXPECT_EQ(view->addressRow()->connectButton()->shownTitle(), QStringLiteral("Connecting\u2026"));

    // The set asks the person: the allow step.
    ASSERT_TRUE(waitFor([&] { return view->controller()->connectionState() == SamsungState::connected; }));
    // One request with no token query item: a first pairing asks without credentials.
    ASSERT_EQ(set.requests.size(), 1);
    EXPECT_FALSE(set.requests[0].hasQueryItem(QStringLiteral("token")));
    expectStep(*view, view->panel(SamsungConfigStep::allowOnTV), 2, askedTile, "asked on the set");
    // Leaving connecting re-enables the field and restores the Connect title.
    EXPECT_TRUE(view->addressRow()->field()->isEnabled());
    EXPECT_EQ(view->addressRow()->connectButton()->shownTitle(), QStringLiteral("Connect"));

    // Allowed: all done; the controller kept the pairing, the control mode waits for Finish.
    set.acceptPrompt();
    ASSERT_TRUE(waitFor([&] { return view->controller()->connectionState() == SamsungState::connectedAndAuthorised; }));
    expectStep(*view, view->panel(SamsungConfigStep::finishedSuccessfully), 3, doneTile, "allowed");
    // Pairing alone stores the connection info and the granted token for the display's uuid; the
    // control mode is left for Finish.
    ASSERT_TRUE(preference().samsungSmartConnectionInfo);
    EXPECT_EQ(preference().samsungSmartConnectionInfo->ipAddress, loopback);
    EXPECT_EQ(secrets.lookup(samsungTokenAccount(uuid)), set.options.grantedToken);

    expectFinishSwitchesTo(*view, *window, DisplayType::samsungSmart);
    // Finish hides the window but leaves it registered for the display.
    EXPECT_EQ(setupWindowFor(display->id()), window) << "closed, not thrown away";
    // The controller the wizard paired is the one the display keeps, still authorised.
    EXPECT_EQ(display->samsungController().get(), view->controller().get());
    EXPECT_EQ(view->controller()->connectionState(), SamsungState::connectedAndAuthorised);
}

TEST_F(SetupWizardTest, SamsungRefusedAddressesNeverReachTheController)
{
    FakeSamsungSet set(TestCertificate::named(QStringLiteral("set-a")));
    ASSERT_TRUE(set.listen());
    const PortMap ports(QStringLiteral("8002=%1").arg(set.port()));
    auto* view = openSamsungSetup(display);
    ASSERT_TRUE(view);

    // For each refused text the banner shows the own message, the field keeps the text as typed,
    // and the controller stays in needsSetup with no address.
    for (const QString& typed : {QStringLiteral("1.2.3"), QStringLiteral("monitor.local"), QStringLiteral("::1")}) {
        typeAndConnect(*view, typed);
        EXPECT_EQ(view->displayedError(), invalidAddressMessage()) << qPrintable(typed);
        EXPECT_EQ(view->wizardLayout()->banner()->text(), invalidAddressMessage());
        EXPECT_TRUE(view->wizardLayout()->banner()->isVisible());
        EXPECT_EQ(view->monitorIP(), typed) << "a refused text stays as typed";
        EXPECT_EQ(view->controller()->connectionState(), SamsungState::needsSetup);
        EXPECT_FALSE(view->controller()->ipAddress());
    }
    // Three seconds after the last refusal the message clears and the banner hides.
    clock.advance(3s);
    EXPECT_TRUE(view->displayedError().isEmpty());
    EXPECT_FALSE(view->wizardLayout()->banner()->isVisible());
    // A short real wait gives any stray connection time to reach the fake set before asserting
    // that none did.
    QTest::qWait(50);
    EXPECT_TRUE(set.requests.isEmpty());
}

TEST_F(SetupWizardTest, SamsungRefusalOnTheSetThenTheSetClosing)
{
    FakeSamsungSet set(TestCertificate::named(QStringLiteral("set-a")));
    ASSERT_TRUE(set.listen());
    // Prompt pairing: the set asks and waits for refusePrompt or acceptPrompt.
    set.options.pairing = FakeSamsungSet::Pairing::prompt;
    const PortMap ports(QStringLiteral("8002=%1").arg(set.port()));
    auto* view = openSamsungSetup(display);
    ASSERT_TRUE(view);
    SetupWizardLayout* layout = view->wizardLayout();

    typeAndConnect(*view, loopback);
    ASSERT_TRUE(waitFor([&] { return view->controller()->connectionState() == SamsungState::connected; }));
    set.refusePrompt();
    ASSERT_TRUE(waitFor([&] { return view->controller()->connectionState() == SamsungState::denied; }));
    // denied is a step of its own at progress 3 with the orange warning tile, and shows no banner.
    expectStep(*view, view->panel(SamsungConfigStep::permissionDenied), 3,
               {QStringLiteral("exclamationmark.triangle.fill"), WizardColor::orange}, "refused");
    EXPECT_FALSE(layout->banner()->isVisible());

    // The set closes after refusing: back to the address, with the connection's banner.
    set.closeConnection();
    ASSERT_TRUE(waitFor([&] { return view->controller()->connectionState() == SamsungState::disconnected; }));
    expectStep(*view, view->panel(SamsungConfigStep::findIP), 1, networkTile, "closed");
    // Taken from the look table, so this test follows any change to the text.
    const QString failure = *samsungWizardLook(SamsungState::disconnected).errorText;
    EXPECT_EQ(layout->banner()->text(), failure);

    // A refused address covers the banner for three seconds, then the connection's text returns.
    typeAndConnect(*view, QStringLiteral("abc"));
    // The own message covers the connection's text; once it clears after 3 s,
    // samsungDisplayedError's precedence brings the connection's text back.
    EXPECT_EQ(layout->banner()->text(), invalidAddressMessage());
    clock.advance(3s);
    EXPECT_EQ(layout->banner()->text(), failure);

    // Connect again hands the address on again and starts a new attempt; the message goes at once.
    typeAndConnect(*view, loopback);
    // A valid address clears the own message at once and starts connecting, which hides the
    // banner.
    EXPECT_EQ(view->controller()->connectionState(), SamsungState::connecting);
    EXPECT_FALSE(layout->banner()->isVisible());
    // A second request, again carrying no token.
    ASSERT_TRUE(waitFor([&] { return set.requests.size() == 2; }));
    EXPECT_FALSE(set.requests[1].hasQueryItem(QStringLiteral("token")));
}

TEST_F(SetupWizardTest, SamsungSetThatNeverAnswersEndsInTheConnectionBanner)
{
    // Listens on loopback but sends nothing, so only the controller's timeout ends the attempt.
    SilentServer silent;
    ASSERT_TRUE(silent.listenLocally());
    const PortMap ports(QStringLiteral("8002=%1").arg(silent.serverPort()));
    auto* view = openSamsungSetup(display);
    ASSERT_TRUE(view);

    typeAndConnect(*view, loopback);
    EXPECT_EQ(view->controller()->connectionState(), SamsungState::connecting);
    // Advancing the virtual clock by exactly connectionTimeout turns connecting into error without
    // real waiting.
    clock.advance(SamsungController::connectionTimeout);
    EXPECT_EQ(view->controller()->connectionState(), SamsungState::error);
    EXPECT_EQ(view->wizardLayout()->currentPanel(), view->panel(SamsungConfigStep::findIP));
    EXPECT_EQ(view->wizardLayout()->banner()->text(), *samsungWizardLook(SamsungState::error).errorText);
    // Connect is enabled again for a retry.
    EXPECT_TRUE(view->addressRow()->connectButton()->isEnabled());
}

TEST_F(SetupWizardTest, FinishStoresNothingForADisplayThatCannotBeTold)
{
    // Id 77, the third id TearDown deletes windows for.
    auto anonymous = std::make_shared<DisplayWithoutUUID>(77, QStringLiteral("Smart M8"), DisplayType::samsungSmart,
                                                          QStringLiteral("Intel"), 50, 50, 20);
    auto* view = openSamsungSetup(anonymous);
    ASSERT_TRUE(view);
    // Snapshot of every stored preference, compared whole after Finish.
    const auto before = DisplayPreferencesStore::shared().loadPreferences();
    QSignalSpy announced(anonymous.get(), &Display::willChange);
    // Called directly rather than through the button.
    view->finishSetup();
    EXPECT_EQ(DisplayPreferencesStore::shared().loadPreferences(), before);
    EXPECT_TRUE(announced.isEmpty());
    // With no uuid, Finish stores nothing, announces nothing and leaves the window open.
    EXPECT_TRUE(setupWindowFor(77)->isVisible()) << "the window stays open";
}

TEST_F(SetupWizardTest, OneSetupWindowPerDisplayAndNoneForAReplacedController)
{
    auto* first = openSamsungSetup(display);
    ASSERT_TRUE(first);
    QPointer<SetupWindow> firstWindow = setupWindowFor(display->id());

    // The close button takes the window off the screen; it and its controller stay.
    firstWindow->close();
    EXPECT_FALSE(firstWindow->isVisible());
    QCoreApplication::processEvents();
    // Deferred deletes are flushed so a window scheduled for deleteLater would already be gone
    // before the QPointer check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Still alive: the close button only hides it.
    ASSERT_TRUE(firstWindow);
    EXPECT_EQ(setupWindowFor(display->id()), firstWindow.data());

    // Setting up again: a new controller and a new window in place of the old one.
    auto* second = openSamsungSetup(display);
    ASSERT_TRUE(second);
    QPointer<SetupWindow> secondWindow = setupWindowFor(display->id());
    // After flushing deferred deletes the first window is gone, replaced by the one opened on the
    // new controller.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(firstWindow);
    EXPECT_NE(secondWindow.data(), nullptr);
    EXPECT_TRUE(secondWindow->isVisible());

    // Another display keeps a window of its own.
    auto other = std::make_shared<Display>(3, QStringLiteral("Other"), DisplayType::samsungSmart, QStringLiteral("Intel"),
                                           50, 50, 20);
    ASSERT_TRUE(openSamsungSetup(other));
    QPointer<SetupWindow> otherWindow = setupWindowFor(3);
    EXPECT_NE(otherWindow.data(), secondWindow.data());
    // Opening a window for display 3 leaves display 2's window alive and shown.
    EXPECT_TRUE(secondWindow && secondWindow->isVisible());

    // The display takes another controller (reset, or another mode): the window closes for good.
    display->setSamsungController(std::make_shared<SamsungController>(display.get()));
    // Flushing deferred deletes lets the replaced controller's window disappear, and the registry
    // no longer has a window for the display.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(secondWindow);
    EXPECT_EQ(setupWindowFor(display->id()), nullptr);

    // Dropping the controller does the same; a change of the LG controller is not a replacement.
    other->setLgController(nullptr);
    // Clearing lgController leaves a window opened on samsungController untouched.
    EXPECT_TRUE(otherWindow && otherWindow->isVisible());
    other->setSamsungController(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Clearing samsungController removes the window just as replacing it did.
    EXPECT_FALSE(otherWindow);
}

TEST_F(SetupWizardTest, LGPairingThroughThePromptAndFinish)
{
    FakeLGSet set(TestCertificate::named(QStringLiteral("set-a")));
    ASSERT_TRUE(set.listen());
    // Standard port 3001 is redirected to the fake set.
    const PortMap ports(QStringLiteral("3001=%1").arg(set.port()));
    editPreference(*display, [](DisplayPreference& p) { p.preferredControlMode = DisplayType::external; });

    auto* view = openLGSetup(display);
    ASSERT_TRUE(view);
    SetupWindow* window = setupWindowFor(display->id());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("LG Smart Monitor Setup"));
    expectFitsItsStep(*window, *view);

    // A fresh window: the address step with the search section; no search runs until asked.
    SetupWizardLayout* layout = view->wizardLayout();
    expectStep(*view, view->panel(LGConfigStep::findIP), 1, networkTile, "fresh");
    // A fresh window has no candidate rows, no search running and Auto Discover ready.
    EXPECT_TRUE(view->candidateRows().isEmpty());
    EXPECT_FALSE(view->discovery().isDiscovering());
    EXPECT_TRUE(view->autoDiscoverButton()->isEnabled());
    EXPECT_EQ(view->autoDiscoverButton()->shownTitle(), QStringLiteral("Auto Discover"));
    EXPECT_FALSE(layout->banner()->isVisible());

    // Leading spaces and a tab are trimmed before the address reaches the controller.
    type(view->addressRow()->field(), QStringLiteral("  127.0.0.1\t"));
    QTest::keyClick(view->addressRow()->field(), Qt::Key_Return);
    EXPECT_EQ(view->monitorIP(), loopback);
    EXPECT_EQ(view->controller()->ipAddress(), loopback);
    // No client key yet: SetUp removed it.
    EXPECT_FALSE(view->controller()->hasClientKey());
    EXPECT_EQ(view->controller()->connectionState(), LGState::connecting);
    EXPECT_FALSE(view->addressRow()->field()->isEnabled());
    EXPECT_EQ(view->addressRow()->connectButton()->shownTitle(), QStringLiteral("Connecting\u2026"));

    ASSERT_TRUE(waitFor([&] { return view->controller()->connectionState() == LGState::awaitingPermission; }));
    expectStep(*view, view->panel(LGConfigStep::allowOnTV), 2, askedTile, "asked on the set");

    set.acceptPrompt();
    ASSERT_TRUE(waitFor([&] { return view->controller()->connectionState() == LGState::connected; }));
    expectStep(*view, view->panel(LGConfigStep::finishedSuccessfully), 3, doneTile, "allowed");
    // Pairing alone stores the connection info and the granted key for the display's uuid.
    ASSERT_TRUE(preference().lgSmartConnectionInfo);
    EXPECT_EQ(preference().lgSmartConnectionInfo->ipAddress, loopback);
    EXPECT_EQ(secrets.lookup(lgClientKeyAccount(uuid)), set.options.grantedKey);

    expectFinishSwitchesTo(*view, *window, DisplayType::lgSmart);
    // After Finish the paired controller is still connected.
    EXPECT_EQ(view->controller()->connectionState(), LGState::connected);
}

TEST_F(SetupWizardTest, LGPairingWithAPinKeepsThePinAndSendsItTrimmed)
{
    FakeLGSet set(TestCertificate::named(QStringLiteral("set-a")));
    ASSERT_TRUE(set.listen());
    // PIN pairing: the set asks for a PIN; below, a wrong one fails and the right one pairs.
    set.options.pairing = FakeLGSet::Pairing::pin;
    const PortMap ports(QStringLiteral("3001=%1").arg(set.port()));
    auto* view = openLGSetup(display);
    ASSERT_TRUE(view);
    SetupWizardLayout* layout = view->wizardLayout();
    // URI of the messages that carry a PIN; the fake set records them so the test can read back
    // what was sent.
    const QString setPinURI = QStringLiteral("ssap://pairing/setPin");

    typeAndConnect(*view, loopback);
    ASSERT_TRUE(waitFor([&] { return view->controller()->connectionState() == LGState::awaitingPIN; }));
    expectStep(*view, view->panel(LGConfigStep::enterPIN), 2, {QStringLiteral("number.square"), WizardColor::blue},
               "asked for a PIN");

    // A blank PIN changes nothing, whether Return in the field or the button submits it.
    type(view->pinField(), QStringLiteral("   "));
    // Return in the field and the button are both tried with the same blank text, and neither may
    // leave awaitingPIN.
    QTest::keyClick(view->pinField(), Qt::Key_Return);
    press(view->submitPINButton());
    EXPECT_EQ(view->controller()->connectionState(), LGState::awaitingPIN);

    // A wrong PIN: back to connecting, then the failure banner; the PIN stays typed.
    type(view->pinField(), QStringLiteral("9999"));
    press(view->submitPINButton());
    // Right after submitting, the controller is connecting again and the wizard is back on the
    // address step with a busy Connect button.
    EXPECT_EQ(view->controller()->connectionState(), LGState::connecting);
    EXPECT_EQ(layout->currentPanel(), view->panel(LGConfigStep::findIP));
    EXPECT_TRUE(view->addressRow()->connectButton()->isBusy());
    ASSERT_TRUE(waitFor([&] { return view->controller()->connectionState() == LGState::error; }));
    EXPECT_EQ(layout->banner()->text(), lgFailureText);
    // The wrong PIN stays in the view for the next attempt.
    EXPECT_EQ(view->pin(), QStringLiteral("9999"));

    // Connect again: the PIN step shows what was typed; the right one, typed with blanks, pairs.
    press(view->addressRow()->connectButton());
    ASSERT_TRUE(waitFor([&] { return view->controller()->connectionState() == LGState::awaitingPIN; }));
    // The PIN field is refilled with the kept PIN when the step returns.
    EXPECT_EQ(view->pinField()->text(), QStringLiteral("9999"));
    type(view->pinField(), QStringLiteral(" 4321 "));
    press(view->submitPINButton());
    ASSERT_TRUE(waitFor([&] { return view->controller()->connectionState() == LGState::connected; }));
    // Collects the pin of every setPin message in the order received: the wrong one first, then
    // the right one, sent trimmed of its blanks.
    QStringList pins;
    for (const QJsonObject& message : set.withURI(setPinURI))
        pins << message.value(QStringLiteral("payload")).toObject().value(QStringLiteral("pin")).toString();
    EXPECT_EQ(pins, (QStringList{QStringLiteral("9999"), QStringLiteral("4321")}));
    EXPECT_EQ(layout->currentPanel(), view->panel(LGConfigStep::finishedSuccessfully));
}

TEST_F(SetupWizardTest, LGRefusalOnTheSetShowsTheDenialAndConnectTriesAgain)
{
    FakeLGSet set(TestCertificate::named(QStringLiteral("set-a")));
    ASSERT_TRUE(set.listen());
    // Refuse pairing: the set turns down the request.
    set.options.pairing = FakeLGSet::Pairing::refuse;
    const PortMap ports(QStringLiteral("3001=%1").arg(set.port()));
    auto* view = openLGSetup(display);
    ASSERT_TRUE(view);

    typeAndConnect(*view, loopback);
    ASSERT_TRUE(waitFor([&] { return view->controller()->connectionState() == LGState::denied; }));
    // Unlike samsungWizardLook's own denied step, a refusal here lands on the address step with
    // the denial banner.
    expectStep(*view, view->panel(LGConfigStep::findIP), 1, networkTile, "refused");
    EXPECT_EQ(view->wizardLayout()->banner()->text(), lgDeniedText);
    // Nothing stored after a refusal.
    EXPECT_FALSE(preference().lgSmartConnectionInfo);

    // Switching the fake set to prompt lets the retry reach the allow step.
    set.options.pairing = FakeLGSet::Pairing::prompt;
    press(view->addressRow()->connectButton());
    // Pressing Connect again hides the denial banner at once.
    EXPECT_FALSE(view->wizardLayout()->banner()->isVisible());
    ASSERT_TRUE(waitFor([&] { return view->controller()->connectionState() == LGState::awaitingPermission; }));
    // Two connections: the refused one and the retry.
    EXPECT_EQ(set.connections, 2);
}

TEST_F(SetupWizardTest, LGSearchResultsAreRowsThatConnect)
{
    FakeLGSet set(TestCertificate::named(QStringLiteral("set-a")));
    ASSERT_TRUE(set.listen());
    const PortMap ports(QStringLiteral("3001=%1").arg(set.port()));
    // The reply's name contains markup and an entity, which the row must show literally.
    FakeSSDPResponder responder([](const FakeSSDPResponder::Request&, int, int) {
        return QList<QByteArray>{FakeSSDPResponder::lgReply("<b>Den</b> TV &amp; more")};
    });
    // 2 s reply window, so the search is still running when the first result appears.
    auto view = lgSetupSearching(responder, 2000ms);

    press(view->autoDiscoverButton());
    // While searching, Auto Discover is disabled under its Searching title, but the address field
    // and Connect stay usable.
    EXPECT_TRUE(view->discovery().isDiscovering());
    EXPECT_FALSE(view->autoDiscoverButton()->isEnabled());
    EXPECT_EQ(view->autoDiscoverButton()->shownTitle(), QStringLiteral("Searching\u2026"));
    EXPECT_TRUE(view->addressRow()->field()->isEnabled());
    EXPECT_TRUE(view->addressRow()->connectButton()->isEnabled());

    // Results show while the search runs, their names as plain text.
    ASSERT_TRUE(waitFor([&] { return !view->candidateRows().isEmpty(); }));
    DiscoveryCandidateRow* row = view->candidateRows().first();
    EXPECT_EQ(row->name(), QStringLiteral("<b>Den</b> TV &amp; more"));
    EXPECT_EQ(row->ipAddress(), loopback);
    // Every label in the row uses Qt::PlainText, so the name's tags show as characters rather than
    // formatting.
    for (QLabel* label : row->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    ASSERT_TRUE(waitFor([&] { return !view->discovery().isDiscovering(); }));
    EXPECT_TRUE(view->autoDiscoverButton()->isEnabled());
    ASSERT_EQ(view->candidateRows().size(), 1);
    // A search that found a set shows no banner.
    EXPECT_FALSE(view->wizardLayout()->banner()->isVisible());

    // Choosing a result fills the field and connects at once.
    press(view->candidateRows().first());
    // Pressing the row fills the address and starts connecting in one step.
    EXPECT_EQ(view->monitorIP(), loopback);
    EXPECT_EQ(view->controller()->ipAddress(), loopback);
    EXPECT_EQ(view->controller()->connectionState(), LGState::connecting);
    ASSERT_TRUE(waitFor([&] { return view->controller()->connectionState() == LGState::awaitingPermission; }));
    EXPECT_EQ(view->candidateRows().size(), 1) << "results stay until the next search";
}

TEST_F(SetupWizardTest, LGBannerPrefersNewerTroubleOverAStaleSearchError)
{
    SilentServer silent;
    ASSERT_TRUE(silent.listenLocally());
    const PortMap ports(QStringLiteral("3001=%1").arg(silent.serverPort()));
    // Default-constructed, it sends no replies, so every search here ends empty.
    FakeSSDPResponder responder; // answers nothing
    // A 100 ms reply window keeps each empty search short.
    auto view = lgSetupSearching(responder, 100ms);
    ErrorBanner* banner = view->wizardLayout()->banner();

    // A search that finds nothing says so.
    press(view->autoDiscoverButton());
    ASSERT_TRUE(waitFor([&] { return !view->discovery().isDiscovering(); }));
    EXPECT_EQ(banner->text(), LGSmartDiscovery::noDevicesText);

    // A refused address speaks over it for three seconds.
    typeAndConnect(*view, QStringLiteral("lg-tv"));
    // The own message speaks over the search's text.
    EXPECT_EQ(banner->text(), invalidAddressMessage());
    clock.advance(3s);
    // Once the own message clears, the search's text returns.
    EXPECT_EQ(banner->text(), LGSmartDiscovery::noDevicesText);

    // A connection that fails afterwards is the news: its text replaces the old search error.
    typeAndConnect(*view, loopback);
    // Connecting alone is not news: the search's text stays in the banner.
    EXPECT_EQ(banner->text(), LGSmartDiscovery::noDevicesText) << "the search's answer stays until there is news";
    // Advancing by connectionTimeout makes the attempt fail against the silent server.
    clock.advance(LGController::connectionTimeout);
    ASSERT_EQ(view->controller()->connectionState(), LGState::error);
    EXPECT_EQ(banner->text(), lgFailureText);
    EXPECT_EQ(view->displayedError(), lgFailureText);

    // A search that fails after that is the news again.
    press(view->autoDiscoverButton());
    // Starting a search clears only the search's earlier error; the connection's text stays until
    // the search ends empty.
    EXPECT_EQ(banner->text(), lgFailureText) << "a new search clears its own error, not the connection's";
    ASSERT_TRUE(waitFor([&] { return !view->discovery().isDiscovering(); }));
    EXPECT_EQ(banner->text(), LGSmartDiscovery::noDevicesText);
}

TEST_F(SetupWizardTest, ClosingTheLGWindowStopsTheSearch)
{
    FakeSSDPResponder responder;
    // A 60 s reply window keeps the search running, so only closing can stop it.
    auto view = lgSetupSearching(responder, 60000ms);
    press(view->autoDiscoverButton());
    ASSERT_TRUE(view->discovery().isDiscovering());
    // Closing the bare view stops its search at once.
    view->close();
    EXPECT_FALSE(view->discovery().isDiscovering());

    // The window that the card opens does the same.
    SetupWindow* window = openLGWindow(display);
    auto* wizard = qobject_cast<LGSmartMonitorSetupView*>(window->wizard());
    ASSERT_TRUE(wizard);
    EXPECT_TRUE(window->isVisible());
    // Closing the window stops its wizard's search too, while the window stays registered for the
    // display.
    window->close();
    EXPECT_FALSE(wizard->discovery().isDiscovering());
    EXPECT_EQ(setupWindowFor(display->id()), window);
}

TEST_F(SetupWizardTest, OneSetupWindowPerDisplayWhicheverTheMake)
{
    // Holds whatever window the display already had, possibly none; it is then pointed at the
    // window opened next.
    QPointer<SetupWindow> samsung = setupWindowFor(display->id());
    ASSERT_TRUE(openSamsungSetup(display));
    samsung = setupWindowFor(display->id());
    // Opening the other make's wizard on the same display replaces the first window.
    QPointer<SetupWindow> lg = openLGWindow(display);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(samsung) << "the display's earlier setup window went";
    ASSERT_TRUE(lg);
    EXPECT_TRUE(lg->isVisible());

    // A new LG controller, as the card makes on every press, closes the old LG window for good.
    QPointer<SetupWindow> second = openLGWindow(display);
    // The previous window is gone once deferred deletes run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(lg);
    ASSERT_TRUE(second);
    // The Samsung controller changing does not touch an LG window.
    display->setSamsungController(nullptr);
    // Clearing samsungController leaves a window opened on lgController open.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second && second->isVisible());
    display->setLgController(nullptr);
    // Clearing lgController removes that window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(second);
}

TEST_F(SetupWizardTest, TheCardsSetupButtonOpensTheWizardOnTheNewController)
{
    // Runs once per make on the same display, so the second pass opens over the window the first
    // pass left.
    for (const SmartMake make : {SmartMake::samsung, SmartMake::lg}) {
        SmartPairingButton button(make, display);
        // The display's current controller for this make, as const void* so both makes compare
        // through one type.
        const auto displaysController = [&]() -> const void* {
            return make == SmartMake::samsung ? static_cast<const void*>(display->samsungController().get())
                                              : static_cast<const void*>(display->lgController().get());
        };
        // The wizard's controller as const void*, or nullptr when the wizard is neither view; it
        // is cast through the same type the display holds so the addresses compare.
        const auto wizardsController = [&](SetupWindow* window) -> const void* {
            if (auto* samsung = qobject_cast<SamsungSmartMonitorSetupView*>(window->wizard()))
                return static_cast<const ::SamsungSmartController*>(samsung->controller().get());
            if (auto* lg = qobject_cast<LGSmartMonitorSetupView*>(window->wizard()))
                return static_cast<const ::LGSmartController*>(lg->controller().get());
            return nullptr;
        };

        // Each press makes a fresh controller on the display, and the wizard must be built on that
        // controller.
        button.openSetupWindow();
        QPointer<SetupWindow> first = setupWindowFor(display->id());
        ASSERT_TRUE(first) << int(make);
        EXPECT_TRUE(first->isVisible());
        EXPECT_EQ(wizardsController(first), displaysController());

        // Pressed again: a fresh controller, a fresh window, and the first one gone.
        button.openSetupWindow();
        // Flushing deferred deletes lets the first window's removal show through its QPointer.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(first);
        SetupWindow* second = setupWindowFor(display->id());
        ASSERT_TRUE(second);
        EXPECT_EQ(wizardsController(second), displaysController());
    }
}

} // namespace
