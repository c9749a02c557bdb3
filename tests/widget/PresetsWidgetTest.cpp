/*
 * Exercises the presets widget, its window, its provider and its links inside this process. Each
 * test writes a presets suite under a temporary config home, builds a view, window or link from
 * it, and compares capsules, pixels, focus order or delivered names with expected values. The
 * fixture's SetUp redirects XDG_CONFIG_HOME, so it must run before any suite is written.
 * WidgetLinksTest installs recording hooks on the application delegate, so a link built by the
 * widget is parsed by the delegate and the names and ids that come out can be compared with those
 * that went in.
 */
#include "platform/GuiApplication.h"

#include "SymbolInk.h"
#include "WidgetTestSupport.h"

#include "app/AppDelegate.h"
#include "core/TelemetryStore.h"
#include "ui/PopoverLayout.h"
#include "platform/Compositing.h"
#include "widget/PresetsWidget.h"
#include "widget/WidgetWindow.h"
#include "widget/WidgetLinks.h"
#include "ui/KeyboardFocus.h"

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace widget;
using namespace widget_testing;

namespace {

// Each test gets its own config home, set before the body runs and removed with the fixture, so
// suites written by one test are not seen by the next.
class PresetsWidgetTest : public ::testing::Test {
protected:
    void SetUp() override { qputenv("XDG_CONFIG_HOME", home.path().toUtf8()); }
    QTemporaryDir home;
};

// Builds "Preset 1" up to "Preset count"; for count 3 that is Preset 1, Preset 2, Preset 3, and
// zero or less gives an empty list. Comparing a view's names with a shorter call checks that it
// kept the leading names.
QStringList numberedNames(int count)
{
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names.append(QStringLiteral("Preset %1").arg(i));
    return names;
}

// Reads the names back in capsule order, so a comparison checks order as well as membership.
QStringList namesOf(const QList<PresetCapsule*>& capsules)
{
    QStringList names;
    for (const PresetCapsule* capsule : capsules)
        names.append(capsule->item().name);
    return names;
}

} // namespace

TEST_F(PresetsWidgetTest, EachFamilyShowsItsShareOfTheStoredNames)
{
    struct Case {
        WidgetFamily family;
        int stored;
        int shown;
    };
    // Each case gives a family, how many names are stored and how many capsules must show: small
    // stops at 2, medium at 5, large at 12 and extra large at 16. Fewer stored names than that
    // limit are all shown; for example, small with 1 stored shows 1.
    const Case cases[] = {
        {WidgetFamily::systemSmall, 5, 2},       {WidgetFamily::systemSmall, 1, 1},   {WidgetFamily::systemMedium, 7, 5},
        {WidgetFamily::systemLarge, 12, 12},     {WidgetFamily::systemLarge, 20, 12}, {WidgetFamily::systemExtraLarge, 3, 3},
        {WidgetFamily::systemExtraLarge, 20, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.family) << " with " << c.stored);
        // Rewritten for every case before its view is built from it.
        writeSuite(numberedNames(c.stored));
        PresetsWidgetView view(c.family, {});
        EXPECT_EQ(namesOf(view.capsules()), numberedNames(c.shown)) << "the first names, in stored order";
        EXPECT_FALSE(view.showsEmptyText());
    }
    // Sizes: small is square, each next family larger.
    EXPECT_EQ(widgetSize(WidgetFamily::systemSmall).width(), widgetSize(WidgetFamily::systemSmall).height());
    QSize previous = widgetSize(WidgetFamily::systemSmall);
    for (const WidgetFamily family : {WidgetFamily::systemMedium, WidgetFamily::systemLarge, WidgetFamily::systemExtraLarge}) {
        const QSize size = widgetSize(family);
        // Compares areas, not widths or heights alone, and each family must be strictly larger
        // than the one before it.
        EXPECT_GT(size.width() * size.height(), previous.width() * previous.height());
        previous = size;
    }
    EXPECT_EQ(widgetFamilyNamed(QStringLiteral("extra-large")), WidgetFamily::systemExtraLarge);
    // An unknown family name gives nullopt rather than a default family.
    EXPECT_EQ(widgetFamilyNamed(QStringLiteral("huge")), std::nullopt);
}

