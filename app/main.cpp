// Until the launch sequence exists, the application builds the display model from the machine
// and prints it.
#include "core/Display.h"
#include "platform/DisplayFacts.h"
#include "platform/sim/SimMachine.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>

#include <cstdio>

namespace {

QString productName(uint32_t id)
{
    const auto info = platform::displays::infoDictionary(id);
    if (!info)
        return QString();
    const QVariantMap names = info->value(QStringLiteral("DisplayProductName")).toMap();
    if (names.contains(QStringLiteral("en_US")))
        return names.value(QStringLiteral("en_US")).toString();
    return names.isEmpty() ? QString() : names.first().toString();
}

DisplayPtr makeDisplay(uint32_t id)
{
    namespace d = platform::displays;
    const bool builtIn = d::isBuiltIn(id);
    QString name = builtIn ? QStringLiteral("Built-in Display") : productName(id);
    if (name.isEmpty())
        name = QStringLiteral("External Display");
    DisplayType type = DisplayType::external;
    if (builtIn)
        type = DisplayType::internal;
    else if (d::vendorNumber(id) == 1552)
        type = DisplayType::nativelySupported;
    return std::make_shared<Display>(id, name, type, d::gpuName(id).value_or(QStringLiteral("Unknown")), 100, 70, 50);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Lumivo"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("orvel.com"));

    QString error;
    auto machine = platform::sim::SimMachine::loadConfigured(&error);
    if (!machine) {
        std::fprintf(stderr, "Lumivo: cannot use the machine description: %s\n", qPrintable(error));
        return 1;
    }
    platform::sim::SimMachine::setCurrent(machine);

    QTextStream out(stdout);
    out << "Lumivo on " << machine->source() << " (" << machine->architecture() << ", OS "
        << machine->osVersion() << ")\n";
    QJsonArray list;
    for (uint32_t id : platform::displays::onlineDisplayIDs()) {
        DisplayPtr display = makeDisplay(id);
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
