/*
 * Tests the settings window: one shared window opened through NewSettingsWindowController, its
 * sidebar panes, its colours in light and dark, its lifetime across close, hide and minimise,
 * delayed pane selection, the About and Schedules panes, and keyboard navigation. The fixture runs
 * on virtual time with animations off. It collects opened URLs in a list instead of handing them
 * to the desktop, and it owns a SettingsWindows, which the controller needs before it will show
 * anything. Tests drive the controller through its static calls and read state back through
 * window(), sidebar() and selected(), which yield null or nullopt once no shared controller is
 * left. TearDown restores every global hook it changed and flushes deferred deletes, so no window
 * carries over into the next test.
 */
#include "platform/GuiApplication.h"
#include "ui/Scheme.h"
#include "platform/Defaults.h"

#include "TestSupport.h"

#include "platform/Notifications.h"
#include "settings/SettingsStyles.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWidgets.h"
#include "settings/SettingsWindow.h"
#include "ui/Animation.h"
#include "ui/KeyboardFocus.h"
#include "ui/UrlOpener.h"
#include "ui/WindowEntrance.h"

#include <QLineEdit>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

using namespace settings;
using namespace std::chrono_literals;

namespace {

class SettingsWindowTest : public testing_support::VirtualTimeTest {
protected:
    void SetUp() override
    {
        VirtualTimeTest::SetUp();
        // Every URL a view asks to open is recorded here for the tests to assert on; TearDown puts
        // desktopOpener back.
        ui::urlOpener() = [this](const QUrl& url) { opened.push_back(url); };
        // The controller shows nothing unless a SettingsWindows exists, as
        // NothingShowsWithoutAnOwner checks.
        windows.emplace();
    }
    void TearDown() override
    {
        // Dropping the owner first, then running the deferred deletes this posts, leaves no
        // controller or window alive past the test.
        windows.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::urlOpener() = desktopOpener;
        // Clearing the factory makes the Schedules pane fall back to its placeholder in later
        // tests.
        SchedulesSettingsView::contentFactory() = nullptr;
        QCoreApplication::setApplicationVersion(version);
        VirtualTimeTest::TearDown();
    }
    // Null once the shared controller is gone; a close clears that reference at once, before the
    // controller itself is deleted.
    static SettingsWindow* window()
    {
        NewSettingsWindowController* controller = NewSettingsWindowController::shared();
        return controller ? controller->window() : nullptr;
    }
    static SidebarContainer* sidebar() { return window() ? window()->sidebar() : nullptr; }
    static std::optional<QString> selected() { return sidebar() ? sidebar()->selectedTitle() : std::nullopt; }
    // Runs the releases that follow a close.
    static void released() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Held as a member, so it stays in force from SetUp through TearDown.
    ui::AnimationsOff animationsOff;
    std::optional<SettingsWindows> windows;
    std::vector<QUrl> opened;
    // Both are captured when the fixture is constructed, before SetUp replaces them, so TearDown
    // can restore the originals.
    const ui::UrlOpener desktopOpener = ui::urlOpener();
    const QString version = QCoreApplication::applicationVersion();
};

TEST_F(SettingsWindowTest, TwoOpensShowOneWindow)
{
    NewSettingsWindowController::showShared();
    const QPointer<SettingsWindow> first = window();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Lumivo Settings"));
    EXPECT_EQ(first->size(), QSize(1000, 650));
    // Equal minimum and maximum sizes are what make the window fixed-size.
    EXPECT_EQ(first->minimumSize(), first->maximumSize()) << "not resizable";
    EXPECT_EQ(selected(), QStringLiteral("General"));
    QStringList titles;
    for (const SelectableRow* row : sidebar()->rows())
        titles.append(row->tag());
    // The row order must match the pane order of LumivoSettings::panes(), which the symbols below
    // are checked against.
    EXPECT_EQ(titles, (QStringList{"General", "Presets", "Schedules", "Brightness & Volume Keys", "Global Keyboard Shortcuts",
                                   "Custom Keyboard Shortcuts", "Command Line & AI", "About"}));
    QStringList symbols;
    for (const LumivoSettings::Pane& pane : LumivoSettings::panes())
        symbols.append(pane.symbol);
    EXPECT_EQ(symbols, (QStringList{"gearshape.2", "bookmark.circle", "calendar.badge.clock", "sun.max", "keyboard", "command",
                                    "terminal", "info.circle"}));

    // The window is moved off centre so that the second showShared can be seen to re-centre the
    // same window rather than make a new one.
    first->move(5, 5);
    NewSettingsWindowController::showShared();
    EXPECT_EQ(window(), first.data());
    // The frame can report no larger than the client area before the window is decorated;
    // expandedTo keeps the size used for centring at least the window's own.
    const QSize frame = first->frameGeometry().size().expandedTo(first->size());
    EXPECT_EQ(first->pos(), ui::centredOrigin(first->screen()->availableGeometry(), frame)) << "entered again, centred";
}

TEST_F(SettingsWindowTest, AnOpenWindowFollowsASwitchToDarkAndBack)
{
    NewSettingsWindowController::showShared();
    const QPointer<SettingsWindow> open = window();
    ASSERT_TRUE(open);
    auto& defaults = platform::DefaultsDomain::standard();
    // Light, then dark, then light again, so that returning from dark is checked as well as
    // entering it.
    for (const ui::ColorScheme scheme : {ui::ColorScheme::light, ui::ColorScheme::dark, ui::ColorScheme::light}) {
        SCOPED_TRACE(scheme == ui::ColorScheme::dark ? "dark" : "light");
        testing_support::setDarkAppearance(scheme == ui::ColorScheme::dark, defaults);
        // A scheme switch restyles the open window in place; it must not replace it.
        ASSERT_EQ(window(), open.data()) << "the same window, not a new one";
        const ui::Palette colours = ui::palette(scheme);
        EXPECT_EQ(open->palette().color(QPalette::Window), colours.background);
        EXPECT_EQ(sidebar()->palette().color(QPalette::WindowText), colours.text);
        EXPECT_EQ(sidebar()->searchField()->palette().color(QPalette::Text), colours.text);
        // The sidebar's own shade, under those light or dark titles.
        const auto* list = sidebar()->findChild<ListView*>(QStringLiteral("Sidebar"));
        ASSERT_TRUE(list);
        // The sidebar text must reach 7:1 against the list's own backdrop, which is stricter than
        // the 4.5:1 that pane texts must reach.
        EXPECT_GE(ui::contrastRatio(colours.text, list->backdrop()), 7.0);
        // Labels given their colours by hand: a pane row's title, and the selected row's on the accent.
        for (const SelectableRow* row : sidebar()->rows()) {
            const auto* title = row->findChild<QLabel*>(QStringLiteral("SettingsLabelTitle"));
            ASSERT_TRUE(title);
            EXPECT_EQ(title->palette().color(QPalette::WindowText), row->isSelected() ? colours.accentText : colours.text)
                << row->tag().toStdString();
            // Not every row has a symbol label, so the pixel check runs only where one exists.
            if (const auto* symbol = row->findChild<QLabel*>(QStringLiteral("SettingsLabelSymbol"))) {
                // The symbol is drawn in the colour of its title.
                const QImage image = symbol->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
                const QColor expected = row->isSelected() ? colours.accentText : colours.text;
                int inked = 0, inColour = 0;
                for (int y = 0; y < image.height(); ++y)
                    for (int x = 0; x < image.width(); ++x) {
                        const QRgb p = image.pixel(x, y);
                        // Pixels under half alpha are edge antialiasing or empty space and are
                        // left out of both counts.
                        if (qAlpha(p) < 128)
                            continue;
                        ++inked;
                        // A pixel counts as the title colour when each channel is within 3 of it,
                        // which allows for rounding in the tinting.
                        inColour += std::abs(qRed(p) - expected.red()) <= 3 && std::abs(qGreen(p) - expected.green()) <= 3
                                    && std::abs(qBlue(p) - expected.blue()) <= 3;
                    }
                EXPECT_GT(inked, 0);
                // More than half the inked pixels must match; with 100 inked pixels, at least 51
                // must be in colour, which tolerates blended edges.
                EXPECT_GT(inColour, inked / 2) << row->tag().toStdString();
            }
        }
    }
}

// Every text of every pane reads at 4.5:1 or more on what it is drawn on, in light and in dark, switched
// while the window is open (the About pane's version line was drawn fainter than that).
TEST_F(SettingsWindowTest, EveryTextOfEveryPaneReadsInEitherScheme)
{
    NewSettingsWindowController::showShared();
    SettingsWindow* open = window();
    ASSERT_TRUE(open);
    auto& defaults = platform::DefaultsDomain::standard();
    for (const ui::ColorScheme scheme : {ui::ColorScheme::dark, ui::ColorScheme::light}) {
        SCOPED_TRACE(scheme == ui::ColorScheme::dark ? "dark" : "light");
        testing_support::setDarkAppearance(scheme == ui::ColorScheme::dark, defaults);
        for (const LumivoSettings::Pane& pane : LumivoSettings::panes()) {
            SCOPED_TRACE(pane.title.toStdString());
            // Selecting by title must make that pane the one shown, checked before its texts are
            // measured.
            sidebar()->select(pane.title);
            ASSERT_EQ(sidebar()->shownTitle(), std::optional(pane.title));
            // Lets the switched pane lay out and paint before the window is grabbed.
            QCoreApplication::processEvents();
            const QImage shot = open->grab().toImage().convertToFormat(QImage::Format_RGB32);
            int texts = 0;
            for (const QLabel* label : sidebar()->findChild<QWidget*>(QStringLiteral("Detail"))->findChildren<QLabel*>()) {
                // Empty labels, labels hidden within the window and labels wholly clipped have no
                // pixels to measure.
                if (label->text().isEmpty() || !label->isVisibleTo(open) || label->visibleRegion().isEmpty())
                    continue;
                // The backdrop: the colour most of the label's pixels have.
                const QRect area = QRect(label->mapTo(open, QPoint(0, 0)), label->size()).intersected(shot.rect());
                // Histogram of the label's pixels; the most frequent colour is taken as the
                // backdrop, since glyphs cover fewer pixels than the space around them.
                std::map<QRgb, int> counts;
                for (int y = area.top(); y <= area.bottom(); ++y)
                    for (int x = area.left(); x <= area.right(); ++x)
                        ++counts[shot.pixel(x, y)];
                if (counts.empty())
                    continue;
                const QColor backdrop = QColor::fromRgb(
                    std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; })->first);
                ++texts;
                // A translucent text colour as it comes out on the backdrop.
                const QColor ink = label->palette().color(label->foregroundRole());
                // Alpha-blends the ink over the backdrop: at alpha 0.6, ink 255 over backdrop 0
                // gives lround(153) = 153.
                const auto over = [&](int c, int b) { return int(std::lround(ink.alphaF() * c + (1 - ink.alphaF()) * b)); };
                const QColor seen(over(ink.red(), backdrop.red()), over(ink.green(), backdrop.green()), over(ink.blue(), backdrop.blue()));
                EXPECT_GE(ui::contrastRatio(seen, backdrop), 4.5)
                    << label->objectName().toStdString() << " \"" << label->text().left(40).toStdString() << "\"";
            }
            // Each pane must have at least one measurable text, so a pane that shows nothing
            // cannot pass.
            EXPECT_GT(texts, 0);
        }
    }
}

