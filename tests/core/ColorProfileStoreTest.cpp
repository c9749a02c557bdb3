/*
 * Checks how color profiles are listed, named, matched to displays, chosen for menus and applied,
 * against a simulated machine whose displays and profile database come from machineJson. The
 * fixture gives each test its own DisplayStore, ReferenceModeStore and ColorProfileStore,
 * installing the last two as shared instances. It records every DisplayColorProfileDidChange
 * notice and every telemetry signal name. Display objects for ids 1 to 4 go to the store, so
 * displays[i] has id i+1, while id 5 exists only on the machine. Notices arrive only when
 * QCoreApplication::processEvents runs.
 */
#include "TestSupport.h"

#include "core/ColorProfileStore.h"
#include "core/DisplayPreferences.h"
#include "core/ReferenceModeStore.h"
#include "core/SettingsKeys.h"
#include "core/TelemetryStore.h"
#include "platform/Notifications.h"

#include <QCoreApplication>
#include <gmock/gmock.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace testing_support;
using platform::sim::SimMachine;

namespace {

const QString dir = QStringLiteral("/Library/ColorSync/Profiles/Displays/");
const QString dellPath = dir + QStringLiteral("DELL U2720Q-9E3F52B1.icc");
const QString srgbPath = QStringLiteral("/System/Library/ColorSync/Profiles/sRGB Profile.icc");

// The built-in panel offers reference modes; the DELL and the LG take ICC profiles; display 4 has no UUID;
// the database has no profile registered for display 5.
const QByteArray machineJson = R"json({"displays": [
    {"id": 1, "builtIn": true, "productName": "Color LCD", "uuid": "37D8832A-2D66-02CA-B9F7-8F30A301B230"},
    {"id": 2, "vendor": 4268, "productName": "DELL U2720Q", "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34"},
    {"id": 3, "vendor": 7789, "productName": "LG", "uuid": "C41A0E6D-93B2-4F58-A7D9-2E6B8F03C15A"},
    {"id": 4, "vendor": 1507, "productName": "AOC 24B2XH"},
    {"id": 5, "productName": "Projector", "uuid": "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"}],
  "colorProfiles": {
    "profiles": [
      {"path": "/Library/ColorSync/Profiles/Displays/DELL U2720Q-9E3F52B1.icc", "description": "DELL U2720Q"},
      {"path": "/System/Library/ColorSync/Profiles/sRGB Profile.icc", "description": "sRGB IEC61966-2.1"},
      {"path": "/Library/Printers/Glossy.icc", "description": "Glossy Paper", "class": "prtr"},
      {"path": "/Users/me/Downloads/Borrowed.icc", "description": "Borrowed", "installed": false},
      {"path": "/Users/me/Broken.icc", "read": "error", "installed": false},
      {"path": "/Users/me/Mute.icc", "read": "silent", "installed": false},
      {"path": "/Users/me/Plain.icc", "installed": false}],
    "displays": [
      {"display": 1, "current": "/System/Library/ColorSync/Profiles/sRGB Profile.icc"},
      {"display": 2, "current": "/Library/ColorSync/Profiles/Displays/DELL U2720Q-9E3F52B1.icc"},
      {"display": 3, "current": "/System/Library/ColorSync/Profiles/sRGB Profile.icc"}]},
  "referenceModes": [{"display": 1, "active": 0, "presets": [{"index": 0, "name": "Built-in (P3-500 nits)"}]}]})json";

