/*
 * Resolves XDG base directories from the environment, with fallbacks under home; the state
 * directory is created and restricted to its owner.
 */
#include "platform/Paths.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace platform::paths {

namespace {
QString fromEnvironment(const char* variable, const QString& fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(variable);
    // Relative paths are not valid XDG base directories.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return value;
    // For example, with XDG_STATE_HOME unset or set to "rel/dir" and home /home/u, the result is
    // /home/u/.local/state.
    return QDir::homePath() + QLatin1Char('/') + fallbackUnderHome;
}
} // namespace

QString stateDirectory()
{
    const QString dir = fromEnvironment("XDG_STATE_HOME", QStringLiteral(".local/state")) + QStringLiteral("/lumivo");
    if (!QDir().mkpath(dir))
        return QString();
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    return dir;
}

QString autostartDirectory()
{
    return fromEnvironment("XDG_CONFIG_HOME", QStringLiteral(".config")) + QStringLiteral("/autostart");
}

} // namespace platform::paths
