// Gamma curves, overlay windows and the screens' extended range on the simulated machine.
#include "platform/Gamma.h"
#include "platform/Notifications.h"
#include "platform/OverlayWindows.h"
#include "platform/Screens.h"
#include "platform/sim/SimMachine.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

using namespace testing_support;
using platform::sim::SimMachine;
namespace curves = platform::gamma;
namespace windows = platform::windows;

namespace {

// Display 1 has a described curve (max 0.5, gamma 2) and extended range headroom. Display 2's
// curve cannot be set, it has no Metal device, and it names a real screen. Display 3 starts
// offline, and its screen carries number 1.
const char* const machine = R"({"displays": [
    {"id": 1, "builtIn": true, "vendor": 1552, "bounds": {"x": 0, "y": 0, "width": 1512, "height": 982},
     "edr": {"headroom": 2.5, "potentialHeadroom": 16, "referenceHeadroom": 1}, "gamma": {"max": 0.5, "gamma": 2}},
    {"id": 2, "vendor": 4268, "productName": "DELL U2720Q", "gamma": {"fails": true}, "edr": {"metal": false}, "realScreen": "DP-1"},
    {"id": 3, "vendor": 4268, "online": false, "screen": {"NSScreenNumber": 1}}]})";

// Each test starts from clean defaults and loads the machine above.
class ScreenOutputTest : public CleanDefaultsTest {
protected:
    void SetUp() override
    {
        CleanDefaultsTest::SetUp();
        useMachine(machine);
    }
    // Clears the mirror so a test's RecordingMirror stops receiving calls once the test ends.
    void TearDown() override
    {
        windows::setMirror(nullptr);
        CleanDefaultsTest::TearDown();
    }
    // Builds a linear ramp from 0 to `top` in every channel. With top 1.59, entry 0 is 0 and the
    // last entry is 1.59.
    static curves::Table straight(float top)
    {
        curves::Table t;
        for (auto* c : {&t.red, &t.green, &t.blue}) {
            c->resize(curves::tableSize);
            for (uint32_t i = 0; i < curves::tableSize; ++i)
                (*c)[i] = top * float(i) / float(curves::tableSize - 1);
        }
        return t;
    }
};

// Records each mirror call as text; an update adds " visible" only for a shown window.
class RecordingMirror : public windows::Mirror {
public:
    QStringList calls;
    void update(const windows::OverlayWindow& w) override
    {
        calls.append(QStringLiteral("update %1 alpha %2%3").arg(w.id).arg(w.alpha).arg(w.visible ? " visible" : ""));
    }
    void remove(windows::WindowID id) override { calls.append(QStringLiteral("remove %1").arg(id)); }
};

} // namespace

// Each fragment is spliced into a one-display description as displays[0]. An empty error means the
// fragment must parse.
TEST_F(ScreenOutputTest, DescriptionsOfThePicture)
{
    struct Case {
        const char* display;
        const char* error;
    };
    const std::vector<Case> cases{
        {R"("gamma": {"max": 11})", "machine.displays[0].gamma.max: must be a number from 0 to 10"},
        {R"("gamma": {"gama": 2})", "machine.displays[0].gamma.gama: is not a known field (known: min, max, gamma, fails)"},
        {R"("gamma": {"fails": "yes"})", "machine.displays[0].gamma.fails: must be true or false"},
        {R"("gamma": 2.2)", "machine.displays[0].gamma: must be an object with min, max, gamma and fails"},
        {R"("edr": {"potentialHeadroom": 0.5})", "machine.displays[0].edr.potentialHeadroom: must be a number from 1 to 64"},
        {R"("edr": {"potentialHeadroom": 2, "headroom": 3})", "machine.displays[0].edr.headroom: must be a number from 1 to potentialHeadroom"},
        {R"("edr": {"referenceHeadroom": -1})", "machine.displays[0].edr.referenceHeadroom: must be a number from 0 to 64"},
        {R"("edr": {"metal": 1})", "machine.displays[0].edr.metal: must be true or false"},
        {R"("realScreen": 3)", "machine.displays[0].realScreen: must be the name of a screen of the desktop"},
        {R"("gamma": {"min": 0.1, "max": 0.9, "gamma": 2.2, "fails": false}, "edr": {"headroom": 1, "potentialHeadroom": 4, "referenceHeadroom": 0, "metal": true}, "realScreen": "HDMI-1")", ""},
    };
    for (const Case& c : cases) {
        QString error;
        const auto parsed = SimMachine::fromJson(QByteArray(R"({"displays": [{"id": 1, )") + c.display + "}]}", &error);
        EXPECT_EQ(error, QString::fromUtf8(c.error)) << c.display;
        // `!*c.error` is true only for the empty message, that is, for a fragment that must parse.
        EXPECT_EQ(bool(parsed), !*c.error) << c.display;
    }
}

