#include "app/AppServices.h"

#include "platform/Defaults.h"
#include "platform/Paths.h"
#include "platform/Screens.h"
#include "platform/SharedInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

CrashReporter& CrashReporter::shared()
{
    return platform::SharedInstance<CrashReporter>::get();
}

void CrashReporter::start(const Options& options)
{
    Q_UNUSED(options);
    m_started = true;
}

LaunchAtLogin& LaunchAtLogin::shared()
{
    return platform::SharedInstance<LaunchAtLogin>::get();
}

QString LaunchAtLogin::entryPath() const
{
    return platform::paths::autostartDirectory() + QStringLiteral("/com.orvel.Lumivo.desktop");
}

bool LaunchAtLogin::isEnabled() const
{
    return QFile::exists(entryPath());
}

bool LaunchAtLogin::setEnabled(bool enabled)
{
    if (!enabled)
        return !QFile::exists(entryPath()) || QFile::remove(entryPath());
    if (!QDir().mkpath(platform::paths::autostartDirectory()))
        return false;
    QFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Quoted per the desktop-entry rules, so a path with spaces still starts the right program.
    QString program = QCoreApplication::applicationFilePath();
    program.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    const QByteArray entry = "[Desktop Entry]\nType=Application\nName=Lumivo\nExec=\"" + program.toUtf8()
        + "\"\nX-GNOME-Autostart-enabled=true\n";
    return file.write(entry) == entry.size();
}

void LaunchAtLogin::migrateIfNeeded()
{
    const QString guard = QStringLiteral("com_lumivo_launchAtLoginMigrated");
    auto& defaults = platform::DefaultsDomain::standard();
    if (defaults.object(guard).toBool())
        return;
    defaults.setObject(guard, true);
}

void UpdateManager::Updater::checkForUpdates()
{
    platform::alerts::runModal({platform::alerts::Style::informational,
                                QCoreApplication::translate("UpdateManager", "Updates come with your system's packages"),
                                QCoreApplication::translate("UpdateManager",
                                                            "Lumivo is installed and updated by your system's package manager. "
                                                            "Use your system's software updates to get newer versions."),
                                {QCoreApplication::translate("UpdateManager", "OK")}});
}

UpdateManager& UpdateManager::shared()
{
    return platform::SharedInstance<UpdateManager>::get();
}

UpdateManager::Updater& UpdateManager::updater()
{
    if (!m_updater)
        m_updater = std::make_unique<Updater>();
    return *m_updater;
}

void UpdateManager::checkForUpdates()
{
    updater().checkForUpdates();
}