TEST_F(SettingsWindowTest, ClosingDiscardsTheWindowAndItsState)
{
    NewSettingsWindowController::showShared();
    const QPointer<NewSettingsWindowController> first = NewSettingsWindowController::shared();
    // Moves off the first pane and types a query, so the reopen below can show that neither
    // survives.
    platform::NotificationCenter::shared().post(selectSettingsTab, QStringLiteral("About"));
    sidebar()->searchField()->setText(QStringLiteral("key"));
    EXPECT_EQ(window()->settingsView()->searchText(), QStringLiteral("key"));

    window()->close();
    // shared() is cleared synchronously by the close, before any deferred delete has run.
    EXPECT_FALSE(NewSettingsWindowController::shared()) << "the reference goes with the close";
    released();
    // The controller is deleted only with the deferred deletes that released() runs.
    EXPECT_FALSE(first) << "and the controller with its window";

    NewSettingsWindowController::showShared();
    ASSERT_TRUE(window());
    EXPECT_EQ(selected(), QStringLiteral("General"));
    EXPECT_EQ(window()->settingsView()->searchText(), QString());
    EXPECT_TRUE(sidebar()->searchField()->text().isEmpty());
    // A fresh window starts on General with an empty query and the detail at its root (depth 0).
    EXPECT_EQ(sidebar()->detail()->depth(), 0);
}

