#pragma once

#include <QString>
#include <QStringList>

// How other programs (a second start, the widget) reach the running application on the session bus:
// it owns the name com.orvel.Lumivo and serves org.freedesktop.Application at /com/orvel/Lumivo.
class ApplicationBusClient {
public:
    static constexpr const char* serviceName = "com.orvel.Lumivo";
    static constexpr const char* objectPath = "/com/orvel/Lumivo";
    static constexpr const char* interfaceName = "org.freedesktop.Application";
    // Platform-data key a second start sets: its URLs came from a link opened on the desktop.
    static constexpr const char* linkOriginKey = "lumivo-opened-as-link";

    // Hands `urls` (texts as given on the command line) to the running application as opened links.
    static bool forwardToRunningInstance(const QStringList& urls, QString* error = nullptr,
                                         const QString& service = QString::fromLatin1(serviceName));
};
