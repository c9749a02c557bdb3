// Windows on a 1920 × 1080 screen at twice the density (960 × 540 points), on a private X server without a
// window manager, under openbox and under a window manager that is slow to take a window in or late to
// answer: each opens with its title bar on the screen, and one the user can resize opens no larger than the
// screen, so that the controls at its bottom are on it too.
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
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>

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
    // Puts the window, once taken in, back where and as large as it was when it asked to be shown, after it
    // has asked for another size and been given it: what a window manager late to answer brings about
    // (openbox with a compositor tells the window of that size only after the window has asked for a
    // smaller one; the window then asks for it again as it moves).
    void placeAgainAsFound()
    {
        handleEvents();
        place(m_found);
        xcb_flush(m_connection);
    }
    // Where it last put the window (on the root).
    QRect placed() const { return m_placed; }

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
    struct Case {
        const char* what;
        std::function<QWidget*()> open;
    };
    const Case cases[] = {
        {"Schedules", [] { return SchedulesWindowController::openNew()->window(); }},
        {"the preset editor",
         [] {
             PresetWindows::shared().openPresetsWindow();
             return PresetWindows::shared().presetsWindow();
         }},
    };
    const QRect screen(0, 0, 1920, 1080);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SlowWindowManager windowManager;
        ASSERT_TRUE(windowManager.usable()) << "no other window manager runs";
        QPointer<QWidget> window = c.open();
        ASSERT_TRUE(window);
        const auto client = xcb_window_t(window->winId());
        ASSERT_TRUE(soon([&] { return windowManager.framed(client); }));
        windowManager.finishTakingIn();
        std::optional<QRect> frame;
        const auto frameOnTheScreen = [&] {
            frame = windowManager.frame();
            return frame && screen.contains(*frame);
        };
        // It has fitted itself to the screen, frame included, and been given that size.
        ASSERT_TRUE(soon(frameOnTheScreen)) << (frame ? *frame : QRect());

        windowManager.placeAgainAsFound();
        ASSERT_FALSE(frameOnTheScreen()) << "the size first asked for does not fit: " << *frame;
        EXPECT_TRUE(soon(frameOnTheScreen)) << *frame;
        // And it lays itself out at the size it has.
        EXPECT_TRUE(soon([&] { return window->size() * 2 == windowManager.placed().size(); }))
            << window->size().width() << " × " << window->size().height() << " points in " << windowManager.placed();
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

int main(int argc, char** argv)
{
    qputenv("QT_SCALE_FACTOR", "2");
    return runOnPrivateXServer(argc, argv, "1920x1080x24", [] { return RUN_ALL_TESTS(); });
}
