// The status item and an XEmbed tray (the system tray of X11 panels) on a private X server, with no
// StatusNotifierWatcher on the program's own session bus. The tray here is the test's: a window on a
// connection of its own that takes the _NET_SYSTEM_TRAY_S0 selection, tells every client so, and reads
// the requests to dock that come to it.
#include "platform/GuiApplication.h"

#include "PrivateXServer.h"

#include "app/StatusItem.h"

#include <QApplication>
#include <QByteArray>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

class FakeXEmbedTray {
public:
    FakeXEmbedTray() : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_selection = atom("_NET_SYSTEM_TRAY_S0");
        m_opcode = atom("_NET_SYSTEM_TRAY_OPCODE");
        m_manager = atom("MANAGER");
    }
    ~FakeXEmbedTray()
    {
        stop();
        xcb_disconnect(m_connection);
    }
    FakeXEmbedTray(const FakeXEmbedTray&) = delete;
    FakeXEmbedTray& operator=(const FakeXEmbedTray&) = delete;

    bool usable() const { return !xcb_connection_has_error(m_connection) && m_selection && m_opcode && m_manager; }

    // As a tray starts: a window of its own takes the selection, and every client hears of it.
    void start()
    {
        m_window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, m_root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(m_connection, m_window, m_selection, XCB_CURRENT_TIME);
        xcb_client_message_event_t announcement{};
        announcement.response_type = XCB_CLIENT_MESSAGE;
        announcement.format = 32;
        announcement.window = m_root;
        announcement.type = m_manager;
        announcement.data.data32[0] = XCB_CURRENT_TIME;
        announcement.data.data32[1] = m_selection;
        announcement.data.data32[2] = m_window;
        xcb_send_event(m_connection, 0, m_root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&announcement));
        xcb_flush(m_connection);
        m_docking.clear();
    }
    // As a tray quits: its window goes, and the selection with it.
    void stop()
    {
        if (!m_window)
            return;
        xcb_destroy_window(m_connection, m_window);
        xcb_flush(m_connection);
        m_window = XCB_WINDOW_NONE;
    }
    // The windows that asked this tray to dock them since it started.
    const std::vector<xcb_window_t>& docking()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                constexpr uint32_t requestDock = 0;
                if (message->window == m_window && message->type == m_opcode && message->data.data32[1] == requestDock)
                    m_docking.push_back(message->data.data32[2]);
            }
            std::free(event);
        }
        return m_docking;
    }

private:
    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(qstrlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    xcb_atom_t m_selection = XCB_ATOM_NONE;
    xcb_atom_t m_opcode = XCB_ATOM_NONE;
    xcb_atom_t m_manager = XCB_ATOM_NONE;
    std::vector<xcb_window_t> m_docking;
};

// The window Qt shows a tray icon in; none while it has no tray.
xcb_window_t trayIconWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("QSystemTrayIconSys"))
            return xcb_window_t(widget->winId());
    return XCB_WINDOW_NONE;
}

// One tray for the program: a connection of its own made again would name its windows as the last one
// did, and Qt would take news of the old tray for the new one.
FakeXEmbedTray* g_tray = nullptr;

class StatusItemXEmbedTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(g_tray && g_tray->usable()); }
    // The item's own window, and only it, asks the tray to dock it.
    void expectDocked()
    {
        ASSERT_TRUE(QTest::qWaitFor([] { return !g_tray->docking().empty(); }, 10000));
        EXPECT_TRUE(item->trayIcon());
        EXPECT_NE(trayIconWindow(), xcb_window_t(XCB_WINDOW_NONE));
        EXPECT_EQ(g_tray->docking(), std::vector<xcb_window_t>{trayIconWindow()});
    }
    // The tray quits, and the icon's window goes with it; the item stays, for the next tray. Waited for,
    // so that no news of this tray is left for later (a tray that restarts at once is seen twice, by its
    // window going and by its successor's word, and the icon docks twice).
    void stopTheTray()
    {
        g_tray->stop();
        EXPECT_TRUE(QTest::qWaitFor([] { return trayIconWindow() == XCB_WINDOW_NONE; }, 10000));
        EXPECT_TRUE(item->trayIcon());
    }
    std::unique_ptr<StatusItem> item;
};

} // namespace

TEST_F(StatusItemXEmbedTest, ATrayThatIsThereGetsTheItemAtOnce)
{
    g_tray->start();
    item = std::make_unique<StatusItem>(QStringLiteral("Lumivo"), QStringLiteral("display"));
    EXPECT_TRUE(item->trayIcon());
    expectDocked();
    stopTheTray();
}

// Started at login before the panel: the item comes when the panel's tray does, and comes back each time
// the tray restarts.
TEST_F(StatusItemXEmbedTest, ATrayThatComesLaterGetsTheItemAndAgainAfterItRestarts)
{
    item = std::make_unique<StatusItem>(QStringLiteral("Lumivo"), QStringLiteral("display"));
    EXPECT_FALSE(item->trayIcon());
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(start);
        g_tray->start();
        expectDocked();
        stopTheTray();
    }
}

int main(int argc, char** argv)
{
    // A session bus of the program's own, which no StatusNotifierWatcher is on.
    return runOnPrivateXServer(argc, argv, "1280x800x24", [] {
        FakeXEmbedTray tray;
        g_tray = &tray;
        const int status = RUN_ALL_TESTS();
        g_tray = nullptr;
        return status;
    }, true);
}
