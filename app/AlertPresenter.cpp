#include "platform/GuiApplication.h"

#include "app/AlertPresenter.h"

#include "ui/ModalDialogs.h"
#include "ui/Scheme.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {
// Where a button stands in the alert's list, whatever order the dialog lays the buttons out in.
constexpr const char* alertButtonIndex = "alertButtonIndex";
} // namespace

std::unique_ptr<QMessageBox> makeAlertBox(const platform::alerts::Alert& alert)
{
    auto box = std::make_unique<QMessageBox>();
    ui::followScheme(box.get());
    switch (alert.style) {
    case platform::alerts::Style::informational:
        box->setIcon(QMessageBox::Information);
        break;
    case platform::alerts::Style::warning:
        box->setIcon(QMessageBox::Warning);
        break;
    case platform::alerts::Style::critical:
        box->setIcon(QMessageBox::Critical);
        break;
    }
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
