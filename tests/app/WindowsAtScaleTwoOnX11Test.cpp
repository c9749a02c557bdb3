// Windows on a 1920 × 1080 screen at twice the density (960 × 540 points), on a private X server without a
// window manager, under openbox and under a window manager that is slow to take a window in or late to
// answer: each opens with its title bar on the screen, and one the user can resize opens no larger than the
// screen, so that the controls at its bottom are on it too; once the user moves or sizes it, it stays where
// and as large as the user put it.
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
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

using namespace testing_support;

// Where gtest looks for it beside QRect.
static std::ostream& operator<<(std::ostream& out, const QRect& r)
{
    return out << r.x() << "," << r.y() << " " << r.width() << " × " << r.height();
}

namespace {

// A window manager of the test's own that takes a window in as openbox does on a loaded machine: it puts
// the window into a frame and tells it so, but finishes only later, placing the window at the size it had
// when it asked to be shown, over any size the window asked for meanwhile; then it puts it on screen.
// From then on it grants what the window asks, its frame following. Sizes are the X server's pixels.
class SlowWindowManager {
public:
    static constexpr int left = 2, right = 2, top = 40, bottom = 10;

    SlowWindowManager() : m_connection(xcb_connect(qgetenv("DISPLAY").constData(), nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_generic_error_t* error
            = xcb_request_check(m_connection, xcb_change_window_attributes_checked(m_connection, m_root, XCB_CW_EVENT_MASK, &mask));
        m_usable = !error && !xcb_connection_has_error(m_connection);
        std::free(error);
    }
    ~SlowWindowManager()
    {
        if (m_frame)
            xcb_destroy_window(m_connection, m_frame);
        xcb_disconnect(m_connection);
    }
    bool usable() const { return m_usable; }

    // Handles what has come. True once the window `client` has asked to be shown and is in a frame.
    bool framed(xcb_window_t client)
    {
        handleEvents();
        if (!m_client && m_mapRequests.count(client)) {
            m_client = client;
            auto* geometry = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, client), nullptr);
            m_found = QRect(geometry->x, geometry->y, geometry->width, geometry->height);
            std::free(geometry);
            m_frame = xcb_generate_id(m_connection);
            const QRect frame = frameAround(m_found);
            // What the window asks of its size and place comes here, as from the root before.
            const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
            xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_frame, m_root, int16_t(frame.x()), int16_t(frame.y()),
                              uint16_t(frame.width()), uint16_t(frame.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
            xcb_reparent_window(m_connection, client, m_frame, left, top);
            tellClient(m_found);
            xcb_flush(m_connection);
        }
        return m_client == client;
    }
    // Ends taking the window in: what the window asked for until now is lost to the placement.
    void finishTakingIn()
    {
        handleEvents();
        m_lost = m_pending;
        m_pending = 0;
        place(m_found);
        xcb_map_window(m_connection, m_client);
        xcb_map_window(m_connection, m_frame);
        m_managed = true;
        xcb_flush(m_connection);
    }
    // The frame on the screen, once taken in; handles what has come first.
    std::optional<QRect> frame()
    {
        handleEvents();
        if (!m_managed)
            return std::nullopt;
        auto* geometry = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, m_frame), nullptr);
        const QRect rect(geometry->x, geometry->y, geometry->width, geometry->height);
        std::free(geometry);
        return rect;
    }
    int lostRequests() const { return m_lost; }
    // How often the window asked for a place or size once taken in.
    int requests() const { return m_asked; }
    // Puts the window, once taken in, back where and as large as it was when it asked to be shown, after it
    // has asked for another size and been given it: what a window manager late to answer brings about
    // (openbox with a compositor tells the window of that size only after the window has asked for a
    // smaller one; the window then asks for it again as it moves).
    void placeAgainAsFound() { placeAt(m_found); }
    // Puts the window, once taken in, there (where it is on the root), as it does when the user moves or
    // sizes the window (by its frame, or by a key and a drag), or another program asks it to.
    void placeAt(const QRect& client)
    {
        handleEvents();
        place(client);
        xcb_flush(m_connection);
    }
    // Where it last put the window (on the root).
    QRect placed() const { return m_placed; }
    // Where and as large as the window was when it asked to be shown.
    QRect found() const { return m_found; }

