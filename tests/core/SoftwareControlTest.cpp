// Software dimming, seen through what the simulated machine shows: each display's curve and the
// windows over its screen.
#include "TestSupport.h"

#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "core/SoftwareControl.h"

#include <QCoreApplication>

using namespace testing_support;
using platform::sim::SimGammaFormula;
using platform::sim::SimMachine;

namespace {

// A monitor without DDC (4) whose own curve is not straight, and a virtual display (5).
const char* const machine = R"({"architecture": "x86_64", "displays": [
    {"id": 1, "builtIn": true, "vendor": 1552, "model": 1, "uuid": "37D8832A-2D66-02CA-B9F7-8F30A301B230"},
    {"id": 4, "vendor": 1507, "model": 9330, "productName": "AOC 24B2XH", "uuid": "5B7D2C90-1E84-4A3F-B6C2-D09E7A4F8E21",
     "bounds": {"x": 0, "y": 982, "width": 1920, "height": 1080}, "gamma": {"min": 0.02, "max": 0.95, "gamma": 1.1}},
    {"id": 5, "vendor": 4268, "model": 5, "productName": "Sidecar", "uuid": "0C7E6B52-4D1A-4B8E-9F3C-7A2D51E08B46",
     "info": {"kCGDisplayIsVirtualDevice": true}, "bounds": {"x": 1920, "y": 0, "width": 1280, "height": 800}}]})";

// SetUp installs the fixture's own SoftwareControlStore as the shared one before the machine is
// chosen. TearDown runs the base teardown first and only then unsets it.
class SoftwareControlTest : public OwnStoreTest<DisplayStore> {
protected:
    void SetUp() override
    {
        OwnStoreTest::SetUp();
        SoftwareControlStore::setSharedForTesting(&software);
        useMachine(machine);
    }
    void TearDown() override
    {
        OwnStoreTest::TearDown();
        SoftwareControlStore::setSharedForTesting(nullptr);
    }
    // Installs the display store and connects software control to it, so the store's display
    // changes reach `software`.
    DisplayStore& storeWithHooks()
    {
        DisplayStore& s = installStore();
        installSoftwareControl(s);
        return s;
    }
    // Both displays in software mode: 4 dimmed to 30 through its gamma, 5 to 25 under its window.
    DisplayStore& bothDimmedInSoftware()
    {
        setMode(4, DisplayType::software);
        setMode(5, DisplayType::software, 25);
        DisplayStore& s = storeWithHooks();
        refreshAndWait(s);
        connected(4)->setBrightness(30);
        EXPECT_NE(curve(4).table, ownCurve());
        EXPECT_DOUBLE_EQ(windowsOver(5).at(0).alpha, 0.75);
        return s;
    }
    // Stores the display's control mode before the store builds it.
    static void setMode(uint32_t id, DisplayType mode, std::optional<int> savedBrightness = std::nullopt)
    {
        Display probe(id, QStringLiteral("probe"), DisplayType::external, QStringLiteral("GPU"), 0, 0, 0);
        editPreference(probe, [&](DisplayPreference& record) {
            record.preferredControlMode = mode;
            if (savedBrightness)
                record.lastKnownSoftwareControlBrightness = *savedBrightness;
        });
    }
    static platform::sim::SimGammaCurve curve(uint32_t id) { return SimMachine::current().screenOutput().curve(id); }
    // Display 4's curve as given in the machine JSON, on all three channels. A restored display
    // must show exactly this table.
    static platform::sim::SimGammaTable ownCurve()
    {
        const SimGammaFormula own{0.02f, 0.95f, 1.1f};
        return platform::sim::tableFromFormula({own, own, own});
    }
    // Keeps the windows lying over one display, in the order the screen output lists them.
    static std::vector<platform::sim::SimOverlayWindow> windowsOver(uint32_t id)
    {
        std::vector<platform::sim::SimOverlayWindow> out;
        for (const auto& w : SimMachine::current().screenOutput().windows())
            if (w.displayID == id)
                out.push_back(w);
        return out;
    }

