/*
 * Checks resolutionItems, which turns the simulated machine's mode table for a display into a menu
 * list of section headings and mode entries. Each case installs a one-display machine whose modes
 * come from a JSON fragment, then compares a compact text rendering of the returned items with the
 * expected list. The cases cover the split into HiDPI and Standard sections, the size cut-off, the
 * order within a section, densities that are not finite, failing system queries and the identity
 * string each item carries.
 */
#include "TestSupport.h"

#include "panel/DisplayResolutionItems.h"

#include <QStringList>

using testing_support::useMachine;

namespace {

// Builds a machine with a single 2560x1440 display, id 2, and inserts the given text verbatim as
// that display's mode table, so the table must itself be a complete JSON object.
QByteArray machineWithModes(const char* table)
{
    return QByteArray(R"({"displays": [{"id": 2, "bounds": {"x": 0, "y": 0, "width": 2560, "height": 1440}}],
                          "displayModes": {"2": )") + table + "}}";
}

// Each entry as "title" with "*" for the current one and "#" for a heading.
QStringList shown(const std::vector<DisplayResolutionItem>& items)
{
    // Renders each item on one line so a whole list compares in one EXPECT_EQ: an item with no
    // mode is a heading and gets "#" in front ("#HiDPI"), and the active mode gets "*" after its
    // title ("2560x1440 at 120Hz*").
    QStringList out;
    for (const DisplayResolutionItem& item : items)
        out << (item.mode ? QString() : QStringLiteral("#")) + item.title + (item.isCurrentlyActive ? QStringLiteral("*") : QString());
    return out;
}

class ResolutionItems : public testing_support::CleanDefaultsTest {};

} // namespace

TEST_F(ResolutionItems, ListsSectionsFromTheModeTable)
{
    struct Case {
        const char* what;
        const char* table;
        QStringList expected;
    };
    // Read from the expectations: modes with a density above 1 go under HiDPI and the rest under
    // Standard, larger sizes first; 1280x720, 1280x800, 1024x768 and 1920x720 are all left out,
    // while 1281x721 stays, so a mode must pass both limits. A missing refresh rate shows as 60Hz
    // but an explicit 0 shows as 0Hz, and a table without "current" still marks mode 0 here.
    const std::vector<Case> cases{
        {"a panel with HiDPI and native modes", R"({"current": 3, "modes": [
            {"number": 0, "width": 2560, "height": 1440, "refreshRate": 60},
            {"number": 1, "width": 1920, "height": 1080, "density": 2, "refreshRate": 60},
            {"number": 2, "width": 1280, "height": 720, "density": 2},
            {"number": 3, "width": 2560, "height": 1440, "density": 2, "refreshRate": 120},
            {"number": 4, "width": 1920, "height": 1080, "refreshRate": 50}]})",
         {"#HiDPI", "2560x1440 at 120Hz*", "1920x1080 at 60Hz", "#Standard", "2560x1440 at 60Hz", "1920x1080 at 50Hz"}},
        {"only small modes: the two headings", R"({"modes": [
            {"number": 0, "width": 1280, "height": 800}, {"number": 1, "width": 1024, "height": 768, "density": 2}]})",
         {"#HiDPI", "#Standard"}},
        {"just past the size limits, and 0 Hz", R"({"modes": [
            {"number": 0, "width": 1281, "height": 721, "refreshRate": 0}, {"number": 1, "width": 1920, "height": 720}]})",
         {"#HiDPI", "#Standard", "1281x721 at 0Hz*"}},
        {"equal size and density keep the system's order", R"({"current": 9, "modes": [
            {"number": 7, "width": 1920, "height": 1080, "flags": 1}, {"number": 5, "width": 1920, "height": 1080, "flags": 2},
            {"number": 9, "width": 1920, "height": 1080, "density": 1.5}]})",
         {"#HiDPI", "1920x1080 at 60Hz*", "#Standard", "1920x1080 at 60Hz", "1920x1080 at 60Hz"}},
        {"densities that are no number are left out", R"({"current": 1, "modes": [
            {"number": 0, "width": 1920, "height": 1080, "density": "NaN"},
            {"number": 1, "width": 2560, "height": 1440, "density": "Infinity"},
            {"number": 2, "width": 1920, "height": 1200, "density": 2}]})",
         {"#HiDPI", "1920x1200 at 60Hz", "#Standard"}},
        {"a failed current-mode query marks nothing", R"({"faults": {"current": true}, "modes": [
            {"number": 0, "width": 1920, "height": 1080}, {"number": 1, "width": 2560, "height": 1440}]})",
         {"#HiDPI", "#Standard", "2560x1440 at 60Hz", "1920x1080 at 60Hz"}},
        {"an undescribable mode is dropped", R"({"current": 0, "modes": [
            {"number": 0, "width": 1920, "height": 1080, "unreadable": true}, {"number": 1, "width": 2560, "height": 1440}]})",
         {"#HiDPI", "#Standard", "2560x1440 at 60Hz"}},
        {"a failed mode count: nothing, not even headings", R"({"faults": {"count": true}, "modes": [
            {"number": 0, "width": 1920, "height": 1080}]})",
         {}},
    };
    // Each case replaces the whole machine before querying display 2, so nothing carries over
    // between cases; c.what names the failing case.
    for (const Case& c : cases) {
        useMachine(machineWithModes(c.table));
        EXPECT_EQ(shown(resolutionItems(2)), c.expected) << c.what;
    }
}

// An item's id joins its title, mode number and flags with underscores; headings have neither, so
// they end in "_0_0".
TEST_F(ResolutionItems, IdentityJoinsTitleNumberAndFlags)
{
    // The mode number 4000000000 lies beyond the signed 32-bit range, so the id shows whether it
    // keeps its full value.
    useMachine(machineWithModes(R"({"modes": [{"number": 4000000000, "width": 1920, "height": 1080, "flags": 7}]})"));
    const auto items = resolutionItems(2);
    // Three items: both headings, which appear even when one section is empty, and the single
    // mode, which has no density and lands under Standard.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].id(), QStringLiteral("HiDPI_0_0"));
    EXPECT_EQ(items[2].id(), QStringLiteral("1920x1080 at 60Hz_4000000000_7"));
    // Asking for a display id the machine lacks gives an empty list, not headings.
    EXPECT_EQ(resolutionItems(99), std::vector<DisplayResolutionItem>()) << "a display the machine does not have";
}