TEST_F(SettingsWindowTest, AHiddenOrMinimisedWindowIsReplacedNotLeftBeside)
{
    // The same steps are run once with the window hidden and once with it minimised.
    for (const bool minimise : {false, true}) {
        SCOPED_TRACE(minimise ? "minimised" : "hidden");
        NewSettingsWindowController::showShared();
        const QPointer<NewSettingsWindowController> old = NewSettingsWindowController::shared();
        const QPointer<SettingsWindow> oldWindow = window();
        if (minimise)
            oldWindow->showMinimized();
        else
            oldWindow->hide();

        // With the shared window not visible, showShared makes a new controller instead of raising
        // the old one.
        NewSettingsWindowController::showShared();
        NewSettingsWindowController* fresh = NewSettingsWindowController::shared();
        ASSERT_TRUE(fresh);
        EXPECT_NE(fresh, old.data());
        EXPECT_TRUE(fresh->window()->isVisible());
        EXPECT_FALSE(oldWindow && oldWindow->isVisible()) << "the old window is closed first";
        released();
        EXPECT_FALSE(old) << "and released";
        // The old window's close must not clear the shared reference, which now points to the new
        // controller.
        EXPECT_EQ(NewSettingsWindowController::shared(), fresh) << "its close left the new window's reference alone";
        // Closed and released so that the next iteration starts with no shared controller.
        fresh->window()->close();
        released();
    }
}

