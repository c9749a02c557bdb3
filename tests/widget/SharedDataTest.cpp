/*
 * Tests the readers of the shared suite (loadSharedPresetNames, loadSharedSchedules), the display
 * cutter shownText and SuiteWatcher against suite files placed under a temporary config home. Each
 * test writes a suite through the WidgetTestSupport helpers, then checks what comes back. A list
 * is returned whole or empty. The readers leave the folder as it was, return at once when a FIFO,
 * a folder or an oversized file stands in the suite's place, and the watcher reports each
 * rename-based rewrite.
 */
#include "WidgetTestSupport.h"

#include "widget/SharedData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace widget;
using namespace widget_testing;

namespace {

// Raw schedule records as they sit inside the schedules data; morningInfo and nightInfo below are
// what a reader must turn them into, field by field in the same order.
const QByteArray morning = R"({"id": "A1", "presetName": "Morning", "trigger": "at sunrise", "isEnabled": true})";
const QByteArray night = R"({"id": "B2", "presetName": "Night", "trigger": "when Mac wakes up", "isEnabled": false})";
const WidgetScheduleInfo morningInfo{QStringLiteral("A1"), QStringLiteral("Morning"), QStringLiteral("at sunrise"), true};
const WidgetScheduleInfo nightInfo{QStringLiteral("B2"), QStringLiteral("Night"), QStringLiteral("when Mac wakes up"), false};

class SharedDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test gets its own QTemporaryDir, removed with the fixture, so no suite left by one
        // test reaches the next.
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    }
    QTemporaryDir home;
};

} // namespace

TEST_F(SharedDataTest, ReadersTakeWholeListsOrNothing)
{
    // One suite document and the two lists the readers must return for it.
    struct Case {
        const char* name;
        QByteArray suite; // empty: no suite at all
        QStringList names;
        QList<WidgetScheduleInfo> schedules;
    };
    // One bad entry empties its whole list, yet each key is judged alone, as the last case shows
    // with bad names beside good schedules. Names must be a plain array of strings. Schedules must
    // be base64 text under "$data", so a plain array or a string there yields nothing.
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
        // Each case replaces the previous file, and an empty suite removes it, which is how "no
        // suite" is made.
        writeSuiteFile(c.suite);
        EXPECT_EQ(loadSharedPresetNames(), c.names);
        EXPECT_EQ(loadSharedSchedules(), c.schedules);
    }
}

TEST_F(SharedDataTest, EveryCallSeesTheLatestWriteAndNothingIsWritten)
{
    // Two writes with no pause between them: a reader that kept an earlier result would fail the
    // second check.
    writeSuite({QStringLiteral("Work")});
    EXPECT_EQ(loadSharedPresetNames(), QStringList{QStringLiteral("Work")});
    writeSuite({QStringLiteral("Work"), QStringLiteral("Movie")}, {morningInfo});
    EXPECT_EQ(loadSharedPresetNames(), (QStringList{QStringLiteral("Work"), QStringLiteral("Movie")}));
    EXPECT_EQ(loadSharedSchedules(), QList<WidgetScheduleInfo>{morningInfo});

    // The readers leave the folder as they found it, even when there is no suite.
    QFile::remove(sharedSuitePath());
    // The whole folder is removed, so the check below catches a reader that recreates it.
    QDir(QFileInfo(sharedSuitePath()).absolutePath()).removeRecursively();
    EXPECT_TRUE(loadSharedPresetNames().isEmpty());
    EXPECT_TRUE(loadSharedSchedules().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(sharedSuitePath()).absolutePath()));
}

