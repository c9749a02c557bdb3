#pragma once

#include <QString>

#include <optional>

// Prepares the application's log file; messages handed to it are discarded.
class Logger {
public:
    static Logger& shared();

    const QString logFileName = QStringLiteral("app_log.txt");
    static constexpr quint64 maxLogFileSize = 10'485'760;
    std::optional<QString> logFileURL;

    // Locates and creates the (empty) log file in the user's state directory, then prints its path.
    void setUp();
    void printLogFilePath();
    // Takes a diagnostic message and writes nothing.
    static void log(const QString& message);
};