    SoftwareControlStore software;
};

} // namespace

TEST_F(SoftwareControlTest, BrightnessAndContrastBecomeTheDisplaysFormula)
{
    struct Case {
        int brightness;
        int contrast;
        float max;
        float gamma;
    };
    // The expected values follow max = 0.15 + 0.85 × brightness/100, with brightness clamped to
    // 0–100, so 50 gives 0.575. They also follow gamma = 1.21 − 0.003 × contrast, with contrast
    // clamped, so 70 gives 1.0 and 100 gives 0.91. min is always 0.
    const std::vector<Case> cases{
        {100, 70, 1.0f, 1.0f},  // the display's own straight curve
        {0, 70, 0.15f, 1.0f},   // never black
        {100, 100, 1.0f, 0.91f},
        {100, 0, 1.0f, 1.21f},
        {50, 70, 0.575f, 1.0f},
        {-5, 300, 0.15f, 0.91f}, // out of range: as 0 and 100
        {250, -40, 1.0f, 1.21f},
    };
    storeWithHooks();
    for (const Case& c : cases) {
        // Contrast comes from the Display object, and brightness comes from the argument.
        Display d(4, QStringLiteral("AOC"), DisplayType::software, QStringLiteral("GPU"), 0, c.contrast, 0);
        software.setSoftwareBrightness(c.brightness, d);
        const auto formula = curve(4).formula;
        ASSERT_TRUE(formula) << c.brightness << " " << c.contrast;
        for (const SimGammaFormula& channel : *formula) {
            EXPECT_FLOAT_EQ(channel.min, 0.0f);
            EXPECT_FLOAT_EQ(channel.max, c.max) << c.brightness << " " << c.contrast;
            EXPECT_FLOAT_EQ(channel.gamma, c.gamma) << c.brightness << " " << c.contrast;
        }
        // A contrast change keeps the brightness, whatever it was given as.
        Display e(4, QStringLiteral("AOC"), DisplayType::software, QStringLiteral("GPU"), c.brightness, 0, 0);
        software.setSoftwareContrast(c.contrast, e);
        EXPECT_EQ(curve(4).formula, formula);
    }
}

TEST_F(SoftwareControlTest, TheWritePathDimsASoftwareDisplay)
{
    setMode(4, DisplayType::software);
    DisplayStore& s = storeWithHooks();
    refreshAndWait(s);
    const DisplayPtr aoc = connected(4);
    ASSERT_TRUE(aoc);
    // The Display setters go through the store's hooks to software control. Brightness 0 and
    // contrast 100 give max 0.15 and gamma 0.91.
    aoc->setBrightness(0);
    aoc->setContrast(100);
    const auto formula = curve(4).formula;
    ASSERT_TRUE(formula);
    EXPECT_FLOAT_EQ((*formula)[1].max, 0.15f);
    EXPECT_FLOAT_EQ((*formula)[1].gamma, 0.91f);
    // The curve read back is the one the formula gives.
    EXPECT_FLOAT_EQ(curve(4).table.green.back(), 0.15f);
    EXPECT_FLOAT_EQ(curve(4).table.green.front(), 0.0f);
}

