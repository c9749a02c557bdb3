/*
 * Exercises the widget's controls end to end with GoogleTest and QTest: the providers and queries
 * that turn the stored suite of presets and schedules into control values, the links the actions
 * open, the placements file with its locking and failure handling, the controls window with its
 * configuration dialog, keyboard focus and colour scheme, and the separate widget program run
 * through QProcess. The fixture points XDG_CONFIG_HOME at a temporary folder per test, so the
 * files the code finds through it land there, while the shared defaults domains are reset before
 * and after each test. No link is opened for real: CaughtLinks hands out an opener whose calls are
 * recorded in its links list, which the assertions compare.
 */
#include "platform/GuiApplication.h"

#include "SymbolInk.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"

#include "widget/ControlPlacements.h"
#include "widget/Controls.h"
#include "widget/ControlsWindow.h"
#include "widget/PresetsWidget.h"
#include "platform/Defaults.h"
#include "ui/DisplayText.h"
#include "ui/KeyboardFocus.h"
#include "ui/Scheme.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace widget;
using namespace widget_testing;

namespace {

// The three schedule records the tests share: id, preset name, trigger text and whether it is
// enabled; morning and lock are enabled and night is not, and the ids A1, B2 and C3 are what the
// links and queries look up.
const WidgetScheduleInfo morning{QStringLiteral("A1"), QStringLiteral("Morning"), QStringLiteral("at sunrise"), true};
const WidgetScheduleInfo night{QStringLiteral("B2"), QStringLiteral("Night"), QStringLiteral("at sunset"), false};
const WidgetScheduleInfo lock{QStringLiteral("C3"), QStringLiteral("Dim"), QStringLiteral("when screen locks"), true};

// Each test keeps the widget's files (the suite, the placements) in a folder of its own. The settings
// the views read for light or dark are the process's shared domains, which stay in the process's own
// folder (a test's folder is gone once the test ends); each test starts and ends with them empty.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Made here first, while the settings folder is still the process's.
        for (platform::DefaultsDomain* domain : sharedDomains())
            domain->resetForTesting();
        // Saved so TearDown can put it back; from the next line on, whatever is found through
        // XDG_CONFIG_HOME resolves inside this test's temporary folder.
        processHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    }
    void TearDown() override
    {
        // Restored before the domains are reset, so the reset runs against the process's own
        // folder as in SetUp, not against the temporary folder about to be deleted.
        qputenv("XDG_CONFIG_HOME", processHome);
        for (platform::DefaultsDomain* domain : sharedDomains())
            domain->resetForTesting();
    }
    // The standard domain and the named global one; SetUp and TearDown reset exactly these two.
    static std::array<platform::DefaultsDomain*, 2> sharedDomains()
    {
        return {&platform::DefaultsDomain::standard(), &platform::DefaultsDomain::named(QStringLiteral("NSGlobalDomain"))};
    }
    // Where ControlPlacements keeps its file in this test's folder; the lock file and any
    // set-aside copies are looked for in the same directory.
    QString placementsPath() const { return home.path() + QStringLiteral("/lumivo/widget-host.json"); }
    // Created for each test and removed with the fixture, which is what keeps each test's files
    // apart.
    QTemporaryDir home;
    QByteArray processHome;
};

// The value expected for a stored schedule record, built through the entity type the providers and
// placements pass around.
ScheduleControlValue valueOf(const WidgetScheduleInfo& info)
{
    return ScheduleControlValue::from(WidgetScheduleEntity::from(info));
}

} // namespace