TEST_F(ScreenOutputTest, CurvesAreSetAndReadBack)
{
    curves::Table table;
    // The described curve has 256 entries, each 0.5 times (i/255) squared. Entry 255 is 0.5, and
    // entry 128 is 0.5 × (128/255)² ≈ 0.126.
    ASSERT_TRUE(curves::transferTable(1, table));
    ASSERT_EQ(table.red.size(), 256u);
    EXPECT_FLOAT_EQ(table.red.back(), 0.5f) << "the described curve";
    EXPECT_FLOAT_EQ(table.red[128], 0.5f * (128.0f / 255.0f) * (128.0f / 255.0f));

    const curves::Formula dim{0.0f, 0.15f, 1.0f};
    // This formula tops every channel at 0.15. The simulator keeps the formula as well as the
    // resulting table.
    ASSERT_TRUE(curves::setTransferFormula(1, dim, dim, dim));
    ASSERT_TRUE(curves::transferTable(1, table));
    EXPECT_FLOAT_EQ(table.green.back(), 0.15f);
    const auto curve = SimMachine::current().screenOutput().curve(1);
    ASSERT_TRUE(curve.formula);
    EXPECT_FLOAT_EQ((*curve.formula)[2].max, 0.15f);

    // A table may go above nominal white; it must have the full size.
    ASSERT_TRUE(curves::setTransferTable(1, straight(1.59f)));
    ASSERT_TRUE(curves::transferTable(1, table));
    EXPECT_EQ(table, straight(1.59f));
    EXPECT_FALSE(SimMachine::current().screenOutput().curve(1).formula);
    curves::Table shortTable = straight(1.0f);
    shortTable.blue.pop_back();
    // A table with one channel one entry short is refused.
    EXPECT_FALSE(curves::setTransferTable(1, shortTable));

    // A display whose curve cannot change, and one that is not attached, refuse every call.
    EXPECT_FALSE(curves::transferTable(2, table));
    EXPECT_FALSE(curves::setTransferFormula(2, dim, dim, dim));
    EXPECT_FALSE(curves::setTransferTable(2, straight(1.0f)));
    EXPECT_FALSE(curves::setTransferTable(3, straight(1.0f)));
    // Only the two accepted changes on display 1 are counted; refused calls count nothing.
    EXPECT_EQ(SimMachine::current().screenOutput().gammaChanges(1), 2);
    EXPECT_EQ(SimMachine::current().screenOutput().gammaChanges(2), 0);

    // Sleep puts the described curve back.
    SimMachine::current().sleep();
    ASSERT_TRUE(curves::transferTable(1, table));
    EXPECT_FLOAT_EQ(table.red.back(), 0.5f);
}

