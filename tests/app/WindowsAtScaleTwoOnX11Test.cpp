// Windows on a 1920 × 1080 screen at twice the density (960 × 540 points), on a private X server without a
// window manager and under openbox: each opens with its title bar on the screen, and one the user can
// resize opens no larger than the screen, so that the controls at its bottom are on it too.
#include "platform/GuiApplication.h"

#include "PanelOnX11Test.h"
#include "PrivateXServer.h"

#include "editors/PresetEditorView.h"
#include "editors/PresetSaving.h"
#include "editors/SchedulesView.h"
#include "panel/ControlModeChooser.h"
#include "platform/SecretStore.h"
#include "platform/WindowSystem.h"
#include "presets/PresetWindows.h"
#include "presets/ScheduleStore.h"
#include "presets/StoredPresets.h"
#include "smarttv/RemoteWindow.h"
#include "smarttv/SamsungSmartController.h"

#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>

using namespace testing_support;

// Where gtest looks for it beside QRect.
static std::ostream& operator<<(std::ostream& out, const QRect& r)
{
    return out << r.x() << "," << r.y() << " " << r.width() << " × " << r.height();
}

namespace {

class WindowsAtScaleTwoOnX11Test : public PanelOnX11Test {
protected:
    void SetUp() override
    {
        PanelOnX11Test::SetUp();
        if (HasFatalFailure())
            return;
        platform::SecretStore::setSharedForTesting(&secrets);
        schedules = std::make_unique<ScheduleStore>();
        ScheduleStore::setSharedForTesting(schedules.get());
        PresetEditorView::install();
    }
    void TearDown() override
    {
        closePresetsWindow();
        ControlModeWindows::shared().closeAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        PresetWindows::contentFactory() = nullptr;
        ScheduleStore::setSharedForTesting(nullptr);
        schedules.reset();
        platform::SecretStore::setSharedForTesting(nullptr);
        windowManager.reset();
        PanelOnX11Test::TearDown();
    }
    static bool soon(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }
    // The window's X window has a parent other than the root: a window manager's frame.
    static bool framed(const QWidget& window)
    {
        xcb_connection_t* connection = platform::windowsystem::x11Connection();
        auto* reply = xcb_query_tree_reply(connection, xcb_query_tree(connection, xcb_window_t(window.winId())), nullptr);
        const bool framed = reply && reply->parent != reply->root;
        std::free(reply);
        return framed;
    }

    // Opens each window in turn and looks where its frame is, once the window manager (if one runs) has
    // framed it.
    void eachWindowOpensOnTheScreen(bool windowManagerRuns)
    {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        ASSERT_EQ(screen.size(), QSize(960, 540)) << "1920 × 1080 at scale 2";
        struct Case {
            const char* what;
            std::function<QWidget*()> open;
            bool framed;    // the window manager puts a title bar on it
            bool resizable; // and then all of it is on the screen
        };
        const Case cases[] = {
            {"Display Control Mode", [&] { return ControlModeWindows::shared().open(connected(2)); }, true, false},
            {"the detached remote",
             [&]() -> QWidget* {
                 const DisplayPtr display = connected(3);
                 display->setSamsungController(std::make_shared<smarttv::SamsungSmartController>(display.get()));
                 return smarttv::popOutRemote(display, smarttv::RemoteKind::samsung);
             },
             false, false},
            {"the preset editor",
             [] {
                 PresetWindows::shared().openPresetsWindow();
                 return PresetWindows::shared().presetsWindow();
             },
             true, true},
            {"the preset editor of a preset",
             [] {
                 PresetWindows::shared().openEditPresetWindow(presetNamed(QStringLiteral("Evening")));
                 return PresetWindows::shared().presetsWindow();
             },
             true, true},
            {"Schedules", [] { return SchedulesWindowController::openNew()->window(); }, true, true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            QPointer<QWidget> window = c.open();
            ASSERT_TRUE(window);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 10000));
            if (windowManagerRuns && c.framed) {
                ASSERT_TRUE(soon([&] { return window->frameGeometry().top() < window->geometry().top(); }))
                    << "openbox puts a title bar on it";
            }
            const auto titleBarOnTheScreen = [&] {
                const QRect frame = window->frameGeometry();
                return frame.top() >= screen.top() && frame.left() >= screen.left() && frame.left() < screen.right();
            };
            EXPECT_TRUE(soon(titleBarOnTheScreen)) << window->frameGeometry();
            if (c.resizable) {
                EXPECT_TRUE(soon([&] { return screen.contains(window->frameGeometry()); })) << window->frameGeometry();
            }
            if (auto* editor = window->findChild<PresetEditorView*>()) {
                // Brought into view in the form, as Tab brings it: on the screen.
                QPushButton* save = editor->saveSection()->saveButton();
                const auto saveOnTheScreen = [&] {
                    editor->ensureWidgetVisible(save);
                    return screen.contains(QRect(save->mapToGlobal(QPoint(0, 0)), save->size()));
                };
                EXPECT_TRUE(soon(saveOnTheScreen)) << QRect(save->mapToGlobal(QPoint(0, 0)), save->size());
            }
            window->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    platform::SecretStore secrets{platform::SecretStore::Backend::fileOnly};
    std::unique_ptr<ScheduleStore> schedules;
    std::unique_ptr<DesktopProgram> windowManager;
};

} // namespace

TEST_F(WindowsAtScaleTwoOnX11Test, WithoutAWindowManagerEachWindowOpensOnTheScreen)
{
    eachWindowOpensOnTheScreen(false);
}

TEST_F(WindowsAtScaleTwoOnX11Test, UnderOpenboxEachWindowOpensWithItsTitleBarOnTheScreen)
{
    windowManager = std::make_unique<DesktopProgram>(QStringLiteral("openbox"));
    ASSERT_TRUE(windowManager->started());
    // Managing windows once it has put one into a frame of its own; a window mapped while it starts may
    // be left unmanaged.
    QWidget probe;
    probe.setGeometry(900, 500, 20, 20);
    probe.show();
    ASSERT_TRUE(soon([&] { return framed(probe); }));
    probe.close();
    eachWindowOpensOnTheScreen(true);
}

int main(int argc, char** argv)
{
    qputenv("QT_SCALE_FACTOR", "2");
    return runOnPrivateXServer(argc, argv, "1920x1080x24", [] { return RUN_ALL_TESTS(); });
}