TEST_F(SettingsWindowTest, ShowSectionSelectsThePaneATenthOfASecondLater)
{
    NewSettingsWindowController::showSection(QStringLiteral("Presets"));
    // showSection shows the window on its first pane at once and selects the asked pane only when
    // the delayed notification arrives.
    EXPECT_EQ(selected(), QStringLiteral("General")) << "the first pane until the notification comes";
    // At 99 ms nothing has changed yet; the switch lands exactly at 100 ms.
    clock.advance(99ms);
    EXPECT_EQ(selected(), QStringLiteral("General"));
    clock.advance(1ms);
    EXPECT_EQ(selected(), QStringLiteral("Presets"));

    // Open on another pane: entrance again, then the switch.
    platform::NotificationCenter::shared().post(selectSettingsTab, QStringLiteral("About"));
    const QPointer<SettingsWindow> same = window();
    // On an already open window, showSection keeps the same window and still switches after 100
    // ms.
    NewSettingsWindowController::showSection(QStringLiteral("Presets"));
    EXPECT_EQ(window(), same.data());
    clock.advance(100ms);
    EXPECT_EQ(selected(), QStringLiteral("Presets"));

    // A window closed before the post: nothing is posted.
    int posts = 0;
    // The watcher is the observer's context object and counts every selectSettingsTab post made
    // from here on.
    QObject watcher;
    platform::NotificationCenter::shared().observe(selectSettingsTab, &watcher, [&posts](const QVariant&) { ++posts; });
    NewSettingsWindowController::showSection(QStringLiteral("About"));
    // Closing before the 100 ms are up must cancel the pending post, so the count stays 0.
    window()->close();
    released();
    clock.advance(100ms);
    EXPECT_EQ(posts, 0);
}

