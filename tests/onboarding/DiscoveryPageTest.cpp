/*
 * Tests the onboarding question about how a user found the app, at three levels: the fixed list of
 * sources with their titles and grid cells, the DiscoveryChoice value that holds the selection and
 * the typed "Other" answer, and the DiscoveryPage and DiscoveryTile widgets built on them. Page
 * tests use a fixture that turns animations off, makes alerts return at once while shownAlerts()
 * still lists them, and routes telemetry into a list. The main flow is: click a tile, type a free
 * answer if "Other" was chosen, then call continueTapped. The page then either prints and stores
 * the answer, sends telemetry and emits continued, or warns and stays. Layout tests size the page
 * to 900 × 544 and pump events before measuring.
 */
#include "platform/GuiApplication.h"

#include "onboarding/DiscoveryPage.h"
#include "onboarding/OnboardingComponents.h"

#include "core/SettingsKeys.h"
#include "core/TelemetryStore.h"
#include "platform/Screens.h"
#include "ui/Animation.h"

#include "TestSupport.h"

#include <QAbstractAnimation>
#include <QGridLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace onboarding;

TEST(DiscoverySources, TitlesInTileOrderMatchedExactly)
{
    // Titles are gathered in allDiscoverySources() order, so the expected list fixes both the
    // wording and the tile order.
    QStringList titles;
    for (DiscoverySource source : allDiscoverySources())
        titles.append(discoverySourceTitle(source));
    EXPECT_EQ(titles, QStringList({"Search (Google, Bing, etc)", "AI (ChatGPT, Gemini, Perplexity, etc)",
                                   "Friend or Colleague", "Social Media (X, LinkedIn, Facebook, YouTube, etc)", "Reddit",
                                   "Blog / Article", "Other"}));
    // Every title must map back to its own source.
    for (DiscoverySource source : allDiscoverySources())
        EXPECT_EQ(discoverySourceFromTitle(discoverySourceTitle(source)), source);
    // Lookup is exact: a different case, a trailing space, an empty string or an unknown name each
    // give nullopt.
    for (const char* text : {"reddit", "Reddit ", "", "productHunt"})
        EXPECT_EQ(discoverySourceFromTitle(QString::fromUtf8(text)), std::nullopt) << text;

    // Two columns; "Other" alone on the fourth row's left.
    EXPECT_EQ(discoveryTileCell(DiscoverySource::search), (GridCell{0, 0}));
    // In source order, social is index 3, so its cell is row 3/2 = 1, column 3%2 = 1. Blog is
    // index 5, giving (2, 1), and "Other" is index 6, giving (3, 0).
    EXPECT_EQ(discoveryTileCell(DiscoverySource::social), (GridCell{1, 1}));
    EXPECT_EQ(discoveryTileCell(DiscoverySource::blog), (GridCell{2, 1}));
    EXPECT_EQ(discoveryTileCell(DiscoverySource::other), (GridCell{3, 0}));
}

