/*
 * Checks where popovers and alerts are placed and how alert windows behave. anchoredPopoverFrame,
 * alertFrame and breakableText are pure functions, tested through tables of inputs and expected
 * results, each row named with SCOPED_TRACE so a failure says which case broke. The live tests
 * build real windows in a running GUI application. One presents an AnchoredPopover under a button
 * and grows its content; the others run a QDialog through execInFront and read its position,
 * transient parent and activation from a zero-delay timer that fires inside the dialog's own event
 * loop. Each live test first makes and activates its own window, which alertOwner is then expected
 * to name.
 */
#include "platform/GuiApplication.h"

#include "ui/AnchoredPopover.h"
#include "ui/ModalDialogs.h"
#include "ui/ScreenFit.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

using ui::PopoverAlignment;

// Where gtest looks for it beside QRect. Static: each program may print rectangles its own way.
static std::ostream& operator<<(std::ostream& out, const QRect& r)
{
    // QRect(100, 128, 300, 386) prints as "100,128 300 × 386", the form used in the failure
    // messages below.
    return out << r.x() << "," << r.y() << " " << r.width() << " × " << r.height();
}

TEST(AnchoredPopoverPlacement, BelowItsButtonUnlessTheScreenEndsThenAboveOrMovedSideways)
{
    const QRect fullHD(0, 0, 1920, 1080);
    // On the 768-line laptop, an anchor at rows 400 to 423 leaves 768 − 428 = 340 below and 400 −
    // 4 = 396 above. 500 fits neither and above has more, so the frame goes above and is pushed
    // down to 0. An anchor at rows 300 to 323 leaves 440 below and 296 above, so a 460-tall frame
    // stays below and is pushed up to 768 − 460 = 308.
    const QRect laptop(0, 0, 1366, 768);
    // This screen starts at x 1920, so a frame is held against its right edge at 3200: 3150 + 300
    // passes it and the frame moves back to 2900. With 1024 − 928 = 96 points below, it goes
    // above.
    const QRect rightScreen(1920, 0, 1280, 1024);
    // The size several cases share, 300 wide and 386 tall.
    const QSize remote(300, 386);
    struct Case {
        const char* what;
        QRect anchor;
        QSize size;
        QRect available;
        PopoverAlignment alignment;
        QRect expected;
    };
    // The anchor (100, 100, 40, 24) has its last row at 123, so with the 4-point gap the popover
    // starts at 128. Centred, the anchor's middle at 420 becomes the popover's middle: 420 − 140 =
    // 280. Low on the 1080 screen, 1080 − 864 = 216 points remain below, too few for 386, so the
    // frame goes above with its bottom 4 points over the anchor. Near the right edge 1880 + 300
    // passes 1920, so the frame moves back to 1620; centred near the left edge it would start at
    // −123 and moves to 0.
    const Case cases[] = {
        {"room below: under the button's leading edge, 4 points away", QRect(100, 100, 40, 24), remote, fullHD,
         PopoverAlignment::leading, QRect(100, 128, 300, 386)},
        {"centred under the button", QRect(400, 100, 40, 24), QSize(280, 150), fullHD, PopoverAlignment::centred,
         QRect(400 + 20 - 140, 128, 280, 150)},
        {"the LG remote from a card low on a 1080-line screen: above the button", QRect(900, 836, 40, 24), remote, fullHD,
         PopoverAlignment::leading, QRect(900, 836 - 4 - 386, 300, 386)},
        {"near the right edge: moved left", QRect(1880, 100, 30, 24), remote, fullHD, PopoverAlignment::leading,
         QRect(1920 - 300, 128, 300, 386)},
        {"near the left edge, centred: moved right", QRect(2, 100, 30, 24), QSize(280, 150), fullHD,
         PopoverAlignment::centred, QRect(0, 128, 280, 150)},
        {"a screen right of another", QRect(3150, 900, 30, 24), remote, rightScreen, PopoverAlignment::leading,
         QRect(3200 - 300, 900 - 4 - 386, 300, 386)},
        {"too tall for either side, more room above: above, moved down onto the screen", QRect(500, 400, 30, 24),
         QSize(300, 500), laptop, PopoverAlignment::leading, QRect(500, 0, 300, 500)},
        {"a little short of room below, less above: stays below, moved up", QRect(500, 300, 30, 24), QSize(300, 460),
         laptop, PopoverAlignment::leading, QRect(500, 768 - 460, 300, 460)},
        {"taller than the screen: its top at the screen's top", QRect(500, 300, 30, 24), QSize(300, 900), laptop,
         PopoverAlignment::leading, QRect(500, 0, 300, 900)},
        {"no screen known: under the button", QRect(500, 900, 30, 24), remote, QRect(), PopoverAlignment::leading,
         QRect(500, 928, 300, 386)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last argument is the gap between button and popover, 4 points in every case.
        const QRect frame = ui::anchoredPopoverFrame(c.anchor, c.size, c.available, c.alignment, 4);
        EXPECT_EQ(frame, c.expected) << frame;
        // Containment can only hold with a screen known and a popover no taller than it, so the
        // 900-tall case and the no-screen case are skipped.
        if (!c.available.isEmpty() && c.size.height() <= c.available.height()) {
            EXPECT_TRUE(c.available.contains(frame)) << frame;
        }
    }
}

TEST(AlertPlacement, CentredOverItsOwnerOrTheScreenAndKeptOnIt)
{
    const QRect screen(0, 0, 1366, 768);
    const QSize alert(420, 160);
    struct Case {
        const char* what;
        QRect owner;
        QRect expected;
    };
    // The settings window's centre is (683, 384), so the 420 × 160 alert starts at 683 − 210 = 473
    // and 384 − 80 = 304, the same as centring on the screen. The corner window's centre (1300,
    // 750) would put it at 1090, 670, past the screen's edge, so it moves back to 946, 608. The
    // owner off the top-left would give −310, −80, which moves to 0, 0.
    const Case cases[] = {
        {"no owner: centred on the screen", QRect(), QRect(473, 304, 420, 160)},
        {"over the settings window", QRect(183, 59, 1000, 650), QRect(473, 304, 420, 160)},
        {"over a small window in a corner: kept on the screen", QRect(1200, 700, 200, 100), QRect(1366 - 420, 768 - 160, 420, 160)},
        {"owner partly off the top-left", QRect(-300, -100, 400, 200), QRect(0, 0, 420, 160)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // alertFrame is called a second time only to print its result when the comparison fails.
        EXPECT_EQ(ui::alertFrame(alert, c.owner, screen), c.expected) << ui::alertFrame(alert, c.owner, screen);
    }
}

namespace {

// Makes a shown top-level window with the given frame and name. It is made the application's
// active window at once through QApplication as well as through the window system, so code that
// reads the active window sees it without waiting. The caller owns it.
QWidget* windowAt(QRect frame, const char* name)
{
    auto* window = new QWidget;
    window->setObjectName(QString::fromLatin1(name));
    window->setGeometry(frame);
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    return window;
}

// A bare widget whose minimum size alone says how big it wants to be; the width stays 300 so only
// the height changes between steps.
QWidget* contentOfHeight(int height)
{
    auto* content = new QWidget;
    content->setMinimumSize(300, height);
    return content;
}

} // namespace

TEST(AnchoredPopoverPlacement, APopoverThatGrowsWhileOpenStaysOnTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The window sits 300 points above the screen's bottom and the button 100 points down inside
    // it, so the button's last row is about 177 points above the screen's bottom. 120 points of
    // content fit below it and 380 do not, while there is ample room above.
    std::unique_ptr<QWidget> window(windowAt(QRect(screen.left() + 40, screen.bottom() - 300, 400, 160), "card"));
    auto* button = new QPushButton(QStringLiteral("Remote"), window.get());
    button->setGeometry(20, 100, 80, 24);
    QWidget* content = contentOfHeight(120);
    auto* popover = new ui::AnchoredPopover(button, content);
    popover->present();
    // The button's rectangle in global coordinates, the same frame of reference as the popover's
    // geometry.
    const QRect anchor(button->mapToGlobal(QPoint(0, 0)), button->size());
    // Room below the button: under it.
    // (The offscreen platform sets every window 2 points in from where it was put, for a frame it draws.)
    constexpr int offscreenFrame = 2;
    // anchor.bottom() is the button's last row, so + 1 is the first row below it and + 4 adds the
    // gap.
    EXPECT_NEAR(popover->geometry().top(), anchor.bottom() + 1 + 4, offscreenFrame);
    // It grows past the bottom: above the button now, still on the screen.
    content->setMinimumSize(300, 380);
    // A larger minimum size reaches the popover through layout events, so the test polls for up to
    // two seconds instead of reading the height at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return popover->height() >= 380; }, 2000));
    EXPECT_TRUE(screen.contains(popover->geometry())) << popover->geometry();
    // The popover's last row now sits 4 points above the button's first row.
    EXPECT_NEAR(popover->geometry().bottom(), anchor.top() - 1 - 4, offscreenFrame);
    popover->close();
}

TEST(Alerts, InFrontOfTheirOwnerAndForwardAgainWhenAnotherWindowComesUp)
{
    std::unique_ptr<QWidget> owner(windowAt(QRect(100, 80, 500, 400), "owner"));
    // The freshly activated window is the one alerts are attached to.
    ASSERT_EQ(ui::alertOwner(), owner.get());
    // Declared before the dialog, so the window it will hold is destroyed after the dialog.
    std::unique_ptr<QWidget> later;

    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    layout->addWidget(ok);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QPoint shownAt;
    QWindow* transientParent = nullptr;
    QWidget* activeWhileUp = nullptr;
    QWidget* ownerWhileUp = nullptr;
    QWidget* activeAfterAnotherWindow = nullptr;
    // A zero-delay timer fires once execInFront has started the dialog's event loop, so everything
    // here sees the dialog as it is shown. The results are copied out and checked after the loop
    // ends.
    QTimer::singleShot(0, &dialog, [&] {
        shownAt = dialog.pos();
        transientParent = dialog.windowHandle()->transientParent();
        // Gives the dialog time to become active before it is asked about.
        QTest::qWait(20);
        activeWhileUp = QApplication::activeWindow();
        // While the dialog is up, alertOwner names the dialog itself, so a second alert would
        // stack in front of it.
        ownerWhileUp = ui::alertOwner();
        // Another window of the application comes up and takes the activation: the alert comes back.
        later.reset(windowAt(QRect(300, 200, 300, 200), "later"));
        // Gives the application time to bring the dialog back in front after the new window took
        // activation.
        QTest::qWait(50);
        activeAfterAnotherWindow = QApplication::activeWindow();
        // Clicking OK accepts the dialog, which ends execInFront's loop with Accepted.
        ok->click();
    });
    EXPECT_EQ(ui::execInFront(dialog, owner.get()), QDialog::Accepted);
    // The owner's native window becomes the dialog's transient parent.
    EXPECT_EQ(transientParent, owner->windowHandle());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The dialog opened where alertFrame places an alert of its size over the owner's frame on the
    // primary screen.
    EXPECT_EQ(shownAt, ui::alertFrame(dialog.size(), owner->frameGeometry(), screen).topLeft());
    EXPECT_EQ(activeWhileUp, &dialog);
    EXPECT_EQ(ownerWhileUp, &dialog) << "an alert asked for while one is up belongs in front of that one";
    EXPECT_EQ(activeAfterAnotherWindow, &dialog);
}

TEST(Alerts, NotAttachedToAWindowThatClosesWhenItLosesActivation)
{
    std::unique_ptr<QWidget> panel(windowAt(QRect(200, 10, 300, 300), "panel"));
    // Though the panel is the active window, alertOwner returns null once it is marked to close on
    // deactivation.
    ui::setClosesOnDeactivation(panel.get());
    EXPECT_EQ(ui::alertOwner(), nullptr);

    QDialog dialog;
    dialog.resize(200, 100);
    QPoint shownAt;
    // Only the position is needed, so the timer rejects the dialog straight away to end its loop.
    QTimer::singleShot(0, &dialog, [&] {
        shownAt = dialog.pos();
        dialog.reject();
    });
    ui::execInFront(dialog, ui::alertOwner());
    // Centred on the screen instead.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // With no owner, the dialog's centre is the screen's centre, and it has no transient parent.
    EXPECT_EQ(QRect(shownAt, dialog.size()).center(), screen.center());
    EXPECT_EQ(dialog.windowHandle()->transientParent(), nullptr);
}

TEST(Alerts, LongRunsOfTextGetBreakOpportunities)
{
    // U+200B, the zero width space that breakableText inserts as a break opportunity.
    const QString z(QChar(0x200B));
    const QString run24(24, QLatin1Char('N'));
    struct Case {
        const char* what;
        QString text;
        QString expected;
    };
    // The limit is 24 characters without a blank. A run of 24 is left alone, a 25th character gets
    // a zero width space before it, and 49 characters get two, after the 24th and the 48th. A
    // blank starts the count again, so 20 letters, a blank and 24 N's followed by b break only
    // before the b.
    const Case cases[] = {
        {"ordinary words stay as they are", QStringLiteral("Are you sure you want to delete \"Night\"?"),
         QStringLiteral("Are you sure you want to delete \"Night\"?")},
        {"a run of exactly the limit, then a blank", run24 + QStringLiteral(" x"), run24 + QStringLiteral(" x")},
        {"a run of exactly the limit at the end", run24, run24},
        {"one past the limit", run24 + QStringLiteral("N"), run24 + z + QStringLiteral("N")},
        {"a long run breaks every 24 characters", run24 + run24 + QStringLiteral("W"), run24 + z + run24 + z + QStringLiteral("W")},
        {"a blank starts the count again", QString(20, QLatin1Char('a')) + QStringLiteral(" ") + run24 + QStringLiteral("b"),
         QString(20, QLatin1Char('a')) + QStringLiteral(" ") + run24 + z + QStringLiteral("b")},
        {"nothing", QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ui::breakableText(c.text), c.expected);
    }
    // Characters outside the basic plane stay whole.
    const QString faces = QString(30, QLatin1Char('x')).replace(QLatin1Char('x'), QStringLiteral("\U0001F600"));
    const QString broken = ui::breakableText(faces);
    // Removing the inserted spaces gives back the input unchanged.
    EXPECT_EQ(QString(broken).remove(z), faces);
    // No inserted space lands right after a high surrogate, which would split a pair.
    for (qsizetype i = broken.indexOf(z); i >= 0; i = broken.indexOf(z, i + 1))
        EXPECT_FALSE(broken[i - 1].isHighSurrogate());
}
