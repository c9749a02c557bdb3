/*
 * Checks the small panel views: menu rows built from checked and context items, and the action
 * button whose look and lit period follow a click. The look functions are pure, so their tests
 * compare tables of inputs against expected values without building widgets. The widget tests use
 * the SmallViews fixture, whose virtual clock only moves when a test calls clock.advance, so every
 * lit-to-dark edge can be pinned to the millisecond. The fixture also holds a ui::AnimationsOff
 * member for as long as each test runs.
 */
#include "panel/ActionButton.h"
#include "panel/MenuRows.h"
#include "ui/Animation.h"

#include "TestSupport.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

// The clock member comes from VirtualTimeTest, and nothing it holds fires until a test advances
// it.
class SmallViews : public testing_support::VirtualTimeTest {
protected:
    ui::AnimationsOff still;
};

// Passed as the caller's own colour; lit cases without a menu-label style expect it back
// unchanged.
const QColor inherited(10, 10, 10);
// Passed as the secondary colour; every unlit case expects it as the third field.
const QColor secondary(120, 120, 120);
// Set as the active background in the options, and expected back wherever the button is lit.
const QColor green(46, 204, 113);

} // namespace

TEST(MenuRows, ShowTheirTitleVerbatimWithTheSymbolOnlyWhereOneBelongs)
{
    struct Case {
        const char* name;
        MenuRowLook look;
        MenuRowLook expected;
    };
    // Each case pairs the look built from an item with the expected title, symbol and a third
    // field that is true only for the chosen row. The cases cover four rules: an unchosen row gets
    // an empty symbol rather than reserved room, a single '&' is doubled so Qt does not take it as
    // a shortcut mark, a tab becomes a space, and markup stays literal text.
    const Case cases[] = {
        {"chosen", menuRowLook(CheckedMenuItem{"1920 × 1080", true, {}}), {"1920 × 1080", "checkmark", true}},
        {"not chosen keeps no room", menuRowLook(CheckedMenuItem{"1280 × 720", false, {}}), {"1280 × 720", "", false}},
        {"ampersand", menuRowLook(CheckedMenuItem{"Tom & Jerry", false, {}}), {"Tom && Jerry", "", false}},
        {"tab", menuRowLook(ContextMenuItem{"Living\tRoom", std::nullopt, {}}), {"Living Room", "", false}},
        {"with symbol", menuRowLook(ContextMenuItem{"Presets", QString("bookmark.circle"), {}}),
         {"Presets", "bookmark.circle", false}},
        {"markup stays text", menuRowLook(ContextMenuItem{"<b>TV</b>", std::nullopt, {}}), {"<b>TV</b>", "", false}},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE tags any failure inside the loop with the case name.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.look, c.expected);
    }
}

TEST(MenuRows, ChoosingARowRunsItsActionOnce)
{
    QMenu menu;
    int checkedRuns = 0;
    int contextRuns = 0;
    // The two checked rows count into separate variables, so an action wired to the wrong row
    // shows up in the wrong counter.
    QAction* chosen = addMenuRow(&menu, CheckedMenuItem{"Show Presets", true, [&] { ++checkedRuns; }});
    QAction* other = addMenuRow(&menu, CheckedMenuItem{"Show All & More", false, [&] { ++contextRuns; }});
    // A context row with a symbol name but an empty action.
    QAction* quit = addMenuRow(&menu, ContextMenuItem{"Quit Lumivo", QString("power"), {}});
    ASSERT_EQ(menu.actions().size(), 3);

    // Only rows with a symbol get an icon: the chosen row (its checkmark) and the row given a
    // symbol, not the unchosen checked row.
    EXPECT_FALSE(chosen->icon().isNull());
    EXPECT_TRUE(other->icon().isNull());
    EXPECT_FALSE(quit->icon().isNull());
    EXPECT_EQ(other->text(), "Show All && More");
    EXPECT_FALSE(other->isCheckable()) << "the mark is the symbol, not the menu's own check box";

    chosen->trigger();
    EXPECT_EQ(checkedRuns, 1);
    EXPECT_EQ(contextRuns, 0);
    other->trigger();
    EXPECT_EQ(contextRuns, 1);
    quit->trigger(); // a row without an action does nothing
}

