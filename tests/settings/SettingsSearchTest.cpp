/*
 * Tests how the default settings search finds, scores and orders groups in a tree of settings
 * nodes, and how declarations are given identifiers. Small helpers build nodes straight through
 * SettingsNode with identifiers computed from title, icon and presentation, and fixture functions
 * return fresh node lists for table-driven cases. Each search case runs the search and then
 * checks, result by result, the title, the relevance score, the navigation flag, the matched item
 * titles, the walk order index, and that no two results share an identifier. The identifier tests
 * install a fixed key before each test and clear it afterwards, so identifiers repeat within a
 * test and the cleared state draws its own key.
 */
#include "settings/SettingsContent.h"
#include "settings/SettingsSearch.h"

#include <gtest/gtest.h>

#include <QSet>

#include <functional>

using namespace settings;

namespace {

using Presentation = SettingsGroupPresentation;

// The identifier comes from title, icon and presentation, so two calls with equal arguments give
// equal identifiers; the twins fixture depends on this.
SettingsNode group(const QString& title, Presentation presentation, const QList<SettingsNode>& children = {},
                   const QStringList& tags = {}, const std::optional<QString>& icon = std::nullopt)
{
    return SettingsNode::group(identifiers::groupID(title, icon, presentation), title, icon, tags, presentation, children);
}

// Items get no icon here, so their identifier rests on the title alone, and the node carries no
// tags.
SettingsNode item(const QString& title, bool searchable = true)
{
    return SettingsNode::item(identifiers::itemID(title, std::nullopt), title, std::nullopt, {}, searchable);
}

// The application's eight panes, as their declaration reports them.
QList<SettingsNode> panes()
{
    // List order is declaration order, which becomes each pane's order index (General 0 through
    // About 7).
    QList<SettingsNode> nodes;
    const QList<std::pair<QString, QString>> titles{
        {"General", "gearshape.2"},
        {"Presets", "bookmark.circle"},
        {"Schedules", "calendar.badge.clock"},
        {"Brightness & Volume Keys", "sun.max"},
        {"Global Keyboard Shortcuts", "keyboard"},
        {"Custom Keyboard Shortcuts", "command"},
        {"Command Line & AI", "terminal"},
        {"About", "info.circle"},
    };
    // Each pane is a navigation group with no tags and no children, so only its title can match a
    // query.
    for (const auto& [title, symbol] : titles)
        nodes.append(SettingsNode::group(identifiers::customGroupID(title, symbol), title, symbol, {},
                                         Presentation::navigation, {}));
    return nodes;
}

// A group found with a child group (walked twice), a tag-only match, inline leaves, a group found only
// through a searchable item and one whose only matching item is not searchable.
QList<SettingsNode> nested()
{
    // With the query "display", Display Gamma, Display Inline (both inline) and Misc (whose only
    // matching item is not searchable) appear in no result, although they are walked and counted.
    return {
        item("Zero display"), // 0, an item at the top: counted, never a result
        group("Display", Presentation::navigation,
              {
                  group("Display Colors", Presentation::navigation, {item("Bee one"), item("Bee two", false)}), // 2, again 5
                  group("Display Gamma", Presentation::inline_, {item("Display gamma item")}), // 3, again 6
                  item("Display D"), // 4, again 7
              }), // 1
        group("Extras", Presentation::navigation, {item("Other")}, {"Big-Display"}), // 8 (when "Display" matched)
        group("Display Inline", Presentation::inline_, {item("Display item")}), // 9
        group("Misc", Presentation::navigation, {item("Display hidden", false), item("Other")}), // 10
        group("Tools", Presentation::navigation, {item("Display tool"), item("Hidden thing", false)}), // 11
    };
}

// Groups declared alike share an identifier; another icon makes another group.
QList<SettingsNode> twins()
{
    // The first two entries are equal and share one identifier, so the search keeps only the first
    // (index 0); the starred one differs and is kept at index 2.
    return {
        group("Twin", Presentation::navigation),
        group("Twin", Presentation::navigation),
        group("Twin", Presentation::navigation, {}, {}, QStringLiteral("star")),
    };
}

// One expected search result; score is compared with relevance() of the result's group, and
// orderIndex is the node's position in the walk of the tree.
struct Expected {
    QString title;
    int score;
    bool isNavigation;
    QStringList items;
    qint64 orderIndex;
};

// Nodes come from a function, so every case builds its own tree rather than sharing one.
struct Case {
    const char* name;
    std::function<QList<SettingsNode>()> nodes;
    QString query;
    std::vector<Expected> expected;
};

// Keeps node order, so item lists compare in declaration order.
QStringList titles(const QList<SettingsNode>& nodes)
{
    QStringList result;
    for (const SettingsNode& n : nodes)
        result.append(n.title());
    return result;
}

TEST(SettingsSearchTest, FindsRanksAndOrdersGroups)
{
    // Both "brightness volume" and "Brightness&Volume" normalise to a prefix of the normalised
    // title, which scores 500.
    const Expected brightness{"Brightness & Volume Keys", 500, true, {}, 3};
    // The "one letter" case shows the ordering: Schedules starts with "s" (500), then the titles
    // that merely contain an "s" (300) follow in declaration order; General, Command Line & AI and
    // About hold no "s" and drop out.
    const std::vector<Case> cases{
        {"exact title", panes, "general", {{"General", 1000, true, {}, 0}}},
        {"any case and spaces around", panes, "  GeNeRaL ", {{"General", 1000, true, {}, 0}}},
        {"words with a space", panes, "brightness volume", {brightness}},
        {"words with an ampersand", panes, "Brightness&Volume", {brightness}},
        {"equal scores by declaration", panes, "shortcuts",
         {{"Global Keyboard Shortcuts", 300, true, {}, 4}, {"Custom Keyboard Shortcuts", 300, true, {}, 5}}},
        {"one letter", panes, "s",
         {{"Schedules", 500, true, {}, 2},
          {"Presets", 300, true, {}, 1},
          {"Brightness & Volume Keys", 300, true, {}, 3},
          {"Global Keyboard Shortcuts", 300, true, {}, 4},
          {"Custom Keyboard Shortcuts", 300, true, {}, 5}}},
        {"only separators", panes, " &-_ ", {}},
        {"empty query", panes, "", {}},
        {"nothing matches", panes, "zzz", {}},
        {"no nodes", [] { return QList<SettingsNode>(); }, "s", {}},
        {"nested walk", nested, "display",
         {{"Display", 1000, true, {}, 1},
          {"Display Colors", 500, false, {"Bee one", "Bee two"}, 2},
          {"Extras", 100, false, {"Other"}, 8},
          {"Tools", 0, false, {"Display tool", "Hidden thing"}, 11}}},
        // "Display" does not match: its children are walked once, and the indices after them are three less.
        {"tag only", nested, "bigdisplay", {{"Extras", 100, false, {"Other"}, 5}}},
        {"searchable item of a page", nested, "display tool", {{"Tools", 0, false, {"Display tool", "Hidden thing"}, 8}}},
        {"unsearchable item alone", nested, "hidden", {}},
        {"twins", twins, "twin", {{"Twin", 1000, true, {}, 0}, {"Twin", 1000, true, {}, 2}}},
    };
    // One const search object serves every case, so the search keeps no state from one call to the
    // next.
    const DefaultSettingsSearch search;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<SettingsSearchResult> results = search.search(c.nodes(), c.query);
        // ASSERT stops the case on a size mismatch, so the index loop below never reads past the
        // expected list.
        ASSERT_EQ(results.size(), qsizetype(c.expected.size()));
        QSet<QUuid> ids;
        for (qsizetype i = 0; i < results.size(); ++i) {
            const SettingsSearchResult& r = results[i];
            const Expected& e = c.expected[size_t(i)];
            SCOPED_TRACE(e.title.toStdString());
            EXPECT_EQ(r.group.title(), e.title);
            // The raw query is passed, not a normalised one, so relevance must normalise it on its
            // own.
            EXPECT_EQ(DefaultSettingsSearch::relevance(r.group, c.query), e.score);
            EXPECT_EQ(r.isNavigation, e.isNavigation);
            EXPECT_EQ(titles(r.matchedItems), e.items);
            EXPECT_EQ(r.orderIndex, e.orderIndex);
            ids.insert(r.id);
        }
        // Identifiers are gathered across the case; a duplicate would shrink the set below the
        // result count.
        EXPECT_EQ(ids.size(), results.size()) << "every result has its own identifier";
    }
}

