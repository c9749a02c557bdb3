// The status item's panel on a real X server without a window manager (a private Xvfb), driven by input
// that the server itself makes (the XTEST extension), as a person's clicks and keys come: a click on the
// desktop reaches no window of the application and takes no activation away.
#include "platform/GuiApplication.h"

#include "PrivateXServer.h"
#include "TestSupport.h"

#include "app/AlertPresenter.h"
#include "app/FloatingPanel.h"
#include "app/StatusItem.h"
#include "ui/Animation.h"

#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

using namespace testing_support;
using platform::alerts::Alert;
using platform::alerts::Style;

namespace {

constexpr xcb_keysym_t escapeKeysym = 0xff1b;

// Input made by the X server, on a connection of the test's own.
class ServerInput {
public:
    explicit ServerInput(const QByteArray& display) : m_connection(xcb_connect(display.constData(), nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~ServerInput() { xcb_disconnect(m_connection); }
    bool usable() const
    {
        return !xcb_connection_has_error(m_connection) && xcb_get_extension_data(m_connection, &xcb_test_id)->present;
    }

    void click(QPoint global, int button = 1)
    {
        fake(XCB_MOTION_NOTIFY, 0, global);
        fake(XCB_BUTTON_PRESS, uint8_t(button), global);
        fake(XCB_BUTTON_RELEASE, uint8_t(button), global);
    }
    void key(xcb_keysym_t keysym)
    {
        const uint8_t code = keycodeOf(keysym);
        fake(XCB_KEY_PRESS, code, {});
        fake(XCB_KEY_RELEASE, code, {});
    }

private:
    void fake(uint8_t type, uint8_t detail, QPoint at)
    {
        xcb_test_fake_input(m_connection, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? m_root : XCB_NONE,
                            int16_t(at.x()), int16_t(at.y()), 0);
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
            free(reply);
        }
        return found;
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root = XCB_NONE;
};

class PanelOnX11Test : public CleanDefaultsTest {
protected:
    void SetUp() override
    {
        CleanDefaultsTest::SetUp();
        ui::setAnimationsEnabled(false);
        input = std::make_unique<ServerInput>(qgetenv("DISPLAY"));
        ASSERT_TRUE(input->usable()) << "the X server has no XTEST extension";
        item = std::make_unique<StatusItem>(QStringLiteral("Lumivo"), QStringLiteral("display"));
        auto* content = new QWidget;
        content->setMinimumSize(240, 160);
        auto* layout = new QVBoxLayout(content);
        button = new QPushButton(QStringLiteral("Press"), content);
        layout->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, [this] { ++pressed; });
        menuButton = new QPushButton(QStringLiteral("Menu"), content);
        menu = new QMenu(menuButton);
        menuAction = menu->addAction(QStringLiteral("Choose me"));
        // Opened without a loop of its own, so that the test goes on driving it.
        QObject::connect(menuButton, &QPushButton::clicked, [this] { menu->popup(menuButton->mapToGlobal(menuButton->rect().bottomLeft())); });
        layout->addWidget(menuButton);
        item->panel()->setContent(content);
        item->setPointerProvider([] { return QPoint(300, 10); });
    }
    void TearDown() override
    {
        item.reset();
        input.reset();
        platform::alerts::setPresenter(nullptr);
        ui::setAnimationsEnabled(true);
        CleanDefaultsTest::TearDown();
    }
    // Opens the panel and waits until it is the active window holding the pointer.
    bool open()
    {
        item->toggleWindow();
        return QTest::qWaitFor([this] { return panel()->isActiveWindow() && panel()->holdsPointer(); }, 5000);
    }
    FloatingPanel* panel() const { return item->panel(); }
    bool closes() { return QTest::qWaitFor([this] { return !panel()->isVisible(); }, 5000); }
    static QPoint centreOf(const QWidget* widget) { return widget->mapToGlobal(widget->rect().center()); }
    // A place on the bare desktop, away from the panel.
    static QPoint desktop() { return QPoint(1000, 600); }

    std::unique_ptr<ServerInput> input;
    std::unique_ptr<StatusItem> item;
    QPushButton* button = nullptr;
    QPushButton* menuButton = nullptr;
    QMenu* menu = nullptr;
    QAction* menuAction = nullptr;
    int pressed = 0;
};

} // namespace

TEST_F(PanelOnX11Test, AClickOnTheDesktopClosesThePanelAndAClickInsideReachesItsContent)
{
    for (const int mouseButton : {1, 3}) {
        SCOPED_TRACE(mouseButton);
        ASSERT_TRUE(open());
        ASSERT_FALSE(panel()->geometry().contains(desktop()));
        pressed = 0;
        input->click(centreOf(button));
        EXPECT_TRUE(QTest::qWaitFor([this] { return pressed == 1; }, 5000)) << "the press reached the button inside";
        EXPECT_TRUE(panel()->isOpen());

        input->click(desktop(), mouseButton);
        EXPECT_TRUE(closes());
        EXPECT_FALSE(panel()->holdsPointer());
    }
}

TEST_F(PanelOnX11Test, EscapeClosesThePanel)
{
    ASSERT_TRUE(open());
    input->key(escapeKeysym);
    EXPECT_TRUE(closes());
}

TEST_F(PanelOnX11Test, AMenuOfThePanelTakesItsClickAndThePanelThenStillClosesOnAClickElsewhere)
{
    ASSERT_TRUE(open());
    int chosen = 0;
    QObject::connect(menuAction, &QAction::triggered, [&] { ++chosen; });
    input->click(centreOf(menuButton));
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 5000));
    input->click(menu->mapToGlobal(menu->actionGeometry(menuAction).center()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return chosen == 1 && !menu->isVisible(); }, 5000));
    EXPECT_TRUE(panel()->isOpen()) << "a click inside the panel's menu leaves the panel open";

    // The menu's grab ended with it; the panel holds the pointer again.
    ASSERT_TRUE(QTest::qWaitFor([this] { return panel()->holdsPointer(); }, 5000));
    input->click(desktop());
    EXPECT_TRUE(closes());
}

