// Alerts on a screen at twice the pixel density (QT_SCALE_FACTOR=2): their symbols are drawn for that
// density, not blown up from small bitmaps, and they keep their room.
#include "platform/GuiApplication.h"

#include "TestSupport.h"

#include "app/AlertPresenter.h"
#include "platform/Defaults.h"
#include "ui/Icons.h"
#include "ui/Scheme.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

using namespace testing_support;
using platform::alerts::Alert;
using platform::alerts::Style;

namespace {

// Fixture with clean defaults whose SetUp makes the application follow the light or dark scheme,
// so a change made by useDark reaches boxes that are already open.
class AlertsAtScaleTwoTest : public CleanDefaultsTest {
protected:
    void SetUp() override
    {
        CleanDefaultsTest::SetUp();
        ui::followSchemeInApplication();
    }
    // Finds the symbol by the object name Qt gives a message box's icon label, and returns null if
    // the box has none.
    static QLabel* symbolOf(QMessageBox& box) { return box.findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label")); }
    // Sets or removes the interface-style default, then lets pending events run so the scheme
    // change reaches open widgets before the caller looks.
    static void useDark(bool dark)
    {
        auto& defaults = platform::DefaultsDomain::standard();
        if (dark)
            defaults.setObject(QStringLiteral("AppleInterfaceStyle"), QStringLiteral("Dark"));
        else
            defaults.removeObject(QStringLiteral("AppleInterfaceStyle"));
        QCoreApplication::processEvents();
    }
};

// The colour most of a symbol's ink shows.
QColor inkOf(const QImage& image)
{
    // Only fully opaque pixels count, so anti-aliased edges and the transparent background do not
    // sway the result.
    QMap<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QRgb p = image.pixel(x, y); qAlpha(p) == 255)
                ++counts[p];
    // The search starts at 0, which no opaque pixel can be, so its count is 0 and any counted
    // colour beats it; with no opaque pixel the result is transparent. On a tie the lower QRgb
    // wins, because QMap walks keys in ascending order and only a strictly larger count replaces
    // the current one.
    QRgb most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(most))
            most = it.key();
    return QColor::fromRgba(most);
}

} // namespace

TEST_F(AlertsAtScaleTwoTest, SymbolsAreDrawnForTheScreensDensityAndFollowTheScheme)
{
    struct Case {
        Style style;
        const char* symbol;
    };
    for (const Case c : {Case{Style::warning, "exclamationmark.triangle.fill"}, Case{Style::critical, "xmark.circle.fill"},
                         Case{Style::informational, "info.circle"}}) {
        SCOPED_TRACE(c.symbol);
        useDark(false);
        const std::unique_ptr<QMessageBox> box = makeAlertBox({c.style, QStringLiteral("Title"), QStringLiteral("Text"), {QStringLiteral("OK")}});
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
        ASSERT_EQ(box->devicePixelRatioF(), 2.0);
        const QLabel* symbol = symbolOf(*box);
        ASSERT_TRUE(symbol);
        const QPixmap shown = symbol->pixmap();
        EXPECT_EQ(shown.devicePixelRatio(), 2.0);
        // side is in points, so at a ratio of 2 a 32-point symbol must be 64 pixels wide.
        const int side = int(shown.deviceIndependentSize().width());
        EXPECT_EQ(shown.width(), 2 * side) << "one pixel of the drawing for each pixel of the screen";
        // Our own drawing at this density: a bitmap blown up to it would not match it.
        const QColor ink = inkOf(shown.toImage());
        // The symbol is redrawn with the same name, side, ink and ratio. Exact pixel equality is
        // what tells a drawing made at this density from a scaled bitmap.
        const QImage drawn = ui::symbolPixmap(QString::fromLatin1(c.symbol), side, ink, 2.0).toImage();
        EXPECT_EQ(shown.toImage().convertToFormat(drawn.format()), drawn);
        const QColor backdrop = box->palette().color(QPalette::Window);
        // The ink must reach a contrast ratio of at least 3 against the box's window colour.
        EXPECT_GE(ui::contrastRatio(ink, backdrop), 3.0) << ink.name().toStdString();

        // Switched to dark while open: drawn again, still standing out.
        useDark(true);
        const QImage dark = symbolOf(*box)->pixmap().toImage();
        EXPECT_NE(inkOf(dark), ink);
        EXPECT_GE(ui::contrastRatio(inkOf(dark), box->palette().color(QPalette::Window)), 3.0);
    }
    // Back to light so later tests start from the default scheme.
    useDark(false);
}

TEST_F(AlertsAtScaleTwoTest, AnAlertKeepsItsRoom)
{
    const std::unique_ptr<QMessageBox> box =
        makeAlertBox({Style::warning, QStringLiteral("Delete Preset"), QStringLiteral("Are you sure you want to delete \"Night\"?"),
                      {QStringLiteral("Delete"), QStringLiteral("Cancel")}, 1});
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    const QLabel* question = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(question);
    // A short question reads on one line, not in a narrow column.
    EXPECT_EQ(question->heightForWidth(question->width()), question->heightForWidth(QWIDGETSIZE_MAX))
        << question->width() << " points";
    // In points, as at any scale: room around the symbol, the texts and the buttons.
    const QRect inside = box->rect().adjusted(16, 16, -16, -16);
    for (const QWidget* part : {static_cast<const QWidget*>(symbolOf(*box)), static_cast<const QWidget*>(question),
                                static_cast<const QWidget*>(box->findChild<QDialogButtonBox*>())}) {
        ASSERT_TRUE(part);
        const QRect at(part->mapTo(box.get(), QPoint(0, 0)), part->size());
        EXPECT_TRUE(inside.contains(at)) << part->metaObject()->className();
    }
}

int main(int argc, char** argv)
{
    const testing_support::OwnProcessDirectories directories;
    // The scale factor and the platform must be set before QApplication is created, since Qt reads
    // them at start-up. Offscreen is only a default: an explicitly set QT_QPA_PLATFORM is kept.
    qputenv("QT_SCALE_FACTOR", "2");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
