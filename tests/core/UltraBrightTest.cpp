// Extra brightness, seen through what the simulated machine shows: each display's transfer table and
// the one-point window over its screen.
#include "TestSupport.h"

#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "core/SettingsKeys.h"
#include "core/UltraBrightControl.h"
#include "platform/Notifications.h"

#include <QCoreApplication>

using namespace testing_support;
using platform::sim::SimGammaFormula;
using platform::sim::SimMachine;
using Input = UltraBrightControl::ValidationInput;

namespace {

// The built-in panel (1), an external Pro Display XDR whose name comes in lower case between spaces (6)
// and a DDC monitor (2). Both Apple panels start at full brightness.
QByteArray machine(const char* model, const char* xdrExtras = "", const char* panelBrightness = "1.0")
{
    // Splices the model into platformModel. xdrExtras lands inside the XDR display's edr object
    // right after potentialHeadroom, so it must begin with a comma. panelBrightness becomes the
    // native level of display 1. The panel's gamma of 0.9 and 2.2 is the curve that panelCurve
    // rebuilds. The DDC display carries no edr data.
    return QByteArray(R"({"architecture": "arm64", "platformModel": ")") + model + R"(", "displays": [
        {"id": 1, "builtIn": true, "vendor": 1552, "model": 1, "productName": "Color LCD", "uuid": "37D8832A-2D66-02CA-B9F7-8F30A301B230",
         "bounds": {"x": 0, "y": 0, "width": 1512, "height": 982}, "gamma": {"max": 0.9, "gamma": 2.2},
         "edr": {"headroom": 3, "potentialHeadroom": 16}, "nativeBrightness": {"level": )" + panelBrightness + R"(}},
        {"id": 6, "vendor": 1552, "model": 44592, "productName": " pro display xdr ", "uuid": "0C7E6B52-4D1A-4B8E-9F3C-7A2D51E08B46",
         "bounds": {"x": 1512, "y": -300, "width": 3008, "height": 1692},
         "edr": {"headroom": 2, "potentialHeadroom": 4)" + xdrExtras + R"(}, "nativeBrightness": {"level": 1.0}},
        {"id": 2, "vendor": 4268, "model": 41350, "productName": "DELL U2720Q", "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34", "ddc": {}}]})";
}

class UltraBrightTest : public OwnUltraBrightTest {
protected:
    // The machine has to be in place before the store is installed, and the refresh has to finish
    // before the tests ask for connected displays.
    DisplayStore& start(const QByteArray& description)
    {
        useMachine(description);
        DisplayStore& s = installStore();
        refreshAndWait(s);
        return s;
    }
    static void setMode(uint32_t id, DisplayType mode)
    {
        // Only the id of this probe has to match the real display for the edit to land on that
        // display's preference record.
        Display probe(id, QStringLiteral("probe"), DisplayType::external, QStringLiteral("GPU"), 0, 0, 0);
        editPreference(probe, [&](DisplayPreference& record) { record.preferredControlMode = mode; });
    }
    // Runs the event loop a fixed five times so that posted notifications and queued work are
    // delivered. It does not wait for any particular condition.
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // The gamma table the simulated screen currently shows for display id.
    static platform::sim::SimGammaTable table(uint32_t id) { return SimMachine::current().screenOutput().curve(id).table; }
    // The panel's own curve scaled by `factor`, as the tables are scaled.
    static platform::sim::SimGammaTable panelCurve(float factor = 1.0f)
    {
        const SimGammaFormula own{0.0f, 0.9f, 2.2f};
        auto t = platform::sim::tableFromFormula({own, own, own});
        for (auto* channel : {&t.red, &t.green, &t.blue})
            for (float& v : *channel)
                v *= factor;
        return t;
    }
    // Keeps every overlay window on the simulated screen whose displayID matches, in the order the
    // screen output reports them.
    static std::vector<platform::sim::SimOverlayWindow> windowsOver(uint32_t id)
    {
        std::vector<platform::sim::SimOverlayWindow> out;
        for (const auto& w : SimMachine::current().screenOutput().windows())
            if (w.displayID == id)
                out.push_back(w);
        return out;
    }

};

} // namespace