// Checks each score level of relevance on a single group: 1000 for an equal normalised title, 500
// for a prefix, 300 for a contained substring, 100 for a match only in a tag, 0 for no match.
TEST(SettingsSearchTest, RelevanceRules)
{
    struct Rule {
        QString title;
        QStringList tags;
        QString query;
        int score;
    };
    // Normalising lowercases and drops spaces, "&", "-" and "_", for example "Night-Shift" and
    // "night shift" both become "nightshift" and score 1000.
    const std::vector<Rule> rules{
        {"Keys", {}, "keys", 1000},
        {"Night-Shift", {}, "night shift", 1000},
        {"Keyboard", {}, "key", 500},
        {"Big Keys", {}, "keys", 300},
        {"Big Keys", {}, "g k", 300},   // the normalised title contains the normalised query
        {"a\tb", {}, "A\tB", 1000},    // tabs stay, and still match themselves
        {"Plain", {"Colour Keys"}, "colour", 100},
        {"Plain", {}, "x", 0},
        {"Caf\u00e9", {}, "cafe\u0301", 1000}, // canonically equivalent
    };
    for (const Rule& r : rules) {
        SCOPED_TRACE((r.title + " / " + r.query).toStdString());
        // The group has no children, so the score rests on the title and tags alone.
        EXPECT_EQ(DefaultSettingsSearch::relevance(group(r.title, Presentation::navigation, {}, r.tags), r.query), r.score);
    }
}

