// The status item's panel on a real X server (a private Xvfb with two X screens), without a window manager
// and under openbox, driven by input that the server itself makes (the XTEST extension), as a person's
// clicks and keys come: without a window manager a click on the desktop reaches no window of the
// application and takes no activation away. Another program (a screen locker) must be able to grab the
// pointer whenever it needs to, and the panel must get it back once that program lets go.
#include "platform/GuiApplication.h"

#include "PrivateXServer.h"
#include "TestSupport.h"
#include "XTestInput.h"

#include "app/AlertPresenter.h"
#include "app/FloatingPanel.h"
#include "app/StatusItem.h"
#include "platform/Notifications.h"
#include "platform/SystemEvents.h"
#include "platform/WindowSystem.h"
#include "ui/Animation.h"

#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

using namespace testing_support;
using platform::alerts::Alert;
using platform::alerts::Style;

namespace {

// Input made by the X server, and what a test does beside it: a pointer grab of another program's, a
// window of its own.
class ServerInput : public XTestInput {
public:
    using XTestInput::XTestInput;

    // This client grabs the pointer, as a screen locker does: whether it got it.
    bool grabPointer()
    {
        auto* reply = xcb_grab_pointer_reply(
            connection(),
            xcb_grab_pointer(connection(), 0, roots().front(), XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC,
                             XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
            nullptr);
        const bool grabbed = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        free(reply);
        return grabbed;
    }
    void ungrabPointer()
    {
        xcb_ungrab_pointer(connection(), XCB_CURRENT_TIME);
        xcb_flush(connection());
    }
    // A plain window of this client's on the first X screen, mapped.
    xcb_window_t showWindow(const QRect& frame)
    {
        const xcb_window_t window = xcb_generate_id(connection());
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection())).data;
        const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_BUTTON_PRESS};
        xcb_create_window(connection(), XCB_COPY_FROM_PARENT, window, screen->root, int16_t(frame.x()), int16_t(frame.y()),
                          uint16_t(frame.width()), uint16_t(frame.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        xcb_map_window(connection(), window);
        xcb_flush(connection());
        return window;
    }
    void closeWindow(xcb_window_t window)
    {
        xcb_destroy_window(connection(), window);
        xcb_flush(connection());
    }
    // A window manager has taken the window into a frame of its own.
    bool framed(xcb_window_t window)
    {
        auto* reply = xcb_query_tree_reply(connection(), xcb_query_tree(connection(), window), nullptr);
        const bool framed = reply && reply->parent != reply->root;
        free(reply);
        return framed;
    }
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
        windowManager.reset();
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
    // Starts openbox and waits until it manages windows: it frames one of the test's.
    bool underAWindowManager()
    {
        windowManager = std::make_unique<DesktopProgram>(QStringLiteral("openbox"));
        if (!windowManager->started())
            return false;
        const xcb_window_t probe = input->showWindow(QRect(1300, 700, 20, 20));
        const bool managing = QTest::qWaitFor([&] { return input->framed(probe); }, 10000);
        input->closeWindow(probe);
        return managing && platform::windowsystem::windowManagerRuns();
    }
    // The panel's screen belongs to the X screen `n` (the first X screen's screens are listed first).
    static bool onXScreen(const QWidget* widget, int n)
    {
        const bool first = widget->screen()->virtualSiblings().contains(QGuiApplication::primaryScreen());
        return n == 0 ? first : !first;
    }
    FloatingPanel* panel() const { return item->panel(); }
    bool closes() { return QTest::qWaitFor([this] { return !panel()->isVisible(); }, 5000); }
    static QPoint centreOf(const QWidget* widget) { return widget->mapToGlobal(widget->rect().center()); }
    // A place on the bare desktop, away from the panel.
    static QPoint desktop() { return QPoint(1000, 600); }

    std::unique_ptr<ServerInput> input;
    std::unique_ptr<DesktopProgram> windowManager;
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
    input->key(xkeys::escape);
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

TEST_F(PanelOnX11Test, AGrabAnotherProgramHeldWhenThePanelOpenedIsTriedAgain)
{
    // The panel opens during another program's grab (a drag, a menu of its own).
    ASSERT_TRUE(input->grabPointer());
    item->toggleWindow();
    ASSERT_TRUE(QTest::qWaitFor([this] { return panel()->isActiveWindow(); }, 5000));
    QTest::qWait(300);
    EXPECT_FALSE(panel()->holdsPointer());

    input->ungrabPointer();
    EXPECT_TRUE(QTest::qWaitFor([this] { return panel()->holdsPointer(); }, 5000)) << "it asks again once the grab ends";
    input->click(desktop());
    EXPECT_TRUE(closes()) << "so a click elsewhere closes it";
}

TEST_F(PanelOnX11Test, WithoutAWindowManagerTheScreenLockingTakesThePanelAway)
{
    item->closeWhenTheScreenLocks();
    ASSERT_TRUE(open());
    EXPECT_FALSE(input->grabPointer()) << "the panel holds the pointer while open";
    ASSERT_TRUE(platform::DistributedNotificationCenter::shared().post(QString::fromLatin1(platform::screenlock::screenIsLocked)));
    EXPECT_TRUE(closes());
    EXPECT_FALSE(panel()->holdsPointer());
    EXPECT_TRUE(QTest::qWaitFor([this] { return input->grabPointer(); }, 5000)) << "a screen locker gets the pointer";
    input->ungrabPointer();
}

TEST_F(PanelOnX11Test, UnderAWindowManagerThePanelHoldsNothingAndClosesWhenItLosesActivation)
{
    ASSERT_TRUE(underAWindowManager());
    item->toggleWindow();
    ASSERT_TRUE(QTest::qWaitFor([this] { return panel()->isActiveWindow(); }, 5000));
    for (const int seconds : {0, 2}) {
        QTest::qWait(seconds * 1000);
        EXPECT_FALSE(panel()->holdsPointer());
        EXPECT_TRUE(input->grabPointer()) << "another program grabs the pointer " << seconds << " s after the panel opened";
        input->ungrabPointer();
    }
    EXPECT_TRUE(panel()->isOpen());
    pressed = 0;
    input->click(centreOf(button));
    EXPECT_TRUE(QTest::qWaitFor([this] { return pressed == 1; }, 5000)) << "the press reached the button inside";

    // Another program's window, which the window manager activates when it is clicked.
    const QRect other(QPoint(900, 400), QSize(300, 200));
    ASSERT_FALSE(panel()->geometry().intersects(other));
    input->showWindow(other);
    QTest::qWait(300);
    input->click(other.center());
    EXPECT_TRUE(closes());
}

// A press on the status item while its panel is open closes the panel, as the item's activation asks; the
// panel's own watch for presses elsewhere leaves that press to the item (else the panel closed and the
// activation opened it again at once). On an XEmbed tray the item's icon is a window of the application's,
// not managed by the window manager: a stand-in like it here.
TEST_F(PanelOnX11Test, UnderAWindowManagerAPressOnTheItemClosesItsOpenPanel)
{
    ASSERT_TRUE(underAWindowManager());
    class Icon : public QWidget {
    public:
        explicit Icon(StatusItem& item) : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint), m_item(item) {}

    protected:
        void mousePressEvent(QMouseEvent*) override { m_item.toggleWindow(); } // as the tray's activation does

    private:
        StatusItem& m_item;
    } icon(*item);
    icon.setGeometry(1300, 4, 24, 24);
    icon.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&icon));
    item->setItemGeometryProvider([&icon] { return icon.geometry(); });

    input->click(centreOf(&icon));
    ASSERT_TRUE(QTest::qWaitFor([this] { return panel()->isActiveWindow(); }, 5000));
    ASSERT_FALSE(panel()->geometry().intersects(icon.geometry()));
    input->click(centreOf(&icon));
    EXPECT_TRUE(closes()) << "the press on the item closes the panel and opens it no more";
}

