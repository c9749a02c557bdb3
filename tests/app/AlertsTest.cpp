/*
 * Tests how alerts are built and presented. makeAlertBox turns an Alert into a QMessageBox whose
 * texts stay plain and whose default button follows the alert. With a presenter installed,
 * runModal shows the box in front of the asking window or centred on the screen, and returns the
 * index of the clicked button. The fixture turns animations off and empties the record of shown
 * alerts around each test, and also removes the presenter afterwards, so shownAlerts holds only
 * what the current test produced. Tests answer modal alerts from a zero-delay timer, which runs
 * once runModal's loop is spinning.
 */
#include "platform/GuiApplication.h"

#include "TestSupport.h"

#include "app/AlertPresenter.h"
#include "app/FloatingPanel.h"
#include "app/RootView.h"
#include "app/StatusItem.h"
#include "ui/Animation.h"
#include "ui/ModalDialogs.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace testing_support;
using platform::alerts::Alert;
using platform::alerts::Style;

namespace {

class AlertsTest : public CleanDefaultsTest {
protected:
    void SetUp() override
    {
        CleanDefaultsTest::SetUp();
        ui::setAnimationsEnabled(false);
        platform::alerts::clearShownAlerts();
    }
    // Undoes SetUp, removing the presenter first so no later test inherits it.
    void TearDown() override
    {
        platform::alerts::setPresenter(nullptr);
        platform::alerts::clearShownAlerts();
        ui::setAnimationsEnabled(true);
        CleanDefaultsTest::TearDown();
    }
};

// The labels of a box that show text, by the text they show.
QLabel* labelShowing(QMessageBox& box, const QString& text)
{
    // Returns the first label whose text matches exactly, or null when none does. Callers pass the
    // breakableText form because that is what the box shows, not the raw text.
    for (QLabel* label : box.findChildren<QLabel*>())
        if (label->text() == text)
            return label;
    return nullptr;
}

} // namespace

TEST_F(AlertsTest, TextsFromOutsideArePlainTextAndDestructiveAlertsDefaultToCancel)
{
    // The name mixes several kinds of markup; rendering any of it would change how the label
    // reads, so each label must use Qt::PlainText.
    const QString name = QStringLiteral("<b>Night</b> <img src=x> &amp; <a href=\"https://example.invalid\">Day</a>");
    struct Case {
        const char* what;
        Alert alert;
        QString defaultTitle;
    };
    // The trailing 1 names the default button by index, giving Cancel in the two destructive
    // cases. Without it the first button is the default, as in the last case.
    const Case cases[] = {
        {"Delete Preset", {Style::warning, QStringLiteral("Delete Preset"), QStringLiteral("Are you sure you want to delete \"%1\"?").arg(name), {QStringLiteral("Delete"), QStringLiteral("Cancel")}, 1},
         QStringLiteral("Cancel")},
        {"a name in the main text", {Style::critical, QStringLiteral("A preset named \"%1\" already exists.").arg(name), QString(), {QStringLiteral("Okay")}},
         QStringLiteral("Okay")},
        {"power-off warning", {Style::warning, QStringLiteral("Turning off your monitor…"), QString(), {QStringLiteral("I Agree"), QStringLiteral("Cancel")}, 1},
         QStringLiteral("Cancel")},
        {"an ordinary question keeps its first button", {Style::warning, QStringLiteral("Enable DDC reads?"), name, {QStringLiteral("I understand"), QStringLiteral("Cancel")}},
         QStringLiteral("I understand")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<QMessageBox> box = makeAlertBox(c.alert);
        for (const QString& text : {c.alert.messageText, c.alert.informativeText}) {
            // An empty informative text makes no label to look for.
            if (text.isEmpty())
                continue;
            QLabel* label = labelShowing(*box, ui::breakableText(text));
            ASSERT_TRUE(label) << text.toStdString();
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << text.toStdString();
        }
        ASSERT_TRUE(box->defaultButton());
        EXPECT_EQ(box->defaultButton()->text(), c.defaultTitle);
    }
}

TEST_F(AlertsTest, ALongNameWrapsInsideTheAlertInsteadOfWideningIt)
{
    // 100 N's, then "ight ", then 95 W's gives 201 characters with one space, so the leading run
    // of 104 letters has no natural break.
    const QString name = QString(100, QLatin1Char('N')) + QStringLiteral("ight ") + QString(95, QLatin1Char('W'));
    const std::unique_ptr<QMessageBox> box = makeAlertBox({Style::warning, QStringLiteral("Delete Preset"),
                                                           QStringLiteral("Are you sure you want to delete \"%1\"?").arg(name),
                                                           {QStringLiteral("Delete"), QStringLiteral("Cancel")}, 1});
    box->ensurePolished();
    box->adjustSize();
    QLabel* label = labelShowing(*box, ui::breakableText(QStringLiteral("Are you sure you want to delete \"%1\"?").arg(name)));
    ASSERT_TRUE(label);
    // No piece of the text between two break opportunities is wider than the label: nothing is cut off.
    const QFontMetrics metrics(label->font());
    // Pieces are split at whitespace and at U+200B, the break opportunities breakableText may add,
    // and each piece must fit the label's content width.
    static const QRegularExpression breaks(QStringLiteral("[\\s\\x{200B}]+"));
    for (const QString& piece : label->text().split(breaks, Qt::SkipEmptyParts))
        EXPECT_LE(metrics.horizontalAdvance(piece), label->contentsRect().width()) << piece.toStdString();
    // The box itself must stay within the primary screen's available width.
    EXPECT_LE(box->width(), QGuiApplication::primaryScreen()->availableGeometry().width());
}

TEST_F(AlertsTest, TheAnswerIsTheButtonsPlaceInTheAlertAndTheAlertComesBeforeThePanel)
{
    installAlertPresenter();
    auto settingsWindow = std::make_unique<QWidget>();
    settingsWindow->setWindowTitle(QStringLiteral("Lumivo Settings"));
    // A visible, active window does the asking, so the alert can be checked as its transient
    // child.
    settingsWindow->setGeometry(100, 60, 600, 450);
    settingsWindow->show();
    QApplication::setActiveWindow(settingsWindow.get());
    StatusItem item(QStringLiteral("Lumivo"), QStringLiteral("display"));
    auto* content = new QWidget;
    content->setMinimumSize(200, 120);
    item.panel()->setContent(content);
    item.setPointerProvider([] { return QPoint(300, 10); });

    QWidget* ownerWindow = nullptr;
    // These starting values make the expectations fail if the timer finds no modal box.
    bool panelOpened = true;
    bool alertActiveAfterToggle = false;
    // With zero delay, this runs after runModal has opened the box and entered its loop.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        QTest::qWait(20);
        // The wait gives the box its native window before its transient parent is compared.
        ownerWindow = box->windowHandle()->transientParent() == settingsWindow->windowHandle() ? settingsWindow.get() : nullptr;
        // Activate on the bus (or a click on the tray item) while the alert holds every window.
        item.toggleWindow();
        QTest::qWait(50);
        panelOpened = item.panel()->isVisible();
        alertActiveAfterToggle = QApplication::activeWindow() == box;
        // Clicking Cancel ends runModal; Cancel is the second button, so the answer is 1.
        for (QAbstractButton* button : box->buttons())
            if (button->text() == QStringLiteral("Cancel"))
                button->click();
    });
    const int answer = platform::alerts::runModal({Style::warning, QStringLiteral("Delete Preset"), QStringLiteral("Are you sure?"),
                                                   {QStringLiteral("Delete"), QStringLiteral("Cancel")}, 1});
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(ownerWindow, settingsWindow.get()) << "in front of the window that asked";
    EXPECT_FALSE(panelOpened) << "the panel would be held by the alert";
    EXPECT_TRUE(alertActiveAfterToggle) << "the alert came forward instead";
}

