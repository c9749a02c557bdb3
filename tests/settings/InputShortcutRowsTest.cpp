/*
 * Tests how input-switching shortcut rows are built from the connected displays: one section for
 * each display driven as an external (DDC) display, each with 21 rows of label, shortcut name and
 * input source. The fixture installs a DisplayStore on a simulated four-display machine.
 * sectionsFor is checked as a static function over a given list, and an InputShortcutRows object
 * over the store is checked for when it rebuilds and emits changed. Shortcut names are the
 * display's UUID, or its id when there is none, then "_input_" and the raw input value.
 */
#include "TestSupport.h"

#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "settings/InputShortcutRows.h"

#include <QCoreApplication>

using namespace settings;
using namespace testing_support;

namespace {

// Key of the stored display preferences in the standard domain; ListingWritesNothing removes it
// and checks it stays absent.
const QString preferencesKey = QStringLiteral("com_quenmark_lumivo_display_preferences");

// A display whose UUID cannot be made.
class DisplayWithoutUUID : public Display {
public:
    DisplayWithoutUUID(uint32_t id, DisplayType type) : Display(id, QStringLiteral("Projector"), type, {}, 50, 50, 50) {}
    // With no UUID, shortcut names fall back to the display id.
    std::optional<QString> displayUUID() const override { return std::nullopt; }
};

class InputShortcutRowsTest : public OwnStoreTest<DisplayStore> {
protected:
    void SetUp() override
    {
        OwnStoreTest::SetUp();
        useMachine(fourDisplayMachine("arm64"));
        refreshAndWait(installStore());
    }
    // The display ids in section order, to compare with an expected list.
    static std::vector<uint32_t> listed(const std::vector<InputShortcutSection>& sections)
    {
        std::vector<uint32_t> ids;
        for (const InputShortcutSection& s : sections)
            ids.push_back(s.displayID);
        return ids;
    }
};

TEST_F(InputShortcutRowsTest, ListsEachDDCDisplayWithItsTwentyOneInputs)
{
    const auto sections = InputShortcutRows::sectionsFor(store->connectedDisplays());
    // The monitor that does not answer is still driven as an external display.
    ASSERT_EQ(listed(sections), (std::vector<uint32_t>{2, 3, 4}));
    EXPECT_EQ(sections[0].title, "DELL U2720Q");
    EXPECT_EQ(sections[1].title, "LG HDR 4K");

    // Label suffix and raw input value of each of the 21 rows, in row order.
    const std::vector<std::pair<QString, int>> expected{
        {"DisplayPort 1", 15}, {"DisplayPort 2", 16}, {"HDMI 1", 17}, {"HDMI 2", 18}, {"HDMI 3", 19}, {"HDMI 4", 20},
        {"Thunderbolt / USB-C 1", 25}, {"Thunderbolt / USB-C 2", 27}, {"Thunderbolt / USB-C 3", 28},
        {"LG Monitor Specific: DisplayPort 1", 208}, {"LG Monitor Specific: DisplayPort 2", 209},
        {"LG Monitor Specific: DisplayPort 3", 192}, {"LG Monitor Specific: DisplayPort 4", 193},
        {"LG Monitor Specific: HDMI 1", 144}, {"LG Monitor Specific: HDMI 2", 145},
        {"LG Monitor Specific: HDMI 3", 146}, {"LG Monitor Specific: HDMI 4", 147},
        {"LG Monitor Specific: Thunderbolt / USB-C 1", 210}, {"LG Monitor Specific: Thunderbolt / USB-C 2", 211},
        {"LG Monitor Specific: Thunderbolt / USB-C 3", 224}, {"LG Monitor Specific: Thunderbolt / USB-C 4", 225},
    };
    // Every listed display gets all 21, the LG-specific ones included, whatever its maker; names follow its UUID.
    for (const InputShortcutSection& section : sections) {
        const QString uuid = connected(section.displayID)->displayUUID().value();
        ASSERT_EQ(section.rows.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(section.rows[i].label, "Switch to " + expected[i].first);
            // A name is the display's UUID, "_input_" and the raw value of the row's input.
            EXPECT_EQ(section.rows[i].shortcutName, uuid + "_input_" + QString::number(expected[i].second));
            EXPECT_EQ(DisplayInputSources::rawValue(section.rows[i].inputSource), expected[i].second);
        }
    }
    // A fixed full name pins the format for display 2's HDMI 1 row.
    EXPECT_EQ(sections[0].rows[2].shortcutName, "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34_input_17");
}

TEST_F(InputShortcutRowsTest, ADisplayWithoutUUIDIsListedByItsTypeAndKeyedByItsIdentifier)
{
    const auto external = std::make_shared<DisplayWithoutUUID>(5, DisplayType::external);
    const auto software = std::make_shared<DisplayWithoutUUID>(6, DisplayType::software);
    // A software display is left out whatever its position in the list; only the external one gets
    // a section.
    const auto sections = InputShortcutRows::sectionsFor({software, external});
    ASSERT_EQ(listed(sections), (std::vector<uint32_t>{5}));
    EXPECT_EQ(sections[0].title, "Projector");
    // The id takes the UUID's place in the name: display 5's HDMI 1 row becomes 5_input_17.
    EXPECT_EQ(sections[0].rows[2].shortcutName, "5_input_17");
    EXPECT_EQ(sections[0].rows[2].label, "Switch to HDMI 1");
}

TEST_F(InputShortcutRowsTest, TheModeAndTitleComeFromThePreference)
{
    InputShortcutRows rows(*store);
    int changes = 0;
    QObject::connect(&rows, &InputShortcutRows::changed, [&] { ++changes; });
    ASSERT_EQ(listed(rows.sections()), (std::vector<uint32_t>{2, 3, 4}));
    // Display 1 is internal, so it is unlisted until a step sets its mode to external.
    ASSERT_EQ(connected(1)->type(), DisplayType::internal);

    struct Step {
        uint32_t display;
        std::function<void(DisplayPreference&)> edit;
        std::vector<uint32_t> listed;
        QString lgTitle;
    };
    // Builds an edit that sets only the preferred control mode.
    const auto mode = [](DisplayType type) { return [type](DisplayPreference& p) { p.preferredControlMode = type; }; };
    const std::vector<Step> steps{
        // An external display switched to another mode goes; another kind switched to DDC comes.
        {2, mode(DisplayType::software), {3, 4}, "LG HDR 4K"},
        {4, mode(DisplayType::software), {3}, "LG HDR 4K"},
        {1, mode(DisplayType::external), {1, 3}, "LG HDR 4K"},
        {3, [](DisplayPreference& p) { p.displayName = QStringLiteral("Desk <left> & co"); }, {1, 3}, "Desk <left> & co"},
        {2, mode(DisplayType::external), {1, 2, 3}, "Desk <left> & co"},
    };
    int expectedChanges = 0;
    for (const Step& step : steps) {
        // The rebuild arrives once queued events run, and each step must raise exactly one
        // changed.
        editPreference(*connected(step.display), step.edit);
        QCoreApplication::processEvents();
        EXPECT_EQ(changes, ++expectedChanges);
        EXPECT_EQ(listed(rows.sections()), step.listed);
        for (const InputShortcutSection& section : rows.sections()) {
            if (section.displayID == 3) {
                // The title is taken as written from the preference, with its angle brackets and
                // ampersand left as they are.
                EXPECT_EQ(section.title, step.lgTitle);
            }
        }
    }
    // A renamed display keeps its names, so its bindings stay.
    EXPECT_EQ(rows.sections()[2].rows[2].shortcutName, connected(3)->displayUUID().value() + "_input_17");
}

TEST_F(InputShortcutRowsTest, ListingWritesNothing)
{
    // Displays that have no record yet, as after the stored records were lost.
    ASSERT_TRUE(standard().removeObject(preferencesKey));
    int writes = 0;
    int announcements = 0;
    QObject counting; // the domain outlives the test: its connection goes with this
    QObject::connect(&standard(), &platform::DefaultsDomain::changed, &counting, [&] { ++writes; });
    QObject::connect(store.get(), &DisplayStore::objectWillChange, &counting, [&] { ++announcements; });

    InputShortcutRows rows(*store);
    EXPECT_EQ(listed(rows.sections()), (std::vector<uint32_t>{2, 3, 4}));
    // Reloading and the static listing must be as passive as the first build.
    rows.reload();
    EXPECT_EQ(listed(InputShortcutRows::sectionsFor(store->connectedDisplays())), (std::vector<uint32_t>{2, 3, 4}));
    QCoreApplication::processEvents();
    // Listing does not create the missing record.
    EXPECT_FALSE(standard().hasStoredObject(preferencesKey));
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(announcements, 0);
}

TEST_F(InputShortcutRowsTest, ABrightnessChangeRebuildsNothing)
{
    InputShortcutRows rows(*store);
    int changes = 0;
    QObject::connect(&rows, &InputShortcutRows::changed, [&] { ++changes; });
    const DisplayPtr dell = connected(2);
    // Each change announces itself as published changes do, yet brightness alone never rebuilds
    // the rows.
    for (int value : {40, 41, 42, 43}) {
        dell->setBrightness(value);
        Q_EMIT store->objectWillChange(); // as every published change announces itself
        Q_EMIT store->onChange();
        QCoreApplication::processEvents();
    }
    editPreference(*dell, [](DisplayPreference& p) { p.lastKnownSoftwareControlBrightness = 42; });
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 0);
    // Generation 0 shows that no rebuild happened, not just that no signal was sent.
    EXPECT_EQ(rows.generation(), 0);

    // Hidden, it only notes that something changed; shown again it catches up at once.
    rows.setFollowing(false);
    editPreference(*dell, [](DisplayPreference& p) { p.displayName = QStringLiteral("Main"); });
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 0);
    // Catching up happens on this call, without processing events.
    rows.setFollowing(true);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(rows.sections().front().title, "Main");

    // A display that goes away is a change.
    store->setConnectedDisplays({connected(3)});
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(listed(rows.sections()), (std::vector<uint32_t>{3}));
}

} // namespace