TEST(DiscoveryChoice, SelectionFreeAnswerAndCheck)
{
    using Check = DiscoveryChoice::Check;
    // Each case makes its picks in order, types text only if "Other" ends up chosen, then checks
    // the outcome.
    struct Case {
        const char* name;
        std::vector<DiscoverySource> picks;
        QString typed; // typed after the picks, while "Other" is chosen
        Check check;
        std::optional<QString> freeAnswer;
        bool continueEnabled;
    };
    // A blank "Other" answer still enables Continue, because the button needs only a selection.
    // The missing text is reported by check(), and freeAnswer() gives "" rather than nullopt once
    // "Other" is chosen.
    const Case cases[] = {
        {"nothing chosen", {}, {}, Check::nothingSelected, std::nullopt, false},
        {"a plain answer", {DiscoverySource::reddit}, {}, Check::ok, std::nullopt, true},
        {"other trimmed", {DiscoverySource::other}, "  Some Podcast\n", Check::ok, "Some Podcast", true},
        {"other blank", {DiscoverySource::other}, "   \t", Check::missingFreeAnswer, "", true},
        {"other empty", {DiscoverySource::other}, "", Check::missingFreeAnswer, "", true},
        {"another answer replaces", {DiscoverySource::ai, DiscoverySource::blog}, {}, Check::ok, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiscoveryChoice choice;
        for (DiscoverySource pick : c.picks)
            choice.select(pick);
        // otherText is written only when the field would show, so in the "ai then blog" case
        // nothing is typed.
        if (choice.showsFreeAnswer())
            choice.otherText = c.typed;
        EXPECT_EQ(choice.check(), c.check);
        EXPECT_EQ(choice.freeAnswer(), c.freeAnswer);
        EXPECT_EQ(choice.continueEnabled(), c.continueEnabled);
        // The last pick wins; with no picks there is nothing to compare.
        if (!c.picks.empty()) {
            EXPECT_EQ(choice.selected, c.picks.back());
        }
    }

    // Leaving "Other" drops the free answer; choosing "Other" again keeps what it holds.
    DiscoveryChoice choice;
    choice.select(DiscoverySource::other);
    choice.otherText = "Podcast";
    // Picking "Other" again while it is already chosen leaves its text alone.
    choice.select(DiscoverySource::other);
    EXPECT_EQ(choice.otherText, "Podcast");
    // Moving to another source clears the stored text.
    choice.select(DiscoverySource::blog);
    EXPECT_TRUE(choice.otherText.isEmpty());
}

namespace {

// Adds fake alerts, a recording telemetry sink and animation control on top of CleanDefaultsTest;
// `sent` collects one "signal source" entry per telemetry signal.
class DiscoveryPageTest : public testing_support::CleanDefaultsTest {
protected:
    void SetUp() override
    {
        CleanDefaultsTest::SetUp();
        // With animations off, selection changes take effect at once, so layout and state can be
        // read straight away.
        ui::setAnimationsEnabled(false);
        platform::alerts::clearShownAlerts();
        // The presenter returns 0 immediately, so a warning never blocks the test.
        platform::alerts::setPresenter([](const platform::alerts::Alert&) { return 0; });
        TelemetryStore::shared().setSink([this](const QString& signal, const TelemetryStore::Parameters& parameters) {
            // "launch" is skipped so that `sent` holds only the page's own signals, such as
            // "onboarding:discovery_source Reddit".
            if (signal != QLatin1String("launch"))
                sent.append(signal + " " + parameters.value(QStringLiteral("source")));
        });
    }
    void TearDown() override
    {
        // The sink captures `this`, so it is cleared before the fixture goes away; the steps undo
        // SetUp in reverse order.
        TelemetryStore::shared().setSink(nullptr);
        platform::alerts::setPresenter(nullptr);
        platform::alerts::clearShownAlerts();
        ui::setAnimationsEnabled(true);
        CleanDefaultsTest::TearDown();
    }
    // Reads the persisted flag that a successful continue sets.
    bool reported() const { return SettingsKeys::appDiscoverySourceReported().read(); }

    QStringList sent;
};

} // namespace

TEST_F(DiscoveryPageTest, ContinueReportsOnceAndMovesOn)
{
    struct Case {
        const char* name;
        bool analytics;
        bool alreadyReported;
        DiscoverySource pick;
        QString typed;
        bool continues;
        const char* printed;
        QStringList sent;
        bool reportedAfter;
        int alerts;
    };
    // "already reported" and "analytics off" still print, store and continue but send nothing. A
    // blank free answer prints nothing, leaves the flag false and shows one alert.
    const Case cases[] = {
        {"first report", true, false, DiscoverySource::reddit, {}, true, "Tracking discovery source: Reddit\n",
         {"onboarding:discovery_source Reddit"}, true, 0},
        {"free answer trimmed", true, false, DiscoverySource::other, "  Some Podcast\n", true,
         "Tracking discovery source: Some Podcast\n", {"onboarding:discovery_source Some Podcast"}, true, 0},
        {"blank free answer refused", true, false, DiscoverySource::other, "   ", false, "", {}, false, 1},
        {"already reported", true, true, DiscoverySource::blog, {}, true, "Tracking discovery source: Blog / Article\n",
         {}, true, 0},
        {"analytics off still stores the answer", false, false, DiscoverySource::friendOrColleague, {}, true,
         "Tracking discovery source: Friend or Colleague\n", {}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's list and alerts are shared by all cases, so each case starts empty.
        sent.clear();
        platform::alerts::clearShownAlerts();
        // Both settings are written before the page is built and before continue reads them.
        SettingsKeys::analyticsEnabledPreference().write(c.analytics);
        SettingsKeys::appDiscoverySourceReported().write(c.alreadyReported);

        DiscoveryPage page;
        QSignalSpy continued(&page, &DiscoveryPage::continued);
        QTest::mouseClick(page.tile(c.pick), Qt::LeftButton);
        // The free-answer field exists only while "Other" is chosen, so the assertion guards
        // setFreeAnswer.
        if (c.pick == DiscoverySource::other) {
            ASSERT_NE(page.freeAnswerField(), nullptr);
            page.setFreeAnswer(c.typed);
        }
        // Continue is enabled even for the blank answer; the refusal has to come from
        // continueTapped itself.
        ASSERT_TRUE(page.continueButton()->isEnabled());
        // Only the output of continueTapped is captured and compared.
        testing::internal::CaptureStdout();
        page.continueTapped();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);

        EXPECT_EQ(continued.count(), c.continues ? 1 : 0);
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(reported(), c.reportedAfter);
        const std::vector<platform::alerts::Alert> alerts = platform::alerts::shownAlerts();
        ASSERT_EQ(int(alerts.size()), c.alerts);
        if (!alerts.empty()) {
            EXPECT_EQ(alerts[0].style, platform::alerts::Style::warning);
            EXPECT_EQ(alerts[0].messageText, "Please specify how you found Lumivo");
            EXPECT_EQ(alerts[0].buttons, QStringList{"OK"});
            // After a refusal the user stays on "Other" and can fill in the field.
            EXPECT_EQ(page.choice().selected, DiscoverySource::other) << "a refusal keeps the choice";
        }
    }
}

TEST_F(DiscoveryPageTest, ContinueWaitsForAChoiceAndTheFieldFollowsOther)
{
    DiscoveryPage page;
    QSignalSpy continued(&page, &DiscoveryPage::continued);
    // With no choice, the disabled button ignores a click and no field exists.
    EXPECT_FALSE(page.continueButton()->isEnabled());
    QTest::mouseClick(page.continueButton(), Qt::LeftButton);
    EXPECT_EQ(continued.count(), 0);
    EXPECT_EQ(page.freeAnswerField(), nullptr);

    page.select(DiscoverySource::other);
    ASSERT_NE(page.freeAnswerField(), nullptr);
    EXPECT_EQ(page.freeAnswerField()->placeholderText(), "Please specify");
    // Typing in the field updates choice().otherText directly.
    QTest::keyClicks(page.freeAnswerField(), "Podcast");
    EXPECT_EQ(page.choice().otherText, "Podcast");
    EXPECT_TRUE(page.tile(DiscoverySource::other)->isSelected());

    page.select(DiscoverySource::blog);
    // Choosing another tile removes the field.
    EXPECT_EQ(page.freeAnswerField(), nullptr);
    EXPECT_TRUE(page.tile(DiscoverySource::blog)->isSelected());
    EXPECT_FALSE(page.tile(DiscoverySource::other)->isSelected());

    page.select(DiscoverySource::other);
    ASSERT_NE(page.freeAnswerField(), nullptr);
    // The field comes back empty, because leaving "Other" cleared the stored text.
    EXPECT_TRUE(page.freeAnswerField()->text().isEmpty());

    // Exactly one tile is chosen at a time.
    int chosen = 0;
    for (DiscoverySource source : allDiscoverySources())
        chosen += page.tile(source)->isSelected() ? 1 : 0;
    EXPECT_EQ(chosen, 1);

    // "Other" sits alone on the grid's fourth row, on the left.
    auto* grid = qobject_cast<QGridLayout*>(page.tile(DiscoverySource::other)->parentWidget()->layout());
    ASSERT_NE(grid, nullptr);
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    // The tile's position is read from the grid that holds it: row 3, column 0, with the cell to
    // its right empty.
    grid->getItemPosition(grid->indexOf(page.tile(DiscoverySource::other)), &row, &column, &rowSpan, &columnSpan);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(grid->itemAtPosition(3, 1), nullptr);
}

// A title takes one line, else two at full size; only when two are not enough does it shrink, to 80 % at
// the least, and only then is it cut short.
TEST(DiscoveryTileTitle, OneLineThenTwoAtFullSizeThenSmaller)
{
    QFont font = QApplication::font();
    // Widths below are fractions of the full advance of the longest title at 13 px.
    font.setPixelSize(13);
    const QFontMetricsF metrics(font);
    const QString social = QStringLiteral("Social Media (X, LinkedIn, Facebook, YouTube, etc)");
    const double whole = metrics.horizontalAdvance(social);
    const struct Case {
        const char* what;
        double width;
        int lines;
        bool fullSize;
        bool cut;
    } cases[] = {
        {"room for all of it", whole + 1, 1, true, false},
        {"two thirds", whole * 2 / 3, 2, true, false},
        {"a little more than half", whole * 0.56, 2, true, false},
        {"less than half", whole * 0.45, 2, false, false},
        {"a quarter", whole / 4, 2, false, true},
    };
    // At 0.56 each of two lines holds just over half, so full size fits. At 0.45, two full-size
    // lines hold only 0.9 of the text, but at 80 % the text needs 0.8 and fits. At a quarter, two
    // lines hold 0.5, below even 0.8, so the title is cut.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TileTitle title = discoveryTileTitle(social, font, c.width);
        EXPECT_EQ(title.lines.size(), c.lines) << title.lines.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(title.scale == 1.0, c.fullSize) << title.scale;
        // The small tolerance allows for floating-point rounding of the 0.8 floor.
        EXPECT_GE(title.scale, 0.8 - 1e-9);
        // Lines rejoined with spaces equal the title only when wrapping broke at spaces and
        // dropped nothing.
        EXPECT_EQ(title.lines.join(QLatin1Char(' ')) != social, c.cut) << title.lines.join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(DiscoveryPageTest, ATileWhoseTitleTakesTwoLinesIsTallEnoughForThem)
{
    DiscoveryPage page;
    page.resize(900, 544);
    page.show();
    // Showing the page and pumping events lets the layout assign real geometry before it is
    // measured.
    QCoreApplication::processEvents();
    DiscoveryTile* social = page.tile(DiscoverySource::social);
    DiscoveryTile* reddit = page.tile(DiscoverySource::reddit);
    const TileTitle title = social->title();
    // Whether the title wraps depends on the system font, so the test is skipped when it fits on
    // one line.
    if (title.lines.size() < 2)
        GTEST_SKIP() << "the title fits one line with this font";
    EXPECT_EQ(title.scale, 1.0);
    EXPECT_GE(social->height(), social->heightForWidth(social->width()));
    // The two-line tile must grow past a one-line tile such as Reddit.
    EXPECT_GT(social->height(), reddit->height());
    EXPECT_EQ(reddit->title().lines, QStringList{QStringLiteral("Reddit")});
}

// The mark swaps between circle and tick and bounces on every change of the choice, only on systems that have
// those effects; it ends on the mark of the new choice.
TEST_F(DiscoveryPageTest, TileMarkSwapsAndBouncesOnNewerSystems)
{
    for (const int os : {13, 14, 15}) {
        SCOPED_TRACE(os);
        // Each pass pretends to run on a given OS version; the symbol effect is expected only from
        // 14 on.
        testing_support::useMachine(QByteArray(R"({"osVersion": )") + QByteArray::number(os) + "}");
        // Animations are enabled only for this pass and turned off again at its end, which keeps
        // the fixture's setting.
        ui::setAnimationsEnabled(true);
        DiscoveryTile tile(DiscoverySource::reddit);
        tile.show(); // a view nobody sees does not animate
        for (const bool selected : {true, false}) {
            tile.setSelected(selected);
            EXPECT_EQ(tile.symbolEffectRunning(), os >= 14);
            // Each running direct-child animation is paused and jumped to its end, so the mark
            // settles without waiting.
            for (auto* animation : tile.findChildren<QAbstractAnimation*>(QString(), Qt::FindDirectChildrenOnly)) {
                if (animation->state() == QAbstractAnimation::Stopped)
                    continue;
                animation->pause();
                animation->setCurrentTime(animation->duration());
            }
            EXPECT_FALSE(tile.symbolEffectRunning());
            // After settling, the selection amount sits exactly at 1 or 0.
            EXPECT_EQ(tile.selectAmount(), selected ? 1.0 : 0.0);
        }
        ui::setAnimationsEnabled(false);
    }
}

// Choosing "Other" in the card's room (900 × 544) opens the field below the tiles: the tiles keep their places
// and heights, none covers another, the layout comes to rest, and the field and "Continue" show without scrolling.
TEST_F(DiscoveryPageTest, OtherKeepsTheTilesInPlaceAndBringsTheFieldIntoView)
{
    DiscoveryPage page;
    page.resize(900, 544);
    page.show();
    QCoreApplication::processEvents();
    // Rects are collected in source order, so index i matches allDiscoverySources()[i] below.
    const auto tileRects = [&page] {
        std::vector<QRect> rects;
        for (DiscoverySource source : allDiscoverySources())
            rects.push_back(page.tile(source)->geometry());
        return rects;
    };
    const std::vector<QRect> before = tileRects();

    page.select(DiscoverySource::other);
    // Several event passes let deferred layout requests settle after the field is added.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    const std::vector<QRect> after = tileRects();
    EXPECT_EQ(after, before) << "the tiles stay where they were";
    for (size_t i = 0; i < after.size(); ++i) {
        DiscoveryTile* tile = page.tile(allDiscoverySources()[i]);
        EXPECT_GE(tile->height(), tile->heightForWidth(tile->width())) << discoverySourceTitle(tile->source()).toStdString();
        for (size_t j = i + 1; j < after.size(); ++j)
            EXPECT_FALSE(after[i].intersects(after[j])) << i << " and " << j;
    }
    // One more pass that changes nothing shows no relayout was still pending.
    QCoreApplication::processEvents();
    EXPECT_EQ(tileRects(), after) << "the layout has come to rest";

    ASSERT_NE(page.freeAnswerField(), nullptr);
    QWidget* viewport = page.scrollArea()->viewport();
    for (QWidget* shown : {static_cast<QWidget*>(page.freeAnswerField()), static_cast<QWidget*>(page.continueButton())}) {
        // Each widget's rect is mapped into viewport coordinates to check that it is fully visible
        // without scrolling.
        const QRect inViewport(shown->mapTo(viewport, QPoint(0, 0)), shown->size());
        EXPECT_TRUE(viewport->rect().contains(inViewport)) << shown->metaObject()->className();
    }
    // At the card's size the column still fits: nothing scrolls, so no scroll bar shows and the icon is whole.
    EXPECT_EQ(page.scrollArea()->verticalScrollBar()->maximum(), 0);
    EXPECT_FALSE(page.scrollArea()->verticalScrollBar()->isVisible());
    DiscoveryTile* other = page.tile(DiscoverySource::other);
    // The top of the field's container must lie below the bottom edge of the "Other" tile.
    EXPECT_GT(page.freeAnswerField()->parentWidget()->mapTo(&page, QPoint(0, 0)).y(),
              other->mapTo(&page, QPoint(0, other->height())).y())
        << "the field opens below the tiles";
}
