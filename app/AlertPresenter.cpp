#include "platform/GuiApplication.h"

#include "app/AlertPresenter.h"

#include "platform/Screens.h"
#include "ui/Scheme.h"

#include <QMessageBox>
#include <QPushButton>

void installAlertPresenter()
{
    platform::alerts::setPresenter([](const platform::alerts::Alert& alert) {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return -1;
        QMessageBox box;
        ui::followScheme(&box);
        switch (alert.style) {
        case platform::alerts::Style::informational:
            box.setIcon(QMessageBox::Information);
            break;
        case platform::alerts::Style::warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case platform::alerts::Style::critical:
            box.setIcon(QMessageBox::Critical);
            break;
        }
        box.setTextFormat(Qt::PlainText);
        box.setText(alert.messageText);
        box.setInformativeText(alert.informativeText);
        QList<QPushButton*> buttons;
        for (const QString& title : alert.buttons)
            buttons.append(box.addButton(title, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
        if (!buttons.isEmpty())
            box.setDefaultButton(buttons.front());
        box.exec();
        return int(buttons.indexOf(qobject_cast<QPushButton*>(box.clickedButton())));
    });
}