TEST_F(SettingsWindowTest, AboutShowsTheVersionAndOpensTheGuide)
{
    // With an empty version the line reads "Version " followed by nothing; the label does not drop
    // the prefix.
    for (const QString& v : {QStringLiteral("2.4.1"), QString()}) {
        QCoreApplication::setApplicationVersion(v);
        // Built on its own, outside any window, to read its labels directly.
        AboutSettingsView about;
        EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("VersionLine"))->text(), QStringLiteral("Version ") + v);
        EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("ProductName"))->text(), QStringLiteral("Lumivo"));
        EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("Tagline"))->text(),
                  QStringLiteral("Control your monitors like never before"));
    }

    NewSettingsWindowController::showSection(QStringLiteral("About"));
    clock.advance(100ms);
    auto* button = window()->findChild<QPushButton*>(QStringLiteral("GuideButton"));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), QStringLiteral("Getting Started Guide"));
    button->click();
    // The click goes through ui::urlOpener, which SetUp redirected into opened.
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QStringLiteral("https://lumivo.orvel.com/docs?ref=mac_settings_about"))});
    EXPECT_TRUE(window() && window()->isVisible()) << "the window stays open";
}

TEST_F(SettingsWindowTest, TheSchedulesPaneShowsTheInstalledView)
{
    NewSettingsWindowController::showSection(QStringLiteral("Schedules"));
    clock.advance(100ms);
    QWidget* pane = sidebar()->detail()->root();
    // With no content factory installed, the pane holds a placeholder.
    EXPECT_TRUE(pane->findChild<QWidget*>(QStringLiteral("PanePlaceholder"))) << "its title until the view is installed";
    // Closed and released so that the next show builds the pane again, this time with the factory.
    window()->close();
    released();

    int made = 0;
    SchedulesSettingsView::contentFactory() = [&made] {
        ++made;
        auto* view = new QLabel(QStringLiteral("the schedules"));
        view->setObjectName(QStringLiteral("SchedulesView"));
        auto* title = new QLabel(QStringLiteral("Schedules"), view);
        title->setObjectName(QStringLiteral("SchedulesTitle"));
        return view;
    };
    NewSettingsWindowController::showSection(QStringLiteral("Schedules"));
    clock.advance(100ms);
    EXPECT_TRUE(sidebar()->detail()->root()->findChild<QLabel*>(QStringLiteral("SchedulesView")));
    // One show of the pane calls the factory exactly once.
    EXPECT_EQ(made, 1);
    // The detail column titles the pane; the view's own title stays hidden, so it is said once.
    EXPECT_EQ(sidebar()->detail()->currentTitle(), QStringLiteral("Schedules"));
    EXPECT_TRUE(sidebar()->detail()->root()->findChild<QLabel*>(QStringLiteral("SchedulesTitle"))->isHidden());
}

TEST_F(SettingsWindowTest, NothingShowsWithoutAnOwner)
{
    // The owner is dropped before any show, so neither showShared nor showSection's delayed post
    // may create a window.
    windows.reset();
    NewSettingsWindowController::showShared();
    NewSettingsWindowController::showSection(QStringLiteral("Presets"));
    clock.advance(100ms);
    EXPECT_FALSE(NewSettingsWindowController::shared());
}

} // namespace

namespace {

// Returns an empty string for a null row or a row without a title label.
QString rowTitle(const HoverRow* row)
{
    const auto* title = row ? row->findChild<QLabel*>(QStringLiteral("SettingsLabelTitle")) : nullptr;
    return title ? title->text() : QString();
}

} // namespace

