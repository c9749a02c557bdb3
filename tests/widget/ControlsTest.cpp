#include "platform/GuiApplication.h"

#include "WidgetTestSupport.h"

#include "widget/ControlPlacements.h"
#include "widget/Controls.h"
#include "widget/ControlsWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace widget;
using namespace widget_testing;

namespace {

const WidgetScheduleInfo morning{QStringLiteral("A1"), QStringLiteral("Morning"), QStringLiteral("at sunrise"), true};
const WidgetScheduleInfo night{QStringLiteral("B2"), QStringLiteral("Night"), QStringLiteral("at sunset"), false};
const WidgetScheduleInfo lock{QStringLiteral("C3"), QStringLiteral("Dim"), QStringLiteral("when screen locks"), true};

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override { qputenv("XDG_CONFIG_HOME", home.path().toUtf8()); }
    QString placementsPath() const { return home.path() + QStringLiteral("/lumivo/widget-host.json"); }
    QTemporaryDir home;
};

ScheduleControlValue valueOf(const WidgetScheduleInfo& info)
{
    return ScheduleControlValue::from(WidgetScheduleEntity::from(info));
}

} // namespace

TEST_F(ControlsTest, TheToggleShowsTheStoredStateOfItsSchedule)
{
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
    WidgetScheduleInfo renamed = morning;
    renamed.presetName = QStringLiteral("Sunrise");
    renamed.isEnabled = false;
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
        writeSuite({}, c.stored);
        std::optional<WidgetScheduleEntity> configured;
        if (c.configured)
            configured = WidgetScheduleEntity::from(*c.configured);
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
        EXPECT_EQ(drawn.isEnabled(), c.pressable);
    }
}

TEST_F(ControlsTest, ThePreviewShowsTheConfiguredCopyAndTheCurrentValueTheStore)
{
    writeSuite({}, {night, lock});
    const WidgetScheduleEntity deleted = WidgetScheduleEntity::from(morning);
    EXPECT_EQ(scheduleValueProvider::previewValue(deleted), valueOf(morning));
    EXPECT_EQ(scheduleValueProvider::currentValue(deleted), ScheduleControlValue::noSchedules());
    EXPECT_EQ(scheduleValueProvider::previewValue(std::nullopt), valueOf(night)) << "the first stored";
    writeSuite({}, {});
    EXPECT_EQ(scheduleValueProvider::previewValue(std::nullopt), ScheduleControlValue::noSchedules());
}

TEST_F(ControlsTest, TheEntityQueryAnswersInStoredOrder)
{
    writeSuite({}, {morning, night, lock});
    const auto ids = [](const QList<WidgetScheduleEntity>& entities) {
        QStringList list;
        for (const WidgetScheduleEntity& e : entities)
            list.append(e.id);
        return list;
    };
    EXPECT_EQ(ids(entityQuery::entities({QStringLiteral("C3"), QStringLiteral("nope"), QStringLiteral("A1")})),
              (QStringList{QStringLiteral("A1"), QStringLiteral("C3")}));
    EXPECT_TRUE(entityQuery::entities({}).isEmpty());
    EXPECT_EQ(ids(entityQuery::suggestedEntities()), (QStringList{QStringLiteral("A1"), QStringLiteral("B2"), QStringLiteral("C3")}));
    EXPECT_EQ(entityQuery::allEntities(), entityQuery::suggestedEntities());
    const WidgetScheduleEntity first = entityQuery::suggestedEntities().first();
    EXPECT_EQ(first.title(), QStringLiteral("Morning"));
    EXPECT_EQ(first.subtitle(), QStringLiteral("at sunrise - Enabled"));
    EXPECT_EQ(WidgetScheduleEntity::from(night).subtitle(), QStringLiteral("at sunset - Disabled"));
}

