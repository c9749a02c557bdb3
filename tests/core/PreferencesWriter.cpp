// Saves display preference records from a separate process, so tests can see two processes write at once.
// Usage: preferences_writer <prefix> <count>   (records get the UUIDs <prefix>-0 ... <prefix>-<count-1>)
#include "core/DisplayPreferences.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    for (int i = 0; i < args[2].toInt(); ++i)
        DisplayPreferencesStore::shared().save(
            DisplayPreference::makeNew(args[1] + QLatin1Char('-') + QString::number(i), QStringLiteral("Writer"), DisplayType::external));
    return 0;
}
