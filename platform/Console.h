#pragma once

#include <QString>

#include <cstdio>

namespace platform {

// Prints one diagnostic line to standard output at once (lines of several threads never mix).
inline void printLine(const QString& text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace platform