TEST_F(ScreenOutputTest, OverlayWindowsAreRecordedAndMirrored)
{
    auto mirror = std::make_shared<RecordingMirror>();
    windows::setMirror(mirror);
    windows::WindowSpec windowOptions;
    windowOptions.displayID = 1;
    windowOptions.frame = QRect(0, 0, 1512, 982);
    windowOptions.alpha = 0.0;
    windowOptions.level = windows::overlayLevel;
    windowOptions.ignoresMouse = true;
    // Made with alpha 0 and not yet shown, so the mirror's first call has no " visible".
    const windows::WindowID id = windows::create(windowOptions);
    EXPECT_TRUE(windows::orderFront(id));
    EXPECT_TRUE(windows::setAlpha(id, 0.4));
    auto recorded = windows::window(id);
    ASSERT_TRUE(recorded);
    EXPECT_TRUE(recorded->visible);
    EXPECT_DOUBLE_EQ(recorded->alpha, 0.4);
    EXPECT_EQ(recorded->frame, QRect(0, 0, 1512, 982));
    EXPECT_EQ(recorded->level, 102);

    // The extended range colour is stored on the window record.
    EXPECT_TRUE(windows::showExtendedRange(id, {1.5, 1.5, 1.5, 1}));
    EXPECT_EQ(windows::window(id)->extendedRange, (windows::Colour{1.5, 1.5, 1.5, 1}));
    windowOptions.displayID = 2;
    const windows::WindowID noMetal = windows::create(windowOptions);
    // Display 2 has no Metal device, so nothing is stored.
    EXPECT_FALSE(windows::showExtendedRange(noMetal, {1, 1, 1, 1})) << "no Metal device draws on that screen";
    EXPECT_FALSE(windows::window(noMetal)->extendedRange);

    // Moved by someone else: the owner hears of it on the main loop.
    std::vector<QPoint> moves;
    windows::observeMoves(id, [&](QPoint p) { moves.push_back(p); });
    // The frame and the notice follow the move, but the notice waits for the main loop.
    windows::moveByOthers(id, QPoint(40, 50));
    EXPECT_TRUE(moves.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(moves, std::vector<QPoint>{QPoint(40, 50)});
    EXPECT_EQ(windows::window(id)->frame.topLeft(), QPoint(40, 50));

    // A closed window stays readable, but alpha and ordering calls fail on it and its moves are
    // not reported.
    windows::close(id);
    EXPECT_TRUE(windows::window(id)->closed);
    EXPECT_FALSE(windows::setAlpha(id, 1.0));
    EXPECT_FALSE(windows::orderFront(id));
    windows::moveByOthers(id, QPoint(1, 1));
    QCoreApplication::processEvents();
    EXPECT_EQ(moves.size(), 1u) << "a closed window is no one's concern";
    // A second close adds no further remove call, so the mirror sees exactly one.
    windows::close(id);
    EXPECT_EQ(mirror->calls.filter(QStringLiteral("remove")), QStringList{QStringLiteral("remove %1").arg(id)});
    EXPECT_EQ(mirror->calls.first(), QStringLiteral("update %1 alpha 0").arg(id));
    EXPECT_TRUE(mirror->calls.contains(QStringLiteral("update %1 alpha 0.4 visible").arg(id)));

    // Display 2 names its real screen in the description; display 1 names none.
    EXPECT_EQ(windows::realScreenName(2), QStringLiteral("DP-1"));
    EXPECT_FALSE(windows::realScreenName(1));
}

TEST_F(ScreenOutputTest, ScreensForDisplaysAndTheirExtendedRange)
{
    const auto panel = platform::screens::screenForDisplayID(1);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->frame, QRect(0, 0, 1512, 982));
    EXPECT_EQ(panel->localizedName, QStringLiteral("Built-in Retina Display"));
    EXPECT_DOUBLE_EQ(panel->maximumExtendedDynamicRange, 2.5);
    EXPECT_DOUBLE_EQ(panel->maximumPotentialExtendedDynamicRange, 16.0);
    EXPECT_DOUBLE_EQ(panel->maximumReferenceExtendedDynamicRange, 1.0);
    // Display 2's edr section sets no headroom, so its potential extended range stays at 1.0.
    const auto dell = platform::screens::screenForDisplayID(2);
    ASSERT_TRUE(dell);
    EXPECT_EQ(dell->localizedName, QStringLiteral("DELL U2720Q"));
    EXPECT_DOUBLE_EQ(dell->maximumPotentialExtendedDynamicRange, 1.0) << "it cannot go above its nominal brightness";
    // Display 3 is offline, so it has no screen.
    EXPECT_FALSE(platform::screens::screenForDisplayID(3));

    // Display 3 claims number 1 for its screen; the first screen with that number wins.
    int changes = 0;
    QObject context;
    platform::NotificationCenter::shared().observe(platform::screens::screenParametersDidChange, &context,
                                                   [&](const QVariant&) { ++changes; });
    // Bringing display 3 online posts the screen parameters notice on the main loop. Display 1
    // still gets its own screen's frame afterwards.
    SimMachine::current().plug(3);
    QCoreApplication::processEvents();
    EXPECT_GE(changes, 1) << "the screens announce their change";
    EXPECT_EQ(platform::screens::screenForDisplayID(1)->frame, QRect(0, 0, 1512, 982));
}
