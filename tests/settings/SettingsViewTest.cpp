/*
 * Drives SettingsView in the sidebar and single-column styles with declarations built from test
 * closures, checking selection, the select-tab notification, search results, page stacking,
 * filtering by result identifiers and the group configuration registry. Declaration wraps a
 * factory so content is rebuilt on each request, and named() labels let the tests find what is on
 * screen by object name. The fixture holds one view at a time; TearDown destroys it and flushes
 * deferred deletions before the base class restores default settings. Each test works through the
 * container view it gets back, reading rows, the search field and the detail stack.
 */
#include "platform/GuiApplication.h"

#include "TestSupport.h"

#include "platform/Notifications.h"
#include "settings/SettingsContent.h"
#include "settings/SettingsStyles.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWidgets.h"

#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <functional>

using namespace settings;

namespace {

using Presentation = SettingsGroupPresentation;

// A settings container whose content comes from a closure, so each test can declare its own tree.
class Declaration final : public SettingsContainer {
public:
    explicit Declaration(std::function<SettingsContentPtr()> make) : m_make(std::move(make)) {}
    // Calls the factory every time, so each call builds new content objects.
    SettingsContentPtr content() const override { return m_make(); }

private:
    std::function<SettingsContentPtr()> m_make;
};

// The label's object name equals its text so detailShows and findChild can locate it; the caller
// takes ownership.
QWidget* named(const QString& name)
{
    auto* label = new QLabel(name);
    label->setObjectName(name);
    return label;
}

// Row order in the sidebar is expected to follow this list exactly.
const QStringList paneTitles{"General", "Presets", "Schedules", "Brightness & Volume Keys", "Global Keyboard Shortcuts",
                             "Custom Keyboard Shortcuts", "Command Line & AI", "About"};

// Eight custom panes, each showing a label named "pane:TITLE".
std::shared_ptr<Declaration> panes()
{
    // The title is captured by value, so each pane's closure makes a label for its own title after
    // the loop has ended.
    return std::make_shared<Declaration>([] {
        QList<SettingsContentPtr> groups;
        for (const QString& title : paneTitles)
            groups.append(CustomSettingsGroup::make(title, QStringLiteral("gear"), {}, [title] { return named("pane:" + title); }));
        return contentGroup(groups);
    });
}

// The style gets a width of 240 and whether to select the first pane on show; the tests then
// expect the sidebar's minimum width to be 240 and its maximum 360.
SettingsEnvironment sidebarEnvironment(bool selectFirst)
{
    SettingsEnvironment environment;
    environment.style = std::make_shared<SidebarSettingsStyle>(240, selectFirst);
    return environment;
}

// Tags in row order; compared against paneTitles to show the rows match the declaration.
QStringList rowTags(const SidebarContainer* sidebar)
{
    QStringList tags;
    for (const SelectableRow* row : sidebar->rows())
        tags.append(row->tag());
    return tags;
}

// Usually empty or one entry; more than one would show two rows highlighted at once.
QStringList selectedRows(const SidebarContainer* sidebar)
{
    QStringList tags;
    for (const SelectableRow* row : sidebar->rows())
        if (row->isSelected())
            tags.append(row->tag());
    return tags;
}

// The name of what the detail column's root shows: a pane's label, or "Select a setting".
QString detailShows(const SidebarContainer* sidebar)
{
    // The placeholder is checked first because it is the root itself; otherwise the pane label is
    // searched among all descendants, and an empty string means neither was found.
    QWidget* root = sidebar->detail()->root();
    if (root->objectName() == QLatin1String("SelectASetting"))
        return root->objectName();
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->objectName().startsWith(QLatin1String("pane:")))
            return label->objectName();
    return QString();
}

class SettingsViewTest : public testing_support::CleanDefaultsTest {
protected:
    // The view is destroyed before deferred deletions are sent, so widgets it scheduled for
    // deleteLater are gone before the defaults are cleaned.
    void TearDown() override
    {
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CleanDefaultsTest::TearDown();
    }
    // Assigning replaces any earlier view, destroying it; the cast yields null when the style did
    // not build a sidebar, hence the ASSERT in callers.
    SidebarContainer* showSidebar(bool selectFirst, std::shared_ptr<const SettingsContainer> declaration = panes())
    {
        view = std::make_unique<SettingsView>(std::move(declaration), sidebarEnvironment(selectFirst));
        view->resize(1000, 650);
        view->show();
        return qobject_cast<SidebarContainer*>(view->containerView());
    }
    std::unique_ptr<SettingsView> view;
};