// Whatever takes the suite's place, the readers return at once with no suite and change nothing in
// the folder: no FIFO holds them, and nothing larger than a real suite is read.
TEST_F(SharedDataTest, WhatStandsInTheSuitesPlaceIsNoSuiteAndTheFolderStaysAsItWas)
{
    const QString path = sharedSuitePath();
    const QString folder = QFileInfo(path).absolutePath();
    // Each value puts something other than a regular suite of allowed size where the suite was.
    enum class Plant { fifoRenamedIn, folder, sparse4GB, justOverTheCap, atTheCap };
    struct Case {
        const char* name;
        Plant plant;
        QStringList names;
    };
    for (const Case& c : {Case{"a FIFO renamed into place", Plant::fifoRenamedIn, {}},
                          Case{"a folder", Plant::folder, {}},
                          Case{"a sparse 4 GB file", Plant::sparse4GB, {}},
                          Case{"a suite one byte over the cap", Plant::justOverTheCap, {}},
                          Case{"a suite at the cap", Plant::atTheCap, {QStringLiteral("Work")}}}) {
        SCOPED_TRACE(c.name);
        writeSuite({QStringLiteral("Work")});
        // Odd permissions are set first, so the mode check at the end catches a reader that resets
        // them.
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0750), 0); // not what Lumivo would make it
        const QString beside = folder + QStringLiteral("/planted");
        switch (c.plant) {
        case Plant::fifoRenamedIn:
            // The FIFO is made beside the suite and renamed over it, so the path is swapped in one
            // step as a rewrite would do.
            ASSERT_EQ(::mkfifo(QFile::encodeName(beside).constData(), 0600), 0);
            ASSERT_EQ(::rename(QFile::encodeName(beside).constData(), QFile::encodeName(path).constData()), 0);
            break;
        case Plant::folder:
            ASSERT_TRUE(QFile::remove(path));
            ASSERT_TRUE(QDir().mkpath(path));
            break;
        case Plant::sparse4GB:
            // Grows the existing file to 4 GiB (4LL << 30 = 4294967296 bytes) without writing
            // data; the 64-bit literal keeps the shift from overflowing int.
            ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), 4LL << 30), 0);
            break;
        case Plant::justOverTheCap:
        case Plant::atTheCap: {
            QByteArray document = suiteDocument(R"(["Work"])");
            // Spaces keep the JSON valid, so only the size decides: for a 40-byte document,
            // atTheCap appends maxSuiteBytes - 40 spaces and justOverTheCap one more.
            document.append(QByteArray(maxSuiteBytes - document.size() + (c.plant == Plant::justOverTheCap ? 1 : 0), ' '));
            writeSuiteFile(document);
            break;
        }
        }
        // Hidden and system entries count too, so any temporary or lock file a reader leaves shows
        // up.
        const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);

        std::atomic<bool> done{false};
        QStringList names;
        // Seeded non-empty, so the check below proves the reader replaced it.
        QList<WidgetScheduleInfo> schedules{morningInfo};
        // Reading on its own thread keeps a reader blocked on the FIFO from hanging the test.
        std::thread reader([&] {
            names = loadSharedPresetNames();
            schedules = loadSharedSchedules();
            done = true;
        });
        // Waits at most 500 × 10 ms, five seconds in all.
        for (int i = 0; i < 500 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const bool returned = done;
        if (!returned) { // let it go: a writer opening the FIFO releases the reader
            // A non-blocking write open on a FIFO with a waiting reader succeeds and frees that
            // reader; with no reader it fails, and nothing is closed.
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
        reader.join();
        // The flag was taken before the release, so a reader freed only by the writer above still
        // fails here.
        EXPECT_TRUE(returned) << "the reader waited";
        EXPECT_EQ(names, c.names);
        EXPECT_TRUE(schedules.isEmpty());

        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), before);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0750u);
        // Clears the plant so the next case's writeSuite replaces a regular file.
        if (QFileInfo(path).isDir())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
}

TEST_F(SharedDataTest, LongTextIsCutForShowingOnly)
{
    // Exactly the limit passes unchanged; one character more is cut to the limit, ellipsis
    // included.
    const QString longest(maxShownNameLength, QLatin1Char('N'));
    EXPECT_EQ(shownText(QStringLiteral("Night Time")), QStringLiteral("Night Time"));
    EXPECT_EQ(shownText(longest), longest);
    const QString cut = shownText(longest + QLatin1Char('N'));
    EXPECT_EQ(cut.size(), maxShownNameLength);
    EXPECT_TRUE(cut.endsWith(QChar(0x2026)));
    // A character outside the basic plane is never split in half.
    QString faces = QString(maxShownNameLength - 2, QLatin1Char('a'));
    for (int i = 0; i < 4; ++i)
        faces += QString::fromUcs4(U"\U0001F600");
    const QString cutFaces = shownText(faces);
    EXPECT_LE(cutFaces.size(), maxShownNameLength);
    EXPECT_FALSE(cutFaces.at(cutFaces.size() - 2).isHighSurrogate());
    EXPECT_TRUE(cutFaces.endsWith(QChar(0x2026)));
}

TEST_F(SharedDataTest, TheWatcherReportsTheApplicationsRewrite)
{
    // The folder exists before the watcher is built, but the suite file does not yet.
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