TEST_F(UltraBrightTest, Eligibility)
{
    // The fields in order are the feature switch, built-in-only, the preferred control type, a
    // built-in flag, the Mac model, the vendor number and the hardware names; the cases below
    // change them by those names.
    const Input builtIn{true, false, DisplayType::internal, true, QStringLiteral("Mac14,10"), 1552, {QStringLiteral("Built-in Display")}};
    const Input xdr{true, false, DisplayType::nativelySupported, false, QStringLiteral("Mac14,10"), 1552,
                    {QStringLiteral("Display"), QStringLiteral("  pro display xdr\n")}};
    // Takes the input by value, so each case changes a copy and builtIn and xdr stay as declared.
    const auto with = [](Input input, auto change) {
        change(input);
        return input;
    };
    using S = UltraBrightSupport;
    struct Case {
        const char* what;
        Input input;
        std::optional<S> expected;
    };
    // Mac14,10 and Mac17,9 qualify and Mac14,7 does not. Names are trimmed and compared ignoring
    // case and accents, and "Studio Display" without XDR fails. An external display also needs
    // vendor 1552, the nativelySupported control type and built-in-only switched off.
    const std::vector<Case> cases{
        {"built-in panel of a listed Mac", builtIn, S::builtInPanel},
        {"feature off", with(builtIn, [](Input& i) { i.isFeatureEnabled = false; }), std::nullopt},
        {"built-in driven in software", with(builtIn, [](Input& i) { i.preferredControlType = DisplayType::software; }), std::nullopt},
        {"unlisted Mac", with(builtIn, [](Input& i) { i.macModelIdentifier = QStringLiteral("Mac14,7"); }), std::nullopt},
        {"no model", with(builtIn, [](Input& i) { i.macModelIdentifier.reset(); }), std::nullopt},
        {"built-in only leaves the panel", with(builtIn, [](Input& i) { i.builtInOnly = true; }), S::builtInPanel},
        {"newest Mac", with(builtIn, [](Input& i) { i.macModelIdentifier = QStringLiteral("Mac17,9"); }), S::builtInPanel},
        {"external XDR", xdr, S::externalXDRDisplay},
        {"Studio Display XDR", with(xdr, [](Input& i) { i.hardwareDisplayNames = {QStringLiteral("STUDIO DISPLAY XDR")}; }), S::externalXDRDisplay},
        {"accents do not count", with(xdr, [](Input& i) { i.hardwareDisplayNames = {QStringLiteral("Pro Dìsplay XDR")}; }), S::externalXDRDisplay},
        {"another Apple display", with(xdr, [](Input& i) { i.hardwareDisplayNames = {QStringLiteral("Studio Display")}; }), std::nullopt},
        {"no names", with(xdr, [](Input& i) { i.hardwareDisplayNames = {QStringLiteral(" "), QString()}; }), std::nullopt},
        {"external in the built-in mode", with(xdr, [](Input& i) { i.preferredControlType = DisplayType::internal; }), std::nullopt},
        {"external with built-in only", with(xdr, [](Input& i) { i.builtInOnly = true; }), std::nullopt},
        {"external of another maker", with(xdr, [](Input& i) { i.displayVendorNumber = 4268; }), std::nullopt},
        {"external without a maker", with(xdr, [](Input& i) { i.displayVendorNumber.reset(); }), std::nullopt},
        {"external over DDC", with(xdr, [](Input& i) { i.preferredControlType = DisplayType::external; }), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UltraBrightControl::evaluate(c.input), c.expected) << c.what;
}

TEST_F(UltraBrightTest, EligibilityAnswersFromTheMachine)
{
    start(machine("Mac14,10"));
    // Display 2 is the DDC monitor, so it never qualifies.
    EXPECT_TRUE(control->isEligible(*connected(1)));
    EXPECT_TRUE(control->isEligible(*connected(6))) << "its name is folded and trimmed";
    EXPECT_FALSE(control->isEligible(*connected(2)));

    SettingsKeys::ultraBrightOnlyOnBuiltIn().write(true);
    EXPECT_TRUE(control->isEligible(*connected(1)));
    EXPECT_FALSE(control->isEligible(*connected(6)));
    SettingsKeys::ultraBrightOnlyOnBuiltIn().write(false);
    // After the built-in-only setting is written back to false, the internal mode alone is enough
    // to rule out the XDR.
    setMode(6, DisplayType::internal);
    EXPECT_FALSE(control->isEligible(*connected(6)));

    // Runs the base setup again before the second machine so that the setting and mode written
    // above do not carry over.
    CleanDefaultsTest::SetUp();
    start(machine("Mac14,7"));
    EXPECT_FALSE(control->isEligible(*connected(1)));
}

TEST_F(UltraBrightTest, LevelsScaleTheTablesCapturedAtFirstUse)
{
    struct Case {
        const char* model;
        int level;
        float factor;
    };
    // The factor is the top table value over the panel's own top. On Mac14,10 it grows linearly: 1
    // + 0.59 × level / 100, so 50 gives 1.295, 60 gives 1.354, 80 gives 1.472 and 100 gives 1.59.
    // A negative level or 0 leaves the table at 1.0.
    const std::vector<Case> cases{
        {"Mac16,1", 100, 1.535f},       {"MacBookPro18,3", 100, 1.59f}, {"Mac14,10", 50, 1.295f},
        {"Mac15,3", 150, 1.535f},       {"Mac14,10", -5, 1.0f},         {"Mac14,10", 0, 1.0f},
    };
    for (const Case& c : cases) {
        CleanDefaultsTest::SetUp();
        start(machine(c.model));
        ASSERT_EQ(table(1), panelCurve()) << "refresh leaves the panel unscaled at level 0";
        control->setLevel(1, c.level);
        const auto scaled = table(1);
        const auto expected = panelCurve(c.factor);
        // Checks the first, middle and last entries of red and blue; green is checked after the
        // level is set a second time.
        for (size_t i : {size_t(0), size_t(128), size_t(255)}) {
            EXPECT_FLOAT_EQ(scaled.red[i], expected.red[i]) << c.model << " " << c.level;
            EXPECT_FLOAT_EQ(scaled.blue[i], expected.blue[i]) << c.model << " " << c.level;
        }
        // Each level scales the capture, never an earlier result.
        control->setLevel(1, c.level);
        EXPECT_FLOAT_EQ(table(1).green[255], expected.green[255]) << c.model << " " << c.level;
    }
}

TEST_F(UltraBrightTest, TheOverlayIsAOnePointExtendedRangeWindowPinnedToItsScreen)
{
    start(machine("Mac14,10"));
    const auto panel = windowsOver(1);
    ASSERT_EQ(panel.size(), 1u);
    EXPECT_EQ(panel[0].frame, QRect(0, 0, 1, 1));
    // The numbers checked here, including the collection behaviour, are the exact values the
    // control gives the window.
    EXPECT_EQ(panel[0].level, 1000);
    EXPECT_DOUBLE_EQ(panel[0].alpha, 1.0);
    EXPECT_TRUE(panel[0].ignoresMouse);
    EXPECT_TRUE(panel[0].visible);
    EXPECT_EQ(panel[0].collectionBehavior, 0x51u);
    EXPECT_EQ(panel[0].background, (platform::sim::SimColour{0, 0, 0, 0}));
    // The extended-range colour is the headroom minus one, 3 − 1 = 2 for the panel, and it never
    // goes below 1.
    EXPECT_EQ(panel[0].extendedRange, (platform::sim::SimColour{2, 2, 2, 1})) << "headroom 3 leaves 2 above white";
    const auto xdr = windowsOver(6);
    ASSERT_EQ(xdr.size(), 1u);
    EXPECT_EQ(xdr[0].frame, QRect(1512, -300, 1, 1));
    EXPECT_EQ(xdr[0].extendedRange, (platform::sim::SimColour{1, 1, 1, 1})) << "never below white";
    // The DDC monitor has no edr data and gets no window.
    EXPECT_TRUE(windowsOver(2).empty());

    // Stands for the window being moved by something other than the control; after settle, the
    // window is back at its screen's origin.
    platform::windows::moveByOthers(xdr[0].id, QPoint(700, 400));
    settle();
    EXPECT_EQ(windowsOver(6).at(0).frame, QRect(1512, -300, 1, 1));

    // A refresh keeps the same window.
    refreshAndWait(*store);
    // A refresh reuses the same window, so its id does not change.
    EXPECT_EQ(windowsOver(6).at(0).id, xdr[0].id);
}

TEST_F(UltraBrightTest, AScreenThatGoesAwayTakesItsExtraBrightnessWithIt)
{
    start(machine("Mac14,10"));
    connected(1)->setXdrBrightness(80);
    ASSERT_EQ(windowsOver(6).size(), 1u);
    // The store learns of the unplugged display only after events run and a refresh completes,
    // hence settle and then waitForRefresh.
    SimMachine::current().unplug(6);
    settle();
    waitForRefresh(*store);
    EXPECT_TRUE(windowsOver(6).empty());
    EXPECT_FALSE(control->gammaTables.count(6));
    EXPECT_EQ(windowsOver(1).size(), 1u);
    // The panel's level of 80 still gives 1 + 0.59 × 0.8 = 1.472.
    EXPECT_FLOAT_EQ(table(1).red[255], panelCurve(1.472f).red[255]) << "the other display keeps its level";
}

TEST_F(UltraBrightTest, TheOverlayFollowsItsScreenWhenTheArrangementOrHeadroomChanges)
{
    start(machine("Mac14,10"));
    const auto before = windowsOver(6);
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(before[0].frame, QRect(1512, -300, 1, 1));

    // A preset puts the XDR display to the left of the panel; the screens announce the change.
    SimMachine::current().moveDisplay(6, QPoint(-3008, 0));
    settle();
    auto now = windowsOver(6);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].frame, QRect(-3008, 0, 1, 1)) << "on its own screen, not where the screen used to be";
    platform::windows::moveByOthers(now[0].id, QPoint(5, 5));
    settle();
    EXPECT_EQ(windowsOver(6).at(0).frame, QRect(-3008, 0, 1, 1)) << "pinned to the screen where it is now";

    // The screen shows more headroom: the content is made anew for it.
    SimMachine::current().changeDisplays([](std::vector<platform::sim::SimDisplay>& displays) {
        for (auto& d : displays)
            if (d.id == 6)
                d.output.edrHeadroom = 4;
        // Each pair names a display and the notice posted for it; here display 6 announces
        // setMode, which makes the control rebuild the content for headroom 4, giving 4 − 1 = 3.
        return std::vector<std::pair<uint32_t, uint32_t>>{{6, platform::screens::setMode}};
    });
    settle();
    EXPECT_EQ(windowsOver(6).at(0).extendedRange, (platform::sim::SimColour{3, 3, 3, 1}));

    // Enabling again looks the screen up as well, whatever notice came before.
    SimMachine::current().changeDisplays([](std::vector<platform::sim::SimDisplay>& displays) {
        for (auto& d : displays)
            if (d.id == 6)
                d.bounds.moveTopLeft(QPoint(0, 982));
        // No notice is posted, so only enable's own lookup can find the new origin; the size check
        // shows it does not add a second window.
        return std::vector<std::pair<uint32_t, uint32_t>>{};
    });
    control->enable(*connected(6));
    EXPECT_EQ(windowsOver(6).at(0).frame, QRect(0, 982, 1, 1));
    EXPECT_EQ(windowsOver(6).size(), 1u);
}