TEST(SettingsSearchTest, TheDefaultCarrierRunsTheDefaultStrategy)
{
    // defaultSearch returns a single shared object, checked by comparing addresses across two
    // calls.
    const AnySettingsSearch& carrier = AnySettingsSearch::defaultSearch();
    EXPECT_EQ(&carrier, &AnySettingsSearch::defaultSearch());
    // "about" equals the normalised title of one pane only, so exactly one result comes back.
    const QList<SettingsSearchResult> results = carrier._search(panes(), QStringLiteral("about"));
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].group.title(), QStringLiteral("About"));
}

// ---- Identifiers ---------------------------------------------------------------------------------

class SettingsIdentifiersTest : public ::testing::Test {
protected:
    // A fixed key makes identifiers reproducible inside a test; TearDown clears it so no later
    // test sees this key.
    void SetUp() override { identifiers::setKeyForTesting(identifiers::Key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL}); }
    void TearDown() override { identifiers::setKeyForTesting(std::nullopt); }
};

TEST_F(SettingsIdentifiersTest, StablePerDeclarationApartPerPresentationAndKind)
{
    // Every declaration below shares title and icon, so any difference in identifier comes from
    // presentation, kind or the icon argument.
    const std::optional<QString> icon = QStringLiteral("gear");
    const auto navigation = SettingsGroup::make("Title", Presentation::navigation, icon, std::nullopt, nullptr);
    const auto again = SettingsGroup::make("Title", Presentation::navigation, icon, QStringLiteral("a footer"),
                                           [] { return view([] { return nullptr; }); });
    const auto inlined = SettingsGroup::make("Title", Presentation::inline_, icon, std::nullopt, nullptr);
    const auto custom = CustomSettingsGroup::make("Title", icon, {}, nullptr);
    const auto item = SettingsItem::make("Title", icon, {}, true, nullptr);
    const auto noIcon = SettingsItem::make("Title", std::nullopt, {}, true, nullptr);
    const auto emptyIcon = SettingsItem::make("Title", QString(), {}, true, nullptr);
    const auto shifted = SettingsItem::make("Titl", QStringLiteral("egear"), {}, true, nullptr);

    // A footer and a content closure do not enter the identifier, so both declarations name the
    // same group.
    EXPECT_EQ(navigation->id, again->id) << "footer and content take no part";
    EXPECT_EQ(navigation->nodes().front(), again->nodes().front());
    // Adding tags returns a group with the same identifier whose node carries the new tags.
    EXPECT_EQ(navigation->tags({"x", "y"})->id, navigation->id);
    EXPECT_EQ(navigation->tags({"x", "y"})->nodes().front().tags(), (QStringList{"x", "y"}));
    // Presentation, kind (group, custom group, item), an absent against an empty icon, and a
    // title/icon split moved by one letter ("Titl"+"egear" against "Title"+"gear") each give a
    // distinct identifier.
    const QList<QUuid> apart{navigation->id, inlined->id, custom->id, item->id, noIcon->id, emptyIcon->id, shifted->id};
    EXPECT_EQ(QSet<QUuid>(apart.begin(), apart.end()).size(), apart.size());

    for (const QUuid& id : apart) {
        const QByteArray bytes = id.toRfc4122();
        // Each identifier keeps its last eight bytes zero and is never the null UUID.
        for (int i = 8; i < 16; ++i)
            EXPECT_EQ(bytes[i], 0) << "byte " << i;
        EXPECT_NE(id, QUuid());
    }

    // A different key alone changes the identifier of an otherwise equal declaration.
    identifiers::setKeyForTesting(identifiers::Key{1, 2});
    EXPECT_NE(SettingsGroup::make("Title", Presentation::navigation, icon, std::nullopt, nullptr)->id, navigation->id)
        << "another key, other identifiers";
    // With the key cleared, a key is drawn once and reused, so repeated calls agree but differ
    // from the fixed-key identifier.
    identifiers::setKeyForTesting(std::nullopt);
    const QUuid drawn = identifiers::itemID("Title", icon);
    EXPECT_EQ(identifiers::itemID("Title", icon), drawn) << "one random key for the rest of the process";
    EXPECT_NE(drawn, item->id);
}