TEST_F(ControlsTest, ActionsOpenOneLinkOrNone)
{
    CaughtLinks caught;
    const OpenLink open = caught.opener();
    EXPECT_FALSE(runSetScheduleEnabled(QString(), true, open));
    EXPECT_FALSE(runActivatePreset(QString(), open));
    EXPECT_TRUE(caught.links.isEmpty()) << "an empty id or name opens nothing";

    EXPECT_TRUE(runSetScheduleEnabled(QStringLiteral("A1"), false, open));
    EXPECT_TRUE(runSetScheduleEnabled(QStringLiteral("A1"), true, open));
    EXPECT_TRUE(runActivatePreset(QStringLiteral("Night Time"), open));
    EXPECT_EQ(caught.links, (QList<QUrl>{QUrl(QStringLiteral("lumivo://schedule-set-enabled?id=A1&enabled=false")),
                                         QUrl(QStringLiteral("lumivo://schedule-set-enabled?id=A1&enabled=true")),
                                         QUrl(QStringLiteral("lumivo://activate-preset?name=Night%20Time"))}));

    // A toggle with no schedule sends the empty id, which opens nothing.
    caught.links.clear();
    writeSuite({}, {});
    EXPECT_FALSE(pressControl({ControlKind::scheduleToggle, std::nullopt, std::nullopt}, open));
    EXPECT_FALSE(pressControl({ControlKind::activatePresetButton, std::nullopt, std::nullopt}, open));
    EXPECT_TRUE(caught.links.isEmpty());
}

TEST_F(ControlsTest, ThePresetButtonShowsItsChosenName)
{
    struct Case {
        const char* name;
        std::optional<QString> configured;
        QString title;
        bool enabled;
    };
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
        EXPECT_EQ(content.intentPresetName, c.configured.value_or(QString()));
    }
    writeSuite({QStringLiteral("Work"), QStringLiteral("Night Time"), QStringLiteral("Work")});
    EXPECT_EQ(presetNameOptions(), (QStringList{QStringLiteral("Work"), QStringLiteral("Night Time"), QStringLiteral("Work")}));
}

TEST_F(ControlsTest, OSVersionsGateTheWidgetAndTheControls)
{
    struct Case {
        int os;
        bool widget;
        bool controls;
    };
    for (const Case& c : {Case{13, false, false}, Case{14, true, false}, Case{15, true, false}, Case{26, true, true}}) {
        SCOPED_TRACE(c.os);
        EXPECT_EQ(widgetSupported(c.os), c.widget);
        const QList<ControlKind> both{ControlKind::activatePresetButton, ControlKind::scheduleToggle};
        EXPECT_EQ(availableControls(c.os), c.controls ? both : QList<ControlKind>());
    }
}

TEST_F(ControlsTest, TheProgramAnswersItsCommandLineAndRefusesOldSystems)
{
    QTemporaryDir dir;
    QFile machine(dir.filePath(QStringLiteral("machine.json")));
    ASSERT_TRUE(machine.open(QIODevice::WriteOnly));
    machine.write(R"({"architecture": "arm64", "osVersion": 13, "displays": []})");
    machine.close();
    struct Case {
        QStringList args;
        bool oldSystem;
        int status;
        const char* says;
    };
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
        env.insert(QStringLiteral("LUMIVO_MACHINE"), c.oldSystem ? machine.fileName() : dir.filePath(QStringLiteral("none.json")));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(LUMIVO_WIDGET), c.args);
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitCode(), c.status);
        EXPECT_TRUE((program.readAllStandardOutput() + program.readAllStandardError()).contains(c.says));
    }
}