// Profiles are compared by their fully encoded file URL, so a space in a path shows as %20,
// matching the URL strings the store reports.
QString fileURL(const QString& path)
{
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

class ColorProfileStoreTest : public OwnStoreTest<DisplayStore> {
protected:
    void SetUp() override
    {
        OwnStoreTest::SetUp();
        machine = useMachine(machineJson);
        installStore();
        // The shared instances point at this fixture's members, so TearDown clears them before
        // those members are destroyed.
        ReferenceModeStore::setSharedForTesting(&modes);
        ColorProfileStore::setSharedForTesting(profiles.get());
        // A notice whose object holds no Display is recorded as 0, which is how the system's own
        // broadcast appears in the tests.
        platform::NotificationCenter::shared().observe(DisplayColorProfileDidChange, &context, [this](const QVariant& object) {
            const auto display = object.value<DisplayPtr>();
            notices.push_back(display ? display->id() : 0);
        });
        // Analytics is switched on so signals reach the sink; the sink keeps only their names.
        SettingsKeys::analyticsEnabledPreference().write(true);
        TelemetryStore::shared().setSink([this](const QString& s, const TelemetryStore::Parameters&) { signalsSent.append(s); });
        // Product names come from the machine; id 4 has a name but no UUID, and id 5 is left out
        // of the list.
        for (uint32_t id : {1u, 2u, 3u, 4u})
            displays.append(std::make_shared<Display>(id, machine->display(id)->productName.value_or(QString()),
                                                      DisplayType::external, QString(), 50, 50, 50));
        store->setConnectedDisplays(displays);
    }
    void TearDown() override
    {
        // Pending reference-mode work and queued events finish before the shared pointers are
        // cleared, so nothing queued runs after them.
        TelemetryStore::shared().setSink(nullptr);
        modes.waitForWork();
        QCoreApplication::processEvents();
        ColorProfileStore::setSharedForTesting(nullptr);
        ReferenceModeStore::setSharedForTesting(nullptr);
        OwnStoreTest::TearDown();
    }
    // Runs the reference-mode probe to completion, then drops the notices it caused, so a test
    // starts with an empty list.
    void probeReferenceModes()
    {
        modes.updateConnectedDisplays(displays);
        modes.waitForWork();
        QCoreApplication::processEvents();
        notices.clear();
    }
    // Takes an index into displays, not an id, and returns the current profile's URL string or
    // nullopt.
    std::optional<QString> current(int i)
    {
        const auto saved = profiles->currentProfile(*displays[i]);
        return saved ? std::optional<QString>(saved->urlString) : std::nullopt;
    }

    std::shared_ptr<SimMachine> machine;
    ReferenceModeStore modes;
    std::unique_ptr<ColorProfileStore> profiles = std::make_unique<ColorProfileStore>();
    QList<DisplayPtr> displays;
    QObject context;
    std::vector<uint32_t> notices;
    QStringList signalsSent;
};

TEST_F(ColorProfileStoreTest, InstalledProfilesAreDisplayProfilesOnceEachSortedByName)
{
    // listError makes the listing report an error while still returning its profiles; the
    // printer-class profile is dropped and the repeated path appears once.
    useMachine(R"json({"displays": [{"id": 1}], "colorProfiles": {"listError": "cache not ready", "profiles": [
        {"path": "/p/Profile 10.icc"}, {"path": "/p/profile 2.icc"}, {"path": "/p/Printer.icc", "class": "prtr"},
        {"path": "/p/b/Same.icc", "description": "Alpha"}, {"path": "/p/a/Same.icc", "description": "Alpha"},
        {"path": "/p/Profile 10.icc"}]}})json");
    QStringList names;
    QStringList paths;
    for (const DisplayColorProfile& p : profiles->installedDisplayProfiles()) {
        names.append(p.name);
        paths.append(p.url.path());
    }
    // Digits compare by value, case is ignored, namesakes go by path; an error still gives what was listed.
    EXPECT_EQ(names, (QStringList{"Alpha", "Alpha", "profile 2", "Profile 10"}));
    // The two profiles named Alpha sort by path, /p/a before /p/b; profiles without a description
    // take the file name without its extension.
    EXPECT_EQ(paths, (QStringList{"/p/a/Same.icc", "/p/b/Same.icc", "/p/profile 2.icc", "/p/Profile 10.icc"}));
}

