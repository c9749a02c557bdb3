/*
 * Works out the log file's path in the state directory, creates the file with owner-only read and
 * write permissions if it does not exist yet, and prints the path on the console. Messages passed
 * to log are accepted and dropped.
 */
#include "core/Logger.h"

#include "platform/Console.h"
#include "platform/ConsoleLine.h"
#include "platform/Paths.h"
#include "platform/SharedInstance.h"

#include <QFile>

Logger& Logger::shared()
{
    return platform::SharedInstance<Logger>::get();
}

void Logger::setUp()
{
    const QString dir = platform::paths::stateDirectory();
    if (dir.isEmpty()) {
        platform::printLine(QStringLiteral("Failed to access logs directory."));
    } else {
        logFileURL = dir + QLatin1Char('/') + logFileName;
        // logFileURL stays unset when no state directory is available, and printLogFilePath then
        // reports that the path was not found.
        if (!QFile::exists(*logFileURL)) {
            QFile file(*logFileURL);
            // Opening for writing creates the empty file, and permissions are narrowed only if
            // that open succeeded, so a file that already exists keeps its permissions.
            if (file.open(QIODevice::WriteOnly))
                file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
    }
    printLogFilePath();
}

void Logger::printLogFilePath()
{
    if (logFileURL)
        platform::printLine(platform::consoleLine(u"Current log file path: %1", *logFileURL));
    else
        platform::printLine(QStringLiteral("Log file path not found."));
}

void Logger::log(const QString& message)
{
    Q_UNUSED(message);
}
