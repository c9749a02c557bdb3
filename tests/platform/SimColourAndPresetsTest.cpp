/*
 * Tests the colour-profile and reference-mode facets of the simulated machine through the
 * ColorSync and display-preset wrappers. Descriptions are built by machineWith from two fixed
 * displays plus the facet under test. Requests that succeed change the machine's state, and every
 * request is recorded, including requests the description makes fail. Notices reach observers only
 * on the main loop, so tests process events before counting them.
 */
#include "platform/ColorSync.h"
#include "platform/DisplayPresets.h"
#include "platform/Notifications.h"
#include "platform/sim/SimMachine.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

using platform::sim::SimMachine;
namespace colorsync = platform::colorsync;
namespace presets = platform::displaypresets;

namespace {

// The clean-defaults base gives each test empty defaults.
class SimColourAndPresetsTest : public testing_support::CleanDefaultsTest {};

// Returns a description with display 1 built in and display 2 external, with the given facets
// appended after a comma; empty facets yield the two displays alone.
QByteArray machineWith(const QByteArray& facets)
{
    return R"({"displays": [{"id": 1, "builtIn": true, "uuid": "37D8832A-2D66-02CA-B9F7-8F30A301B230"},
                             {"id": 2, "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34"}])"
        + (facets.isEmpty() ? QByteArray() : ", " + facets) + "}";
}

TEST_F(SimColourAndPresetsTest, EmbeddedMachineHasProfilesAndReferenceModesOnTheBuiltInPanel)
{
    const auto machine = SimMachine::embeddedDefault();
    // The lambda installs the machine as current before listing, so installedProfiles reads this
    // machine.
    const auto listed = [&] {
        SimMachine::setCurrent(machine);
        return colorsync::installedProfiles();
    }();
    EXPECT_EQ(listed.profiles.size(), 3u);
    EXPECT_FALSE(listed.error);
    // Each of the ids 1 to 4 must have a current profile on the embedded machine.
    for (uint32_t id : {1u, 2u, 3u, 4u})
        EXPECT_TRUE(machine->colorProfiles().currentProfile(id)) << id;

    // Only built-in display 1 has reference modes: three presets, with index 0 active.
    const auto builtIn = machine->referenceModes().display(1);
    ASSERT_TRUE(builtIn && builtIn->presets);
    EXPECT_EQ(builtIn->presets->size(), 3u);
    EXPECT_EQ(builtIn->active, 0u);
    EXPECT_FALSE(machine->referenceModes().display(2));
}

// Here the whole error message is compared, not only its start.
TEST_F(SimColourAndPresetsTest, DescriptionsThatCannotBeUsedAreRefusedWithTheirPlace)
{
    const struct {
        const char* facets;
        const char* error;
    } cases[] = {
        {R"("colorProfiles": {"profiles": [{"description": "x"}]})", "machine.colorProfiles.profiles[0].path: must be an absolute path"},
        {R"("colorProfiles": {"profiles": [{"path": "relative.icc"}]})", "machine.colorProfiles.profiles[0].path: must be an absolute path"},
        {R"("colorProfiles": {"profiles": [{"path": "/a.icc", "read": "maybe"}]})", "machine.colorProfiles.profiles[0].read: must be \"ok\", \"error\" or \"silent\""},
        {R"("colorProfiles": {"profiles": [{"path": "/a.icc", "modified": "yesterday"}]})", "machine.colorProfiles.profiles[0].modified: must be a date such as 2025-10-01T08:00:00Z"},
        {R"("colorProfiles": {"displays": [{"display": 9, "current": "/a.icc"}]})", "machine.colorProfiles.displays[0].display: names no display of the machine"},
        {R"("colorProfiles": {"displays": [{"display": 1}, {"display": 1}]})", "machine.colorProfiles.displays[1].display: display 1 is listed before"},
        {R"("colorProfiles": {"profile": []})", "machine.colorProfiles.profile: is not a known field (known: profiles, displays, listError)"},
        {R"("referenceModes": {"display": 1})", "machine.referenceModes: must be an array"},
        {R"("referenceModes": [{"presets": []}])", "machine.referenceModes[0].display: is required"},
        {R"("referenceModes": [{"display": 1, "presets": [{"name": "x"}]}])", "machine.referenceModes[0].presets[0].index: is required"},
        {R"("referenceModes": [{"display": 1, "presets": [{"index": 0}, {"index": 0}]}])", "machine.referenceModes[0].presets[1].index: 0 is the index of another preset"},
        {R"("referenceModes": [{"display": 1, "presets": [{"index": 0}], "active": 3}])", "machine.referenceModes[0].active: must be the index of one of the presets"},
        {R"("referenceModes": [{"display": 1, "presets": [{"index": -1}]}])", "machine.referenceModes[0].presets[0].index: must be a whole number from 0 to 2^53"},
        {R"("referenceModes": [{"display": 1, "presets": [{"index": 0, "uniqueID": "%%"}]}])", "machine.referenceModes[0].presets[0].uniqueID: must be base64 text"},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(SimMachine::fromJson(machineWith(c.facets), &error)) << c.facets;
        EXPECT_EQ(error, QString::fromUtf8(c.error)) << c.facets;
    }
}