TEST_F(SoftwareControlTest, AVirtualDisplayIsDimmedByAWindowOverItsScreen)
{
    DisplayStore& s = storeWithHooks();
    refreshAndWait(s);
    const DisplayPtr sidecar = connected(5);
    ASSERT_TRUE(sidecar);
    auto windows = windowsOver(5);
    ASSERT_EQ(windows.size(), 1u);
    // The window covers the display's bounds from the machine JSON.
    EXPECT_EQ(windows[0].frame, QRect(1920, 0, 1280, 800));
    EXPECT_EQ(windows[0].level, 102);
    EXPECT_TRUE(windows[0].ignoresMouse);
    EXPECT_TRUE(windows[0].visible);
    EXPECT_EQ(windows[0].background, (platform::sim::SimColour{0, 0, 0, 1}));
    EXPECT_EQ(windows[0].collectionBehavior, 257u);
    EXPECT_DOUBLE_EQ(windows[0].alpha, 0.0) << "full brightness restored at set-up";

    const int changesBefore = SimMachine::current().screenOutput().gammaChanges(5);
    // Alpha is 1 − brightness/100 after clamping, so 40 gives 0.6, −30 is treated as 0 and 180 as
    // 100.
    for (const auto& [brightness, alpha] : std::vector<std::pair<int, double>>{{0, 1.0}, {40, 0.6}, {100, 0.0}, {-30, 1.0}, {180, 0.0}}) {
        software.setSoftwareBrightness(brightness, *sidecar);
        EXPECT_DOUBLE_EQ(windowsOver(5).at(0).alpha, alpha) << brightness;
    }
    // For a virtual display, brightness moves only the window and never touches the curve.
    EXPECT_EQ(SimMachine::current().screenOutput().gammaChanges(5), changesBefore) << "no formula for its brightness";

    // Its contrast still asks for a formula.
    sidecar->setContrast(100);
    // Contrast 100 gives gamma 0.91, as for display 4.
    ASSERT_TRUE(curve(5).formula);
    EXPECT_FLOAT_EQ((*curve(5).formula)[0].gamma, 0.91f);

    // Each refresh makes the window anew; the one it replaces goes.
    refreshAndWait(s);
    EXPECT_EQ(windowsOver(5).size(), 1u);
}

TEST_F(SoftwareControlTest, AVirtualDisplayComesBackAsDimAsItWasSaved)
{
    setMode(5, DisplayType::software, 30);
    DisplayStore& s = storeWithHooks();
    refreshAndWait(s);
    ASSERT_EQ(windowsOver(5).size(), 1u);
    // A saved brightness of 30 gives alpha 1 − 0.3 = 0.7.
    EXPECT_DOUBLE_EQ(windowsOver(5)[0].alpha, 0.7);
}

TEST_F(SoftwareControlTest, AVirtualDisplayWithoutAWindowIsLeftAlone)
{
    storeWithHooks();
    // No refresh has run, so no window exists for display 5. The call must neither make one nor
    // fall back to a curve change.
    Display sidecar(5, QStringLiteral("Sidecar"), DisplayType::software, QStringLiteral("GPU"), 100, 70, 0);
    software.setSoftwareBrightness(20, sidecar);
    EXPECT_TRUE(windowsOver(5).empty());
    EXPECT_EQ(SimMachine::current().screenOutput().gammaChanges(5), 0);
}

TEST_F(SoftwareControlTest, LeavingSoftwareModeGivesTheDisplayItsOwnCurveBackAndClosesItsWindow)
{
    DisplayStore& s = bothDimmedInSoftware();

    setMode(4, DisplayType::external);
    setMode(5, DisplayType::nativelySupported);
    refreshAndWait(s);
    // After the refresh, display 4 shows its own table again and no formula.
    EXPECT_EQ(curve(4).table, ownCurve());
    EXPECT_FALSE(curve(4).formula);
    // Set up anew, the virtual display gets the covering window every such display has, left transparent.
    for (const auto& w : windowsOver(5))
        EXPECT_DOUBLE_EQ(w.alpha, 0.0) << "no window keeps the screen dark";
}

