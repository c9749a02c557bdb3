// Until the launch sequence exists, the application builds the display model from the machine
// and prints it.
#include "platform/GuiApplication.h"

#include "app/AlertPresenter.h"
#include "core/DisplayStore.h"
#include "platform/DisplayFacts.h"
#include "platform/sim/SimMachine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Lumivo"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("orvel.com"));

    QString error;
    auto machine = platform::sim::SimMachine::loadConfigured(&error);
    if (!machine) {
        std::fprintf(stderr, "Lumivo: cannot use the machine description: %s\n", qPrintable(error));
        return 1;
    }
    platform::sim::SimMachine::setCurrent(machine);
    installAlertPresenter();

    QTextStream out(stdout);
    out << "Lumivo on " << machine->source() << " (" << machine->architecture() << ", OS "
        << machine->osVersion() << ")\n";
    DisplayStore::shared().refreshDisplays();
    QJsonArray list;
    for (const DisplayPtr& display : DisplayStore::shared().connectedDisplays()) {
        const uint32_t id = display->id();
        QJsonObject json = display->encode();
        json.insert(QStringLiteral("uuid"), display->displayUUID().value_or(QString()));
        const QRect b = platform::displays::bounds(id);
        json.insert(QStringLiteral("bounds"), QJsonObject{{QStringLiteral("x"), b.x()}, {QStringLiteral("y"), b.y()},
                                                          {QStringLiteral("width"), b.width()},
                                                          {QStringLiteral("height"), b.height()}});
        list.append(json);
    }
    out << QJsonDocument(list).toJson(QJsonDocument::Indented);
    return 0;
}