TEST_F(SimColourAndPresetsTest, ACustomProfileIsRecordedBecomesCurrentAndIsAnnounced)
{
    // Display 2 is marked setFails, so a request to set its profile fails and it keeps /p/a.icc.
    const auto machine = testing_support::useMachine(machineWith(R"("colorProfiles": {
        "profiles": [{"path": "/p/a.icc"}, {"path": "/p/b.icc"}],
        "displays": [{"display": 1, "current": "/p/a.icc"}, {"display": 2, "current": "/p/a.icc", "setFails": true}]})"));
    QObject context;
    int notices = 0;
    colorsync::observeDisplayProfilesChanged(&context, [&] { ++notices; });

    const QUuid one = QUuid::fromString(QStringLiteral("37D8832A-2D66-02CA-B9F7-8F30A301B230"));
    const QUuid two = QUuid::fromString(QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34"));
    EXPECT_TRUE(colorsync::setCustomDefaultProfile(colorsync::displayDeviceClass, one, QUrl::fromLocalFile("/p/b.icc")));
    // The failing call is still recorded, which is why two custom-profile calls are counted below.
    EXPECT_FALSE(colorsync::setCustomDefaultProfile(colorsync::displayDeviceClass, two, QUrl::fromLocalFile("/p/b.icc")));
    // After both calls exactly one notice arrives, and only once the loop runs.
    EXPECT_EQ(notices, 0); // on the main loop, not inside the call
    QCoreApplication::processEvents();
    EXPECT_EQ(notices, 1);

    EXPECT_EQ(machine->colorProfiles().currentProfile(1), QUrl::fromLocalFile("/p/b.icc"));
    EXPECT_EQ(machine->colorProfiles().currentProfile(2), QUrl::fromLocalFile("/p/a.icc"));
    EXPECT_EQ(machine->colorProfiles().customProfileCalls().size(), 2u);

    // The device list marks the custom profile current and keeps the factory one beside it.
    int currentForOne = 0;
    // Among the device entries, exactly one for display one is current, and it is the custom
    // profile.
    for (const auto& p : colorsync::deviceProfiles())
        if (p.deviceID == one && p.isCurrent) {
            ++currentForOne;
            EXPECT_EQ(p.url, QUrl::fromLocalFile("/p/b.icc"));
        }
    EXPECT_EQ(currentForOne, 1);
}

TEST_F(SimColourAndPresetsTest, ActivatingAPresetIsRecordedAndAnnouncedAsAReconfiguration)
{
    // Display 1's presets are one named preset, one with a base64 uniqueID and one marked invalid;
    // display 2 has setFails, so activating its preset fails.
    const auto machine = testing_support::useMachine(machineWith(R"("referenceModes": [
        {"display": 1, "active": 0, "presets": [{"index": 0, "name": "A"}, {"index": 1, "uniqueID": "AQI="}, {"index": 2, "valid": false}]},
        {"display": 2, "presets": [{"index": 0}], "setFails": true}])"));
    QObject context;
    int notices = 0;
    platform::NotificationCenter::shared().observe(presets::reconfiguredNotification, &context, [&](const QVariant&) { ++notices; });

    const auto manager = presets::Manager::make();
    ASSERT_TRUE(manager);
    const auto displays = manager->displays();
    ASSERT_TRUE(displays);
    ASSERT_EQ(displays->size(), 2u);
    const presets::PanelDisplay& one = displays->at(0);
    EXPECT_TRUE(one.hasPresets);
    ASSERT_EQ(one.presets->size(), 3u);
    // The base64 uniqueID reaches the preset dictionary as decoded bytes.
    EXPECT_EQ(one.presets->at(1).presetDictionary->value(presets::uniqueIDKey).toByteArray(), QByteArray("\x01\x02"));
    EXPECT_FALSE(one.presets->at(2).isValid);
    ASSERT_TRUE(one.activePreset);
    EXPECT_EQ(one.activePreset->presetName, QStringLiteral("A"));

    EXPECT_TRUE(manager->setActivePreset(1, one.presets->at(1)));
    EXPECT_FALSE(manager->setActivePreset(2, displays->at(1).presets->at(0)));
    QCoreApplication::processEvents();
    // One success and one failure together give one reconfiguration notice.
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(machine->referenceModes().activePreset(1), 1u);
    EXPECT_FALSE(machine->referenceModes().activePreset(2));
    // setCalls records each attempt as a (display, preset index) pair, the failed one included;
    // display 2 is left without an active preset.
    EXPECT_EQ(machine->referenceModes().setCalls(), (std::vector<std::pair<uint32_t, quint64>>{{1, 1}, {2, 0}}));
}

TEST_F(SimColourAndPresetsTest, WithoutTheManagerThereIsNoPresetList)
{
    // With the monitor panel marked unavailable, Manager::make yields no manager.
    testing_support::useMachine(machineWith(R"("monitorPanelUnavailable": true)"));
    EXPECT_FALSE(presets::Manager::make());
}

} // namespace
