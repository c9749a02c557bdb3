#include "platform/GuiApplication.h"

#include "app/AlertPresenter.h"

#include "ui/Icons.h"
#include "ui/ModalDialogs.h"
#include "ui/Scheme.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

#include <functional>

namespace {
// Where a button stands in the alert's list, whatever order the dialog lays the buttons out in.
constexpr const char* alertButtonIndex = "alertButtonIndex";

// The alert's room, in points: around its content, between its rows, and the least width of its
// informative text, so that a short question does not wrap into a narrow column.
constexpr int alertMargin = 20;
constexpr int alertRowSpacing = 12;
constexpr int alertTextWidth = 260;

struct AlertLook {
    QString symbol;
    std::function<QColor(ui::ColorScheme)> color;
};

// Each symbol stands out from the alert's backdrop at 3:1 or more in either scheme.
AlertLook lookOf(platform::alerts::Style style)
{
    switch (style) {
    case platform::alerts::Style::warning:
        return {QStringLiteral("exclamationmark.triangle.fill"),
                [](ui::ColorScheme s) { return s == ui::ColorScheme::dark ? QColor(255, 159, 10) : QColor(168, 90, 0); }};
    case platform::alerts::Style::critical:
        return {QStringLiteral("xmark.circle.fill"),
                [](ui::ColorScheme s) { return s == ui::ColorScheme::dark ? QColor(255, 105, 97) : QColor(176, 28, 24); }};
    case platform::alerts::Style::informational:
        break;
    }
    return {QStringLiteral("info.circle"), [](ui::ColorScheme s) { return ui::palette(s).accent; }};
}

// The alert's symbol, drawn from our own drawing at the pixel ratio of the screen the alert is on, in
// the scheme's colour: drawn again when the alert shows, moves to another screen or the scheme changes.
// The style's own symbols are small bitmaps that blur when scaled.
class AlertSymbol : public QObject {
public:
    AlertSymbol(QMessageBox* box, AlertLook look) : QObject(box), m_box(box), m_look(std::move(look))
    {
        m_side = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box);
        // The dialog lays itself out around a symbol it is given; later drawings only replace it.
        box->setIconPixmap(pixmap());
        box->installEventFilter(this);
        ui::followSchemeColors(box, [this] { draw(); });
    }

    QPixmap pixmap() const
    {
        return ui::symbolPixmap(m_look.symbol, m_side, m_look.color(ui::currentColorScheme()), m_box->devicePixelRatioF());
    }
    void draw()
    {
        if (auto* label = m_box->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label")))
            label->setPixmap(pixmap());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_box && (event->type() == QEvent::Show || event->type() == QEvent::ScreenChangeInternal))
            draw();
        return QObject::eventFilter(watched, event);
    }

private:
    QMessageBox* m_box;
    AlertLook m_look;
    int m_side = 32;
};

} // namespace

std::unique_ptr<QMessageBox> makeAlertBox(const platform::alerts::Alert& alert)
{
    auto box = std::make_unique<QMessageBox>();
    ui::followScheme(box.get());
    new AlertSymbol(box.get(), lookOf(alert.style));
    box->setTextFormat(Qt::PlainText);
    box->setText(ui::breakableText(alert.messageText));
    box->setInformativeText(ui::breakableText(alert.informativeText));
    // The box's text format covers its main text only; the informative text would be guessed as rich text.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    QList<QPushButton*> buttons;
    for (const QString& title : alert.buttons) {
        QPushButton* button = box->addButton(title, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        button->setProperty(alertButtonIndex, int(buttons.size()));
        buttons.append(button);
    }
    if (alert.defaultButton >= 0 && alert.defaultButton < buttons.size())
        box->setDefaultButton(buttons[alert.defaultButton]);
    // In points, so at any scale the alert keeps its room.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        grid->setContentsMargins(alertMargin, alertMargin, alertMargin, alertMargin);
        grid->setVerticalSpacing(alertRowSpacing);
    }
    // The dialog gives its informative text no more width than the message's; a long message wraps by
    // itself.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        informative && !informative->text().isEmpty())
        informative->setMinimumWidth(alertTextWidth);
    return box;
}

void installAlertPresenter()
{
    platform::alerts::setPresenter([](const platform::alerts::Alert& alert) {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return -1;
        const std::unique_ptr<QMessageBox> box = makeAlertBox(alert);
        ui::execInFront(*box, ui::alertOwner());
        QAbstractButton* clicked = box->clickedButton();
        const QVariant index = clicked ? clicked->property(alertButtonIndex) : QVariant();
        return index.isValid() ? index.toInt() : -1;
    });
}
