/*
 * Tests the popover's screen-free logic: which rows the root view lists for the settings and
 * displays, which displays stay shown during a refresh, the app menu's check marks, the
 * wide-layout language rule, colours read from hex text, and where the panel goes beside its item
 * or the pointer. Each test runs a table of cases through one free function and compares the
 * result, with SCOPED_TRACE naming the failing case. No widget is shown; FloatingPanel is used
 * only for its screenMargin constant. The tests share no state and need no order.
 */
#include "app/RootViewModel.h"
#include "app/FloatingPanel.h"
#include "app/StatusItem.h"
#include "ui/PopoverLayout.h"
#include "ui/ScreenFit.h"

#include <gtest/gtest.h>

using namespace popover;

namespace {

// Reduces rootViewItems' result to its row kinds in order, so a case compares only the kinds and
// not display IDs or delays.
QList<RootPart> parts(const QList<RootItem>& items)
{
    QList<RootPart> out;
    for (const RootItem& item : items)
        out.append(item.part);
    return out;
}

} // namespace

TEST(PopoverModel, RowsFollowTheSettingsAndTheDisplays)
{
    using P = RootPart;
    // One table row: the presets and global-controls settings, the display IDs in store order,
    // whether a refresh runs, and the row kinds expected.
    struct Case {
        const char* what;
        bool presets;
        bool toggles;
        QList<uint32_t> displays;
        bool refreshing;
        QList<RootPart> expected;
    };
    // The header comes first, presets and global controls each appear only when their setting is
    // on, and each display adds one card. With no display and no refresh the noDisplays notice
    // stands alone; while a refresh runs the header stands alone instead.
    const std::vector<Case> cases{
        {"everything shown", true, true, {1, 2}, false, {P::header, P::presets, P::globalControls, P::card, P::card}},
        {"presets hidden", false, true, {1}, false, {P::header, P::globalControls, P::card}},
        {"toggles hidden", true, false, {1}, false, {P::header, P::presets, P::card}},
        {"both hidden: header and cards stay", false, false, {1, 2}, false, {P::header, P::card, P::card}},
        {"no display: the notice alone", true, true, {}, false, {P::noDisplays}},
        {"no display, sections hidden: the notice alone", false, false, {}, false, {P::noDisplays}},
        {"no display yet while a refresh runs: no notice", true, true, {}, true, {P::header}},
        {"displays while a refresh runs", true, false, {3}, true, {P::header, P::presets, P::card}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // RootViewInput is built in the Case's field order: presets, toggles, displays,
        // refreshing.
        RootViewInput input{c.presets, c.toggles, c.displays, c.refreshing};
        EXPECT_EQ(parts(rootViewItems(input)), c.expected);
    }
}

TEST(PopoverModel, CardsKeepTheStoreOrderAndEnterOneAfterAnother)
{
    // Both sections are hidden, so the five items are the header and four cards, and mid(1) leaves
    // just the cards.
    const QList<RootItem> items = rootViewItems({false, false, {7, 3, 9, 1}, false});
    ASSERT_EQ(items.size(), 5);
    const QList<RootItem> cards = items.mid(1);
    // Cards keep the given order 7, 3, 9, 1 rather than being sorted, and each enters 0.04 later
    // than the one before: the card at index 3 waits 3 × 0.04 = 0.12.
    const std::vector<std::pair<uint32_t, double>> expected{{7, 0.0}, {3, 0.04}, {9, 0.08}, {1, 0.12}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(cards[qsizetype(i)].displayID, expected[i].first);
        EXPECT_NEAR(cards[qsizetype(i)].entranceDelay, expected[i].second, 1e-9);
    }
}

TEST(PopoverModel, DisplaysShownBeforeStayWhileARefreshRuns)
{
    struct Case {
        const char* what;
        QList<uint32_t> before;
        QList<uint32_t> published;
        bool refreshing;
        QList<uint32_t> expected;
    };
    // While refreshing, every ID shown before stays and published IDs not yet shown are appended
    // ({1, 2} with {1, 4} gives {1, 2, 4}). Once finished, the published list is returned in its
    // own order, even when it is empty.
    const std::vector<Case> cases{
        {"refresh started: the list emptied", {1, 2, 3}, {}, true, {1, 2, 3}},
        {"refresh publishing", {1, 2, 3}, {1}, true, {1, 2, 3}},
        {"a new display joins at the end", {1, 2}, {1, 4}, true, {1, 2, 4}},
        {"finished: the store's list, gone ones gone", {1, 2, 4}, {4, 1}, false, {4, 1}},
        {"finished with none", {1, 2}, {}, false, {}},
        {"first refresh", {}, {2}, true, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shownDisplayIDs(c.before, c.published, c.refreshing), c.expected);
    }
}

TEST(PopoverModel, VisibleInMenuChecksFollowTheSettings)
{
    // All four combinations of the two settings; each must show up as the check of its own child
    // in "Visible in Menu", presets first.
    for (const auto& [presets, toggles] : std::vector<std::pair<bool, bool>>{{true, true}, {false, true}, {true, false}, {false, false}}) {
        const QList<MenuEntry> entries = appMenuEntries(presets, toggles, QStringLiteral("1.2"));
        const auto submenu = std::find_if(entries.begin(), entries.end(), [](const MenuEntry& e) { return e.title == QLatin1String("Visible in Menu"); });
        ASSERT_NE(submenu, entries.end());
        ASSERT_EQ(submenu->children.size(), 2);
        EXPECT_EQ(submenu->children[0].id, QLatin1String(menu::togglePresets));
        EXPECT_EQ(submenu->children[0].checked, presets);
        EXPECT_EQ(submenu->children[1].id, QLatin1String(menu::toggleGlobalControls));
        EXPECT_EQ(submenu->children[1].checked, toggles);
    }
    // With an empty version string, the menu still has an entry whose title is the name followed
    // by a space.
    const QList<MenuEntry> noVersion = appMenuEntries(true, true, QString());
    EXPECT_TRUE(std::any_of(noVersion.begin(), noVersion.end(), [](const MenuEntry& e) { return e.title == QLatin1String("Lumivo "); }));
}

TEST(PopoverModel, WideLayoutForLanguagesWithLongTexts)
{
    struct Case {
        QStringList languages;
        bool wide;
    };
    // The region does not change the answer (fr-CA is wide, pt-BR is not). Only the first
    // preferred language counts: {fr-CA, en} is wide and {en-US, de} is not. An empty list is not
    // wide.
    const std::vector<Case> cases{
        {{QStringLiteral("de-DE")}, true}, {{QStringLiteral("fr")}, true},     {{QStringLiteral("fr-CA"), QStringLiteral("en")}, true},
        {{QStringLiteral("en")}, false},   {{QStringLiteral("pt-BR")}, false}, {{QStringLiteral("en-US"), QStringLiteral("de")}, false},
        {{QStringLiteral("ro")}, true},    {{QStringLiteral("hu")}, true},     {{}, false},
        {{QStringLiteral("cs")}, true},    {{QStringLiteral("nl-BE")}, true},  {{QStringLiteral("es-419")}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.languages.join(QLatin1Char(',')).toStdString());
        EXPECT_EQ(ui::prefersWideLayout(c.languages), c.wide);
    }
}

TEST(PopoverModel, ColoursFromHexadecimalText)
{
    struct Case {
        const char* hex;
        QColor rgb;
    };
    // A leading '#' and lowercase are accepted. A three-digit value doubles each digit (F0A gives
    // 255, 0, 170). For eight digits the leading pair is ignored. The lengths four and zero fall
    // back to 255, 255, 0, and text with letters past F gives the colours listed.
    const std::vector<Case> cases{
        {"000000", QColor(0, 0, 0)},        {"2ECC71", QColor(46, 204, 113)}, {"#2ecc71", QColor(46, 204, 113)},
        {"FF2ECC71", QColor(46, 204, 113)}, {"F0A", QColor(255, 0, 170)},     {"1234", QColor(255, 255, 0)},
        {"", QColor(255, 255, 0)},          {"12G", QColor(0, 17, 34)},       {"GG0000", QColor(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        // The requested alpha of 0.5 must come back on every colour, the fallback included.
        const QColor color = ui::colorFromHex(QString::fromLatin1(c.hex), 0.5);
        EXPECT_EQ(color.rgb(), c.rgb.rgb());
        EXPECT_NEAR(color.alphaF(), 0.5, 0.01);
    }
    // The card shadow is black at about 16% opacity.
    EXPECT_EQ(ui::cardShadowColor().rgb(), QColor(0, 0, 0).rgb());
    EXPECT_NEAR(ui::cardShadowColor().alphaF(), 0.16, 0.01);
}

TEST(PopoverModel, PanelPlacement)
{
    const QRect screen(0, 0, 1280, 800);
    const QRect screenWithBar(0, 30, 1280, 770); // a top bar takes 30 points
    const QSize panel(336, 400);
    struct Case {
        const char* what;
        PanelPlacementInput input;
        PanelPlacement expected;
    };
    // The item's bottom edge is at 4 + 22 = 26, so the panel's top is 26 + 6 = 32. At x 600 the
    // left-aligned panel, 598 to 934, fits. At x 1100 it would end at 1434, so the panel instead
    // ends at 1124 + 2, giving 790. At x 1256 that end, 1282, passes 1280, so the panel is clamped
    // to 944. In the tray case, 400 below 794 leaves the 766 screen, so the panel goes above at
    // 770 − 6 − 400 = 364. Without an item the pointer centres the panel (700 − 168) and sets its
    // top 6 below the pointer, never above the bar's edge at 30.
    const std::vector<Case> cases{
        {"under the item, 2 points left of it, 6 below", {QRect(600, 4, 24, 22), screen, {}, {}, panel}, {QPoint(598, 32), false}},
        {"near the right edge: ends 2 points right of the item", {QRect(1100, 4, 24, 22), screen, {}, {}, panel}, {QPoint(1100 + 24 - 336 + 2, 32), false}},
        {"flush at the right edge: kept on screen", {QRect(1256, 4, 24, 22), screen, {}, {}, panel}, {QPoint(1280 - 336, 32), false}},
        {"a screen right of another", {QRect(2500, 4, 24, 22), QRect(1280, 0, 1440, 900), {}, {}, panel}, {QPoint(2500 + 24 - 336 + 2, 32), false}},
        {"a tray at the bottom: above the item", {QRect(600, 770, 24, 24), QRect(0, 0, 1280, 766), {}, {}, panel}, {QPoint(598, 770 - 6 - 400), true}},
        {"item on no screen: aligned to its left edge", {QRect(600, 4, 24, 22), QRect(), {}, {}, panel}, {QPoint(598, 32), false}},
        {"item unknown: under the pointer, centred", {QRect(), QRect(), QPoint(700, 100), screenWithBar, panel}, {QPoint(700 - 168, 106), false}},
        {"item unknown, pointer on the bar: just below the bar", {QRect(), QRect(), QPoint(700, 15), screenWithBar, panel}, {QPoint(700 - 168, 30), false}},
        {"item unknown, pointer in a corner: kept on screen", {QRect(), QRect(), QPoint(1279, 31), screenWithBar, panel}, {QPoint(1280 - 336, 37), false}},
        {"item unknown, pointer low: above it", {QRect(), QRect(), QPoint(640, 790), screen, panel}, {QPoint(640 - 168, 790 - 6 - 400), true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PanelPlacement placed = panelPlacement(c.input);
        EXPECT_EQ(placed.topLeft, c.expected.topLeft);
        EXPECT_EQ(placed.above, c.expected.above);
    }
}

TEST(PopoverModel, ThePanelStaysInsideItsScreenAtEveryPointerPositionAndAfterItGrows)
{
    struct Screen {
        const char* what;
        QRect available;
    };
    const Screen screens[] = {
        {"1920 × 1080", QRect(0, 0, 1920, 1080)},
        {"1366 × 768", QRect(0, 0, 1366, 768)},
        {"1366 × 768 under a 27-point bar", QRect(0, 27, 1366, 741)},
        {"a 1280 × 800 screen left of and below the primary", QRect(-1280, 300, 1280, 800)},
    };
    for (const Screen& screen : screens) {
        const QRect s = screen.available;
        // The tallest height the height rule allows on this screen, the size a panel with many
        // cards settles at.
        const int tallest = ui::screenHeightLimit(s, FloatingPanel::screenMargin);
        const QPoint pointers[] = {s.topLeft(), s.topRight(), s.bottomLeft(), s.bottomRight(), s.center(),
                                   QPoint(s.center().x(), s.bottom() - 40)};
        // Laid out: a small panel, one of several cards, and one that the height rule capped.
        const QSize sizes[] = {QSize(336, 120), QSize(396, 520), QSize(336, tallest)};
        for (const QPoint& pointer : pointers) {
            for (const QSize& size : sizes) {
                SCOPED_TRACE(testing::Message() << screen.what << ", pointer " << pointer.x() << "," << pointer.y()
                                                << ", panel " << size.width() << " × " << size.height());
                // Both item rects are null, so placement works from the pointer and the pointer's
                // screen alone.
                const PanelPlacement placed = panelPlacement({QRect(), QRect(), pointer, s, size});
                const QRect frame(placed.topLeft, size);
                EXPECT_TRUE(s.contains(frame)) << frame.x() << "," << frame.y();
                // The content grows to the cap later, keeping the panel's anchored edge: still on the screen.
                QRect grown(frame.topLeft(), QSize(size.width() + 60, tallest));
                // A panel placed above the pointer keeps its bottom edge as it grows; otherwise it
                // keeps its top edge.
                if (placed.above)
                    grown.moveBottom(frame.bottom());
                // keptInside may move the grown frame, but the moved frame must then lie wholly
                // within the screen.
                EXPECT_TRUE(s.contains(ui::keptInside(grown, s)));
            }
        }
    }
}
