// The panel's first opening after a start, on a 1366 × 768 screen of its own (the offscreen platform
// takes its screens from a file this program writes before the application starts).
#include "platform/GuiApplication.h"

#include "RootViewStoreTest.h"
#include "TestSupport.h"

#include "app/FloatingPanel.h"
#include "app/Popover.h"
#include "app/RootView.h"
#include "app/StatusItem.h"
#include "ui/Animation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScreen>
#include <QTemporaryFile>
#include <QTest>

using namespace testing_support;

// Where gtest looks for it beside QRect.
static std::ostream& operator<<(std::ostream& out, const QRect& r)
{
    return out << r.x() << "," << r.y() << " " << r.width() << " × " << r.height();
}

namespace {

const QRect laptopScreen(0, 0, 1366, 768);

QByteArray sixteenMonitors()
{
    QByteArray displays;
    for (int i = 0; i < 16; ++i)
        displays += QStringLiteral(R"(%1{"id": %2, "vendor": 4268, "model": %2, "serial": %2, "productName": "Monitor %3", "ddc": {}})")
                        .arg(i ? QStringLiteral(",") : QString())
                        .arg(i + 2)
                        .arg(i + 1)
                        .toUtf8();
    return R"({"architecture": "x86_64", "displays": [)" + displays + "]}";
}

using PanelFirstOpeningTest = RootViewStoreTest;

} // namespace

TEST_F(PanelFirstOpeningTest, SixteenDisplaysOpenInsideTheScreenWithTheHeaderInViewAtEveryPointerPosition)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), laptopScreen);
    useMachine(sixteenMonitors());

    const struct {
        const char* where;
        QPoint pointer;
    } pointers[] = {
        {"centre", laptopScreen.center()},
        {"top left", laptopScreen.topLeft()},
        {"top right", laptopScreen.topRight()},
        {"bottom left", laptopScreen.bottomLeft()},
        {"bottom right", laptopScreen.bottomRight()},
        {"low in the middle", QPoint(683, 700)},
    };
    for (const bool discoveredFirst : {true, false}) {
        for (const auto& c : pointers) {
            SCOPED_TRACE(testing::Message() << c.where << (discoveredFirst ? ", displays found before the opening"
                                                                           : ", displays found while it is open"));
            // As after a start: the cards exist but have never rendered, or the first discovery is still to come.
            installStore();
            if (discoveredFirst) {
                refreshAndWait(*store);
                ASSERT_EQ(store->connectedDisplays().size(), 16);
            }
            std::unique_ptr<StatusItem> item = makeMenuBarExtra(*store);
            item->setPointerProvider([&c] { return c.pointer; });
            FloatingPanel* panel = item->panel();
            item->toggleWindow();
            ASSERT_TRUE(panel->isVisible());
            // Placed from its laid-out size at once, not only once it settled.
            EXPECT_TRUE(laptopScreen.contains(panel->geometry())) << panel->geometry();

            // And after whatever came since: layouts, the discovery.
            if (!discoveredFirst)
                store->refreshDisplays();
            ASSERT_TRUE(waitForRefresh(*store));
            ASSERT_EQ(store->connectedDisplays().size(), 16);
            // Sixteen cards take more than the screen: the panel stops at the height rule's cap.
            const int cap = laptopScreen.height() - 2 * FloatingPanel::screenMargin;
            EXPECT_TRUE(QTest::qWaitFor([&] { return panel->height() == cap; }, 10000)) << panel->geometry();
            QTest::qWait(50);
            const QRect frame = panel->geometry();
            EXPECT_TRUE(panel->isOpen());
            EXPECT_TRUE(laptopScreen.contains(frame)) << frame;
            auto* header = panel->findChild<QWidget*>(QStringLiteral("PopoverHeader"));
            ASSERT_TRUE(header);
            const QRect headerFrame(header->mapToGlobal(QPoint(0, 0)), header->size());
            EXPECT_TRUE(laptopScreen.contains(headerFrame)) << headerFrame;
            EXPECT_TRUE(frame.contains(headerFrame)) << headerFrame;
            item.reset();
            QCoreApplication::processEvents();
        }
    }
}

int main(int argc, char** argv)
{
    const OwnProcessDirectories directories;
    QTemporaryFile screens(QDir::tempPath() + QStringLiteral("/lumivo-screens-XXXXXX.json"));
    if (!screens.open())
        return 1;
    const QJsonObject screen{{"name", "Laptop"},  {"x", laptopScreen.x()}, {"y", laptopScreen.y()},
                             {"width", laptopScreen.width()}, {"height", laptopScreen.height()},
                             {"logicalDpi", 96}, {"logicalBaseDpi", 96}, {"dpr", 1}};
    screens.write(QJsonDocument(QJsonObject{{"screens", QJsonArray{screen}}}).toJson());
    screens.flush();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screens.fileName().toUtf8());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
