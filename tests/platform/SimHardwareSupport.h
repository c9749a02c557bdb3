#pragma once

// Small helpers shared by the tests of the simulated hardware.

#include "platform/Clock.h"
#include "platform/sim/SimMachine.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <ostream>
#include <vector>

// Readable failure messages for Qt text.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << "{";
    for (qsizetype i = 0; i < list.size(); ++i)
        *os << (i ? ",\n " : "") << '"' << list[i].toStdString() << '"';
    *os << "}";
}

namespace sim_support {

// "6E 51 82 01 10 AC" -> bytes.
inline QByteArray bytes(const char* hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

// A host message from its bytes before the checksum, with the checksum appended.
inline QByteArray withChecksum(const char* hex)
{
    QByteArray b = bytes(hex);
    uint8_t sum = 0;
    for (char c : b)
        sum ^= uint8_t(c);
    return b.append(char(sum));
}

inline QString hexOf(const QByteArray& b)
{
    return QString::fromLatin1(b.toHex(' ').toUpper());
}

inline QStringList lines(const std::vector<platform::sim::SimTransaction>& transactions)
{
    QStringList out;
    for (const auto& t : transactions)
        out << t.line();
    return out;
}

// Sets an environment variable for one scope and puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<QString>& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value)
            qputenv(name, value->toUtf8());
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// Virtual time for one scope, so that latency shows up as recorded sleeps.
class VirtualTime {
public:
    VirtualTime() { platform::Clock::setShared(&clock); }
    ~VirtualTime() { platform::Clock::setShared(nullptr); }
    platform::VirtualClock clock;
};

} // namespace sim_support