// Each case writes a suite, asks for the toggle's current value with or without a configured copy,
// and checks that the tile content and the drawn tile agree with it.
TEST_F(ControlsTest, TheToggleShowsTheStoredStateOfItsSchedule)
{
    // A case: the stored schedules, the copy a control was configured with (none when never
    // configured), and the expected title, status, icon, value label, on state and pressability.
    struct Case {
        const char* name;
        QList<WidgetScheduleInfo> stored;
        std::optional<WidgetScheduleInfo> configured;
        QString title, status, icon, valueLabel;
        bool on;
        bool pressable;
    };
    const QString none = QStringLiteral("No Schedules");
    const QString create = QStringLiteral("Create a schedule in Lumivo");
    const QString warning = QStringLiteral("calendar.badge.exclamationmark");
    // Same id A1 as morning but renamed and switched off, so the case using it shows that the
    // stored record is matched by id and wins over the configured copy.
    WidgetScheduleInfo renamed = morning;
    renamed.presetName = QStringLiteral("Sunrise");
    renamed.isEnabled = false;
    // A configured schedule that is no longer stored gives the no-schedules value rather than the
    // first stored one, while an unconfigured toggle takes whichever schedule is stored first, so
    // deleting that one moves the toggle on to the next.
    const Case cases[] = {
        {"switched on", {night, morning}, morning, "Morning", "at sunrise", "calendar.badge.checkmark", "Enabled", true, true},
        {"switched off", {night, morning}, night, "Night", "at sunset", "calendar.badge.minus", "Disabled", false, true},
        {"none stored", {}, std::nullopt, none, create, warning, "Disabled", false, false},
        {"none stored, one configured", {}, morning, none, create, warning, "Disabled", false, false},
        {"configured, then deleted", {night, lock}, morning, none, create, warning, "Disabled", false, false},
        {"unconfigured follows the first", {morning, night, lock}, std::nullopt, "Morning", "at sunrise", "calendar.badge.checkmark", "Enabled",
         true, true},
        {"and the new first once it is deleted", {night, lock}, std::nullopt, "Night", "at sunset", "calendar.badge.minus", "Disabled", false,
         true},
        {"the stored record, not the copy", {renamed}, morning, "Sunrise", "at sunrise", "calendar.badge.minus", "Disabled", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewritten for every case with no presets, so an earlier case leaves nothing behind.
        writeSuite({}, c.stored);
        std::optional<WidgetScheduleEntity> configured;
        if (c.configured)
            configured = WidgetScheduleEntity::from(*c.configured);
        // Reads the suite just written, so the answer depends on what is stored now and not only
        // on the copy.
        const ScheduleControlValue value = scheduleValueProvider::currentValue(configured);
        EXPECT_EQ(value.title, c.title);
        EXPECT_EQ(value.status, c.status);
        EXPECT_EQ(value.iconName, c.icon);
        EXPECT_EQ(value.valueLabel(), c.valueLabel);
        EXPECT_EQ(value.isEnabled, c.on);
        EXPECT_EQ(value.pressable(), c.pressable);
        // The window draws the same.
        const ControlTileContent tile = tileContent({ControlKind::scheduleToggle, std::nullopt, configured});
        EXPECT_EQ(tile.title, c.title);
        EXPECT_EQ(tile.status, c.status);
        EXPECT_EQ(tile.valueLabel, c.valueLabel);
        EXPECT_EQ(tile.pressable, c.pressable);
        ControlTile drawn(tile);
        // A tile that cannot be pressed is drawn disabled, so the widget's enabled state tracks
        // pressable exactly.
        EXPECT_EQ(drawn.isEnabled(), c.pressable);
    }
}

// The preview and the current value part ways once a configured schedule is deleted.
TEST_F(ControlsTest, ThePreviewShowsTheConfiguredCopyAndTheCurrentValueTheStore)
{
    writeSuite({}, {night, lock});
    // Morning is not in the suite just written, so it stands for a configured schedule that has
    // been deleted.
    const WidgetScheduleEntity deleted = WidgetScheduleEntity::from(morning);
    // The preview keeps showing the copy as it was chosen, while the current value reports that
    // there are no schedules.
    EXPECT_EQ(scheduleValueProvider::previewValue(deleted), valueOf(morning));
    EXPECT_EQ(scheduleValueProvider::currentValue(deleted), ScheduleControlValue::noSchedules());
    // With no configuration the preview takes the first stored record, night here.
    EXPECT_EQ(scheduleValueProvider::previewValue(std::nullopt), valueOf(night)) << "the first stored";
    writeSuite({}, {});
    // With nothing stored at all the preview also falls back to the no-schedules value.
    EXPECT_EQ(scheduleValueProvider::previewValue(std::nullopt), ScheduleControlValue::noSchedules());
}

// The entity queries answer in the suite's order, whatever order the ids are asked in.
TEST_F(ControlsTest, TheEntityQueryAnswersInStoredOrder)
{
    writeSuite({}, {morning, night, lock});
    // Reduces the answers to their ids so that order can be compared.
    const auto ids = [](const QList<WidgetScheduleEntity>& entities) {
        QStringList list;
        for (const WidgetScheduleEntity& e : entities)
            list.append(e.id);
        return list;
    };
    // Asked for C3, an unknown id and A1, the query answers A1 then C3: stored order, with unknown
    // ids dropped.
    EXPECT_EQ(ids(entityQuery::entities({QStringLiteral("C3"), QStringLiteral("nope"), QStringLiteral("A1")})),
              (QStringList{QStringLiteral("A1"), QStringLiteral("C3")}));
    EXPECT_TRUE(entityQuery::entities({}).isEmpty());
    EXPECT_EQ(ids(entityQuery::suggestedEntities()), (QStringList{QStringLiteral("A1"), QStringLiteral("B2"), QStringLiteral("C3")}));
    // Both list every stored schedule in stored order.
    EXPECT_EQ(entityQuery::allEntities(), entityQuery::suggestedEntities());
    const WidgetScheduleEntity first = entityQuery::suggestedEntities().first();
    EXPECT_EQ(first.title(), QStringLiteral("Morning"));
    // The subtitle joins the trigger and the enabled state with " - ", the same text the
    // configuration dialog shows on an option's second line.
    EXPECT_EQ(first.subtitle(), QStringLiteral("at sunrise - Enabled"));
    EXPECT_EQ(WidgetScheduleEntity::from(night).subtitle(), QStringLiteral("at sunset - Disabled"));
}

// The action runners report whether they opened a link, and open at most one per call.
TEST_F(ControlsTest, ActionsOpenOneLinkOrNone)
{
    // Records every link the actions would open instead of opening it.
    CaughtLinks caught;
    const OpenLink open = caught.opener();
    // An empty id or an empty preset name returns false and records nothing.
    EXPECT_FALSE(runSetScheduleEnabled(QString(), true, open));
    EXPECT_FALSE(runActivatePreset(QString(), open));
    EXPECT_TRUE(caught.links.isEmpty()) << "an empty id or name opens nothing";

    EXPECT_TRUE(runSetScheduleEnabled(QStringLiteral("A1"), false, open));
    EXPECT_TRUE(runSetScheduleEnabled(QStringLiteral("A1"), true, open));
    EXPECT_TRUE(runActivatePreset(QStringLiteral("Night Time"), open));
    // One link per call, in call order, with the state as a query value and the preset name
    // percent-encoded, so the space becomes %20.
    EXPECT_EQ(caught.links, (QList<QUrl>{QUrl(QStringLiteral("lumivo://schedule-set-enabled?id=A1&enabled=false")),
                                         QUrl(QStringLiteral("lumivo://schedule-set-enabled?id=A1&enabled=true")),
                                         QUrl(QStringLiteral("lumivo://activate-preset?name=Night%20Time"))}));

    // A toggle with no schedule sends the empty id, which opens nothing.
    caught.links.clear();
    writeSuite({}, {});
    // Neither kind of control, unconfigured and with an empty suite, has anything to send, so
    // pressing returns false and opens nothing.
    EXPECT_FALSE(pressControl({ControlKind::scheduleToggle, std::nullopt, std::nullopt}, open));
    EXPECT_FALSE(pressControl({ControlKind::activatePresetButton, std::nullopt, std::nullopt}, open));
    EXPECT_TRUE(caught.links.isEmpty());
}

// The preset button's content comes from its configured name alone, and the name options come from
// the suite as stored.
TEST_F(ControlsTest, ThePresetButtonShowsItsChosenName)
{
    struct Case {
        const char* name;
        std::optional<QString> configured;
        QString title;
        bool enabled;
    };
    // Only a never-configured button is disabled; an explicitly empty name counts as configured,
    // shows an empty title and stays pressable.
    const Case cases[] = {
        {"never configured", std::nullopt, "Activate Preset", false},
        {"a name", QStringLiteral("Night Time"), "Night Time", true},
        {"the empty name stays pressable", QString(), "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PresetButtonContent content = presetButtonContent(c.configured);
        EXPECT_EQ(content.title, c.title);
        EXPECT_EQ(content.iconName, QStringLiteral("display"));
        EXPECT_EQ(content.enabled, c.enabled);
        // The intent carries the configured name, or the empty name when none was chosen.
        EXPECT_EQ(content.intentPresetName, c.configured.value_or(QString()));
    }
    // The preset names are listed as stored, in order, duplicates included.
    writeSuite({QStringLiteral("Work"), QStringLiteral("Night Time"), QStringLiteral("Work")});
    EXPECT_EQ(presetNameOptions(), (QStringList{QStringLiteral("Work"), QStringLiteral("Night Time"), QStringLiteral("Work")}));
}

// The OS version number alone decides whether the widget and the controls are offered.
TEST_F(ControlsTest, OSVersionsGateTheWidgetAndTheControls)
{
    struct Case {
        int os;
        bool widget;
        bool controls;
    };
    // OS 13 supports nothing, 14 and 15 the widget only, and 26 both the widget and the controls.
    for (const Case& c : {Case{13, false, false}, Case{14, true, false}, Case{15, true, false}, Case{26, true, true}}) {
        SCOPED_TRACE(c.os);
        EXPECT_EQ(widgetSupported(c.os), c.widget);
        const QList<ControlKind> both{ControlKind::activatePresetButton, ControlKind::scheduleToggle};
        // The controls come as the preset button then the schedule toggle, or not at all below the
        // controls threshold.
        EXPECT_EQ(availableControls(c.os), c.controls ? both : QList<ControlKind>());
    }
}

// Runs the widget program itself and checks its exit status and what it prints for each command
// line.
TEST_F(ControlsTest, TheProgramAnswersItsCommandLineAndRefusesOldSystems)
{
    QTemporaryDir dir;
    QFile machine(dir.filePath(QStringLiteral("machine.json")));
    ASSERT_TRUE(machine.open(QIODevice::WriteOnly));
    // A machine description reporting OS 13, below the widget's threshold; only the first case is
    // pointed at it.
    machine.write(R"({"architecture": "arm64", "osVersion": 13, "displays": []})");
    machine.close();
    struct Case {
        QStringList args;
        bool oldSystem;
        int status;
        const char* says;
    };
    // Status 0 for help and version, 1 for a system that is too old, and 64, the sysexits usage
    // code, for an unknown argument, an unknown family or --family without a value.
    const Case cases[] = {
        {{}, true, 1, "needs OS 14"},
        {{QStringLiteral("--help")}, false, 0, "--family"},
        {{QStringLiteral("--version")}, false, 0, "lumivo-widget "},
        {{QStringLiteral("--family"), QStringLiteral("huge")}, false, 64, "not a widget family: huge"},
        {{QStringLiteral("--family")}, false, 64, "unknown argument: --family"},
        {{QStringLiteral("--bogus")}, false, 64, "unknown argument: --bogus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Every case but the first points the machine variable at a file that does not exist, so
        // only the first sees the OS 13 description.
        env.insert(QStringLiteral("LUMIVO_MACHINE"), c.oldSystem ? machine.fileName() : dir.filePath(QStringLiteral("none.json")));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(LUMIVO_WIDGET), c.args);
        // Thirty seconds at most per run, so a hang fails the case instead of stalling the suite.
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitCode(), c.status);
        // The expected text is searched for in both streams together, so the check does not depend
        // on which stream the program writes to.
        EXPECT_TRUE((program.readAllStandardOutput() + program.readAllStandardError()).contains(c.says));
    }
}

// Placements are written with their kinds and configured copies, readable only by the owner, and
// read back as they were chosen.
TEST_F(ControlsTest, PlacementsKeepKindsAndCopiesPrivatelyAndWhole)
{
    {
        // Scoped so this instance is gone before the file is read back below.
        ControlPlacements placements(placementsPath());
        EXPECT_TRUE(placements.placements().isEmpty());
        EXPECT_TRUE(placements.add({ControlKind::activatePresetButton, QStringLiteral("Night Time"), std::nullopt}));
        EXPECT_TRUE(placements.add({ControlKind::scheduleToggle, std::nullopt, WidgetScheduleEntity::from(morning)}));
        // A third placement, unconfigured, removed right away by its index 2, while index 5, past
        // the end, is refused.
        EXPECT_TRUE(placements.add({ControlKind::scheduleToggle, std::nullopt, std::nullopt}));
        EXPECT_TRUE(placements.remove(2));
        EXPECT_FALSE(placements.remove(5));
    }
    QFile file(placementsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    // Kinds are written as their full identifier strings.
    EXPECT_TRUE(saved.contains("\"com.orvel.Lumivo.LumivoWidget.activatePresetButton\""));
    EXPECT_TRUE(saved.contains("\"com.orvel.Lumivo.LumivoWidget.scheduleToggle\""));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(placementsPath()).constData(), &st), 0);
    // Only the owner may read or write the file, mode 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Sorted by name, the directory holds just the lock file and the file itself, so whatever the
    // writes used in between is gone.
    EXPECT_EQ(QDir(QFileInfo(placementsPath()).absolutePath()).entryList(QDir::Hidden | QDir::Files, QDir::Name),
              (QStringList{QStringLiteral(".widget-host.json.lock"), QStringLiteral("widget-host.json")}))
        << "no temporary file left beside it";

    // The copies stay as they were chosen, whatever the application does to the preset or schedule.
    writeSuite({QStringLiteral("Evening")}, {});
    // A new instance reads the file back: the two placements left after the removal.
    ControlPlacements again(placementsPath());
    ASSERT_EQ(again.placements().size(), 2);
    EXPECT_EQ(again.placements()[0].presetName, QStringLiteral("Night Time"));
    // Still the copy of morning, although the suite now holds no schedules.
    EXPECT_EQ(again.placements()[1].schedule, WidgetScheduleEntity::from(morning));
    // The tile shows the stored name, although the suite's only preset is now Evening.
    EXPECT_EQ(tileContent(again.placements()[0]).title, QStringLiteral("Night Time"));
}