TEST_F(SettingsViewTest, TheSidebarSelectsTheFirstPaneOnlyWhenAsked)
{
    // With selectFirst true the first declared pane is selected, highlighted and shown in the
    // detail column.
    SidebarContainer* sidebar = showSidebar(true);
    ASSERT_TRUE(sidebar);
    EXPECT_EQ(rowTags(sidebar), paneTitles);
    EXPECT_EQ(sidebar->selectedTitle(), QStringLiteral("General"));
    EXPECT_EQ(selectedRows(sidebar), QStringList{"General"});
    EXPECT_EQ(detailShows(sidebar), QStringLiteral("pane:General"));
    EXPECT_EQ(sidebar->detail()->currentTitle(), QStringLiteral("General"));
    EXPECT_EQ(sidebar->searchField()->placeholderText(), QStringLiteral("Search settings"));
    EXPECT_EQ(sidebar->sidebar()->minimumWidth(), 240);
    EXPECT_EQ(sidebar->sidebar()->maximumWidth(), 360);

    // Without selectFirst nothing is selected and the detail column shows the placeholder.
    sidebar = showSidebar(false);
    EXPECT_FALSE(sidebar->selectedTitle());
    EXPECT_TRUE(selectedRows(sidebar).isEmpty());
    EXPECT_EQ(detailShows(sidebar), QStringLiteral("SelectASetting"));

    // A click selects by title.
    sidebar->rows()[6]->chosen(sidebar->rows()[6]->tag());
    EXPECT_EQ(detailShows(sidebar), QStringLiteral("pane:Command Line & AI"));

    // Nothing declared: nothing to select.
    sidebar = showSidebar(true, std::make_shared<Declaration>([] { return contentGroup({}); }));
    EXPECT_FALSE(sidebar->selectedTitle());
    EXPECT_EQ(detailShows(sidebar), QStringLiteral("SelectASetting"));
}