// The panes are one Tab stop whose arrow keys change the pane; Tab goes from the search field to them and on
// into the pane.
TEST_F(SettingsWindowTest, TheArrowKeysChangeThePaneAndTabGoesAsTheWindowReads)
{
    NewSettingsWindowController::showShared();
    SettingsWindow* w = window();
    // The window must be active for focus and key clicks to reach its widgets.
    QApplication::setActiveWindow(w);
    QCoreApplication::processEvents();
    ListView* list = sidebar()->sidebar();
    QWidget* rows = list->rowsFocusWidget();
    rows->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(rowTitle(list->currentRow()), QStringLiteral("General")) << "the keys start from the pane shown";

    // Down at About stays on About and Up at General stays on General: the ends hold and do not
    // wrap.
    const struct {
        Qt::Key key;
        const char* pane;
    } steps[] = {{Qt::Key_Down, "Presets"}, {Qt::Key_Down, "Schedules"}, {Qt::Key_Up, "Presets"}, {Qt::Key_End, "About"},
                 {Qt::Key_Down, "About"},   {Qt::Key_Home, "General"},  {Qt::Key_Up, "General"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.pane);
        QTest::keyClick(rows, step.key);
        EXPECT_EQ(selected(), QString::fromLatin1(step.pane));
        // The detail follows each key at once, with no separate confirm step.
        EXPECT_EQ(sidebar()->detail()->currentTitle(), QString::fromLatin1(step.pane));
        EXPECT_TRUE(rows->hasFocus());
        EXPECT_TRUE(ui::showsFocusRing(rows)) << "the keys at work show the ring";
    }

    // Shift+Tab leaves the rows for the search field, Tab returns to the rows, and a further Tab
    // enters the shown pane.
    QTest::keyClick(rows, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), sidebar()->searchField());
    QTest::keyClick(sidebar()->searchField(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), rows);
    QTest::keyClick(rows, Qt::Key_Tab);
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_TRUE(sidebar()->detail()->isAncestorOf(QApplication::focusWidget())) << "into the pane shown";
}

// Results move with the arrow keys and open with Enter, reached from the search field by the down arrow;
// Enter in the field opens the current result, the first of a new query.
TEST_F(SettingsWindowTest, SearchResultsMoveWithTheArrowsAndOpenWithEnter)
{
    NewSettingsWindowController::showShared();
    SettingsWindow* w = window();
    QApplication::setActiveWindow(w);
    QCoreApplication::processEvents();
    ListView* list = sidebar()->sidebar();
    QLineEdit* field = sidebar()->searchField();
    field->setFocus(Qt::TabFocusReason);
    // "board" matches exactly two pane titles; their order is not fixed, so they are compared as a
    // set.
    QTest::keyClicks(field, QStringLiteral("board"));
    const QList<HoverRow*> results = list->rows();
    ASSERT_EQ(results.size(), 2);
    const QString first = rowTitle(results[0]);
    const QString second = rowTitle(results[1]);
    EXPECT_EQ(QSet<QString>({first, second}), QSet<QString>({"Global Keyboard Shortcuts", "Custom Keyboard Shortcuts"}));

    // Down in the field moves focus to the rows and makes the first result current.
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), list->rowsFocusWidget());
    EXPECT_EQ(list->currentRow(), results[0]);
    QTest::keyClick(list->rowsFocusWidget(), Qt::Key_Down);
    EXPECT_EQ(list->currentRow(), results[1]);
    EXPECT_EQ(selected(), QStringLiteral("General")) << "moving over results opens nothing";
    // Return opens the current result, which is the second after one Down.
    QTest::keyClick(list->rowsFocusWidget(), Qt::Key_Return);
    EXPECT_EQ(sidebar()->shownTitle(), second);

    // Back in the field, Enter opens the result the keys left current; after a new query, the first.
    field->setFocus(Qt::BacktabFocusReason);
    // General is shown again so that the Return below visibly reopens a result.
    sidebar()->select(QStringLiteral("General"));
    // Enter in the field opens the result the arrow keys left current, not the first one.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(sidebar()->shownTitle(), second);
    // Tab selected the query: the cursor goes to its end first.
    QTest::keyClick(field, Qt::Key_End);
    // Deleting the last letter and retyping it gives the same text but a new query, so the current
    // result resets to the first.
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, QStringLiteral("d"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(sidebar()->shownTitle(), first);
    EXPECT_EQ(field->text(), QStringLiteral("board")) << "the query stays";
}