TEST_F(PanelOnX11Test, ThePanelOpensOnTheScreenThatHoldsThePointerAndClosesOnAPressOnEitherScreen)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "two X screens";
    // The real pointer, not a stand-in.
    item->setPointerProvider({});
    struct Case {
        int panelScreen;
        int pressScreen;
    };
    for (const Case c : {Case{1, 0}, Case{0, 1}, Case{1, 1}}) {
        SCOPED_TRACE(testing::Message() << "panel on " << c.panelScreen << ", press on " << c.pressScreen);
        input->moveTo(QPoint(500, 300), c.panelScreen);
        ASSERT_TRUE(open());
        EXPECT_TRUE(onXScreen(panel(), c.panelScreen));
        EXPECT_TRUE(panel()->geometry().adjusted(-10, -10, 10, 10).contains(QPoint(500, 300))) << "at the pointer: " << panel()->x() << "," << panel()->y() << " " << panel()->width() << "x" << panel()->height() << " on " << panel()->screen()->geometry().width();
        // Clear of the panel on its own screen, and anywhere on the other.
        input->click(QPoint(20, 580), 1, c.pressScreen);
        EXPECT_TRUE(closes());
    }
}

int main(int argc, char** argv)
{
    // Two X screens, as an X server with one screen per monitor has: each its own desktop from 0, 0.
    // The screen lock it posts on its own session bus reaches no other test program.
    return runOnPrivateXServer(argc, argv, "1366x768x24 1024x600x24", [] { return RUN_ALL_TESTS(); }, true);
}