TEST_F(SettingsViewTest, TheNotificationSelectsAPaneByTitleWhileShown)
{
    SidebarContainer* sidebar = showSidebar(true);
    // Cases run in sequence on one sidebar, so each starts from the previous case's selection.
    auto& centre = platform::NotificationCenter::shared();
    struct Case {
        const char* name;
        QVariant object;
        std::optional<QString> selected;
        QString shows;
        QStringList highlighted;
    };
    // An unknown title still becomes the selected title but shows the placeholder and highlights
    // no row; a non-text or missing object changes nothing, so "Nowhere" persists until "About".
    const std::vector<Case> cases{
        {"a known pane", QStringLiteral("Brightness & Volume Keys"), QStringLiteral("Brightness & Volume Keys"),
         "pane:Brightness & Volume Keys", {"Brightness & Volume Keys"}},
        {"an unknown title", QStringLiteral("Nowhere"), QStringLiteral("Nowhere"), "SelectASetting", {}},
        {"not a text", QVariant(42), QStringLiteral("Nowhere"), "SelectASetting", {}},
        {"no object", QVariant(), QStringLiteral("Nowhere"), "SelectASetting", {}},
        {"known again", QStringLiteral("About"), QStringLiteral("About"), "pane:About", {"About"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The checks follow the post directly, with no event processing in between.
        centre.post(selectSettingsTab, c.object);
        EXPECT_EQ(sidebar->selectedTitle(), c.selected);
        EXPECT_EQ(detailShows(sidebar), c.shows);
        EXPECT_EQ(selectedRows(sidebar), c.highlighted);
    }

    // While hidden the view ignores the notification; once shown again it reacts.
    view->hide();
    centre.post(selectSettingsTab, QStringLiteral("General"));
    EXPECT_EQ(sidebar->selectedTitle(), QStringLiteral("About")) << "not on screen, not listening";
    view->show();
    centre.post(selectSettingsTab, QStringLiteral("General"));
    EXPECT_EQ(sidebar->selectedTitle(), QStringLiteral("General"));
}

TEST_F(SettingsViewTest, TypingAQueryKeepsTheSelectedPane)
{
    SidebarContainer* sidebar = showSidebar(true);
    // Presets is selected first, so the test can show that typing does not replace its pane
    // widget.
    platform::NotificationCenter::shared().post(selectSettingsTab, QStringLiteral("Presets"));
    const QPointer<QWidget> pane = sidebar->detail()->root();
    const QPointer<QWidget> field = sidebar->searchField();
    ASSERT_TRUE(pane);

    // "s" gives the same five panes as the search test's one-letter case, in score then
    // declaration order.
    QTest::keyClicks(sidebar->searchField(), QStringLiteral("s"));
    EXPECT_EQ(view->searchText(), QStringLiteral("s"));
    // While searching, the sidebar lists result rows instead of pane rows, so rows() is empty.
    EXPECT_TRUE(sidebar->rows().isEmpty()) << "search results instead of panes";
    ASSERT_TRUE(sidebar->sidebar()->content());
    QStringList results;
    for (QWidget* row : sidebar->sidebar()->content()->findChildren<QWidget*>(QStringLiteral("NavigationResult")))
        results.append(row->findChild<QLabel*>(QStringLiteral("SettingsLabelTitle"))->text());
    EXPECT_EQ(results, (QStringList{"Schedules", "Presets", "Brightness & Volume Keys", "Global Keyboard Shortcuts",
                                    "Custom Keyboard Shortcuts"}));
    EXPECT_EQ(sidebar->detail()->root(), pane.data()) << "the same pane widget";

    // A notification while searching moves the detail column; the results stay.
    platform::NotificationCenter::shared().post(selectSettingsTab, QStringLiteral("About"));
    EXPECT_EQ(detailShows(sidebar), QStringLiteral("pane:About"));
    EXPECT_TRUE(sidebar->rows().isEmpty());
    const QPointer<QWidget> about = sidebar->detail()->root();

    // Typing and then clearing restores the pane rows with About still highlighted and the same
    // About widget.
    QTest::keyClicks(sidebar->searchField(), QStringLiteral("x"));
    sidebar->searchField()->clear();
    EXPECT_EQ(view->searchText(), QString());
    EXPECT_EQ(rowTags(sidebar), paneTitles);
    EXPECT_EQ(selectedRows(sidebar), QStringList{"About"});
    EXPECT_EQ(sidebar->detail()->root(), about.data());
    // QPointer would turn null if the field had been deleted, so the comparison also shows it
    // survived.
    EXPECT_EQ(sidebar->searchField(), field.data()) << "the field is never remade while typing";
}

TEST_F(SettingsViewTest, TheNoResultsPageKeepsTheQueryVerbatim)
{
    SidebarContainer* sidebar = showSidebar(true);
    // The queries cover whitespace only, padded text and text with markup and a format
    // placeholder; each must appear as typed.
    for (const QString& query : {QStringLiteral(" "), QStringLiteral("  ZzZ "), QStringLiteral("%1 <b>&amp;</b>")}) {
        SCOPED_TRACE(query.toStdString());
        view->setSearchText(query);
        auto* title = sidebar->sidebar()->content()->findChild<QLabel*>(QStringLiteral("NoResultsTitle"));
        ASSERT_TRUE(title);
        EXPECT_EQ(title->text(), QStringLiteral("No Results for \"") + query + QStringLiteral("\""));
        // Plain text format keeps the markup in the query from being rendered.
        EXPECT_EQ(title->textFormat(), Qt::PlainText);
        EXPECT_EQ(sidebar->sidebar()->content()->findChild<QLabel*>(QStringLiteral("NoResultsDescription"))->text(),
                  QStringLiteral("Check the spelling or try a different search"));
    }
}

// A result names a pane: opening it, once or twice, shows that one pane across the detail column, and the
// sidebar's highlight names it, also once the query is cleared.
TEST_F(SettingsViewTest, AResultOpensItsPaneOnceAcrossTheColumnAndTheSidebarNamesIt)
{
    // The sidebar is sized so the width and height checks below have a laid-out page to compare.
    SidebarContainer* sidebar = showSidebar(true);
    sidebar->resize(1000, 650);
    view->setSearchText(QStringLiteral("about"));
    auto* result = sidebar->sidebar()->content()->findChild<LinkRow*>(QStringLiteral("NavigationResult"));
    ASSERT_TRUE(result);
    // Activating the same result twice must leave a single pane, not a second copy or a stacked
    // page.
    result->activate();
    result->activate();
    QCoreApplication::processEvents();
    EXPECT_EQ(sidebar->detail()->depth(), 0) << "the pane itself, not a page stacked over General";
    EXPECT_EQ(sidebar->detail()->currentTitle(), QStringLiteral("About"));
    EXPECT_EQ(detailShows(sidebar), QStringLiteral("pane:About"));
    EXPECT_EQ(sidebar->detail()->currentPage()->findChildren<QLabel*>(QStringLiteral("pane:About")).size(), 1);
    EXPECT_FALSE(sidebar->detail()->backButton()->isVisible());
    EXPECT_TRUE(view->navigationPath().isEmpty()) << "not onto the path";

    // The pane takes the column's whole width and height, with no scroll bar of its own beside the page's.
    QWidget* page = sidebar->detail()->currentPage();
    QWidget* pane = page->findChild<QLabel*>(QStringLiteral("pane:About"));
    EXPECT_EQ(page->width(), sidebar->detail()->width());
    ASSERT_TRUE(qobject_cast<QScrollArea*>(page));
    EXPECT_EQ(pane->width(), static_cast<QScrollArea*>(page)->viewport()->width());
    EXPECT_EQ(pane->height(), static_cast<QScrollArea*>(page)->viewport()->height());
    EXPECT_TRUE(page->findChildren<QScrollArea*>().isEmpty());

    // Clearing the query keeps the pane opened from the result selected and highlighted.
    view->setSearchText(QString());
    EXPECT_EQ(sidebar->selectedTitle(), QStringLiteral("About"));
    EXPECT_EQ(selectedRows(sidebar), QStringList{"About"});
    EXPECT_EQ(detailShows(sidebar), QStringLiteral("pane:About"));
}

// A group below the panes opens as a page over the pane shown, once; the highlight goes while it is on top and
// comes back with "Back" or a click on a pane.
TEST_F(SettingsViewTest, AResultForANestedGroupStandsOverThePaneOnce)
{
    // Display holds a nested page Colour with item Profile, and Sound holds Volume; Colour is not
    // a pane, so it can only open over one.
    SidebarContainer* sidebar = showSidebar(true, std::make_shared<Declaration>([] {
        return contentGroup({
            SettingsGroup::make("Display", Presentation::navigation, QStringLiteral("display"), std::nullopt, [] {
                return SettingsGroup::make("Colour", Presentation::navigation, std::nullopt, std::nullopt, [] {
                    return SettingsItem::make("Profile", std::nullopt, {}, true, [] { return named("item:Profile"); });
                });
            }),
            SettingsGroup::make("Sound", Presentation::navigation, QStringLiteral("speaker"), std::nullopt, [] {
                return SettingsItem::make("Volume", std::nullopt, {}, true, [] { return named("item:Volume"); });
            }),
        });
    }));
    // Display is declared first, so selectFirst puts it under the page to be stacked.
    ASSERT_EQ(sidebar->selectedTitle(), QStringLiteral("Display"));
    view->setSearchText(QStringLiteral("colour"));
    auto* header = sidebar->sidebar()->content()->findChild<LinkRow*>(QStringLiteral("InlineResultHeader"));
    ASSERT_TRUE(header);
    // Two activations still stack Colour only once, giving depth 1.
    header->activate();
    header->activate();
    EXPECT_EQ(sidebar->detail()->depth(), 1);
    EXPECT_EQ(sidebar->detail()->currentTitle(), QStringLiteral("Colour"));
    EXPECT_TRUE(sidebar->detail()->currentPage()->findChild<QLabel*>(QStringLiteral("item:Profile")));

    view->setSearchText(QString());
    // The page on top is named by shownTitle while no pane row is highlighted.
    EXPECT_EQ(sidebar->shownTitle(), QStringLiteral("Colour"));
    EXPECT_TRUE(selectedRows(sidebar).isEmpty()) << "no pane row names the page shown";
    // Going back pops the page and brings back the Display highlight.
    sidebar->detail()->backButton()->click();
    EXPECT_EQ(sidebar->detail()->depth(), 0);
    EXPECT_EQ(selectedRows(sidebar), QStringList{"Display"});

    view->setSearchText(QStringLiteral("colour"));
    sidebar->sidebar()->content()->findChild<LinkRow*>(QStringLiteral("InlineResultHeader"))->activate();
    view->setSearchText(QString());
    // The selected pane's own row takes the page away again.
    sidebar->rows()[0]->chosen(sidebar->rows()[0]->tag());
    EXPECT_EQ(sidebar->detail()->depth(), 0);
    EXPECT_EQ(selectedRows(sidebar), QStringList{"Display"});
}

// A declaration of groups and items drawn in a single column.
std::shared_ptr<Declaration> columnFixture()
{
    // Display is a navigation page with two items, Sound an inline group with a footer, and Keys
    // an inline group whose content is a plain view.
    return std::make_shared<Declaration>([] {
        return contentGroup({
            SettingsGroup::make("Display", Presentation::navigation, QStringLiteral("display"), std::nullopt, [] {
                return contentGroup({SettingsItem::make("Brightness", std::nullopt, {}, true, [] { return named("item:Brightness"); }),
                                     SettingsItem::make("Contrast", std::nullopt, {}, true, [] { return named("item:Contrast"); })});
            }),
            SettingsGroup::make("Sound", Presentation::inline_, std::nullopt, QStringLiteral("Only on monitors with speakers."), [] {
                return SettingsItem::make("Volume", std::nullopt, {}, true, [] { return named("item:Volume"); });
            }),
            SettingsGroup::make("Keys", Presentation::inline_, std::nullopt, std::nullopt, [] {
                return view([] { return named("plain:Keys"); });
            }),
        });
    });
}

TEST_F(SettingsViewTest, TheSingleColumnPushesGroupsAndGoesBack)
{
    SettingsEnvironment environment;
    // The single-column style draws the list directly with a "Settings" root page instead of a
    // sidebar.
    environment.style = std::make_shared<SingleColumnSettingsStyle>();
    view = std::make_unique<SettingsView>(columnFixture(), environment);
    view->resize(500, 600);
    view->show();
    auto* column = qobject_cast<SingleColumnContainer*>(view->containerView());
    ASSERT_TRUE(column);
    EXPECT_EQ(column->stack()->currentTitle(), QStringLiteral("Settings"));
    QWidget* list = column->list()->content();
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->findChild<QLabel*>(QStringLiteral("item:Volume"))) << "an inline group shows its items in place";
    EXPECT_FALSE(list->findChild<QLabel*>(QStringLiteral("item:Brightness"))) << "a page's items are on its page";
    // Only Sound declares a footer, so exactly one footer label is drawn.
    const auto footers = list->findChildren<QLabel*>(QStringLiteral("SectionFooter"));
    ASSERT_EQ(footers.size(), 1) << "only the group with a footer has one";
    EXPECT_EQ(footers[0]->text(), QStringLiteral("Only on monitors with speakers."));

    auto* link = list->findChild<LinkRow*>(QStringLiteral("GroupLink"));
    ASSERT_TRUE(link);
    // Activating Display's link pushes its page and appends it to the navigation path.
    link->activate();
    ASSERT_EQ(view->navigationPath().size(), 1);
    EXPECT_EQ(view->navigationPath()[0].title, QStringLiteral("Display"));
    EXPECT_EQ(column->stack()->depth(), 1);
    EXPECT_EQ(column->stack()->currentTitle(), QStringLiteral("Display"));
    EXPECT_TRUE(column->stack()->currentPage()->findChild<QLabel*>(QStringLiteral("item:Contrast")));

    // A query keeps the pushed page.
    view->setSearchText(QStringLiteral("o"));
    EXPECT_EQ(column->stack()->depth(), 1);
    // Back pops the page and empties the navigation path, and the back button hides at depth 0.
    column->stack()->backButton()->click();
    EXPECT_TRUE(view->navigationPath().isEmpty());
    EXPECT_EQ(column->stack()->depth(), 0);
    EXPECT_FALSE(column->stack()->backButton()->isVisible());
}

TEST_F(SettingsViewTest, GroupsAndItemsDrawOnlyWhatTheResultIDsName)
{
    // Brightness is a direct item of Outer; Deep sits inside Inner, two levels below Outer.
    const auto brightness = SettingsItem::make("Brightness", std::nullopt, {}, true, [] { return named("item:Brightness"); });
    const auto deep = SettingsItem::make("Deep", std::nullopt, {}, true, [] { return named("item:Deep"); });
    const auto inner = SettingsGroup::make("Inner", Presentation::inline_, std::nullopt, std::nullopt, [deep] { return deep; });
    // Capturing by reference works because brightness and inner outlive every call of makeView in
    // the loop.
    const auto outer = SettingsGroup::make("Outer", Presentation::inline_, std::nullopt, std::nullopt,
                                           [&] { return contentGroup({brightness, inner}); });
    SettingsEnvironment environment;
    environment.style = std::make_shared<SingleColumnSettingsStyle>();
    struct Case {
        const char* name;
        std::optional<QSet<QUuid>> ids;
        bool outerDrawn;
        QStringList items;
    };
    // An outer identifier draws the group with no items; a direct item identifier draws only that
    // item; an identifier two levels down draws no outer view at all.
    const std::vector<Case> cases{
        {"absent: everything", std::nullopt, true, {"item:Brightness", "item:Deep"}},
        {"the group itself", QSet<QUuid>{outer->id}, true, {}},
        {"a direct child item", QSet<QUuid>{brightness->id}, true, {"item:Brightness"}},
        {"only an item two levels down", QSet<QUuid>{deep->id}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        environment.searchResultIDs = c.ids;
        // makeView may return null, which the unique_ptr holds without harm; otherwise it owns the
        // drawn widget.
        std::unique_ptr<QWidget> drawn(outer->makeView(environment));
        EXPECT_EQ(bool(drawn), c.outerDrawn);
        QStringList items;
        if (drawn)
            for (QLabel* label : drawn->findChildren<QLabel*>())
                if (label->objectName().startsWith(QLatin1String("item:")))
                    items.append(label->objectName());
        EXPECT_EQ(items, c.items);
    }
}

TEST_F(SettingsViewTest, GroupConfigurationsComeFromTheRegistry)
{
    // Items are not groups: skipped, with a warning.
    const SettingsNode itemNode = SettingsItem::make("An item", std::nullopt, {}, true, nullptr)->nodes().front();
    EXPECT_FALSE(asGroupConfiguration(itemNode));

    // A fresh random identifier matches no declaration, so the registry returns a configuration
    // with a placeholder.
    const SettingsNode unknown = SettingsNode::group(QUuid::createUuid(), "Never declared", std::nullopt, {},
                                                     Presentation::navigation, {});
    const auto missing = asGroupConfiguration(unknown);
    ASSERT_TRUE(missing);
    std::unique_ptr<QWidget> placeholder(missing->content());
    ASSERT_TRUE(qobject_cast<QLabel*>(placeholder.get()));
    EXPECT_EQ(static_cast<QLabel*>(placeholder.get())->text(), QStringLiteral("Content not available"));

    // Two declarations alike: the last to report its nodes draws.
    const auto first = CustomSettingsGroup::make("Same", std::nullopt, {}, [] { return named("first"); });
    const auto second = CustomSettingsGroup::make("Same", std::nullopt, {}, [] { return named("second"); });
    const SettingsNode node = first->nodes().front();
    second->nodes();
    std::unique_ptr<QWidget> drawn(asGroupConfiguration(node)->content());
    EXPECT_EQ(drawn->objectName(), QStringLiteral("second"));

    // Equal configurations: title and icon only.
    SettingsGroupConfiguration a{"T", std::nullopt, QStringLiteral("foot"), Presentation::inline_, nullptr, {}};
    SettingsGroupConfiguration b{"T", std::nullopt, std::nullopt, Presentation::navigation, [] { return new QWidget; }, {node}};
    SettingsGroupConfiguration c{"T", QStringLiteral("gear"), std::nullopt, Presentation::navigation, nullptr, {}};
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_NE(a, c);
}

TEST_F(SettingsViewTest, ACustomGroupDrawsWithTheDefaultStyleAnywhere)
{
    // A custom group drawn through the single-column style still comes out as a selectable sidebar
    // row.
    const auto pane = CustomSettingsGroup::make("Pane", QStringLiteral("gear"), {}, [] { return named("pane"); });
    SettingsEnvironment environment;
    environment.style = std::make_shared<SingleColumnSettingsStyle>();
    std::unique_ptr<QWidget> drawn(settingsStyle(environment.style, pane)->makeView(environment));
    auto* row = qobject_cast<SelectableRow*>(drawn.get());
    ASSERT_TRUE(row) << "a sidebar row, not a link";
    // The row's tag is the group's title, and a symbol label is drawn for its icon.
    EXPECT_EQ(row->tag(), QStringLiteral("Pane"));
    EXPECT_TRUE(row->findChild<QLabel*>(QStringLiteral("SettingsLabelSymbol")));
}

} // namespace