TEST_F(ControlsTest, PlacementsKeepKindsAndCopiesPrivatelyAndWhole)
{
    {
        ControlPlacements placements(placementsPath());
        EXPECT_TRUE(placements.placements().isEmpty());
        EXPECT_TRUE(placements.add({ControlKind::activatePresetButton, QStringLiteral("Night Time"), std::nullopt}));
        EXPECT_TRUE(placements.add({ControlKind::scheduleToggle, std::nullopt, WidgetScheduleEntity::from(morning)}));
        EXPECT_TRUE(placements.add({ControlKind::scheduleToggle, std::nullopt, std::nullopt}));
        EXPECT_TRUE(placements.remove(2));
        EXPECT_FALSE(placements.remove(5));
    }
    QFile file(placementsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    EXPECT_TRUE(saved.contains("\"com.orvel.Lumivo.LumivoWidget.activatePresetButton\""));
    EXPECT_TRUE(saved.contains("\"com.orvel.Lumivo.LumivoWidget.scheduleToggle\""));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(placementsPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(QDir(QFileInfo(placementsPath()).absolutePath()).entryList(QDir::Hidden | QDir::Files).size() == 1)
        << "no temporary file left beside it";

    // The copies stay as they were chosen, whatever the application does to the preset or schedule.
    writeSuite({QStringLiteral("Evening")}, {});
    ControlPlacements again(placementsPath());
    ASSERT_EQ(again.placements().size(), 2);
    EXPECT_EQ(again.placements()[0].presetName, QStringLiteral("Night Time"));
    EXPECT_EQ(again.placements()[1].schedule, WidgetScheduleEntity::from(morning));
    EXPECT_EQ(tileContent(again.placements()[0]).title, QStringLiteral("Night Time"));
}

TEST_F(ControlsTest, WhatCannotBeReadIsKeptNotWrittenOver)
{
    QDir().mkpath(QFileInfo(placementsPath()).absolutePath());
    const QByteArray future = R"({"kind": "com.orvel.Lumivo.LumivoWidget.brightnessSlider", "configuration": {"display": 2}})";
    {
        QFile file(placementsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"placements": [)" + future + R"(, {"kind": "com.orvel.Lumivo.LumivoWidget.activatePresetButton"}]})");
    }
    {
        ControlPlacements placements(placementsPath());
        ASSERT_EQ(placements.placements().size(), 1);
        EXPECT_TRUE(placements.add({ControlKind::activatePresetButton, QStringLiteral("Work"), std::nullopt}));
    }
    QFile file(placementsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonDocument kept = QJsonDocument::fromJson(file.readAll());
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
    const QStringList aside = QDir(QFileInfo(placementsPath()).absolutePath()).entryList({QStringLiteral("widget-host.json.unreadable-*")});
    ASSERT_EQ(aside.size(), 1);
    QFile old(QFileInfo(placementsPath()).absolutePath() + QLatin1Char('/') + aside.first());
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("not json"));
}

TEST_F(ControlsTest, TheWindowConfiguresFromTheStoredOptionsAndTogglesOnlyWhenTheSuiteSays)
{
    writeSuite({QStringLiteral("Work"), QStringLiteral("Night Time")}, {morning, night});
    ControlPlacements placements(placementsPath());
    CaughtLinks caught;
    ControlsWindow window(placements, caught.opener());
    window.show();

    // Adding prompts for the configuration; its options come from the suite.
    window.addControl(ControlKind::activatePresetButton);
    ControlConfigurationDialog* prompt = window.openConfiguration();
    ASSERT_NE(prompt, nullptr);
    ASSERT_EQ(prompt->optionCount(), 2);
    EXPECT_EQ(prompt->optionText(1), QStringLiteral("Night Time"));
    prompt->selectOption(1);
    prompt->accept();
    QCoreApplication::processEvents();
    EXPECT_EQ(placements.placements().at(0).presetName, QStringLiteral("Night Time"));

    // A prompt left with Cancel leaves the toggle unconfigured: it follows the first schedule.
    window.addControl(ControlKind::scheduleToggle);
    prompt = window.openConfiguration();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->optionText(0), QStringLiteral("Morning\nat sunrise - Enabled"));
    EXPECT_EQ(prompt->optionText(1), QStringLiteral("Night\nat sunset - Disabled"));
    prompt->reject();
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
    EXPECT_FALSE(window.tiles()[2]->content().isOn);

    // Switching on sends the link and still shows off ...
    QTest::mouseClick(window.tiles()[2], Qt::LeftButton);
    EXPECT_EQ(caught.links, QList<QUrl>{QUrl(QStringLiteral("lumivo://schedule-set-enabled?id=B2&enabled=true"))});
    window.reload();
    EXPECT_FALSE(window.tiles()[2]->content().isOn);
    // ... until the application's rewrite says on.
    WidgetScheduleInfo switched = night;
    switched.isEnabled = true;
    writeSuite({QStringLiteral("Work"), QStringLiteral("Night Time")}, {morning, switched});
    window.reload();
    EXPECT_TRUE(window.tiles()[2]->content().isOn);
    EXPECT_EQ(window.tiles()[2]->content().valueLabel, QStringLiteral("Enabled"));

    QTest::mouseClick(window.tiles()[0], Qt::LeftButton);
    EXPECT_EQ(caught.links.last(), QUrl(QStringLiteral("lumivo://activate-preset?name=Night%20Time")));
}