TEST_F(UltraBrightTest, TurningTheFeatureOffRestoresEveryTable)
{
    start(machine("Mac14,10"));
    control->setLevel(1, 100);
    SettingsKeys::isUltraBrightEnabled().write(false);
    // Writing the setting changes nothing by itself; sync applies it, removing every window,
    // restoring the captured tables and emptying gammaTables.
    control->sync(store->connectedDisplays());
    EXPECT_TRUE(SimMachine::current().screenOutput().windows().empty());
    EXPECT_EQ(table(1), panelCurve());
    EXPECT_TRUE(control->gammaTables.empty());
}

TEST_F(UltraBrightTest, WithoutExtendedRangeContentTheDisplayStaysCleanlyOff)
{
    // Adds "metal": false to the XDR's edr object, so display 6 cannot show extended-range
    // content.
    start(machine("Mac14,10", R"(, "metal": false)"));
    EXPECT_FALSE(control->isEligible(*connected(6))) << "no level is offered where it cannot show";
    EXPECT_TRUE(control->isEligible(*connected(1)));
    EXPECT_TRUE(windowsOver(6).empty());
    EXPECT_FALSE(control->gammaTables.count(6));
    EXPECT_FALSE(control->overlayWindowControllers.count(6));
    // The count is taken first so that the check can show setLevel wrote nothing to display 6's
    // gamma.
    const int changes = SimMachine::current().screenOutput().gammaChanges(6);
    control->setLevel(6, 100);
    EXPECT_EQ(SimMachine::current().screenOutput().gammaChanges(6), changes);
    EXPECT_EQ(windowsOver(1).size(), 1u);
}

