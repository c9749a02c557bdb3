/*
 * Turns launch at login on and off by writing or deleting an XDG autostart desktop entry; whether
 * it is on is read back from that file's existence alone, so nothing else is stored.
 */
#include "platform/LaunchAtLogin.h"

#include "platform/Defaults.h"
#include "platform/Paths.h"
#include "platform/SharedInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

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
    // Turning it off succeeds when the entry is already absent; only a failed removal returns
    // false.
    if (!enabled)
        return !QFile::exists(entryPath()) || QFile::remove(entryPath());
    if (!QDir().mkpath(platform::paths::autostartDirectory()))
        return false;
    QFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Quoted per the desktop-entry rules, so a path with spaces still starts the right program.
    QString program = QCoreApplication::applicationFilePath();
    // Backslashes are doubled before quotes are escaped, so the backslash put in front of each
    // quote is not doubled in turn.
    program.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    const QByteArray entry = "[Desktop Entry]\nType=Application\nName=Lumivo\nExec=\"" + program.toUtf8()
        + "\"\nX-GNOME-Autostart-enabled=true\n";
    // Success only when every byte of the entry was written.
    return file.write(entry) == entry.size();
}

void LaunchAtLogin::migrateIfNeeded()
{
    const QString guard = QStringLiteral("com_lumivo_launchAtLoginMigrated");
    auto& defaults = platform::DefaultsDomain::standard();
    // The guard is set on the first call, so every later call returns here at once.
    if (defaults.object(guard).toBool())
        return;
    defaults.setObject(guard, true);
}