TEST_F(PanelOnX11Test, AnAlertAskedForFromThePanelIsCentredAndTakesTheClicks)
{
    installAlertPresenter();
    ASSERT_TRUE(open());
    // The input-switch warning, whose text wraps as the alert shows.
    const Alert warning{Style::warning,
                        QStringLiteral("Changing the input source is an experimental feature, and depends on how well your display "
                                       "manufacturer implements the DDC specification.\n\nThe feature might not work at all, or "
                                       "cause unintended behavior in your display. Please proceed only if you're okay with the risk."),
                        QString(), {QStringLiteral("I Agree"), QStringLiteral("Cancel")}};
    QRect shown;
    bool clickedThrough = false;
    QTimer::singleShot(0, [&] {
        QMessageBox* box = nullptr;
        if (!QTest::qWaitFor([&] {
                box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                return box && box->isActiveWindow();
            }, 5000))
            return;
        shown = box->frameGeometry();
        for (QAbstractButton* b : box->buttons())
            if (b->text() == QStringLiteral("Cancel"))
                input->click(centreOf(b));
        clickedThrough = QTest::qWaitFor([&] { return !QApplication::activeModalWidget(); }, 5000);
        if (!clickedThrough)
            box->reject();
    });
    const int answer = platform::alerts::runModal(warning);
    EXPECT_TRUE(clickedThrough) << "the click on the alert's button reached it";
    EXPECT_EQ(answer, 1);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((shown.center() - screen.center()).manhattanLength(), 1)
        << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
    // The panel went when the alert took the activation.
    EXPECT_TRUE(closes());
}

int main(int argc, char** argv)
{
    return runOnPrivateXServer(argc, argv, "1366x768x24", [] { return RUN_ALL_TESTS(); });
}