TEST_F(AlertsTest, EveryAlertAskedForFromThePanelShowsCentredOnTheScreen)
{
    installAlertPresenter();
    const QString twoParagraphs = QStringLiteral("\n\n");
    struct Case {
        const char* what;
        Alert alert;
    };
    const Case cases[] = {
        {"the input-switch warning, whose text wraps as it shows",
         {Style::warning,
          QStringLiteral("Changing the input source is an experimental feature, and depends on how well your display "
                         "manufacturer implements the DDC specification.")
              + twoParagraphs
              + QStringLiteral("The feature might not work at all, or cause unintended behavior in your display. Please proceed "
                               "only if you're okay with the risk."),
          QString(), {QStringLiteral("I Agree"), QStringLiteral("Cancel")}}},
        {"the HDMI warning",
         {Style::warning,
          QStringLiteral("If you're using an M1 Mac, and your display is connected using the HDMI port, DDC will not work. "
                         "This is due to a currently unknown issue.")
              + twoParagraphs + QStringLiteral("You can still use Software mode for controlling the display."),
          QString(), {QStringLiteral("OK")}}},
        {"a one-line warning", {Style::warning, QStringLiteral("Lumivo couldn't change the HDR setting for this display right now."), QString(), {QStringLiteral("Okay")}}},
    };
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Asked for from the open panel, as its menus and buttons ask.
        StatusItem item(QStringLiteral("Lumivo"), QStringLiteral("display"));
        auto* content = new QWidget;
        content->setMinimumSize(200, 120);
        item.panel()->setContent(content);
        item.setPointerProvider([] { return QPoint(300, 10); });
        item.toggleWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return item.panel()->isActiveWindow(); }, 5000));
        QRect shown;
        // Records where the box opened, then closes it with its last button, which ends runModal.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            // Its frame's corner and its size: the frame the window system adds is not known beforehand.
            shown = QRect(box->pos(), box->size());
            box->buttons().constLast()->click();
        });
        platform::alerts::runModal(c.alert);
        ASSERT_FALSE(shown.isEmpty());
        const auto describe = [](const QRect& r) { return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString(); };
        // The centres may differ by one point in total, which allows for an odd difference in size
        // being split in integers.
        EXPECT_LE((shown.center() - screen.center()).manhattanLength(), 1) << describe(shown) << " on " << describe(screen);
        EXPECT_TRUE(screen.contains(shown)) << describe(shown);
    }
}

TEST_F(AlertsTest, DisplaySettingsWithoutASettingsProgramSaysSo)
{
    QTemporaryDir emptyPath;
    // PATH points at an empty directory so no settings program can be found, and it is restored
    // before any assertion can return early.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", emptyPath.path().toUtf8());
    openDesktopDisplaySettings();
    qputenv("PATH", path);
    const auto shown = platform::alerts::shownAlerts();
    // Exactly one alert is recorded, with this message and a single OK button.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].messageText, QStringLiteral("Display settings not found"));
    EXPECT_EQ(shown[0].buttons, QStringList{QStringLiteral("OK")});
}
