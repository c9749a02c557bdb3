#include "WidgetTestSupport.h"

#include "widget/SharedData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace widget;
using namespace widget_testing;

namespace {

const QByteArray morning = R"({"id": "A1", "presetName": "Morning", "trigger": "at sunrise", "isEnabled": true})";
const QByteArray night = R"({"id": "B2", "presetName": "Night", "trigger": "when Mac wakes up", "isEnabled": false})";
const WidgetScheduleInfo morningInfo{QStringLiteral("A1"), QStringLiteral("Morning"), QStringLiteral("at sunrise"), true};
const WidgetScheduleInfo nightInfo{QStringLiteral("B2"), QStringLiteral("Night"), QStringLiteral("when Mac wakes up"), false};

class SharedDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    }
    QTemporaryDir home;
};

} // namespace

TEST_F(SharedDataTest, ReadersTakeWholeListsOrNothing)
{
    struct Case {
        const char* name;
        QByteArray suite; // empty: no suite at all
        QStringList names;
        QList<WidgetScheduleInfo> schedules;
    };
    const Case cases[] = {
        {"no suite", {}, {}, {}},
        {"neither key", "{}", {}, {}},
        {"the suite is not JSON", "presets_for_widget = Work", {}, {}},
        {"the suite is not an object", R"(["Work"])", {}, {}},
        {"the suite is cut short", R"({"presets_for_widget": ["Work")", {}, {}},
        {"names in order", suiteDocument(R"(["Work", "Night Time"])"), {"Work", "Night Time"}, {}},
        {"duplicate names stay", suiteDocument(R"(["Work", "Work"])"), {"Work", "Work"}, {}},
        {"a number among the names", suiteDocument(R"(["Work", 1])"), {}, {}},
        {"a null among the names", suiteDocument(R"(["Work", null])"), {}, {}},
        {"one string, not a list", suiteDocument(R"("Work")"), {}, {}},
        {"names as data", R"({"presets_for_widget": {"$data": "WyJXb3JrIl0="}})", {}, {}},
        {"schedules in order", suiteDocument("[]", "[" + morning + "," + night + "]"), {}, {morningInfo, nightInfo}},
        {"an empty list of schedules", suiteDocument("[]", "[]"), {}, {}},
        {"duplicate ids stay", suiteDocument("[]", "[" + morning + "," + morning + "]"), {}, {morningInfo, morningInfo}},
        {"an extra key is ignored",
         suiteDocument("[]", R"([{"id": "A1", "presetName": "Morning", "trigger": "at sunrise", "isEnabled": true, "order": 3}])"),
         {},
         {morningInfo}},
        {"one record without isEnabled", suiteDocument("[]", "[" + morning + R"(, {"id": "B2", "presetName": "Night", "trigger": "at sunset"}])"),
         {}, {}},
        {"isEnabled as text", suiteDocument("[]", R"([{"id": "A1", "presetName": "Morning", "trigger": "at sunrise", "isEnabled": "true"}])"),
         {}, {}},
        {"an id as a number", suiteDocument("[]", R"([{"id": 1, "presetName": "Morning", "trigger": "at sunrise", "isEnabled": true}])"), {}, {}},
        {"a record that is not an object", suiteDocument("[]", "[" + morning + ", 7]"), {}, {}},
        {"schedule data that is not JSON", suiteDocument("[]", "\xff\xfe not json"), {}, {}},
        {"schedule data that is an object", suiteDocument("[]", morning), {}, {}},
        {"schedules as a plain list, not data", R"({"schedules_for_control_center": [)" + morning + "]}", {}, {}},
        {"schedules as text", R"({"schedules_for_control_center": "[]"})", {}, {}},
        {"one key bad, the other good", R"({"presets_for_widget": [1], "schedules_for_control_center": {"$data": ")" + ("[" + night + "]").toBase64() + "\"}}",
         {}, {nightInfo}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeSuiteFile(c.suite);
        EXPECT_EQ(loadSharedPresetNames(), c.names);
        EXPECT_EQ(loadSharedSchedules(), c.schedules);
    }
}

TEST_F(SharedDataTest, EveryCallSeesTheLatestWriteAndNothingIsWritten)
{
    writeSuite({QStringLiteral("Work")});
    EXPECT_EQ(loadSharedPresetNames(), QStringList{QStringLiteral("Work")});
    writeSuite({QStringLiteral("Work"), QStringLiteral("Movie")}, {morningInfo});
    EXPECT_EQ(loadSharedPresetNames(), (QStringList{QStringLiteral("Work"), QStringLiteral("Movie")}));
    EXPECT_EQ(loadSharedSchedules(), QList<WidgetScheduleInfo>{morningInfo});

    // The readers leave the folder as they found it, even when there is no suite.
    QFile::remove(sharedSuitePath());
    QDir(QFileInfo(sharedSuitePath()).absolutePath()).removeRecursively();
    EXPECT_TRUE(loadSharedPresetNames().isEmpty());
    EXPECT_TRUE(loadSharedSchedules().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(sharedSuitePath()).absolutePath()));
}

TEST_F(SharedDataTest, WhatStandsInTheSuitesPlaceIsNoSuite)
{
    QDir().mkpath(sharedSuitePath());
    EXPECT_TRUE(loadSharedPresetNames().isEmpty());
    QDir().rmdir(sharedSuitePath());
    // A FIFO would hold a reader forever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(sharedSuitePath()).constData(), 0600), 0);
    EXPECT_TRUE(loadSharedPresetNames().isEmpty());
    EXPECT_TRUE(loadSharedSchedules().isEmpty());
    QFile::remove(sharedSuitePath());
}

TEST_F(SharedDataTest, TheWatcherReportsTheApplicationsRewrite)
{
    QDir().mkpath(QFileInfo(sharedSuitePath()).absolutePath());
    SuiteWatcher watcher;
    QSignalSpy changed(&watcher, &SuiteWatcher::changed);
    writeSuite({QStringLiteral("Work")});
    ASSERT_TRUE(changed.wait(5000));
    // The file was replaced by a rename; the next replacement is seen too.
    changed.clear();
    writeSuite({QStringLiteral("Movie")});
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(loadSharedPresetNames(), QStringList{QStringLiteral("Movie")});
}