TEST_F(ColorProfileStoreTest, NamesakesAreToldApartInMenus)
{
    useMachine(R"json({"displays": [{"id": 1}], "colorProfiles": {"profiles": [
        {"path": "/p/Display-Calibrated.icc", "description": "Display"},
        {"path": "/p/Display.icc", "description": "Display", "modified": "2026-03-02T09:14:00Z"},
        {"path": "/p/5B7D2C90-1E84-4A3F-B6C2-D09E7A4F8E21.icc", "description": "Display"},
        {"path": "/q/Studio [Night].icc", "description": "Studio"},
        {"path": "/r/Studio [Night].icc", "description": "Studio"},
        {"path": "/p/Lone.icc", "description": "Lone"}]}})json");
    QStringList shown;
    for (const DisplayColorProfile& p : profiles->installedDisplayProfiles())
        shown.append(p.displayName);
    // Traced from the data: Display-Calibrated.icc gets the part of its file name past the
    // description; Display.icc, named just like its description, gets its modification date; the
    // UUID-named file gets that UUID; the two Studio files with the same name in different folders
    // fall back to their full paths. Lone is unique and is shown as is.
    EXPECT_EQ(shown, (QStringList{"Display (5B7D2C90-1E84-4A3F-B6C2-D09E7A4F8E21)", "Display (Calibrated)",
                                  "Display (modified Mar 2, 2026)", "Lone", "Studio (/q/Studio [Night].icc)",
                                  "Studio (/r/Studio [Night].icc)"}));
}

TEST_F(ColorProfileStoreTest, CurrentProfileFollowsTheMachine)
{
    // current(1) is id 2, whose database entry names the profile in dir.
    EXPECT_EQ(current(1), fileURL(dellPath));
    EXPECT_EQ(profiles->currentProfile(*displays[1])->name, QStringLiteral("DELL U2720Q"));

    // A change made on the machine outside the store shows up on the very next read.
    machine->colorProfiles().changeProfileExternally(2, srgbPath);
    EXPECT_EQ(current(1), fileURL(srgbPath));

    // No UUID, no registered profile, a file that cannot be read (with or without a reason): none.
    EXPECT_FALSE(current(3));
    EXPECT_FALSE(profiles->currentProfile(Display(5, QStringLiteral("Projector"), DisplayType::external, QString(), 0, 0, 0)));
    // Index 2 is id 3; Broken.icc fails to read with a reason, Mute.icc fails without one, and
    // both give nullopt.
    machine->colorProfiles().changeProfileExternally(3, QStringLiteral("/Users/me/Broken.icc"));
    EXPECT_FALSE(current(2));
    machine->colorProfiles().changeProfileExternally(3, QStringLiteral("/Users/me/Mute.icc"));
    EXPECT_FALSE(current(2));
    // A file without a description is named after itself.
    machine->colorProfiles().changeProfileExternally(3, QStringLiteral("/Users/me/Plain.icc"));
    EXPECT_EQ(profiles->currentProfile(*displays[2]), (SavedColorProfile{"Plain", "file:///Users/me/Plain.icc"}));
}