// Without a compositor the widget's round corners would show black over the desktop: the window is masked
// to them and its container fills the mask opaque. With a compositor it stays translucent, unmasked.
TEST_F(PresetsWidgetTest, MaskedToItsRoundCornersWithoutACompositor)
{
    writeSuite(numberedNames(2));
    for (const bool composited : {true, false}) {
        SCOPED_TRACE(composited ? "composited" : "no compositor");
        // The override is set on every pass and cleared after the loop. The loop holds only
        // EXPECTs, so no failure returns before the clear, and later tests see the real compositor
        // state.
        platform::compositing::setActiveForTesting(composited);
        WidgetWindow window(WidgetFamily::systemSmall, {});
        const QImage image = window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // In both modes the top-left pixel must be fully transparent and the centre fully opaque.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "the corner is not drawn";
        const QPoint centre = window.rect().center();
        EXPECT_EQ(image.pixelColor(centre).alpha(), 255);
        if (composited) {
            // With a compositor there is no mask, and transparency alone hides the corners.
            EXPECT_TRUE(window.mask().isEmpty());
            continue;
        }
        const QRegion mask = window.mask();
        // Opposite corners lie outside the mask and the centre lies inside it.
        EXPECT_FALSE(mask.contains(QPoint(0, 0)));
        EXPECT_FALSE(mask.contains(QPoint(window.width() - 1, window.height() - 1)));
        EXPECT_TRUE(mask.contains(centre));
        EXPECT_EQ(testing_support::translucentPixels(image, mask), 0) << "no half-drawn corner pixel";
    }
    platform::compositing::setActiveForTesting(std::nullopt);
}

