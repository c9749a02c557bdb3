// The older preferences window with its real panes on a desktop screen and on a laptop's 1366 × 768:
// each pane gets the height it asks within the screen, and nothing scrolls inside something that scrolls.
#include "platform/GuiApplication.h"

#include "TestSupport.h"
#include "input/KeyTestSupport.h"

#include "core/DisplayStore.h"
#include "input/KeyboardShortcuts.h"
#include "presets/ScheduleStore.h"
#include "settings/PreferencesKeyboardPane.h"
#include "settings/PreferencesViewController.h"
#include "settings/PreferencesWindow.h"
#include "settings/PresetPreferencesViewController.h"
#include "ui/Animation.h"

#include <QAbstractScrollArea>
#include <QDir>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QTemporaryFile>
#include <QToolBar>

using namespace settings;
using namespace testing_support;

namespace {

// The two screen rectangles sit side by side, with the laptop starting at x 1920 where the desktop
// ends. main writes both into the offscreen platform's config, and screenAt finds each again by
// exact geometry.
const QRect desktopScreen(0, 0, 1920, 1080);
const QRect laptopScreen(1920, 0, 1366, 768);

// Each test gets its own display store on a machine with two displays. It also gets a shortcut
// registry and a schedule store of its own, registered as the shared ones so the real panes the
// manager builds use them.
class PreferencesWindowScreensTest : public OwnStoreTest<DisplayStore> {
protected:
    void SetUp() override
    {
        OwnStoreTest::SetUp();
        useMachine(R"({"architecture": "arm64", "displays": [{"id": 1, "builtIn": true, "vendor": 1552, "model": 1},
                       {"id": 2, "vendor": 4268, "model": 41200}]})");
        // The store is refreshed and awaited before any pane exists, so the panes read a settled
        // list of displays.
        refreshAndWait(installStore());
        registry = std::make_unique<KeyboardShortcuts::Registry>();
        KeyboardShortcuts::Registry::setSharedForTesting(registry.get());
        schedules = std::make_unique<ScheduleStore>();
        ScheduleStore::setSharedForTesting(schedules.get());
        // The factories must be set before the manager is emplaced, because the manager builds its
        // panes from them, in the order of the panes.
        PreferencesManager::paneFactories() = {[] { return new PreferencesViewController; },
                                               [] { return new PresetPreferencesViewController; },
                                               [] { return new KeyboardShortcutsViewController; }};
        manager.emplace();
    }
    void TearDown() override
    {
        // Teardown runs in reverse of SetUp. The manager and its panes go while the registry and
        // schedule store still exist, and each shared pointer is cleared before the object it
        // points at is destroyed.
        manager.reset();
        PreferencesManager::paneFactories() = {};
        ScheduleStore::setSharedForTesting(nullptr);
        schedules.reset();
        KeyboardShortcuts::Registry::setSharedForTesting(nullptr);
        registry.reset();
        // Delivers events the panes left pending before the base fixture tears down the store.
        QCoreApplication::processEvents();
        OwnStoreTest::TearDown();
    }

    // Members are built before SetUp and destroyed after TearDown, so animations stay off and the
    // identifier stays set across both.
    ui::AnimationsOff animationsOff;
    key_testing::OwnBundleIdentifier identifier;
    std::unique_ptr<KeyboardShortcuts::Registry> registry;
    std::unique_ptr<ScheduleStore> schedules;
    std::optional<PreferencesManager> manager;
};

// Returns the screen whose whole geometry equals the rectangle, or null when none does. The test
// asserts on null, for example when the platform did not take the config written in main.
QScreen* screenAt(const QRect& geometry)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->geometry() == geometry)
            return screen;
    return nullptr;
}

// The scroll areas inside another scroll area of `window`.
QStringList nestedScrollAreas(const QWidget* window)
{
    // findChildren searches every descendant, so scroll areas at any depth are checked.
    QStringList nested;
    for (const QAbstractScrollArea* area : window->findChildren<QAbstractScrollArea*>()) {
        // A header view is itself a scroll area, so without this skip every table would report its
        // own header as nested.
        if (qobject_cast<const QHeaderView*>(area))
            continue; // a table's own header
        // Walks up from the area's parent until the window. The first scroll-area ancestor is
        // reported and the walk stops, so an area two levels deep gives one entry: its class name,
        // its object name, then "in" and the ancestor's object name.
        for (const QWidget* up = area->parentWidget(); up && up != window; up = up->parentWidget())
            if (qobject_cast<const QAbstractScrollArea*>(up)) {
                nested.append(QString::fromLatin1(area->metaObject()->className()) + QStringLiteral(" ") + area->objectName() + QStringLiteral(" in ") + up->objectName());
                break;
            }
    }
    return nested;
}