TEST_F(ColorProfileStoreTest, StoredProfilesAreMatchedToInstalledOnes)
{
    // An empty string gives nullopt; an installed URL takes its description; a missing file is
    // named after its file stem; text that is no URL gets the name Color Profile. The three that
    // return a profile keep the URL string exactly as given.
    const struct {
        QString urlString;
        std::optional<SavedColorProfile> expected;
    } cases[] = {
        {QString(), std::nullopt},
        {fileURL(dellPath), SavedColorProfile{"DELL U2720Q", fileURL(dellPath)}},
        {QStringLiteral("file:///Users/me/Gone.icc"), SavedColorProfile{"Gone", "file:///Users/me/Gone.icc"}},
        {QStringLiteral("not a url at all%"), SavedColorProfile{"Color Profile", "not a url at all%"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(profiles->savedColorProfile(c.urlString), c.expected) << c.urlString.toStdString();
}

TEST_F(ColorProfileStoreTest, SelectionPutsMatchingProfilesAndTheCurrentOneFirst)
{
    // Six installed profiles; the second has a display UUID, in upper case, inside its file name.
    const std::vector<DisplayColorProfile> installed{
        {"Dell U2720Q (calibrated)", QUrl::fromLocalFile("/p/dell.icc"), "Dell U2720Q (calibrated)"},
        {"Generic", QUrl::fromLocalFile("/p/5B7D2C90-1E84-4A3F-B6C2-D09E7A4F8E21-gen.icc"), "Generic"},
        {"LG", QUrl::fromLocalFile("/p/LG.icc"), "LG"},
        {"Colour_LCD", QUrl::fromLocalFile("/p/lcd-1.icc"), "Colour_LCD"},
        {"External Display", QUrl::fromLocalFile("/p/External Display.icc"), "External Display"},
        {"sRGB", QUrl::fromLocalFile("/p/srgb.icc"), "sRGB"}};
    const auto names = [](const std::vector<DisplayColorProfile>& list) {
        QStringList out;
        for (const auto& p : list)
            out.append(p.displayName);
        return out;
    };
    // Traced matches: the first display name matches the calibrated profile ignoring case and
    // punctuation; names of three letters or fewer and generic names match nothing; a lowercase
    // uuid matches the upper-case one in a path; Colour_LCD matches only when builtIn is true. The
    // current profile alone is recommended, installed or not.
    const struct {
        const char* what;
        QStringList displayNames;
        std::optional<QString> uuid;
        bool builtIn;
        std::optional<SavedColorProfile> current;
        QStringList recommended;
        // Recommended and other together hold all six installed profiles, unless the current
        // profile is not installed, which adds a seventh.
        size_t listed = 6;
    } cases[] = {
        {"name, any case and punctuation", {"DELL U2720Q", "Desk"}, std::nullopt, false, std::nullopt, {"Dell U2720Q (calibrated)"}},
        {"three letters or fewer never match", {"LG", "AOC"}, std::nullopt, false, std::nullopt, {}},
        {"generic names never match", {"External Display", "Display"}, std::nullopt, false, std::nullopt, {}},
        {"the UUID in the path", {"X"}, QStringLiteral("5b7d2c90-1e84-4a3f-b6c2-d09e7a4f8e21"), false, std::nullopt, {"Generic"}},
        {"built-in keywords only on a built-in panel", {"Studio"}, std::nullopt, true, std::nullopt, {"Colour_LCD"}},
        {"built-in keywords elsewhere", {"Studio"}, std::nullopt, false, std::nullopt, {}},
        {"a current profile not installed comes first",
         {"Studio"}, std::nullopt, false, SavedColorProfile{"Mine", "file:///Users/me/Mine.icc"}, {"Mine"}, 7},
        {"an installed current profile keeps its place", {"Studio"}, std::nullopt, false,
         SavedColorProfile{"sRGB", fileURL("/p/srgb.icc")}, {"sRGB"}},
    };
    for (const auto& c : cases) {
        const auto selection = profiles->profileSelection(c.displayNames, c.uuid, c.builtIn, c.current, installed);
        EXPECT_EQ(names(selection.recommended), c.recommended) << c.what;
        EXPECT_EQ(selection.recommended.size() + selection.other.size(), c.listed) << c.what;
    }
    // With no names, no uuid and no installed profiles the result equals the empty selection.
    EXPECT_EQ(profiles->profileSelection({}, std::nullopt, false, std::nullopt, std::vector<DisplayColorProfile>{}),
              DisplayColorProfileSelection::empty());
}

TEST_F(ColorProfileStoreTest, TheSameProfileThroughALinkOrRedundantSegments)
{
    // The real file, a symbolic link to it and a real sub folder all exist on disk, so the link
    // and the sub/.. path can both be resolved to the same file.
    QTemporaryDir temp;
    const QString real = temp.filePath(QStringLiteral("real.icc"));
    QFile(real).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(real, temp.filePath(QStringLiteral("link.icc"))));
    QDir(temp.path()).mkdir(QStringLiteral("sub"));
    const DisplayColorProfile profile{"Real", QUrl::fromLocalFile(real), "Real"};
    const auto saved = [](const QString& path) { return SavedColorProfile{"x", fileURL(path)}; };

    EXPECT_TRUE(ColorProfileStore::isCurrentProfile(saved(real), profile));
    EXPECT_TRUE(ColorProfileStore::isCurrentProfile(saved(temp.filePath(QStringLiteral("link.icc"))), profile));
    EXPECT_TRUE(ColorProfileStore::isCurrentProfile(saved(temp.path() + QStringLiteral("/sub/../real.icc")), profile));
    EXPECT_FALSE(ColorProfileStore::isCurrentProfile(saved(temp.filePath(QStringLiteral("other.icc"))), profile));
    // No saved profile, or a saved URL that does not parse, counts as not current.
    EXPECT_FALSE(ColorProfileStore::isCurrentProfile(std::nullopt, profile));
    EXPECT_FALSE(ColorProfileStore::isCurrentProfile(SavedColorProfile{"x", "%%"}, profile));
}

TEST_F(ColorProfileStoreTest, ApplyingAnInstalledProfileMakesItTheDisplaysCustomProfile)
{
    // applyProfile takes a name, a URL string and the target display; displays[1] is id 2.
    EXPECT_TRUE(profiles->applyProfile(QStringLiteral("sRGB IEC61966-2.1"), fileURL(srgbPath), displays[1]));
    // The machine gets exactly one custom-profile call, with the URL turned back into a local
    // file.
    EXPECT_EQ(machine->colorProfiles().customProfileCalls(),
              (std::vector<std::pair<uint32_t, QUrl>>{{2, QUrl::fromLocalFile(srgbPath)}}));
    EXPECT_EQ(current(1), fileURL(srgbPath));
    EXPECT_TRUE(notices.empty()); // announced one turn later
    QCoreApplication::processEvents();
    // The store's own notice names the display; the system's broadcast names none.
    EXPECT_THAT(notices, testing::UnorderedElementsAre(2u, 0u));
    // One change_color_profile signal for this one attempt; the next test shows refused attempts
    // send it too.
    EXPECT_EQ(signalsSent.count(QStringLiteral("change_color_profile")), 1);
}

TEST_F(ColorProfileStoreTest, ApplyingFailsWithoutChangingTheDisplay)
{
    // After the probe, displays[0] (id 1) shows reference modes, which is why applying a profile
    // to it is refused.
    probeReferenceModes();
    // The database refuses writes for id 3, which is displays[2]; displays[3] is id 4, with no
    // UUID.
    machine->colorProfiles().setSetFails(3, true);
    const struct {
        const char* what;
        int display;
    } cases[] = {{"a display that shows reference modes", 0}, {"the database refuses", 2}, {"no UUID", 3}};
    for (const auto& c : cases) {
        // The machine's profile is captured before each attempt, so the check shows a refusal
        // leaves it unchanged.
        const auto before = machine->colorProfiles().currentProfile(displays[c.display]->id());
        EXPECT_FALSE(profiles->applyProfile(QStringLiteral("sRGB"), fileURL(dellPath), displays[c.display])) << c.what;
        EXPECT_EQ(machine->colorProfiles().currentProfile(displays[c.display]->id()), before) << c.what;
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(machine->colorProfiles().customProfileCalls().size(), 1u); // only the refused one reached it
    EXPECT_TRUE(notices.empty());
    // Each of the three refused attempts still sends the signal, and none of them posts a notice.
    EXPECT_EQ(signalsSent.count(QStringLiteral("change_color_profile")), 3);
}

TEST_F(ColorProfileStoreTest, OnlyInstalledDisplayProfilesAreApplied)
{
    const QString dell = fileURL(dellPath);
    // Every entry here must be refused: other schemes, a host, a user part, a query or fragment,
    // dot segments or a doubled slash even when they lead to the installed file, a bare path, a
    // file that is not installed, a printer profile, unparsable text and an empty string.
    const QStringList refused{
        QStringLiteral("https://example.com/DELL U2720Q-9E3F52B1.icc"),
        QStringLiteral("http://127.0.0.1/Library/ColorSync/Profiles/Displays/DELL%20U2720Q-9E3F52B1.icc"),
        QStringLiteral("smb://server/share/DELL.icc"),
        QStringLiteral("ftp://example.com/p.icc"),
        QStringLiteral("javascript:alert(1)"),
        QStringLiteral("data:application/vnd.iccprofile;base64,AAAA"),
        QStringLiteral("file://server/Library/ColorSync/Profiles/Displays/DELL%20U2720Q-9E3F52B1.icc"),
        QStringLiteral("file:///etc/passwd"),
        QStringLiteral("file:///Library/ColorSync/Profiles/Displays/../../../../etc/passwd"),
        QStringLiteral("file:///Library/ColorSync/Profiles/Displays/%2E%2E/Displays/DELL%20U2720Q-9E3F52B1.icc"),
        QStringLiteral("file:///Library/ColorSync/Profiles/Displays/./DELL%20U2720Q-9E3F52B1.icc"),
        QStringLiteral("file:///Library/ColorSync/Profiles/Displays//DELL%20U2720Q-9E3F52B1.icc"),
        dell + QStringLiteral("?x=1"),
        dell + QStringLiteral("#top"),
        QStringLiteral("file://me@/Library/ColorSync/Profiles/Displays/DELL%20U2720Q-9E3F52B1.icc"),
        dellPath, // a bare path
        QStringLiteral("file:///Users/me/Downloads/Borrowed.icc"), // a file the machine has, not installed
        QStringLiteral("file:///Library/Printers/Glossy.icc"),     // installed, but for printers
        QStringLiteral("not a url%"),
        QString(),
    };
    for (const QString& url : refused) {
        QString printed;
        bool applied = true;
        // printedBy captures what the call prints; each refusal must print exactly one line that
        // starts with the store's tag.
        printed = printedBy([&] { applied = profiles->applyProfile(QStringLiteral("DELL U2720Q"), url, displays[1]); });
        EXPECT_FALSE(applied) << url.toStdString();
        EXPECT_TRUE(printed.startsWith(QStringLiteral("[ColorProfileStore] "))) << url.toStdString() << printed.toStdString();
        EXPECT_EQ(printed.count(QLatin1Char('\n')), 1) << url.toStdString();
    }
    EXPECT_TRUE(machine->colorProfiles().customProfileCalls().empty());
    // None of the refusals reached the machine, so id 2 keeps its original profile.
    EXPECT_EQ(current(1), dell);

    // The exact text of an installed profile's URL goes through.
    EXPECT_TRUE(profiles->applyProfile(QStringLiteral("DELL U2720Q"), dell, displays[1]));
    EXPECT_EQ(machine->colorProfiles().customProfileCalls().size(), 1u);
}

TEST_F(ColorProfileStoreTest, AnnouncesTheSystemsProfileChanges)
{
    // A change made outside the store still posts a notice, with no display, hence the single 0.
    machine->colorProfiles().changeProfileExternally(2, srgbPath);
    QCoreApplication::processEvents();
    EXPECT_EQ(notices, std::vector<uint32_t>{0});
}

TEST_F(ColorProfileStoreTest, ADisplayWithoutAUUIDIsNotMatchedByTheSerialNumberStandingIn)
{
    // A display without a UUID reports the string 0 in its place.
    ASSERT_EQ(displays[3]->displayUUID(), QStringLiteral("0"));
    const auto selection = profiles->displayProfileSelection(*displays[3], std::nullopt);
    EXPECT_TRUE(selection.recommended.empty()); // the DELL's path holds a "0"
    // Only the two installed display profiles are offered, both under other; the printer profile
    // and the files that are not installed are left out.
    EXPECT_EQ(selection.other.size(), 2u);
}

} // namespace