private:
    static QRect frameAround(const QRect& client) { return client.adjusted(-left, -top, right, bottom); }
    void handleEvents()
    {
        // Everything sent before now has come.
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            switch (event->response_type & ~0x80) {
            case XCB_MAP_REQUEST: {
                const auto* request = reinterpret_cast<xcb_map_request_event_t*>(event);
                m_mapRequests.insert(request->window);
                // Any other window (none is expected) is shown as it asks.
                if (m_client && request->window != m_client)
                    xcb_map_window(m_connection, request->window);
                break;
            }
            case XCB_CONFIGURE_REQUEST:
                configure(*reinterpret_cast<xcb_configure_request_event_t*>(event));
                break;
            default:
                break;
            }
            std::free(event);
        }
        xcb_flush(m_connection);
    }
    void configure(const xcb_configure_request_event_t& request)
    {
        constexpr uint16_t geometryBits
            = XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
        if (request.window != m_client) {
            // A window not taken in (also ours before it asks to be shown) is configured as it asks.
            const uint32_t asked[] = {uint32_t(request.x), uint32_t(request.y), uint32_t(request.width), uint32_t(request.height)};
            uint32_t values[4];
            int n = 0;
            for (int i = 0; i < 4; ++i)
                if (request.value_mask & (1 << i))
                    values[n++] = asked[i];
            xcb_configure_window(m_connection, request.window, request.value_mask & geometryBits, values);
            return;
        }
        if (!m_managed) {
            ++m_pending;
            return;
        }
        ++m_asked;
        QRect asked = m_placed;
        if (request.value_mask & XCB_CONFIG_WINDOW_X)
            asked.moveLeft(request.x);
        if (request.value_mask & XCB_CONFIG_WINDOW_Y)
            asked.moveTop(request.y);
        if (request.value_mask & XCB_CONFIG_WINDOW_WIDTH)
            asked.setWidth(request.width);
        if (request.value_mask & XCB_CONFIG_WINDOW_HEIGHT)
            asked.setHeight(request.height);
        place(asked);
    }
    // The window at `client` (where it is on the root), its frame around it.
    void place(const QRect& client)
    {
        m_placed = client;
        const QRect frame = frameAround(client);
        const uint32_t frameValues[] = {uint32_t(frame.x()), uint32_t(frame.y()), uint32_t(frame.width()), uint32_t(frame.height())};
        xcb_configure_window(m_connection, m_frame,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, frameValues);
        const uint32_t clientValues[] = {uint32_t(left), uint32_t(top), uint32_t(client.width()), uint32_t(client.height())};
        xcb_configure_window(m_connection, m_client,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, clientValues);
        tellClient(client);
    }
    // Where the window is on the root, as a window manager tells a window it has framed.
    void tellClient(const QRect& client)
    {
        m_placed = client;
        xcb_configure_notify_event_t notify;
        std::memset(&notify, 0, sizeof notify);
        notify.response_type = XCB_CONFIGURE_NOTIFY;
        notify.event = m_client;
        notify.window = m_client;
        notify.x = int16_t(client.x());
        notify.y = int16_t(client.y());
        notify.width = uint16_t(client.width());
        notify.height = uint16_t(client.height());
        char event[32] = {};
        std::memcpy(event, &notify, sizeof notify);
        xcb_send_event(m_connection, false, m_client, XCB_EVENT_MASK_STRUCTURE_NOTIFY, event);
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
    bool m_usable = false;
    std::set<xcb_window_t> m_mapRequests;
    xcb_window_t m_client = 0;
    xcb_window_t m_frame = 0;
    QRect m_found;
    QRect m_placed;
    bool m_managed = false;
    int m_pending = 0;
    int m_lost = 0;
    int m_asked = 0;
};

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

    struct ResizableWindow {
        const char* what;
        std::function<QWidget*()> open;
    };
    static std::vector<ResizableWindow> resizableWindows()
    {
        return {
            {"Schedules", [] { return SchedulesWindowController::openNew()->window(); }},
            {"the preset editor",
             [] {
                 PresetWindows::shared().openPresetsWindow();
                 return PresetWindows::shared().presetsWindow();
             }},
        };
    }
    // Whether the window manager has the window's frame on the screen; handles what has come first.
    static bool frameOnTheScreen(SlowWindowManager& windowManager)
    {
        const std::optional<QRect> frame = windowManager.frame();
        return frame && QRect(0, 0, 1920, 1080).contains(*frame);
    }
    // Opens `which` under `windowManager`, which takes it in; the window fits itself to the screen, frame
    // included, and is given that size.
    static void openFitted(const ResizableWindow& which, SlowWindowManager& windowManager, QPointer<QWidget>& window)
    {
        ASSERT_TRUE(windowManager.usable()) << "no other window manager runs";
        window = which.open();
        ASSERT_TRUE(window);
        const auto client = xcb_window_t(window->winId());
        ASSERT_TRUE(soon([&] { return windowManager.framed(client); }));
        windowManager.finishTakingIn();
        ASSERT_TRUE(soon([&] { return frameOnTheScreen(windowManager); })) << windowManager.placed();
    }
    // Lets `window` take in where the window manager last put it and do whatever that makes it do, and the
    // window manager handle what it asked then, until it asks for nothing more: twice in a row everything it
    // had queued has run, and it asked nothing. False if it does not come to rest.
    static bool settled(QWidget* window, SlowWindowManager& windowManager)
    {
        int quiet = 0;
        for (int round = 0; round < 40 && quiet < 2; ++round) {
            const QRect put = windowManager.placed();
            const int asked = windowManager.requests();
            // Qt keeps where the window system last told it the window is, or where it last asked for it,
            // before it tells the window.
            const auto read = [&] {
                windowManager.frame(); // handles what the window asked meanwhile
                const QRect now(window->windowHandle()->position() * 2, window->windowHandle()->size() * 2);
                return (now.size() == put.size() && (now.topLeft() - put.topLeft()).manhattanLength() <= 2)
                    || windowManager.placed() != put;
            };
            if (!soon(read))
                return false;
            bool handled = false;
            QTimer::singleShot(0, [&] { handled = true; });
            if (!soon([&] { return handled; }))
                return false;
            xcb_connection_t* own = platform::windowsystem::x11Connection();
            std::free(xcb_get_input_focus_reply(own, xcb_get_input_focus(own), nullptr));
            windowManager.frame();
            quiet = windowManager.placed() == put && windowManager.requests() == asked ? quiet + 1 : 0;
        }
        return quiet == 2;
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

TEST_F(WindowsAtScaleTwoOnX11Test, UnderAWindowManagerSlowToTakeItInTheEditorOpensOnTheScreenFrameIncluded)
{
    SlowWindowManager windowManager;
    ASSERT_TRUE(windowManager.usable()) << "no other window manager runs";
    PresetWindows::shared().openPresetsWindow();
    QPointer<QWidget> window = PresetWindows::shared().presetsWindow();
    ASSERT_TRUE(window);
    const auto client = xcb_window_t(window->winId());
    ASSERT_TRUE(soon([&] { return windowManager.framed(client); }));
    // The window has learnt of its frame and done what that makes it do at once (its queued calls have
    // run, and what they asked of the X server has reached it), before the window manager is done with it.
    ASSERT_TRUE(soon([&] { return window->frameGeometry().top() < window->geometry().top(); }));
    bool handled = false;
    QTimer::singleShot(0, [&] { handled = true; });
    ASSERT_TRUE(soon([&] { return handled; }));
    xcb_connection_t* own = platform::windowsystem::x11Connection();
    std::free(xcb_get_input_focus_reply(own, xcb_get_input_focus(own), nullptr));
    windowManager.finishTakingIn();

    const QRect screen(0, 0, 1920, 1080);
    std::optional<QRect> frame;
    EXPECT_TRUE(soon([&] {
        frame = windowManager.frame();
        return frame && screen.contains(*frame);
    })) << (frame ? *frame : QRect())
        << " (sizes asked while the window manager took the window in: " << windowManager.lostRequests() << ")";
}

TEST_F(WindowsAtScaleTwoOnX11Test, PutBackLateAtTheSizeFirstAskedEachResizableWindowFitsTheScreenAgain)
{
    for (const ResizableWindow& which : resizableWindows()) {
        // The late answer comes before or after the window has heard of its fitted size: of answers that come
        // together, Qt hears only of the last.
        for (const bool heardOfTheFit : {false, true}) {
            SCOPED_TRACE(which.what);
            SCOPED_TRACE(heardOfTheFit ? "after the window has heard of its fitted size" : "before the window has heard of its fitted size");
            SlowWindowManager windowManager;
            QPointer<QWidget> window;
            ASSERT_NO_FATAL_FAILURE(openFitted(which, windowManager, window));
            if (heardOfTheFit) {
                ASSERT_TRUE(settled(window, windowManager));
            }

            windowManager.placeAgainAsFound();
            ASSERT_FALSE(frameOnTheScreen(windowManager)) << "the size first asked for does not fit: " << windowManager.placed();
            EXPECT_TRUE(soon([&] { return frameOnTheScreen(windowManager); })) << windowManager.placed();
            // And it lays itself out at the size it has.
            EXPECT_TRUE(soon([&] { return window->size() * 2 == windowManager.placed().size(); }))
                << window->size().width() << " × " << window->size().height() << " points in " << windowManager.placed();
            window->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

TEST_F(WindowsAtScaleTwoOnX11Test, MovedOrSizedByTheUserAWindowStaysWhereAndAsLargeAsTheUserPutIt)
{
    // What the user does, step by step from where the window manager has the window: it puts it there.
    struct Act {
        const char* what;
        std::function<std::vector<QRect>(const SlowWindowManager&)> steps;
    };
    const QSize largerThanTheScreen(2600, 1500);
    const Act acts[] = {
        {"moved 200 px to the right, then made larger than the screen",
         [&](const SlowWindowManager& windowManager) {
             const QRect moved = windowManager.placed().translated(200, 0);
             return std::vector<QRect>{moved, QRect(moved.topLeft(), largerThanTheScreen)};
         }},
        {"its bottom dragged past the screen's free area",
         [](const SlowWindowManager& windowManager) {
             return std::vector<QRect>{windowManager.placed().adjusted(0, 0, 0, 200)};
         }},
        {"made larger than the screen where it stands",
         [&](const SlowWindowManager& windowManager) {
             return std::vector<QRect>{QRect(windowManager.placed().topLeft(), largerThanTheScreen)};
         }},
        {"moved, then made as large as it first asked to be (the size of the late answer)",
         [](const SlowWindowManager& windowManager) {
             const QRect moved = windowManager.placed().translated(200, 0);
             return std::vector<QRect>{moved, QRect(moved.topLeft(), windowManager.found().size())};
         }},
    };
    for (const ResizableWindow& which : resizableWindows()) {
        for (const Act& act : acts) {
            SCOPED_TRACE(which.what);
            SCOPED_TRACE(act.what);
            SlowWindowManager windowManager;
            QPointer<QWidget> window;
            ASSERT_NO_FATAL_FAILURE(openFitted(which, windowManager, window));
            ASSERT_TRUE(settled(window, windowManager));
            // The window manager's late answer at the first showing is still fitted.
            windowManager.placeAgainAsFound();
            ASSERT_TRUE(soon([&] { return frameOnTheScreen(windowManager); })) << windowManager.placed();
            ASSERT_TRUE(settled(window, windowManager));
            ASSERT_TRUE(frameOnTheScreen(windowManager)) << windowManager.placed();

            for (const QRect& step : act.steps(windowManager)) {
                windowManager.placeAt(step);
                ASSERT_TRUE(settled(window, windowManager)) << "where the user put it: " << step;
                EXPECT_EQ(windowManager.placed(), step);
            }
            window->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

TEST_F(WindowsAtScaleTwoOnX11Test, MovedByTheUserWhileItRisesAWindowRisesNoFurther)
{
    ui::setAnimationsEnabled(true);
    for (const ResizableWindow& which : resizableWindows()) {
        SCOPED_TRACE(which.what);
        SlowWindowManager windowManager;
        ASSERT_TRUE(windowManager.usable()) << "no other window manager runs";
        QPointer<QWidget> window = which.open();
        ASSERT_TRUE(window);
        // Held where it starts, so that the user's move comes while the entrance is under way.
        QPointer<QPropertyAnimation> rise;
        for (auto* animation : window->findChildren<QPropertyAnimation*>())
            if (animation->propertyName() == "pos")
                rise = animation;
        ASSERT_TRUE(rise);
        rise->pause();
        const auto client = xcb_window_t(window->winId());
        ASSERT_TRUE(soon([&] { return windowManager.framed(client); }));
        windowManager.finishTakingIn();
        // Fitted to the screen's height, frame included, before it has risen into place.
        ASSERT_TRUE(soon([&] {
            windowManager.frame();
            return windowManager.placed().height() + SlowWindowManager::top + SlowWindowManager::bottom <= 1080;
        })) << windowManager.placed();
        ASSERT_TRUE(settled(window, windowManager));

        const QRect moved = windowManager.placed().translated(200, 0);
        windowManager.placeAt(moved);
        ASSERT_TRUE(settled(window, windowManager)) << "where the user put it: " << moved;
        if (rise)
            rise->resume();
        ASSERT_TRUE(soon([&] { return !rise; })) << "the entrance ends";
        ASSERT_TRUE(settled(window, windowManager));
        EXPECT_EQ(windowManager.placed(), moved);
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

int main(int argc, char** argv)
{
    qputenv("QT_SCALE_FACTOR", "2");
    return runOnPrivateXServer(argc, argv, "1920x1080x24", [] { return RUN_ALL_TESTS(); });
}
