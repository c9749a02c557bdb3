// Writes to a defaults domain from a separate process, so tests can watch another process's writes.
// Usage: defaults_writer <directory> <domain> <key> <json value> [<count>]
// With a count, writes <key>0 .. <key><count-1>, one write each.
#include "platform/Defaults.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: defaults_writer <directory> <domain> <key> <json value> [<count>]\n");
        return 2;
    }
    // Wrapped in an array so bare scalars parse too.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + args[4].toUtf8() + "]");
    if (!doc.isArray() || doc.array().size() != 1) {
        std::fprintf(stderr, "not a JSON value: %s\n", qPrintable(args[4]));
        return 2;
    }
    const QVariant value = platform::DefaultsDomain::fromJson(doc.array().at(0));
    platform::DefaultsDomain domain(args[2], args[1]);
    if (args.size() < 6)
        return domain.setObject(args[3], value) ? 0 : 1;
    const int count = args[5].toInt();
    for (int i = 0; i < count; ++i)
        if (!domain.setObject(args[3] + QString::number(i), value))
            return 1;
    return 0;
}