TEST_F(PresetsWidgetTest, ColoursFollowThePositionAndTheNinthStartsAgain)
{
    // Eight RGB colours; item i takes palette[i % 8]. The ninth item (i = 8) repeats the first
    // colour, 2, 223, 110, and the eighteenth (i = 17) repeats the second, 2, 130, 223.
    const int palette[8][3] = {{2, 223, 110}, {2, 130, 223}, {192, 2, 223}, {223, 148, 2},
                               {33, 2, 223},  {223, 2, 68},  {192, 223, 2}, {223, 2, 108}};
    const QList<PresetItem> items = widgetItems(numberedNames(18));
    ASSERT_EQ(items.size(), 18);
    for (int i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i + 1);
        ASSERT_TRUE(items[i].color.has_value());
        const QColor color = *items[i].color;
        EXPECT_EQ(color.red(), palette[i % 8][0]);
        EXPECT_EQ(color.green(), palette[i % 8][1]);
        EXPECT_EQ(color.blue(), palette[i % 8][2]);
        // Every item carries the same alpha, about 0.16, whatever its position.
        EXPECT_NEAR(color.alphaF(), 0.16, 0.001);
    }
    // The view paints what the model gives, position by position.
    writeSuite(numberedNames(12));
    // Twelve names are stored here, but they are compared with the first twelve of eighteen items.
    // A capsule's item, colour included, therefore depends on its position and not on how many
    // names exist.
    PresetsWidgetView view(WidgetFamily::systemLarge, {});
    const QList<PresetCapsule*> capsules = view.capsules();
    ASSERT_EQ(capsules.size(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(capsules[i]->item(), items[i]);
}

TEST_F(PresetsWidgetTest, WithoutNamesTheEmptyTextTakesTheCapsulesPlace)
{
    // An empty file, an empty list and a list holding a number all count as no names; the mixed
    // list does not show its one string.
    for (const QByteArray& suite : {QByteArray(), suiteDocument("[]"), suiteDocument(R"(["Work", 2])")}) {
        SCOPED_TRACE(suite.toStdString());
        writeSuiteFile(suite);
        PresetsWidgetView view(WidgetFamily::systemMedium, {});
        view.show();
        EXPECT_TRUE(view.capsules().isEmpty());
        EXPECT_TRUE(view.showsEmptyText());
        // Only visible labels are collected, and they must be exactly these three texts in this
        // order.
        QStringList texts;
        for (const QLabel* label : view.findChildren<QLabel*>())
            if (label->isVisible())
                texts.append(label->text());
        EXPECT_EQ(texts, (QStringList{QStringLiteral("LUMIVO"), QStringLiteral("Presets"),
                                      QStringLiteral("Create some presets to quickly activate them from here")}));
    }
    // A reload after the application stored presets shows them.
    writeSuiteFile({});
    // The view is built over an empty suite before the name is written, so the capsule can only
    // appear because reload reads the suite again.
    PresetsWidgetView view(WidgetFamily::systemMedium, {});
    writeSuite({QStringLiteral("Work")});
    view.reload();
    EXPECT_EQ(namesOf(view.capsules()), QStringList{QStringLiteral("Work")});
    EXPECT_FALSE(view.showsEmptyText());
}

TEST_F(PresetsWidgetTest, ACapsuleClickOpensItsPresetsLink)
{
    writeSuite({QStringLiteral("Night Time"), QStringLiteral("Coding")});
    CaughtLinks caught;
    PresetsWidgetView view(WidgetFamily::systemMedium, caught.opener());
    view.show();
    ASSERT_EQ(view.capsules().size(), 2);
    QTest::mouseClick(view.capsules().at(0), Qt::LeftButton);
    // The space in the name is encoded as %20, and one click catches exactly one link.
    EXPECT_EQ(caught.links, QList<QUrl>{QUrl(QStringLiteral("lumivo://activate-preset?name=Night%20Time"))});
}

// From the keyboard: Tab goes through the capsules as they read, each showing the ring, and Space or
// Enter opens its preset's link as a click does.
TEST_F(PresetsWidgetTest, TabReachesEachCapsuleAndSpaceOrEnterRunsIt)
{
    writeSuite({QStringLiteral("Night Time"), QStringLiteral("Coding"), QStringLiteral("Reading")});
    CaughtLinks caught;
    PresetsWidgetView view(WidgetFamily::systemMedium, caught.opener());
    view.show();
    view.activateWindow();
    // Waiting until the window is active lets focus changes and key clicks reach the capsules.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    const QList<PresetCapsule*> capsules = view.capsules();
    ASSERT_EQ(capsules.size(), 3);
    // The capsules are the only tab stops, in reading order.
    EXPECT_EQ(ui::tabStops(&view), (QList<QWidget*>{capsules.begin(), capsules.end()}));
    // Focus is cleared so the first focusNextInLayoutOrder lands on the first capsule.
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    // Each capsule gets a different key: Space for the first, Return for the second, Enter for the
    // third. Each key must add one link whose decoded query is name= followed by that capsule's
    // name.
    const Qt::Key keys[] = {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(ui::focusNextInLayoutOrder(&view, true));
        ASSERT_TRUE(capsules[i]->hasFocus());
        EXPECT_TRUE(ui::showsFocusRing(capsules[i]));
        QTest::keyClick(capsules[i], keys[i]);
        EXPECT_EQ(caught.links.size(), i + 1);
        EXPECT_EQ(caught.links.last().query(QUrl::FullyDecoded), QStringLiteral("name=") + capsules[i]->item().name);
    }
}

TEST_F(PresetsWidgetTest, TheProviderGivesOneEntryOfTheStoredNames)
{
    // The placeholder has no presets, and the snapshot gives two names while nothing has yet been
    // written to this test's config home.
    EXPECT_TRUE(provider::placeholder().presets.isEmpty());
    const PresetsCollection sample = provider::snapshot();
    ASSERT_EQ(sample.presets.size(), 2);
    EXPECT_EQ(sample.presets[0].name, QStringLiteral("Night Time"));
    EXPECT_EQ(sample.presets[1].name, QStringLiteral("Coding"));

    writeSuite({QStringLiteral("Work"), QStringLiteral("Movie")});
    const PresetsTimeline timeline = provider::timeline();
    ASSERT_EQ(timeline.entries.size(), 1);
    // One entry, reloaded when it ends, holding the stored names in order.
    EXPECT_EQ(timeline.policy, PresetsTimeline::ReloadPolicy::atEnd);
    ASSERT_EQ(timeline.entries[0].presets.size(), 2);
    EXPECT_EQ(timeline.entries[0].presets[1].name, QStringLiteral("Movie"));
    // In widgetItems the first two positions get different palette colours, but here both presets
    // share one colour.
    EXPECT_EQ(timeline.entries[0].presets[0].color, timeline.entries[0].presets[1].color) << "all in one colour";
}

// The links, read back by the application's own URL entry.
class WidgetLinksTest : public PresetsWidgetTest {
protected:
    void SetUp() override
    {
        PresetsWidgetTest::SetUp();
        // hooks() returns a reference, so it is reset first and the two recorders replace whatever
        // was there. Both return nullopt.
        AppHooks& h = AppDelegate::hooks();
        h = {};
        h.activatePreset = [this](const QString& name, const QString&) -> std::optional<QString> {
            received.append(name);
            return std::nullopt;
        };
        h.setScheduleEnabled = [this](const QString& id, bool enabled) -> std::optional<QString> {
            received.append(id + (enabled ? QStringLiteral(" on") : QStringLiteral(" off")));
            return std::nullopt;
        };
        // Telemetry goes to a sink that does nothing until TearDown removes it.
        TelemetryStore::shared().setSink([](const QString&, const TelemetryStore::Parameters&) {});
    }
    void TearDown() override
    {
        // The recorders capture this fixture, so they are cleared before the fixture is destroyed.
        AppDelegate::hooks() = {};
        TelemetryStore::shared().setSink(nullptr);
    }
    // Clears the record, then has a fresh delegate parse the link's fully encoded text, so the
    // check goes through the application's own decoding. Returns what the hooks recorded.
    QStringList delivered(const QUrl& link)
    {
        received.clear();
        AppDelegate delegate;
        delegate.handleOpenURLs({link.toString(QUrl::FullyEncoded)}, true);
        return received;
    }
    QStringList received;
};

TEST_F(WidgetLinksTest, NamesAndIdsArriveUnchanged)
{
    // These texts hold URL-reserved characters, padding spaces and non-ASCII letters.
    // "x&name=evil#y" must stay one name without gaining a second parameter or a fragment, and
    // "%20 stays" must not turn into a space.
    const QStringList texts{
        QStringLiteral("Night Time"),    QStringLiteral("Work & Play"), QStringLiteral("a=b"),
        QStringLiteral("C++ Coding"),    QStringLiteral("#1 Focus"),    QStringLiteral("100% Bright"),
        QStringLiteral("Movie 🎬 Night"), QStringLiteral(" padded "),   QStringLiteral("x&name=evil#y"),
        QStringLiteral("%20 stays"),     QStringLiteral("?/:@"),        QStringLiteral("Ünïcødé"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QUrl widgetLink = presetURL(text);
        EXPECT_EQ(widgetLink.scheme(), QStringLiteral("lumivo"));
        EXPECT_EQ(delivered(widgetLink), QStringList{text});
        ASSERT_TRUE(activatePresetLink(text).has_value());
        EXPECT_EQ(*activatePresetLink(text), widgetLink) << "the control sends the widget's link";
        // Each text is also used as a schedule id, sent once enabled and once disabled.
        for (const bool enabled : {true, false}) {
            const std::optional<QUrl> toggle = scheduleSetEnabledLink(text, enabled);
            ASSERT_TRUE(toggle.has_value());
            EXPECT_EQ(delivered(*toggle), QStringList{text + (enabled ? QStringLiteral(" on") : QStringLiteral(" off"))});
        }
    }
    // Pins the exact encoded forms of both kinds of link.
    EXPECT_EQ(presetURL(QStringLiteral("Night Time")).toString(QUrl::FullyEncoded), QStringLiteral("lumivo://activate-preset?name=Night%20Time"));
    EXPECT_EQ(scheduleSetEnabledLink(QStringLiteral("6F1C8E2A-4B7D-4E11-9A3C-2D5E8F0B1A47"), false)->toString(QUrl::FullyEncoded),
              QStringLiteral("lumivo://schedule-set-enabled?id=6F1C8E2A-4B7D-4E11-9A3C-2D5E8F0B1A47&enabled=false"));
}

TEST_F(WidgetLinksTest, ANameThatMakesNoLinkOpensNothing)
{
    // A lone high surrogate has no UTF-8 form, so no link can be built from this name.
    const QString broken = QStringLiteral("Night") + QChar(0xD800); // half of a surrogate pair
    EXPECT_FALSE(activatePresetLink(broken).has_value());
    // presetURL falls back to a URL whose scheme is not lumivo.
    EXPECT_EQ(presetURL(broken), QUrl(QStringLiteral("lumi-vo://none")));
    EXPECT_FALSE(scheduleSetEnabledLink(broken, true).has_value());
    // The opener hands on only lumivo: links; the fallback goes nowhere.
    LinkOpener opener([](const QString&, const QString&) {
        ADD_FAILURE() << "nothing is started for the fallback link";
        return false;
    });
    opener.open(presetURL(broken));
    opener.drain();
}