TEST_F(UltraBrightTest, ACurveTheSystemReplacedIsCapturedAgainBeforeTheNextScaling)
{
    start(machine("MacBookPro18,3"));
    control->setLevel(1, 50);
    // A colour profile puts its own curve on the panel and the screens announce a change.
    const SimGammaFormula profile{0.0f, 0.8f, 1.8f};
    // Stands for a colour profile replacing the curve; the control captures the curve again only
    // after the screen-parameters notification is posted.
    SimMachine::current().screenOutput().setFormula(1, {profile, profile, profile});
    platform::NotificationCenter::shared().post(platform::screens::screenParametersDidChange);
    settle();
    control->setLevel(1, 100);
    // MacBookPro18,3 at level 100 gives 1.59, applied to the profile's top value.
    const float top = platform::sim::tableFromFormula({profile, profile, profile}).red[255] * 1.59f;
    EXPECT_FLOAT_EQ(table(1).red[255], top) << "scaled from the new curve, not from the old one";
    control->disable(1);
    // Disabling restores the newly captured profile curve, not the panel's original curve.
    EXPECT_EQ(table(1), platform::sim::tableFromFormula({profile, profile, profile}));
}

TEST_F(UltraBrightTest, AStoredLevelComesBackOnlyAtFullBrightness)
{
    // The same stored level of 60 is tried once with the panel at full native brightness and once
    // at 0.6.
    for (const char* level : {"1.0", "0.6"}) {
        CleanDefaultsTest::SetUp();
        useMachine(machine("Mac14,10", "", level));
        {
            Display probe(1, QStringLiteral("probe"), DisplayType::internal, QStringLiteral("GPU"), 0, 0, 0);
            auto record = *DisplayPreferencesStore::shared().preference(probe);
            record.lastKnownUltrabrightBrightness = 60;
            DisplayPreferencesStore::shared().save(record);
        }
        DisplayStore& s = installStore();
        refreshAndWait(s);
        const DisplayPtr panel = connected(1);
        // Compared as a std::string, so the test checks the text and not the pointer.
        const bool full = level == std::string("1.0");
        EXPECT_EQ(panel->xdrBrightness(), full ? 60 : 0) << level;
        EXPECT_EQ(DisplayPreferencesStore::shared().preference(*panel)->lastKnownUltrabrightBrightness, full ? 60 : 0) << level;
        // At full brightness, 60 is applied, giving 1.354; at 0.6, the level and the stored value
        // both drop to 0 and the table stays unscaled.
        EXPECT_FLOAT_EQ(table(1).red[255], panelCurve(full ? 1.354f : 1.0f).red[255]) << level;
    }
}

