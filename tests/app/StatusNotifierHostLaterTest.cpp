// A desktop whose StatusNotifierWatcher is up before the panel that hosts the items, as at login. Qt's
// tray icon makes its choice between the host and an XEmbed tray once per process, when it is first
// asked: the program has this one test, so that the choice is made here and nowhere before.
#include "platform/GuiApplication.h"

#include "FakeStatusNotifierWatcher.h"
#include "PrivateXServer.h"

#include "app/StatusItem.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

TEST(StatusNotifierHostLaterTest, TheItemComesWhenTheHostRegistersAfterTheWatcherCame)
{
    StatusItem item(QStringLiteral("Lumivo"), QStringLiteral("display"));
    EXPECT_FALSE(item.trayIcon());

    ServedStatusNotifierWatcher watcher(false);
    ASSERT_TRUE(watcher.onTheBus());
    // Lumivo has heard of the watcher and asked it for a host: none yet. An item made now would find no
    // host either, and Qt would settle on XEmbed for good and never register it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.hostQuestions() > 0; }, 10000));
    watcher.registerHost();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher.items().isEmpty(); }, 10000));
    EXPECT_TRUE(item.trayIcon());
    EXPECT_EQ(statusNotifierItemProperty(watcher.items().front(), QStringLiteral("Title")).toString(), QStringLiteral("Lumivo"));
}

int main(int argc, char** argv)
{
    return runOnPrivateXServer(argc, argv, "1280x800x24", [] { return RUN_ALL_TESTS(); }, true);
}
