#pragma once

// Input that the X server itself makes (the XTEST extension), on a connection of the test's own: keys and
// clicks come as a person's do, through the window system, to whichever window has its focus.
#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QTest>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <vector>

namespace xkeys {
inline constexpr xcb_keysym_t tab = 0xff09;
inline constexpr xcb_keysym_t enter = 0xff0d;
inline constexpr xcb_keysym_t escape = 0xff1b;
inline constexpr xcb_keysym_t space = 0x20;
inline constexpr xcb_keysym_t left = 0xff51;
inline constexpr xcb_keysym_t up = 0xff52;
inline constexpr xcb_keysym_t right = 0xff53;
inline constexpr xcb_keysym_t down = 0xff54;
inline constexpr xcb_keysym_t shift = 0xffe1;
inline constexpr xcb_keysym_t control = 0xffe3;
} // namespace xkeys

class XTestInput {
public:
    explicit XTestInput(const QByteArray& display) : m_connection(xcb_connect(display.constData(), nullptr))
    {
        for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection)); it.rem; xcb_screen_next(&it))
            m_roots.push_back(it.data->root);
    }
    ~XTestInput() { xcb_disconnect(m_connection); }
    XTestInput(const XTestInput&) = delete;
    XTestInput& operator=(const XTestInput&) = delete;

    bool usable() const
    {
        return !xcb_connection_has_error(m_connection) && xcb_get_extension_data(m_connection, &xcb_test_id)->present;
    }

    // A click at `global` on the X screen `screen`.
    void click(QPoint global, int button = 1, int screen = 0)
    {
        moveTo(global, screen);
        fake(XCB_BUTTON_PRESS, uint8_t(button), global);
        fake(XCB_BUTTON_RELEASE, uint8_t(button), global);
    }
    // The server's own motion stays on the screen the pointer is on: it is put on another by a warp first.
    void moveTo(QPoint global, int screen = 0)
    {
        xcb_warp_pointer(m_connection, XCB_NONE, m_roots.at(size_t(screen)), 0, 0, 0, 0, int16_t(global.x()), int16_t(global.y()));
        fake(XCB_MOTION_NOTIFY, 0, global);
    }
    // One key pressed and released; with `shifted`, while Shift is held.
    void key(xcb_keysym_t keysym, bool shifted = false)
    {
        const uint8_t code = keycodeOf(keysym);
        const uint8_t shiftCode = keycodeOf(xkeys::shift);
        if (shifted)
            fake(XCB_KEY_PRESS, shiftCode, {});
        fake(XCB_KEY_PRESS, code, {});
        fake(XCB_KEY_RELEASE, code, {});
        if (shifted)
            fake(XCB_KEY_RELEASE, shiftCode, {});
    }
    // One key pressed and released while the modifier key `modifier` (xkeys::control) is held.
    void chord(xcb_keysym_t modifier, xcb_keysym_t keysym)
    {
        const uint8_t held = keycodeOf(modifier);
        fake(XCB_KEY_PRESS, held, {});
        key(keysym);
        fake(XCB_KEY_RELEASE, held, {});
    }
    // Lower-case letters and digits, typed one by one.
    void type(const QString& text)
    {
        for (const QChar c : text)
            key(xcb_keysym_t(c.unicode()));
    }

protected:
    // The test's own connection and the X screens' root windows, for what a test does beside input.
    xcb_connection_t* connection() const { return m_connection; }
    const std::vector<xcb_window_t>& roots() const { return m_roots; }

private:
    void fake(uint8_t type, uint8_t detail, QPoint at)
    {
        xcb_test_fake_input(m_connection, type, detail, XCB_CURRENT_TIME, XCB_NONE, int16_t(at.x()), int16_t(at.y()), 0);
        xcb_flush(m_connection);
        // Each step in turn, as a hand makes them.
        QTest::qWait(30);
    }
    uint8_t keycodeOf(xcb_keysym_t keysym)
    {
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        const uint8_t count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, count), nullptr);
        uint8_t found = 0;
        if (reply) {
            const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(reply);
            for (int i = 0; i < count * reply->keysyms_per_keycode && !found; ++i)
                if (symbols[i] == keysym)
                    found = uint8_t(setup->min_keycode + i / reply->keysyms_per_keycode);
            std::free(reply);
        }
        return found;
    }

    xcb_connection_t* m_connection;
    std::vector<xcb_window_t> m_roots;
};