// Records of an unknown kind survive a rewrite, and a file that cannot be parsed at all is moved
// aside before a new one is written.
TEST_F(ControlsTest, WhatCannotBeReadIsKeptNotWrittenOver)
{
    QDir().mkpath(QFileInfo(placementsPath()).absolutePath());
    // A record of a kind this code does not know, with a configuration of its own.
    const QByteArray future = R"({"kind": "com.orvel.Lumivo.LumivoWidget.brightnessSlider", "configuration": {"display": 2}})";
    {
        QFile file(placementsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The unknown record first, then one readable preset button with no configuration.
        file.write(R"({"placements": [)" + future + R"(, {"kind": "com.orvel.Lumivo.LumivoWidget.activatePresetButton"}]})");
    }
    {
        ControlPlacements placements(placementsPath());
        // Only the readable record is listed.
        ASSERT_EQ(placements.placements().size(), 1);
        EXPECT_TRUE(placements.add({ControlKind::activatePresetButton, QStringLiteral("Work"), std::nullopt}));
    }
    QFile file(placementsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonDocument kept = QJsonDocument::fromJson(file.readAll());
    // Three records after the add: the unknown one, the original button and the new Work button.
    EXPECT_EQ(kept.object().value(QStringLiteral("placements")).toArray().size(), 3);
    EXPECT_TRUE(kept.toJson(QJsonDocument::Compact).contains("brightnessSlider")) << "the record it could not read is kept";
    file.close();

    // A file that is no placements document is put aside, not overwritten.
    QFile::remove(placementsPath());
    {
        QFile garbage(placementsPath());
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        garbage.write("not json");
    }
    ControlPlacements placements(placementsPath());
    EXPECT_TRUE(placements.placements().isEmpty());
    EXPECT_TRUE(placements.add({ControlKind::scheduleToggle, std::nullopt, std::nullopt}));
    // The unreadable file was set aside under a name starting with widget-host.json.unreadable-,
    // and exactly one such file exists.
    const QStringList aside = QDir(QFileInfo(placementsPath()).absolutePath()).entryList({QStringLiteral("widget-host.json.unreadable-*")});
    ASSERT_EQ(aside.size(), 1);
    QFile old(QFileInfo(placementsPath()).absolutePath() + QLatin1Char('/') + aside.first());
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    // Its bytes are kept as they were.
    EXPECT_EQ(old.readAll(), QByteArray("not json"));
}

// Adding a control opens its configuration with options from the suite, and a toggle only shows on
// once the stored suite says so.
TEST_F(ControlsTest, TheWindowConfiguresFromTheStoredOptionsAndTogglesOnlyWhenTheSuiteSays)
{
    writeSuite({QStringLiteral("Work"), QStringLiteral("Night Time")}, {morning, night});
    ControlPlacements placements(placementsPath());
    CaughtLinks caught;
    // The window works on this placements object and opens links only through the caught opener.
    ControlsWindow window(placements, caught.opener());
    window.show();

    // Adding prompts for the configuration; its options come from the suite.
    window.addControl(ControlKind::activatePresetButton);
    ControlConfigurationDialog* prompt = window.openConfiguration();
    ASSERT_NE(prompt, nullptr);
    // One option per preset in the suite, each shown with its name isolated.
    ASSERT_EQ(prompt->optionCount(), 2);
    EXPECT_EQ(prompt->optionText(1), ui::isolatedName(QStringLiteral("Night Time")));
    prompt->selectOption(1);
    prompt->accept();
    // Lets the accepted dialog's result reach the placements before they are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(placements.placements().at(0).presetName, QStringLiteral("Night Time"));

    // A prompt left with Cancel leaves the toggle unconfigured: it follows the first schedule.
    window.addControl(ControlKind::scheduleToggle);
    prompt = window.openConfiguration();
    ASSERT_NE(prompt, nullptr);
    // A schedule option shows the isolated name, then the subtitle on a second line.
    EXPECT_EQ(prompt->optionText(0), ui::isolatedName(QStringLiteral("Morning")) + QStringLiteral("\nat sunrise - Enabled"));
    EXPECT_EQ(prompt->optionText(1), ui::isolatedName(QStringLiteral("Night")) + QStringLiteral("\nat sunset - Disabled"));
    prompt->reject();
    // A zero wait runs pending events, so the rejection is handled before the check.
    QTest::qWait(0);
    EXPECT_EQ(placements.placements().at(1).schedule, std::nullopt);

    window.addControl(ControlKind::scheduleToggle);
    prompt = window.openConfiguration();
    ASSERT_NE(prompt, nullptr);
    prompt->selectOption(1);
    prompt->accept();
    QTest::qWait(0);
    ASSERT_EQ(window.tiles().size(), 3);
    EXPECT_EQ(window.tiles()[0]->content().title, QStringLiteral("Night Time"));
    EXPECT_EQ(window.tiles()[1]->content().title, QStringLiteral("Morning"));
    // The third tile is the toggle configured with night, which is stored disabled.
    EXPECT_FALSE(window.tiles()[2]->content().isOn);

    // Switching on sends the link and still shows off ...
    QTest::mouseClick(window.tiles()[2], Qt::LeftButton);
    // The click asks for the opposite of the shown state: enabled=true for B2.
    EXPECT_EQ(caught.links, QList<QUrl>{QUrl(QStringLiteral("lumivo://schedule-set-enabled?id=B2&enabled=true"))});
    window.reload();
    // Even after a reload the tile reads the stored state, which the click itself did not change.
    EXPECT_FALSE(window.tiles()[2]->content().isOn);
    // ... until the application's rewrite says on.
    WidgetScheduleInfo switched = night;
    switched.isEnabled = true;
    // The rewrite the application makes after the link: same presets, night now enabled.
    writeSuite({QStringLiteral("Work"), QStringLiteral("Night Time")}, {morning, switched});
    window.reload();
    EXPECT_TRUE(window.tiles()[2]->content().isOn);
    EXPECT_EQ(window.tiles()[2]->content().valueLabel, QStringLiteral("Enabled"));

    QTest::mouseClick(window.tiles()[0], Qt::LeftButton);
    // The first tile, the preset button configured above, sends its chosen name.
    EXPECT_EQ(caught.links.last(), QUrl(QStringLiteral("lumivo://activate-preset?name=Night%20Time")));
}

// From the keyboard: a tile answers Space and Enter as a click, shows the ring, and the preview in the
// configuration is no stop; the keys stay on the same control of a row when the rows are made again,
// and on the row now last when the last one is removed.
TEST_F(ControlsTest, TheWindowAnswersTheKeyboard)
{
    writeSuite({QStringLiteral("Work"), QStringLiteral("Night Time")}, {morning, night});
    ControlPlacements placements(placementsPath());
    // Two rows to start with: a preset button for Work and a toggle configured with night.
    ASSERT_TRUE(placements.add(ControlPlacement{ControlKind::activatePresetButton, QStringLiteral("Work"), std::nullopt}));
    ASSERT_TRUE(placements.add(ControlPlacement{ControlKind::scheduleToggle, std::nullopt, WidgetScheduleEntity::from(night)}));
    CaughtLinks caught;
    ControlsWindow window(placements, caught.opener());
    window.show();
    window.activateWindow();
    // Key events and the focus ring need the window to be active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_EQ(window.tiles().size(), 2);

    struct Case {
        const char* what;
        int tile;
        Qt::Key key;
        const char* link;
    };
    const Case cases[] = {
        {"Space on the preset button", 0, Qt::Key_Space, "lumivo://activate-preset?name=Work"},
        {"Enter on the toggle", 1, Qt::Key_Return, "lumivo://schedule-set-enabled?id=B2&enabled=true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        caught.links.clear();
        ControlTile* tile = window.tiles()[c.tile];
        // Each tile is a tab stop of the window.
        EXPECT_TRUE(ui::tabStops(&window).contains(tile));
        tile->setFocus(Qt::TabFocusReason);
        // Marks the focus change as coming from the keyboard, which is when the ring is shown.
        window.setAttribute(Qt::WA_KeyboardFocusChange);
        EXPECT_TRUE(ui::showsFocusRing(tile));
        QTest::keyClick(tile, c.key);
        // The key press opens the same single link a click would.
        EXPECT_EQ(caught.links, QList<QUrl>{QUrl(QString::fromUtf8(c.link))});
    }

    // The rows made again (the suite changed): the keys stay on the second row's tile.
    window.tiles()[1]->setFocus(Qt::TabFocusReason);
    window.reload();
    QCoreApplication::processEvents();
    // After the rows are rebuilt the focus sits on the new tile at index 1, and it still shows the
    // ring.
    EXPECT_EQ(QApplication::focusWidget(), window.tiles()[1]);
    EXPECT_TRUE(ui::showsFocusRing(window.tiles()[1]));

    // "Remove" on the last row pressed by Space: the keys go to "Remove" of the row now last.
    QList<QPushButton*> removes;
    // Collects the visible Remove buttons, one for each row.
    for (QPushButton* b : window.findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Remove") && b->isVisible())
            removes << b;
    ASSERT_EQ(removes.size(), 2);
    // Sorted by vertical position within the window, so index 1 is the last row's button.
    std::sort(removes.begin(), removes.end(), [](QWidget* a, QWidget* b) { return a->mapTo(a->window(), QPoint()).y() < b->mapTo(b->window(), QPoint()).y(); });
    removes[1]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(removes[1], Qt::Key_Space);
    QCoreApplication::processEvents();
    // The Space press removed the second placement.
    ASSERT_EQ(placements.placements().size(), 1);
    ASSERT_EQ(window.tiles().size(), 1);
    auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->text(), QStringLiteral("Remove"));
    // The focused Remove button is in the same row as the tile that remains.
    EXPECT_TRUE(focused->parentWidget()->isAncestorOf(window.tiles()[0]));

    // Opens the configuration for the remaining row.
    window.configure(0);
    ControlConfigurationDialog* prompt = window.openConfiguration();
    ASSERT_TRUE(prompt);
    for (ControlTile* preview : prompt->findChildren<ControlTile*>())
        EXPECT_FALSE(ui::tabStops(prompt).contains(preview));
    prompt->reject();
}

// Switched to dark and back while the window, its configuration and a widget are open: everything
// wears the scheme, hand-given greys and the drawn symbols included.
TEST_F(ControlsTest, OpenWindowsFollowASwitchOfTheScheme)
{
    writeSuite({QStringLiteral("Work")}, {morning});
    auto& defaults = platform::DefaultsDomain::standard(); // emptied again when the test ends
    ControlPlacements placements(placementsPath());
    CaughtLinks caught;
    ControlsWindow window(placements, caught.opener());
    window.show();
    window.addControl(ControlKind::activatePresetButton);
    ControlConfigurationDialog* prompt = window.openConfiguration();
    ASSERT_NE(prompt, nullptr);
    // A medium widget view, a third open window that must follow the scheme as well.
    PresetsWidgetView widgetView(WidgetFamily::systemMedium, caught.opener());
    widgetView.show();
    // The two add-control symbol labels, pixmaps whose ink is checked against the scheme.
    const QList<QLabel*> symbols = window.findChildren<QLabel*>(QStringLiteral("AddControlSymbol"));
    ASSERT_EQ(symbols.size(), 2);

    // Dark, light, then dark again, so a switch is checked in both directions.
    for (const ui::ColorScheme scheme : {ui::ColorScheme::dark, ui::ColorScheme::light, ui::ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ui::ColorScheme::dark ? "dark" : "light");
        // The switch is made through the defaults, so the open views have to pick up the change on
        // their own.
        testing_support::setDarkAppearance(scheme == ui::ColorScheme::dark, defaults);
        const ui::Palette colours = ui::palette(scheme);
        // The window, the prompt, its option list and the widget view all take the scheme's
        // background and text colours.
        for (const QWidget* open : std::initializer_list<const QWidget*>{&window, prompt, prompt->findChild<QListWidget*>(), &widgetView}) {
            SCOPED_TRACE(open->metaObject()->className());
            EXPECT_EQ(open->palette().color(QPalette::Window), colours.background);
            EXPECT_EQ(open->palette().color(QPalette::WindowText), colours.text);
        }
        // The option list's base is the card background, not the window background.
        EXPECT_EQ(prompt->findChild<QListWidget*>()->palette().color(QPalette::Base), colours.cardBackground);
        for (const QLabel* symbol : symbols)
            EXPECT_LE(std::abs(testing_support::symbolInk(symbol->pixmap()).red() - colours.text.red()), 2) << testing_support::symbolInk(symbol->pixmap()).name().toStdString();
        // The greys given by hand: descriptions, the dialog's heading and the widget's caption.
        int greys = 0;
        for (const QWidget* open : std::initializer_list<const QWidget*>{&window, prompt, &widgetView}) {
            for (const QLabel* label : open->findChildren<QLabel*>()) {
                const QColor ink = label->palette().color(QPalette::WindowText);
                // Every label is either plain text or secondary text, never another colour.
                EXPECT_TRUE(ink == colours.text || ink == colours.secondaryText) << label->text().toStdString();
                greys += ink == colours.secondaryText;
            }
        }
        // At least five labels across the three windows carry the secondary grey.
        EXPECT_GE(greys, 5);
    }
    prompt->reject();
}

// There is no default choice: OK stays disabled until the person picks an option, even once the list
// has taken the focus (which makes its first row current).
TEST_F(ControlsTest, NamesAreShownIsolatedSoAnOverrideStaysInside)
{
    // An override in a name must not turn the text after it around.
    const QString evil = QStringLiteral(u"Evil \u202Eeman");
    // The form the name must take wherever it is displayed.
    const QString isolated = ui::isolatedName(evil);
    // One preset and one schedule, E1, both named with the override.
    writeSuite({evil}, {{QStringLiteral("E1"), evil, QStringLiteral("at sunset"), true}});
    ControlPlacements placements(placementsPath());
    CaughtLinks caught;
    ControlsWindow window(placements, caught.opener());
    window.show();
    window.addControl(ControlKind::activatePresetButton);
    ControlConfigurationDialog* presetPrompt = window.openConfiguration();
    ASSERT_NE(presetPrompt, nullptr);
    presetPrompt->selectOption(0);
    // Captured before accepting, while the prompt still exists.
    const QString presetOption = presetPrompt->optionText(0);
    const QString presetSummary = presetPrompt->summaryText();
    presetPrompt->accept();
    window.addControl(ControlKind::scheduleToggle);
    ControlConfigurationDialog* schedulePrompt = window.openConfiguration();
    ASSERT_NE(schedulePrompt, nullptr);
    schedulePrompt->selectOption(0);
    const QString scheduleOption = schedulePrompt->optionText(0);
    const QString scheduleSummary = schedulePrompt->summaryText();
    schedulePrompt->accept();
    QTest::qWait(0);
    ASSERT_EQ(window.tiles().size(), 2);
    PresetsWidgetView widget(WidgetFamily::systemMedium, caught.opener());
    widget.show();
    // One capsule, for the single preset in the suite.
    ASSERT_EQ(widget.capsules().size(), 1);

    struct Case {
        const char* view;
        QString shown;
        QString expected;
    };
    // Every displayed form uses the isolated name, with the fixed words around it kept outside the
    // isolation.
    const Case cases[] = {
        {"preset option", presetOption, isolated},
        {"preset summary", presetSummary, QStringLiteral("Activate ") + isolated},
        {"schedule option", scheduleOption, isolated + QStringLiteral("\nat sunset - Enabled")},
        {"schedule summary", scheduleSummary, QStringLiteral("Toggle ") + isolated},
        {"preset tile", window.tiles()[0]->shownLines().value(0), isolated},
        {"schedule tile", window.tiles()[1]->shownLines().value(0), isolated},
        {"capsule", widget.capsules()[0]->shownName(), isolated},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.shown, c.expected) << c.view;
    // Only display is isolated: the tile's content and the placement keep the bare name.
    EXPECT_EQ(window.tiles()[0]->content().title, evil) << "the stored copy is the bare name";
    EXPECT_EQ(placements.placements().at(0).presetName, evil);
}

// The focus ring of the chosen option ran through its text ("Evening Dim" read "Evenina Dim"): an
// option keeps room around its text, and the ring stays in it.
TEST_F(ControlsTest, TheFocusRingOfAnOptionLeavesItsTextClear)
{
    writeSuite({QStringLiteral("Evening Dim"), QStringLiteral("Morning")}, {});
    ControlPlacements placements(placementsPath());
    CaughtLinks caught;
    ControlsWindow window(placements, caught.opener());
    window.show();
    window.addControl(ControlKind::activatePresetButton);
    ControlConfigurationDialog* prompt = window.openConfiguration();
    ASSERT_NE(prompt, nullptr);
    auto* list = prompt->findChild<QListWidget*>();
    ASSERT_TRUE(list);
    prompt->show();
    prompt->activateWindow();
    // Made the active window so the list draws the focus ring as it would for the window in use.
    QApplication::setActiveWindow(prompt);
    ASSERT_TRUE(QTest::qWaitForWindowActive(prompt));
    list->setFocus(Qt::TabFocusReason);
    prompt->setAttribute(Qt::WA_KeyboardFocusChange);
    // The ring on the current option, not yet chosen (a chosen one is filled with the accent).
    list->clearSelection();
    // Makes row 0 current without selecting it, so it shows the ring and not the accent fill.
    list->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    QCoreApplication::processEvents();
    const QRect item = list->visualItemRect(list->item(0));
    const QFontMetrics metrics = list->fontMetrics();
    // An item must be at least 8 points taller than a line of text, leaving room for the ring
    // above and below it.
    ASSERT_GE(item.height(), metrics.height() + 8);
    const QImage grabbed = list->viewport()->grab().toImage();
    // In points, as the list lays its items out.
    const QImage image = grabbed.scaled(grabbed.size() / grabbed.devicePixelRatio());
    const QColor accent = ui::palette(ui::currentColorScheme()).accent;
    // The rows the text takes, away from the ring's sides; a pixel of the ring is of the accent's hue.
    const int top = item.center().y() - metrics.height() / 2;
    const auto isRing = [&accent](const QColor& c) {
        // A pixel counts as ring when its channels differ from the accent by less than 60 in sum;
        // differences of 10, 2 and 15 give 27 and count.
        return std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) + std::abs(c.blue() - accent.blue()) < 60;
    };
    int ringInText = 0;
    int ring = 0;
    // Scans every row of the item, skipping 8 points at each side where the ring's vertical edges
    // run.
    for (int y = item.top(); y <= item.bottom(); ++y)
        for (int x = item.left() + 8; x < item.right() - 8; ++x)
            if (isRing(image.pixelColor(x, y))) {
                ++ring;
                // Counts ring pixels that fall within the text's rows; there must be none.
                ringInText += y >= top && y < top + metrics.height() ? 1 : 0;
            }
    EXPECT_GT(ring, 0) << "the ring is drawn";
    EXPECT_EQ(ringInText, 0);
    // The option shows its isolated name whole, on one line.
    EXPECT_EQ(prompt->shownOption(0), QStringList{ui::isolatedName(QStringLiteral("Evening Dim"))});
    prompt->reject();
}

// There is no default choice: OK stays disabled until an option is picked, even once the list has
// taken the focus.
TEST_F(ControlsTest, TheConfigurationAcceptsOnlyAChoice)
{
    writeSuite({QStringLiteral("Work"), QStringLiteral("Night Time")}, {morning, night});
    struct Case {
        const char* name;
        ControlKind kind;
    };
    for (const Case& c : {Case{"preset button", ControlKind::activatePresetButton}, Case{"schedule toggle", ControlKind::scheduleToggle}}) {
        SCOPED_TRACE(c.name);
        // A fresh file for each case, so index 0 is this case's control.
        QFile::remove(placementsPath());
        ControlPlacements placements(placementsPath());
        CaughtLinks caught;
        ControlsWindow window(placements, caught.opener());
        window.show();
        window.addControl(c.kind);
        ControlConfigurationDialog* prompt = window.openConfiguration();
        ASSERT_NE(prompt, nullptr);
        auto* list = prompt->findChild<QListWidget*>();
        auto* ok = prompt->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        ASSERT_TRUE(list && ok);
        // The focus-in the list gets from Tab, sent directly; it may make the first row current,
        // which must not count as a choice.
        QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
        QCoreApplication::sendEvent(list, &focusIn);
        EXPECT_FALSE(prompt->canAccept());
        EXPECT_FALSE(ok->isEnabled());
        // Accepting now is refused: the prompt stays open and the placement keeps no
        // configuration.
        prompt->accept();
        QTest::qWait(0);
        ASSERT_EQ(window.openConfiguration(), prompt) << "closed without a choice";
        EXPECT_EQ(placements.placements().at(0), (ControlPlacement{c.kind, std::nullopt, std::nullopt}));

        // Picking the second option, Night Time or night, enables OK.
        prompt->selectOption(1);
        EXPECT_TRUE(ok->isEnabled());
        QTest::mouseClick(ok, Qt::LeftButton);
        QTest::qWait(0);
        // OK with a choice made closes the prompt.
        EXPECT_EQ(window.openConfiguration(), nullptr);
        const ControlPlacement chosen = placements.placements().at(0);
        if (c.kind == ControlKind::activatePresetButton)
            EXPECT_EQ(chosen.presetName, QStringLiteral("Night Time"));
        else
            EXPECT_EQ(chosen.schedule, WidgetScheduleEntity::from(night));

        // Configuring again starts from the choice made: OK keeps it.
        window.configure(0);
        prompt = window.openConfiguration();
        ASSERT_NE(prompt, nullptr);
        // The reopened prompt already holds the earlier choice, so it can be accepted at once.
        EXPECT_TRUE(prompt->canAccept());
        prompt->accept();
        QTest::qWait(0);
        EXPECT_EQ(placements.placements().at(0), chosen);
    }
}

// Two widget programs keep the same placements file: each change is made to the file as it is, so
// neither loses what the other placed, changed or removed.
TEST_F(ControlsTest, TwoPlacementWritersLoseNothing)
{
    const ControlPlacement work{ControlKind::activatePresetButton, QStringLiteral("Work"), std::nullopt};
    const ControlPlacement movie{ControlKind::activatePresetButton, QStringLiteral("Movie"), std::nullopt};
    const ControlPlacement toggle{ControlKind::scheduleToggle, std::nullopt, WidgetScheduleEntity::from(morning)};
    const ControlPlacement bare{ControlKind::scheduleToggle, std::nullopt, std::nullopt};
    // Two instances on one file stand for two programs.
    ControlPlacements first(placementsPath());
    ControlPlacements second(placementsPath());
    EXPECT_TRUE(first.add(work));
    EXPECT_TRUE(second.add(movie)); // knew nothing of "Work"
    // The add read the file first, so second sees Work ahead of Movie.
    EXPECT_EQ(second.placements(), (QList<ControlPlacement>{work, movie}));
    EXPECT_TRUE(first.add(bare));   // knew nothing of "Movie"
    // After this the file holds toggle, Movie, bare.
    EXPECT_TRUE(second.replace(0, toggle)); // "Work" becomes the toggle
    // Index 2 is the bare toggle both in first's view and in the file, leaving toggle and Movie.
    EXPECT_TRUE(first.remove(2));   // the bare toggle, wherever it is now
    const QList<ControlPlacement> expected{toggle, movie};
    EXPECT_EQ(ControlPlacements(placementsPath()).placements(), expected);
    // first has been behind since second's replace; refresh reads the file again.
    first.refresh();
    EXPECT_EQ(first.placements(), expected);
    // A configuration made for a control the other program removed meanwhile is kept.
    EXPECT_TRUE(second.remove(1));
    // first still sees Movie at index 1, which second has just removed; the replacement is kept
    // and ends up after the toggle.
    EXPECT_TRUE(first.replace(1, work));
    EXPECT_EQ(ControlPlacements(placementsPath()).placements(), (QList<ControlPlacement>{toggle, work}));

    // At the same time, from two threads: every placement arrives.
    QFile::remove(placementsPath());
    // Twenty adds per thread, forty in all.
    constexpr int each = 20;
    const auto placeMany = [&](const QString& prefix) {
        // Each thread works through an instance of its own.
        ControlPlacements own(placementsPath());
        for (int i = 0; i < each; ++i)
            own.add({ControlKind::activatePresetButton, prefix + QString::number(i), std::nullopt});
    };
    std::thread a(placeMany, QStringLiteral("a"));
    std::thread b(placeMany, QStringLiteral("b"));
    a.join();
    b.join();
    // No add was lost to the other thread's writes.
    EXPECT_EQ(ControlPlacements(placementsPath()).placements().size(), 2 * each);
}

// A change the disk refuses is not made, and the window says that it could not be saved and why; once
// the disk takes writes again, changes go through and the notice goes.
TEST_F(ControlsTest, AChangeTheDiskRefusesIsNotMadeAndTheWindowSaysWhy)
{
    writeSuite({QStringLiteral("Work"), QStringLiteral("Night Time")});
    struct Case {
        const char* name;
        // Makes the disk refuse writes for as long as the returned object is held; resetting it
        // ends the refusal.
        std::function<std::shared_ptr<void>()> refuse;
        QString told;
    };
    const Case cases[] = {
        {"a full disk", [] { return std::make_shared<testing_support::FullDisk>(); },
         QStringLiteral("Your change could not be saved: no space left on device.")},
        {"past the file size limit", [] { return std::make_shared<testing_support::WritesFail>(); },
         QStringLiteral("Your change could not be saved: file too large.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(placementsPath());
        ControlPlacements placements(placementsPath());
        CaughtLinks caught;
        ControlsWindow window(placements, caught.opener());
        window.show();
        // The file's bytes, or an empty array when the file does not exist.
        const auto stored = [&] {
            QFile file(placementsPath());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        // The visible push button with this text, or null when there is none.
        const auto button = [&](const QString& text) {
            for (QPushButton* b : window.findChildren<QPushButton*>())
                if (b->text() == text && b->isVisible())
                    return b;
            return static_cast<QPushButton*>(nullptr);
        };

        // Add: nothing is placed, and there is nothing to configure.
        std::shared_ptr<void> refusal = c.refuse();
        QTest::mouseClick(button(QStringLiteral("Add")), Qt::LeftButton);
        // The refusal ends before the checks.
        refusal.reset();
        EXPECT_EQ(window.notice(), c.told);
        // The placements keep the same message that the window shows.
        EXPECT_EQ(placements.lastFailure(), c.told);
        EXPECT_TRUE(placements.placements().isEmpty());
        EXPECT_TRUE(window.tiles().isEmpty());
        EXPECT_EQ(window.openConfiguration(), nullptr);
        // The file was never created.
        EXPECT_TRUE(stored().isEmpty());

        // Added with room on the disk; choosing a preset and OK when there is none keeps it unconfigured.
        window.addControl(ControlKind::activatePresetButton);
        EXPECT_TRUE(window.notice().isEmpty());
        ControlConfigurationDialog* prompt = window.openConfiguration();
        ASSERT_NE(prompt, nullptr);
        // The file after the successful add; the refused changes below must leave these bytes as
        // they are.
        const QByteArray added = stored();
        // Picks Night Time, the second preset.
        prompt->selectOption(1);
        refusal = c.refuse();
        QTest::mouseClick(prompt->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        refusal.reset();
        QTest::qWait(0);
        EXPECT_EQ(window.notice(), c.told);
        const ControlPlacement unconfigured{ControlKind::activatePresetButton, std::nullopt, std::nullopt};
        EXPECT_EQ(placements.placements(), QList<ControlPlacement>{unconfigured});
        ASSERT_EQ(window.tiles().size(), 1);
        // Unconfigured, so the tile shows the default title.
        EXPECT_EQ(window.tiles()[0]->content().title, QStringLiteral("Activate Preset"));
        EXPECT_EQ(stored(), added);

        // Remove: the control stays.
        refusal = c.refuse();
        QTest::mouseClick(button(QStringLiteral("Remove")), Qt::LeftButton);
        refusal.reset();
        QTest::qWait(0);
        EXPECT_EQ(window.notice(), c.told);
        EXPECT_EQ(placements.placements(), QList<ControlPlacement>{unconfigured});
        EXPECT_EQ(window.tiles().size(), 1);
        EXPECT_EQ(stored(), added);

        // With room again the change is made and the notice goes.
        QTest::mouseClick(button(QStringLiteral("Remove")), Qt::LeftButton);
        QTest::qWait(0);
        EXPECT_TRUE(window.notice().isEmpty());
        EXPECT_TRUE(placements.placements().isEmpty());
        EXPECT_TRUE(window.tiles().isEmpty());
    }
}

// Another widget program holding the placements' lock longer than a change waits (flock from here, on a
// descriptor of its own): the change is not made, the window says so, and once the lock is free again
// changes go through and the notice goes.
TEST_F(ControlsTest, AChangeThatFindsThePlacementsLockedIsNotMadeAndTheWindowSaysSo)
{
    const ControlPlacement work{ControlKind::activatePresetButton, QStringLiteral("Work"), std::nullopt};
    ControlPlacements placements(placementsPath());
    // One placement is written before the lock is taken.
    ASSERT_TRUE(placements.add(work));
    QFile stored(placementsPath());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray before = stored.readAll();
    CaughtLinks caught;
    ControlsWindow window(placements, caught.opener());
    window.show();
    EXPECT_TRUE(window.notice().isEmpty());

    const QString lockPath = QFileInfo(placementsPath()).absolutePath() + QStringLiteral("/.widget-host.json.lock");
    // A descriptor of the test's own on the lock file beside the placements; flock locks belong to
    // the open file, so this conflicts with the placements' own lock even within one process.
    const int held = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // Non-blocking, so the test fails rather than waits if the lock is already held.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const QString told = QStringLiteral("Another widget program is changing the placed controls, so your change was not made. Try it again.");
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    // An add through the window, then a remove and a replace directly; each one must fail.
    for (const Case& c : {Case{"add", [&] { window.addControl(ControlKind::scheduleToggle); }},
                          Case{"remove", [&] { EXPECT_FALSE(placements.remove(0)); }},
                          Case{"replace", [&] { EXPECT_FALSE(placements.replace(0, {ControlKind::activatePresetButton, QStringLiteral("Night"), std::nullopt})); }}}) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_EQ(placements.lastFailure(), told);
        EXPECT_EQ(placements.placements(), QList<ControlPlacement>{work});
        // The failed add opened no configuration prompt.
        EXPECT_EQ(window.openConfiguration(), nullptr) << "nothing was added to configure";
        QFile now(placementsPath());
        ASSERT_TRUE(now.open(QIODevice::ReadOnly));
        // The file keeps the bytes it had before the lock was taken.
        EXPECT_EQ(now.readAll(), before);
    }
    // The window shows the lock notice after the last failed change.
    EXPECT_EQ(window.notice(), told);
    EXPECT_EQ(window.tiles().size(), 1);

    ::close(held); // the other program is done
    // Closing the descriptor released the lock, so this add goes through and clears the notice.
    window.addControl(ControlKind::scheduleToggle);
    EXPECT_TRUE(window.notice().isEmpty());
    EXPECT_EQ(placements.placements().size(), 2);
    ASSERT_NE(window.openConfiguration(), nullptr);
    // The new toggle's prompt is rejected, leaving it unconfigured.
    window.openConfiguration()->reject();
}

// The widget program reads Lumivo's settings and writes nothing into them: not the folder's mode,
// not a missing folder, not Lumivo's leftovers; and a FIFO swapped in for the suite holds nothing up.
TEST_F(ControlsTest, TheProgramChangesNothingInTheSettingsAndEndsOnATerminationSignal)
{
    QTemporaryDir dir;
    QFile machine(dir.filePath(QStringLiteral("machine.json")));
    ASSERT_TRUE(machine.open(QIODevice::WriteOnly));
    // OS 26, high enough for the program to start and stay running.
    machine.write(R"({"architecture": "arm64", "osVersion": 26, "displays": []})");
    machine.close();
    const QString folder = QFileInfo(placementsPath()).absolutePath();
    // The suite file the program reads; a FIFO is renamed over this path later.
    const QString suite = folder + QStringLiteral("/T7QKW3ZP2X.group.com.orvel.Lumivo.json");
    // All entries, hidden and system ones included, for comparing before and after.
    const auto entries = [&] { return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot); };

    // First without any settings folder, then with one.
    for (const bool folderExists : {false, true}) {
        SCOPED_TRACE(folderExists ? "with settings" : "no settings folder");
        QDir(folder).removeRecursively();
        if (folderExists) {
            writeSuite({QStringLiteral("Work")});
            QFile settings(folder + QStringLiteral("/com.orvel.Lumivo.json"));
            ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
            // A settings file whose bytes must be unchanged afterwards.
            settings.write(R"({"AppleInterfaceStyle": "Dark"})");
            settings.close();
            // A leftover temporary-looking file, made an hour old, which must still be there at
            // the end.
            const QString stale = folder + QStringLiteral("/.com.orvel.Lumivo.json.AbC123");
            QFile leftover(stale);
            ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
            leftover.close();
            const struct timeval old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
            ASSERT_EQ(::utimes(QFile::encodeName(stale).constData(), old), 0);
            // A mode the program must leave as it is.
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0750), 0);
        }
        // The listing the program must leave unchanged.
        const QStringList before = entries();

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUMIVO_MACHINE"), machine.fileName());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(LUMIVO_WIDGET), {});
        ASSERT_TRUE(program.waitForStarted(30000));
        // Gives the program time to start and read the settings.
        QTest::qWait(1500);
        QStringList expected = before;
        if (folderExists) {
            // A FIFO renamed over the suite, as a reload is due.
            const QString fifo = folder + QStringLiteral("/fifo");
            ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
            // The rename swaps the suite for the FIFO in one step; opening a FIFO for reading
            // blocks until a writer opens it.
            ASSERT_EQ(::rename(QFile::encodeName(fifo).constData(), QFile::encodeName(suite).constData()), 0);
            QTest::qWait(1000);
        }
        // The program must still be running; its error output is printed if it is not.
        EXPECT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().constData();
        // terminate sends SIGTERM on Unix.
        program.terminate();
        const bool ended = program.waitForFinished(10000);
        if (!ended) {
            // Opening the FIFO for writing without blocking releases a reader stuck opening it;
            // the program is then killed so it cannot outlive the test.
            const int fd = ::open(QFile::encodeName(suite).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            program.kill();
            program.waitForFinished(10000);
        }
        EXPECT_TRUE(ended) << "a termination signal ends the widget";

        // The program created no folder when there was none.
        EXPECT_EQ(QFileInfo::exists(folder), folderExists);
        // The same entries as before; the FIFO took the suite's name and so adds none.
        EXPECT_EQ(entries(), expected);
        if (folderExists) {
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
            // 07777 includes the setuid, setgid and sticky bits, so any change to the mode fails.
            EXPECT_EQ(st.st_mode & 07777, 0750u);
            QFile settings(folder + QStringLiteral("/com.orvel.Lumivo.json"));
            ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
            // The settings file's bytes are as written.
            EXPECT_EQ(settings.readAll(), QByteArray(R"({"AppleInterfaceStyle": "Dark"})"));
        }
    }
}

// Two schedules of one long-named preset stay apart in the "Toggle Schedule" list: each option shows its
// trigger whole and cuts only the preset's name.
TEST_F(ControlsTest, ScheduleOptionsShowTheirTriggerWholeAndCutOnlyTheName)
{
    const QString name = QStringLiteral("Night Reading with the Lights Down and the Blinds Drawn in the Study");
    // Two schedules of the same long-named preset, differing only in trigger and state.
    const WidgetScheduleInfo timed{QStringLiteral("T1"), name, QStringLiteral("at 21:30"), true};
    const WidgetScheduleInfo sunrise{QStringLiteral("S1"), name, QStringLiteral("at sunrise"), false};
    writeSuite({name}, {timed, sunrise});
    // A dialog built directly for an unconfigured toggle, without a window.
    ControlConfigurationDialog prompt({ControlKind::scheduleToggle, std::nullopt, std::nullopt});
    prompt.show();
    // Lets the shown dialog lay out, so the names are cut to the list's real width.
    QCoreApplication::processEvents();
    ASSERT_EQ(prompt.optionCount(), 2);
    const QStringList first = prompt.shownOption(0);
    const QStringList second = prompt.shownOption(1);
    // Each option shows two lines: the name, then the trigger with the state.
    ASSERT_EQ(first.size(), 2);
    ASSERT_EQ(second.size(), 2);
    EXPECT_EQ(first[1], QStringLiteral("at 21:30 - Enabled"));
    EXPECT_EQ(second[1], QStringLiteral("at sunrise - Disabled"));
    EXPECT_TRUE(first[0].contains(QStringLiteral("…"))) << "the name is longer than the list is wide";
    // The cut name still starts with the first character isolatedName puts before any name,
    // followed by the name's beginning.
    EXPECT_TRUE(first[0].startsWith(ui::isolatedName(QString()).left(1) + QStringLiteral("Night Reading")));
    // The two options stay distinguishable by their second lines.
    EXPECT_NE(first, second);
}
