#pragma once

// An XEmbed tray (the system tray of X11 panels) for tests on a private X server: a window on a connection
// of its own that takes the _NET_SYSTEM_TRAY_S0 selection, tells every client so, and reads the requests
// to dock that come to it.
#include <QtGlobal>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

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
    // The window of the tray running now; none while stopped.
    xcb_window_t window() const { return m_window; }
    // Whether `event` is the word of this tray's start that every client gets.
    bool isAnnouncement(const xcb_generic_event_t* event) const
    {
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
        return m_window && message->type == m_manager && message->data.data32[1] == m_selection && message->data.data32[2] == m_window;
    }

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