TEST_F(UltraBrightTest, ADisplaysLevelReachesItsTablesAndIsRemembered)
{
    start(machine("Mac14,10"));
    const DisplayPtr xdr = connected(6);
    xdr->setXdrBrightness(100);
    // The XDR's description has no gamma, so its table tops out at 1.0, and level 100 on Mac14,10
    // scales that to 1.59.
    EXPECT_FLOAT_EQ(table(6).green[255], 1.59f);
    EXPECT_EQ(DisplayPreferencesStore::shared().preference(*xdr)->lastKnownUltrabrightBrightness, 100);
    // Setting ordinary brightness below full drops the extra level to 0 and returns the table to
    // 1.0.
    xdr->setBrightness(99);
    EXPECT_EQ(xdr->xdrBrightness(), 0);
    EXPECT_FLOAT_EQ(table(6).green[255], 1.0f);
}

TEST_F(UltraBrightTest, AWindowTheWindowSystemLostIsMadeAnew)
{
    start(machine("Mac14,10"));
    const auto first = windowsOver(1);
    ASSERT_EQ(first.size(), 1u);
    // Another machine: the held window belongs to the one that went.
    useMachine(machine("Mac14,10"));
    refreshAndWait(*store);
    const auto again = windowsOver(1);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(again[0].id, first[0].id);
    EXPECT_TRUE(again[0].visible);
    EXPECT_TRUE(again[0].extendedRange);
}

TEST_F(UltraBrightTest, TheReportedLevelFollowsWhatIsAppliedWhenTheFeatureGoesOffAndOn)
{
    start(machine("Mac14,10"));
    const DisplayPtr panel = connected(1);
    panel->setXdrBrightness(60);
    ASSERT_FLOAT_EQ(table(1).red[255], panelCurve(1.354f).red[255]);

    // Switching the feature off reports level 0 and restores the table but keeps the stored 60,
    // which the next sync with the feature on applies again.
    SettingsKeys::isUltraBrightEnabled().write(false);
    control->sync(store->connectedDisplays());
    EXPECT_EQ(table(1), panelCurve());
    EXPECT_EQ(panel->xdrBrightness(), 0) << "nothing above full brightness is shown";
    EXPECT_EQ(DisplayPreferencesStore::shared().preference(*panel)->lastKnownUltrabrightBrightness, 60);

    SettingsKeys::isUltraBrightEnabled().write(true);
    control->sync(store->connectedDisplays());
    EXPECT_FLOAT_EQ(table(1).red[255], panelCurve(1.354f).red[255]);
    EXPECT_EQ(panel->xdrBrightness(), 60);

    // Off by the display itself: the level goes and is not brought back.
    control->disable(1);
    EXPECT_EQ(table(1), panelCurve());
    EXPECT_EQ(panel->xdrBrightness(), 0);
}