TEST_F(SettingsIdentifiersTest, NodesOfEachKind)
{
    // A custom group yields one navigation node with no children, searchable as a page, whatever
    // its content closure returns.
    const auto custom = CustomSettingsGroup::make("Pane", QStringLiteral("gear"), {"t"}, [] { return nullptr; });
    const QList<SettingsNode> customNodes = custom->nodes();
    ASSERT_EQ(customNodes.size(), 1);
    EXPECT_TRUE(customNodes[0].isGroup());
    EXPECT_EQ(customNodes[0].presentation(), Presentation::navigation);
    EXPECT_TRUE(customNodes[0].children().isEmpty());
    EXPECT_TRUE(customNodes[0].isSearchable());

    // The inline group's content runs through the content combinators: a view adds no node,
    // when(false) drops its item, either(false) takes its second item, and forEach adds one item
    // per element.
    const auto declared = SettingsGroup::make("Group", Presentation::inline_, std::nullopt, std::nullopt, [] {
        return contentGroup({
            SettingsItem::make("Shown", std::nullopt, {}, false, nullptr),
            view([] { return nullptr; }),
            when(false, SettingsItem::make("Hidden", std::nullopt, {}, true, nullptr)),
            either(false, SettingsItem::make("No", std::nullopt, {}, true, nullptr),
                   SettingsItem::make("Yes", std::nullopt, {}, true, nullptr)),
            forEach(QStringList{"One", "Two"}, [](const QString& t) { return SettingsItem::make(t, std::nullopt, {}, true, nullptr); }),
        });
    });
    const SettingsNode node = declared->nodes().front();
    EXPECT_FALSE(node.isSearchable()) << "an inline group is not a page";
    EXPECT_EQ(titles(node.children()), (QStringList{"Shown", "Yes", "One", "Two"}));
    // The flag given to SettingsItem::make carries into the node, so "Shown" is not searchable.
    EXPECT_FALSE(node.children()[0].isSearchable());
    // An item node has no presentation, so the optional converts to false.
    EXPECT_FALSE(node.children()[0].presentation());

    // Content made only of a view gives a group node with no children.
    const auto empty = SettingsGroup::make("Empty", Presentation::navigation, std::nullopt, std::nullopt,
                                           [] { return view([] { return nullptr; }); });
    EXPECT_TRUE(empty->nodes().front().children().isEmpty());
}

} // namespace