TEST_F(SoftwareControlTest, AStoredModeChangeUndoesTheDimmingWithoutARefresh)
{
    // The control-mode chooser and the service both store the new mode; neither refreshes the displays.
    bothDimmedInSoftware();

    // Storing the mode alone restores display 4's curve. Display 5's window stays at 0.75 because
    // its mode is unchanged.
    editPreference(*connected(4), [](DisplayPreference& p) { p.preferredControlMode = DisplayType::external; });
    EXPECT_EQ(curve(4).table, ownCurve());
    EXPECT_FALSE(curve(4).formula);
    ASSERT_EQ(windowsOver(5).size(), 1u) << "the other display is still dimmed in software";
    EXPECT_DOUBLE_EQ(windowsOver(5).at(0).alpha, 0.75);

    editPreference(*connected(5), [](DisplayPreference& p) { p.preferredControlMode = DisplayType::nativelySupported; });
    // Unlike after a refresh, here the window is removed entirely.
    EXPECT_TRUE(windowsOver(5).empty()) << "no window keeps the screen dark";

    // Back in software mode, the display is dimmed again.
    editPreference(*connected(4), [](DisplayPreference& p) { p.preferredControlMode = DisplayType::software; });
    // Brightness 0 gives max 0.15 again, so dimming resumes after the mode is stored back.
    connected(4)->setBrightness(0);
    ASSERT_TRUE(curve(4).formula);
    EXPECT_FLOAT_EQ((*curve(4).formula)[0].max, 0.15f);
}

TEST_F(SoftwareControlTest, LeavingPutsBackTheCurveTheSystemShowedLast)
{
    storeWithHooks();
    Display aoc(4, QStringLiteral("AOC"), DisplayType::software, QStringLiteral("GPU"), 100, 70, 0);
    auto& output = SimMachine::current().screenOutput();
    software.setSoftwareBrightness(30, aoc);

    // A colour profile puts its own curve on the display; dimming again starts from it.
    const SimGammaFormula profile{0.0f, 0.9f, 1.4f};
    ASSERT_TRUE(output.setFormula(4, {profile, profile, profile}));
    software.setSoftwareBrightness(60, aoc);
    software.leaveSoftwareMode(4);
    EXPECT_EQ(curve(4).table, platform::sim::tableFromFormula({profile, profile, profile}));

    // A curve someone else set after the last dimming stays.
    software.setSoftwareBrightness(60, aoc);
    // This curve is set after the last dimming, so leaving software mode must keep it rather than
    // overwrite it.
    const SimGammaFormula other{0.1f, 0.8f, 1.0f};
    ASSERT_TRUE(output.setFormula(4, {other, other, other}));
    software.leaveSoftwareMode(4);
    EXPECT_EQ(curve(4).formula, (std::array<SimGammaFormula, 3>{other, other, other}));
}

TEST_F(SoftwareControlTest, ADisplayThatLeftTheMachineIsForgotten)
{
    setMode(5, DisplayType::software, 25);
    DisplayStore& s = storeWithHooks();
    refreshAndWait(s);
    ASSERT_EQ(windowsOver(5).size(), 1u);
    // Events are pumped so that the unplug reaches the display store before waiting for its
    // refresh. The window and the controller entry for display 5 must both be gone.
    SimMachine::current().unplug(5);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    waitForRefresh(s);
    EXPECT_TRUE(windowsOver(5).empty());
    EXPECT_TRUE(software.controllers.empty());
}

TEST_F(SoftwareControlTest, SleepUndoesTheDimmingAndWakePutsItBack)
{
    setMode(4, DisplayType::software, 40);
    DisplayStore& s = storeWithHooks();
    refreshAndWait(s);
    // Saved brightness 40 gives max 0.15 + 0.85 × 0.4 = 0.49.
    ASSERT_FLOAT_EQ((*curve(4).formula)[0].max, 0.49f);
    SimMachine::current().sleep();
    QCoreApplication::processEvents();
    // Sleep puts display 4's own curve back straight away.
    EXPECT_EQ(curve(4).table, ownCurve());
    SimMachine::current().wake();
    // The dimming returns only after wake's events, the resulting refresh and the events it posts
    // have all run.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    waitForRefresh(s);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    ASSERT_TRUE(curve(4).formula);
    EXPECT_FLOAT_EQ((*curve(4).formula)[0].max, 0.49f);
}
