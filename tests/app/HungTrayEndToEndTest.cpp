// The real application on a private X server beside a desktop panel that hangs while a tray proxy keeps
// the XEmbed selection: an XEmbed tray of the test's own and a StatusNotifierWatcher that owns its name
// and answers nothing. Lumivo answers, its start held for the watcher 2 s at most, and its item comes
// through the XEmbed tray once the watcher is gone.
#include "platform/GuiApplication.h"

#include "EndToEndSupport.h"
#include "FakeXEmbedTray.h"
#include "HungStatusNotifierWatcher.h"
#include "PrivateXServer.h"

#include <QJsonDocument>
#include <QJsonObject>

using end_to_end::ApplicationTest;
using end_to_end::lumivo;
using end_to_end::waitFor;

namespace {

class HungTrayEndToEndTest : public ApplicationTest {
protected:
    QByteArray machineDescription() const override { return {}; }
    QByteArray settingsDocument() const override
    {
        return R"({"com_lumivo_onboardingCompleted": true, "com_lumivo_analyticsEnabledPreference": false})";
    }
    // On the test's X server, where its tray is.
    void addEnvironment(QProcessEnvironment& env) const override { env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")); }
    void SetUp() override
    {
        ASSERT_TRUE(tray.usable());
        tray.start();
        ASSERT_TRUE(watcher.start());
        ApplicationTest::SetUp();
    }

    FakeXEmbedTray tray;
    HungStatusNotifierWatcher watcher;
};

TEST_F(HungTrayEndToEndTest, LumivoAnswersBesideAWatcherThatHangsAndItsItemComesWhenTheWatcherGoes)
{
    // Asked as soon as its name is on the bus. The start waits for the watcher 2 s at most; Qt's tray
    // icon, asking the watcher itself, would hold Lumivo for D-Bus's 25 s, past the tool's time-out.
    const end_to_end::ToolRun version = lumivo({QStringLiteral("version"), QStringLiteral("--json"), QStringLiteral("--timeout"), QStringLiteral("15")});
    EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(version.out.toUtf8()).object().value(QStringLiteral("appVersion")).toString(),
              QStringLiteral(LUMIVO_VERSION))
        << version.out.toStdString();

    watcher.end();
    EXPECT_TRUE(waitFor([this] { return !tray.docking().empty(); }, 30000));
}

} // namespace

int main(int argc, char** argv)
{
    // A session bus of the program's own, which the watcher, Lumivo and the tool share.
    return runOnPrivateXServer(argc, argv, "1280x800x24", [] { return RUN_ALL_TESTS(); }, true);
}