// Runs every pane on both screens in turn. Each pane must get its asked height, capped to what
// fits the screen, with no nested scrolling and no control cut off.
TEST_F(PreferencesWindowScreensTest, EachPaneTakesItsAskedHeightWithinTheScreenAndScrollsOnlyItsTable)
{
    PreferencesWindow* window = manager->preferencesWindowController();
    // One window serves both screens. It is closed before being moved, so the next show places it
    // on the new screen.
    for (const QRect& geometry : {desktopScreen, laptopScreen}) {
        QScreen* screen = screenAt(geometry);
        ASSERT_TRUE(screen) << "the screens of this program";
        window->close();
        window->setScreen(screen);
        manager->show();
        // A wrong screen here would make every size below be measured against the wrong available
        // area.
        ASSERT_EQ(window->screen(), screen);
        const QRect available = screen->availableGeometry();
        const int toolbar = window->toolbar()->sizeHint().height();
        for (const PreferencePaneInfo& info : preferencePanes()) {
            SCOPED_TRACE(QStringLiteral("%1 at %2×%3").arg(info.identifier).arg(geometry.width()).arg(geometry.height()).toStdString());
            manager->show(info.identifier);
            QCoreApplication::processEvents();
            // The title bar is the frame height less the client height. The pane's height is the
            // smaller of its asked height and what remains of the available height after the
            // toolbar and title bar. For the 776-high pane with, say, 768 available, a 52-pixel
            // toolbar and no title bar, that is 716.
            const int titleBar = window->frameGeometry().height() - window->height();
            const int height = std::min(info.size.height(), available.height() - toolbar - titleBar);
            PreferencePane* pane = window->pane(info.identifier);
            EXPECT_EQ(pane->size(), QSize(info.size.width(), height));
            // The client area is the pane plus the toolbar above it, at the pane's asked width,
            // which is not cut.
            EXPECT_EQ(window->size(), QSize(info.size.width(), height + toolbar));
            EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "not resizable";
            // frameGeometry includes the title bar, so the whole window, not only its client area,
            // must fit the available area.
            EXPECT_TRUE(available.contains(window->frameGeometry()));
            // A capped height below the pane's minimum size hint would squeeze its controls.
            EXPECT_GE(height, pane->minimumSizeHint().height()) << "every control of the pane shows";
            // Joining the list into one string makes a failure print every nested area by name. An
            // empty string means there are none.
            EXPECT_EQ(nestedScrollAreas(window).join(QStringLiteral(", ")).toStdString(), "");
            // Every control lies inside the pane: none is cut off at its bottom.
            for (const QWidget* child : pane->findChildren<QWidget*>()) {
                // Only direct children that are visible within the pane are checked; hidden
                // widgets and deeper descendants are skipped.
                if (!child->isVisibleTo(pane) || child->parentWidget() != pane)
                    continue;
                // Both bottoms use QRect's inclusive bottom (top plus height minus one), so a
                // child ending exactly at the pane's last row of pixels passes.
                EXPECT_LE(child->geometry().bottom(), pane->rect().bottom()) << child->objectName().toStdString();
            }
        }
    }
    // After the loop, the window was last shown on the laptop, so this table's height is the one
    // it got there.
    const auto* table = window->findChild<QAbstractScrollArea*>(QStringLiteral("customShortcutsTable"));
    ASSERT_TRUE(table);
    EXPECT_GE(table->height(), 100) << "the custom shortcuts table keeps rows in view on the laptop";
    // With all the room it asks, the table has its full height.
    window->close();
    // The window is closed first so it is placed again on the desktop when shown.
    window->setScreen(screenAt(desktopScreen));
    manager->show(QStringLiteral("keyboard"));
    QCoreApplication::processEvents();
    // On the desktop the keyboard pane gets all the height it asks, so the container reaches its
    // full height of 304.
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("customShortcutsContainer"))->height(), 304);
}

} // namespace

// The screen config must exist and QT_QPA_PLATFORM must be set before QApplication is built,
// because the platform plugin is chosen and configured when the application starts.
int main(int argc, char** argv)
{
    const OwnProcessDirectories directories;
    // The Xs become a unique suffix. The file lives until main returns, after all tests have run.
    QTemporaryFile screens(QDir::tempPath() + QStringLiteral("/lumivo-screens-XXXXXX.json"));
    if (!screens.open())
        return 1;
    QJsonArray list;
    // Both screens use 96 logical DPI and a device pixel ratio of 1, so the sizes the test
    // compares are plain pixels.
    for (const auto& [name, geometry] : {std::pair{"Desktop", desktopScreen}, std::pair{"Laptop", laptopScreen}})
        list.append(QJsonObject{{"name", name}, {"x", geometry.x()}, {"y", geometry.y()}, {"width", geometry.width()},
                                {"height", geometry.height()}, {"logicalDpi", 96}, {"logicalBaseDpi", 96}, {"dpr", 1}});
    screens.write(QJsonDocument(QJsonObject{{"screens", list}}).toJson());
    // Flushing puts the whole JSON on disk before the platform reads the file by name.
    screens.flush();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screens.fileName().toUtf8());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