TEST(ActionButtons, LookFollowsTheLitStateAndTheGivenFields)
{
    // The menu-label factory supplies the small margins and the no-border style that the first two
    // cases expect.
    ActionButtonOptions menu = ActionButtonOptions::menuLabel("Visible in Menu", QString("eye"));

    ActionButtonOptions copy;
    copy.title = "Copy";
    copy.activeTitle = "Copied";
    copy.image = "rectangle.on.rectangle";
    copy.activeImage = "checkmark";
    copy.backgroundColor = Qt::transparent;
    copy.activeBackgroundColor = green;
    copy.includeStyledBorder = true;

    ActionButtonOptions textOnly;
    textOnly.title = "Reset";
    textOnly.activeImage = "checkmark"; // ignored without an image
    textOnly.backgroundColor = Qt::transparent;
    textOnly.activeBackgroundColor = green;

    struct Case {
        const char* name;
        const ActionButtonOptions& options;
        bool active;
        ActionButtonLook expected;
    };
    // Expected fields, in order: title, symbol, a colour, a background, margins, styled border, a
    // second colour and a number that is 0.0 when unlit and 2/3 when lit in every case. Unlit, the
    // third field is the secondary colour; lit, it turns white for the menu label but stays the
    // inherited colour for the other options. activeTitle and activeImage replace title and image
    // only when lit, and includeStyledBorder widens the margins from (4,0,4,0) to (8,4,8,4). The
    // second colour matches the lit background, or is transparent when unlit.
    const Case cases[] = {
        {"menu label, dark", menu, false,
         {"Visible in Menu", "eye", secondary, QColor::fromRgbF(0, 0, 0, 0.001f), QMargins(4, 0, 4, 0), false,
          QColor(Qt::transparent), 0.0}},
        {"menu label, lit", menu, true,
         {"Visible in Menu", "eye", QColor(Qt::white), green, QMargins(4, 0, 4, 0), false, green, 2.0 / 3.0}},
        {"lit title and symbol, inherited colour", copy, true,
         {"Copied", "checkmark", inherited, green, QMargins(8, 4, 8, 4), true, green, 2.0 / 3.0}},
        {"styled, dark", copy, false,
         {"Copy", "rectangle.on.rectangle", secondary, QColor(Qt::transparent), QMargins(8, 4, 8, 4), true,
          QColor(Qt::transparent), 0.0}},
        {"no symbol, lit", textOnly, true,
         {"Reset", "", inherited, green, QMargins(4, 0, 4, 0), false, green, 2.0 / 3.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The inherited and secondary colours are passed in, so the result depends only on the
        // arguments.
        EXPECT_EQ(actionButtonLook(c.options, c.active, inherited, secondary), c.expected);
    }
}

TEST_F(SmallViews, AClickLightsTheButtonForLongerWithoutAnAction)
{
    struct Case {
        const char* name;
        bool withAction;
        std::vector<std::chrono::milliseconds> clicksAt;
        std::chrono::milliseconds lastLit; // dark from the next millisecond on
    };
    // lastLit is the final millisecond at which isActive is true, so the button goes dark at 750
    // ms without an action and at 450 ms with one. With a second click at 300 ms the end stays at
    // 749 rather than 300 + 749 = 1049, so the first click's deadline holds.
    const Case cases[] = {
        {"no action", false, {0ms}, 749ms},
        {"with action", true, {0ms}, 449ms},
        // The first reset is never cancelled.
        {"two clicks, no action", false, {0ms, 300ms}, 749ms},
        {"two clicks, with action", true, {0ms, 300ms}, 449ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int runs = 0;
        ActionButtonOptions options = ActionButtonOptions::menuLabel("Help & Support", QString("questionmark.circle"));
        if (c.withAction)
            options.action = [&] { ++runs; };
        ActionButton button(options);
        std::chrono::milliseconds now = 0ms;
        size_t next = 0;
        std::vector<bool> litAt;
        // The clock steps one millisecond at a time up to 1200 ms, and clicks happen before
        // sampling. Each sample therefore shows the state after that millisecond's clicks and due
        // timers.
        for (std::chrono::milliseconds t = 0ms; t <= 1200ms; t += 1ms) {
            // The clock is advanced by the gap since the previous step, which is 0 on the first
            // pass.
            clock.advance(t - now);
            now = t;
            // A while rather than an if, so several clicks listed at the same millisecond all
            // land.
            while (next < c.clicksAt.size() && c.clicksAt[next] == t) {
                button.click();
                ++next;
            }
            litAt.push_back(button.isActive());
        }
        for (size_t t = 0; t < litAt.size(); ++t) {
            // Lit exactly for t in 0..lastLit; for example, with an action, sample 449 must be lit
            // and sample 450 dark.
            const bool expected = std::chrono::milliseconds(t) <= c.lastLit;
            ASSERT_EQ(litAt[t], expected) << "at " << t << " ms";
        }
        // Each click runs the action, including a second click made while the button is still lit.
        EXPECT_EQ(runs, c.withAction ? int(c.clicksAt.size()) : 0);
        EXPECT_EQ(button.lit(), 0.0);
    }
}

TEST_F(SmallViews, TheActionRunsAtOnceWhileTheButtonIsLit)
{
    bool litDuringAction = false;
    ActionButtonOptions options = ActionButtonOptions::menuLabel("Presets");
    ActionButton* button = nullptr;
    // The lambda reads the button through the captured pointer, so the pointer must be set before
    // the click; it records whether the button was already lit when the action ran.
    options.action = [&] { litDuringAction = button->isActive(); };
    button = new ActionButton(options);
    button->click();
    EXPECT_TRUE(litDuringAction);
    delete button;
}

TEST_F(SmallViews, AResetDueAfterTheButtonIsGoneDoesNothing)
{
    auto* button = new ActionButton(ActionButtonOptions::menuLabel("Presets"));
    button->click();
    delete button;
    clock.advance(1s);
    // Deleting a clicked button must leave no timer queued on the virtual clock, even after a full
    // second has passed.
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(SmallViews, AnActionThatDestroysTheButtonEndsTheClick)
{
    QPointer<ActionButton> button;
    ActionButtonOptions options = ActionButtonOptions::menuLabel("Quit Lumivo");
    // The action deletes the button from inside its own click; QPointer turns null when that
    // happens, and the test checks it.
    options.action = [&] { delete button.data(); };
    button = new ActionButton(options);
    button->click();
    EXPECT_TRUE(button.isNull());
    // Advancing past the reset time must then do nothing on the destroyed button.
    clock.advance(1s);
}

TEST_F(SmallViews, ALitTitleGivesTheButtonItsNaturalSize)
{
    ActionButtonOptions options = ActionButtonOptions::menuLabel("Copy");
    options.activeTitle = "Copied to the clipboard";
    ActionButton button(options);
    const QSize dark = button.sizeHint();
    button.click();
    // The lit title is longer than the unlit one, so the size hint widens while lit but keeps its
    // height; one second later the reset restores the unlit hint exactly.
    EXPECT_GT(button.sizeHint().width(), dark.width());
    EXPECT_EQ(button.sizeHint().height(), dark.height());
    clock.advance(1s);
    EXPECT_EQ(button.sizeHint(), dark);
}
